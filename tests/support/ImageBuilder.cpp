/*
 * Collects bytes and sync tags into one sequence, then cuts it into fixed-size blocks, compresses
 * each with LZO and writes it behind a two-byte length. Fault setters only record what to spoil;
 * build() applies the faults while packing, so they may be called before or after the data is
 * added. Since build() changes no member, it can be called again after more data or faults.
 */
#include "support/ImageBuilder.h"

#include "CORE/BLib/Hash.h"
#include "CORE/BLib/StreamImagePS2.h"

#include <lzo/lzo1x.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

std::vector<uint8_t> imageTagBytes(const char* text) {
    uint32_t h = static_cast<uint32_t>(hashDWordEncode(text));
    return {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16),
            static_cast<uint8_t>(h >> 24)};
}

ImageBuilder& ImageBuilder::bytes(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    sequence_.insert(sequence_.end(), p, p + size);
    return *this;
}

ImageBuilder& ImageBuilder::tag(const char* text) {
    return bytes(imageTagBytes(text));
}

ImageBuilder& ImageBuilder::blockLength(int block, uint32_t storedLength) {
    // Faults pile up per block in call order. One for a block the sequence never reaches has no
    // effect.
    faults_.insert({block, {kLength, storedLength}});
    return *this;
}
ImageBuilder& ImageBuilder::shortBlock(int block) {
    faults_.insert({block, {kShort, 0}});
    return *this;
}
ImageBuilder& ImageBuilder::corruptBlock(int block) {
    faults_.insert({block, {kCorrupt, 0}});
    return *this;
}
ImageBuilder& ImageBuilder::trailingByte(int block) {
    faults_.insert({block, {kTrailing, 0}});
    return *this;
}
ImageBuilder& ImageBuilder::truncate(size_t bytesOff) {
    truncate_ = bytesOff;
    return *this;
}

int ImageBuilder::blockCount() const {
    // Rounds up: 16,385 bytes make 2 blocks, an empty sequence none.
    return static_cast<int>((sequence_.size() + kImageBlockSize - 1) / kImageBlockSize);
}

std::vector<uint8_t> ImageBuilder::pack(const uint8_t* data, size_t size) {
    static bool ready = lzo_init() == LZO_E_OK;
    (void)ready;
    std::vector<uint8_t> block(kImageBlockSize, 0);
    std::memcpy(block.data(), data, size < kImageBlockSize ? size : kImageBlockSize);
    // LZO1X can make incompressible data longer, so the buffer has the library's worst-case room:
    // 17,475 bytes for a full block.
    std::vector<uint8_t> out(kImageBlockSize + kImageBlockSize / 16 + 64 + 3);
    std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
    lzo_uint outLen = 0;
    // Compresses size bytes, not the whole block, so 16,383 in gives a stream that unpacks to
    // 16,383. shortBlock() relies on this.
    lzo1x_1_compress(block.data(), size, out.data(), &outLen, work.data());
    out.resize(outLen);
    return out;
}

std::vector<uint8_t> ImageBuilder::build() const {
    std::vector<uint8_t> file;
    for (int b = 0; b < blockCount(); ++b) {
        size_t at = static_cast<size_t>(b) * kImageBlockSize;
        size_t left = sequence_.size() - at;
        std::vector<uint8_t> block(sequence_.begin() + at,
                                   sequence_.begin() + at +
                                       (left < kImageBlockSize ? left : kImageBlockSize));
        // Pads the last block: of 16,385 bytes, block 1 holds one data byte and 16,383 zeros.
        block.resize(kImageBlockSize, 0);
        size_t packSize = kImageBlockSize;
        auto range = faults_.equal_range(b);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second.first == kShort) {
                packSize = kImageBlockSize - 1;
            }
        }
        std::vector<uint8_t> packed = pack(block.data(), packSize);
        uint32_t length = static_cast<uint32_t>(packed.size());
        // Call order matters here: trailingByte() before corruptBlock() loses the added byte and
        // only two marker bytes.
        for (auto it = range.first; it != range.second; ++it) {
            switch (it->second.first) {
                case kCorrupt:
                    // An LZO1X stream ends with the 3-byte marker 0x11 0 0.
                    packed.resize(packed.size() - 3);
                    length = static_cast<uint32_t>(packed.size());
                    break;
                case kTrailing:
                    packed.push_back(0);
                    length = static_cast<uint32_t>(packed.size());
                    break;
                default:
                    break;
            }
        }
        // Runs last so a chosen length wins over the recomputed ones; the packed bytes stay as
        // they are.
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second.first == kLength) {
                length = it->second.second;
            }
        }
        // Low byte first, and only 16 bits are kept: 20,481 (0x5001) is stored as 0x01, 0x50.
        file.push_back(static_cast<uint8_t>(length));
        file.push_back(static_cast<uint8_t>(length >> 8));
        file.insert(file.end(), packed.begin(), packed.end());
    }
    // Cutting the whole size or more leaves an empty file.
    file.resize(truncate_ < file.size() ? file.size() - truncate_ : 0);
    return file;
}

bool ImageBuilder::writeFile(const std::string& path, const std::vector<uint8_t>& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose comes first so the file is closed even after a short write, and a failed final flush
    // also returns false.
    return std::fclose(f) == 0 && ok;
}

std::string ImageBuilder::tempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/dvimageXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp overwrites the X's in place, hence the writable, null-terminated copy. Failure gives
    // an empty string.
    return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}
