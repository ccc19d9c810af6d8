/*
 * Writes chunks into one growing byte buffer, each an id word, a size word and the payload. A
 * master's size is unknown when it opens, so its header offset goes on a stack and end() patches
 * the size in once the children are written. bytes() closes what is still open, which makes every
 * size final.
 */
#include "support/ChunkBuilder.h"

#include <cstring>

// Low byte first, whatever the host's order: 0x12345678 is stored as 78 56 34 12.
void ChunkBuilder::putWord(uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        bytes_.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
}

void ChunkBuilder::patchWord(size_t at, uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        bytes_[at + i] = static_cast<uint8_t>(word >> (8 * i));
    }
}

ChunkBuilder& ChunkBuilder::master(uint32_t id) {
    open_.push_back(bytes_.size());
    putWord(id);
    putWord(0);
    return *this;
}

ChunkBuilder& ChunkBuilder::end() {
    if (!open_.empty()) {
        size_t at = open_.back();
        open_.pop_back();
        // The size leaves out the master's own 8-byte header. A master at offset 0 around one
        // 4-byte slave ends at 20, so it gets 12.
        patchWord(at + 4, static_cast<uint32_t>(bytes_.size() - at - 8));
        last_ = at;
    }
    return *this;
}

ChunkBuilder& ChunkBuilder::slave(uint32_t id, const void* data, size_t size) {
    last_ = bytes_.size();
    putWord(id);
    putWord(static_cast<uint32_t>(size));
    return raw(data, size);
}

ChunkBuilder& ChunkBuilder::slave(uint32_t id, std::initializer_list<int32_t> ints) {
    last_ = bytes_.size();
    putWord(id);
    putWord(static_cast<uint32_t>(ints.size() * 4));
    for (int32_t v : ints) {
        putWord(static_cast<uint32_t>(v));
    }
    return *this;
}

ChunkBuilder& ChunkBuilder::raw(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
    return *this;
}

// Does nothing before the first chunk. A master just opened does not count yet, so the claim would
// land on the chunk before it.
ChunkBuilder& ChunkBuilder::claimSize(uint32_t size) {
    if (last_ != SIZE_MAX) {
        patchWord(last_ + 4, size);
    }
    return *this;
}

const std::vector<uint8_t>& ChunkBuilder::bytes() {
    while (!open_.empty()) {
        end();
    }
    return bytes_;
}

// Depth 2 gives masters 0x80000001 and 0x80000002 around the slave, 28 bytes in all; bytes()
// closes them.
std::vector<uint8_t> ChunkBuilder::nested(int depth, uint32_t slaveId) {
    ChunkBuilder b;
    for (int i = 0; i < depth; ++i) {
        b.master(0x80000000u | static_cast<uint32_t>(i + 1));
    }
    b.slave(slaveId, {0x12345678});
    return b.bytes();
}
