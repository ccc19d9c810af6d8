#pragma once
// Builds level disc images for tests: the unpacked byte sequence goes in (pieces and sync
// tags), LZO1X-1 blocks of 16,384 bytes with their 16-bit packed lengths come out.
//
//   ImageBuilder img;
//   img.bytes(fileBytes).tag("QEN_EVENT_STARTGAME start");
//   std::vector<uint8_t> file = img.build();
//
// Faults, by block index: blockLength() stores a chosen packed length (e.g. 20,481),
// shortBlock() packs only 16,383 bytes, corruptBlock() drops the packed stream's end marker,
// trailingByte() adds one unread byte after the packed data; truncate() cuts bytes off the
// end of the file. writeFile() puts an image (or any bytes) where the file layer finds it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ImageBuilder {
public:
    ImageBuilder& bytes(const void* data, size_t size);
    ImageBuilder& bytes(const std::vector<uint8_t>& data) {
        return bytes(data.data(), data.size());
    }
    // A sync tag: the text's 32-bit hash, little-endian.
    ImageBuilder& tag(const char* text);

    ImageBuilder& blockLength(int block, uint32_t storedLength);
    ImageBuilder& shortBlock(int block);
    ImageBuilder& corruptBlock(int block);
    ImageBuilder& trailingByte(int block);
    ImageBuilder& truncate(size_t bytesOff);

    const std::vector<uint8_t>& sequence() const { return sequence_; }
    int blockCount() const;
    std::vector<uint8_t> build() const;

    // Packs one block of at most 16,384 bytes (zero padded) with LZO1X-1.
    static std::vector<uint8_t> pack(const uint8_t* data, size_t size);
    static bool writeFile(const std::string& path, const std::vector<uint8_t>& data);
    // A new empty folder under the system's temporary folder.
    static std::string tempFolder();

private:
    enum Fault { kLength, kShort, kCorrupt, kTrailing };
    std::vector<uint8_t> sequence_;
    std::multimap<int, std::pair<Fault, uint32_t>> faults_;
    size_t truncate_ = 0;
};

// Little-endian tag bytes of a text, as the image stores them.
std::vector<uint8_t> imageTagBytes(const char* text);
