#pragma once
// The GS stream dump: a file of everything a GsSink received (register writes, image data,
// local-to-host reads, privileged writes and vertical blanks), and its replay into a sink.
//
// Layout (little-endian): "DVGSDUMP", u32 version 1, then records of a type byte and:
//   1 register   u8 path, u8 register, u64 value
//   2 image      u8 path, u32 quadword count, the quadwords
//   3 read       u32 quadword count asked for
//   4 privileged u32 offset, u64 value
//   5 vertical blank

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "Host/Gs/GsSink.h"

// Largest image or read record accepted, in quadwords (16 MB).
constexpr uint32_t kGsDumpMaxQwc = 1u << 20;

class GsDumpWriter : public GsSink {
public:
    // Everything is passed on to forward (when set) as well as recorded.
    explicit GsDumpWriter(GsSink* forward = nullptr) : forward_(forward) {}
    ~GsDumpWriter() override;
    GsDumpWriter(const GsDumpWriter&) = delete;
    GsDumpWriter& operator=(const GsDumpWriter&) = delete;

    bool open(const char* path);
    // Flushes and closes; false when any write failed.
    bool close();

    void writeReg(int path, uint8_t reg, uint64_t value) override;
    void writeImage(int path, const uint64_t* data, uint32_t qwc) override;
    uint32_t readImage(uint64_t* data, uint32_t qwc) override;
    void writePriv(uint32_t offset, uint64_t value) override;
    uint64_t readPriv(uint32_t offset) override;
    void vsync() override;

private:
    void put(const void* bytes, size_t n);
    GsSink* forward_;
    FILE* file_ = nullptr;
    bool failed_ = false;
};

class GsDumpReader {
public:
    GsDumpReader() = default;
    ~GsDumpReader();
    GsDumpReader(const GsDumpReader&) = delete;
    GsDumpReader& operator=(const GsDumpReader&) = delete;

    // Opens a dump and checks its header; false (traced) when it is not one.
    bool openFile(const char* path);
    bool openBuffer(const uint8_t* data, size_t size);

    // Replays the next record into the sink: 1 replayed, 0 end of the dump, -1 malformed
    // (traced; nothing more is replayed).
    int step(GsSink& sink);
    // Replays everything; false when the dump is malformed.
    bool replay(GsSink& sink);

private:
    bool read(void* out, size_t n);
    bool checkHeader();
    FILE* file_ = nullptr;
    const uint8_t* buf_ = nullptr;
    size_t size_ = 0, pos_ = 0;
    bool failed_ = false;
    std::vector<uint64_t> scratch_;
};
