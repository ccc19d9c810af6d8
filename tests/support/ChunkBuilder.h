#pragma once
// Builds chunked files in memory for reader and loader tests.
//
//   ChunkBuilder b;
//   b.master(0x80000001)            // opens a master (bit 31 is the caller's to set)
//        .slave(0x10, {1, 2, 3})    // a slave of three 32-bit ints
//        .slave(0x11, "abc", 3)     // a slave of raw bytes
//        .master(0x80000002).end()  // an empty nested master
//    .end();                        // closes the root; its size is patched in
//   std::vector<uint8_t> file = b.bytes();
//
// Faulty files: claimSize() overwrites the size field of the chunk written or closed last
// (payloads larger or smaller than claimed); raw() appends bytes outside any header;
// nested(depth) builds masters nested depth deep around one 4-byte slave.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

class ChunkBuilder {
public:
    ChunkBuilder& master(uint32_t id);
    // Closes the innermost open master and fills in its size.
    ChunkBuilder& end();
    ChunkBuilder& slave(uint32_t id, const void* data, size_t size);
    ChunkBuilder& slave(uint32_t id, std::initializer_list<int32_t> ints);
    template <class T> ChunkBuilder& slaveOf(uint32_t id, const T& value) {
        return slave(id, &value, sizeof(value));
    }
    ChunkBuilder& raw(const void* data, size_t size);
    ChunkBuilder& claimSize(uint32_t size);

    // The file so far; masters still open are closed first.
    const std::vector<uint8_t>& bytes();
    size_t size() const { return bytes_.size(); }

    static std::vector<uint8_t> nested(int depth, uint32_t slaveId = 0x10);

private:
    void putWord(uint32_t word);
    void patchWord(size_t at, uint32_t word);
    std::vector<uint8_t> bytes_;
    std::vector<size_t> open_; // header offsets of the open masters
    size_t last_ = SIZE_MAX;   // header offset of the chunk written or closed last
};
