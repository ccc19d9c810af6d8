/*
 * Turns the calls made on a GsSink into a byte stream and plays such a stream back. On the writing
 * side each recorded call packs its fields into a small array, sends it through put and only then
 * calls the forward sink, so a recording that fails never holds up the live stream. On the reading
 * side step takes one record from a file or a caller's buffer and makes the matching sink call,
 * and replay repeats it. Both sides keep a sticky failed_ flag: the writer clears it in open,
 * while a reader that failed stays failed.
 */
#include "Host/Gs/GsDump.h"

#include <algorithm>
#include <cstring>

#include "Host/Console/HostTrace.h"

namespace {

// Eight characters with no terminator, so it is compared with memcmp and never as a string.
constexpr char kMagic[8] = {'D', 'V', 'G', 'S', 'D', 'U', 'M', 'P'};
constexpr uint32_t kVersion = 1;
enum : uint8_t { kReg = 1, kImage = 2, kRead = 3, kPriv = 4, kVsync = 5 };
// Image records are replayed in pieces of this many quadwords.
constexpr uint32_t kChunkQwc = 4096;

} // namespace

// ---- Writer ----------------------------------------------------------------------------

GsDumpWriter::~GsDumpWriter() {
    close();
}

// An earlier recording is closed first and its result dropped; call close beforehand to learn it.
// If the header cannot be written, failed_ stays set and later records are discarded.
bool GsDumpWriter::open(const char* path) {
    close();
    failed_ = false;
    file_ = std::fopen(path, "wb");
    if (!file_) {
        hostERROR("GS dump: cannot create %s", path);
        return false;
    }
    put(kMagic, sizeof kMagic);
    put(&kVersion, 4);
    return !failed_;
}

bool GsDumpWriter::close() {
    if (!file_)
        return !failed_;
    // Buffered bytes may reach the disk only here, so a full disk can show up as late as this.
    if (std::fclose(file_) != 0)
        failed_ = true;
    file_ = nullptr;
    return !failed_;
}

void GsDumpWriter::put(const void* bytes, size_t n) {
    if (!file_ || failed_)
        return;
    if (std::fwrite(bytes, 1, n, file_) != n) {
        failed_ = true; // recording stops; the forwarded stream goes on
        hostERROR("GS dump: write failed, recording stopped");
    }
}

void GsDumpWriter::writeReg(int path, uint8_t reg, uint64_t value) {
    // The value starts at byte 3, which is unaligned for 64 bits, hence the memcpy.
    uint8_t rec[11] = {kReg, uint8_t(path), reg};
    std::memcpy(rec + 3, &value, 8);
    put(rec, sizeof rec);
    if (forward_)
        forward_->writeReg(path, reg, value);
}

void GsDumpWriter::writeImage(int path, const uint64_t* data, uint32_t qwc) {
    uint8_t rec[6] = {kImage, uint8_t(path)};
    // a long transfer is recorded as several records that each stay within the limit
    for (uint32_t done = 0; done < qwc;) {
        // With a limit of 1048576, a transfer of 1500000 quadwords becomes records of 1048576 and
        // 451424. A count of zero records nothing but is still forwarded.
        uint32_t n = std::min(qwc - done, kGsDumpMaxQwc);
        std::memcpy(rec + 2, &n, 4);
        put(rec, sizeof rec);
        put(data + size_t(done) * 2, size_t(n) * 16);
        done += n;
    }
    if (forward_)
        forward_->writeImage(path, data, qwc);
}

uint32_t GsDumpWriter::readImage(uint64_t* data, uint32_t qwc) {
    // Only the count asked for is kept, not the data returned.
    uint8_t rec[5] = {kRead};
    std::memcpy(rec + 1, &qwc, 4);
    put(rec, sizeof rec);
    return forward_ ? forward_->readImage(data, qwc) : 0;
}

void GsDumpWriter::writePriv(uint32_t offset, uint64_t value) {
    uint8_t rec[13] = {kPriv};
    std::memcpy(rec + 1, &offset, 4);
    std::memcpy(rec + 5, &value, 8);
    put(rec, sizeof rec);
    if (forward_)
        forward_->writePriv(offset, value);
}

// Forwarded without a record, so a replay never repeats these reads.
uint64_t GsDumpWriter::readPriv(uint32_t offset) {
    return forward_ ? forward_->readPriv(offset) : 0;
}

void GsDumpWriter::vsync() {
    uint8_t rec = kVsync;
    put(&rec, 1);
    if (file_)
        std::fflush(file_);
    if (forward_)
        forward_->vsync();
}

// ---- Reader ----------------------------------------------------------------------------

GsDumpReader::~GsDumpReader() {
    if (file_)
        std::fclose(file_);
}

bool GsDumpReader::openFile(const char* path) {
    file_ = std::fopen(path, "rb");
    if (!file_) {
        hostERROR("GS dump: cannot open %s", path);
        failed_ = true;
        return false;
    }
    return checkHeader();
}

// The bytes are not copied: they must outlive the reader.
bool GsDumpReader::openBuffer(const uint8_t* data, size_t size) {
    buf_ = data;
    size_ = size;
    pos_ = 0;
    return checkHeader();
}

bool GsDumpReader::read(void* out, size_t n) {
    if (file_)
        return std::fread(out, 1, n, file_) == n;
    // pos_ never exceeds size_, so the subtraction cannot wrap. A short buffer leaves pos_ where
    // it was.
    if (!buf_ || size_ - pos_ < n)
        return false;
    std::memcpy(out, buf_ + pos_, n);
    pos_ += n;
    return true;
}

bool GsDumpReader::checkHeader() {
    char magic[8];
    uint32_t version = 0;
    if (!read(magic, 8) || std::memcmp(magic, kMagic, 8) != 0 || !read(&version, 4)) {
        hostERROR("GS dump: not a GS stream dump");
        failed_ = true;
        return false;
    }
    if (version != kVersion) {
        hostERROR("GS dump: version %u not supported", version);
        failed_ = true;
        return false;
    }
    return true;
}

int GsDumpReader::step(GsSink& sink) {
    if (failed_)
        return -1;
    uint8_t type;
    if (!read(&type, 1))
        return 0;
    auto truncated = [this, type]() {
        hostERROR("GS dump: record of type %u cut short", type);
        failed_ = true;
        return -1;
    };
    switch (type) {
        case kReg: {
            // One byte shorter than the writer's record, because the type byte is already
            // consumed.
            uint8_t rec[10];
            if (!read(rec, sizeof rec))
                return truncated();
            uint64_t value;
            std::memcpy(&value, rec + 2, 8);
            sink.writeReg(rec[0], rec[1], value);
            return 1;
        }
        case kImage: {
            uint8_t path;
            uint32_t qwc;
            if (!read(&path, 1) || !read(&qwc, 4))
                return truncated();
            if (qwc > kGsDumpMaxQwc) {
                hostERROR("GS dump: image of %u quadwords refused", qwc);
                failed_ = true;
                return -1;
            }
            // A fixed 64 KB whatever the record's size: 10000 quadwords reach the sink as 4096,
            // 4096 and 1808. If the record is cut short, earlier pieces have already been
            // delivered.
            scratch_.resize(size_t(kChunkQwc) * 2);
            for (uint32_t done = 0; done < qwc;) {
                uint32_t n = std::min(qwc - done, kChunkQwc);
                if (!read(scratch_.data(), size_t(n) * 16))
                    return truncated();
                sink.writeImage(path, scratch_.data(), n);
                done += n;
            }
            return 1;
        }
        case kRead: {
            uint32_t qwc;
            if (!read(&qwc, 4))
                return truncated();
            if (qwc > kGsDumpMaxQwc) {
                hostERROR("GS dump: read of %u quadwords refused", qwc);
                failed_ = true;
                return -1;
            }
            // The data read back is discarded; the call is replayed for its effect on the sink.
            scratch_.resize(std::max<size_t>(scratch_.size(), size_t(qwc) * 2));
            sink.readImage(scratch_.data(), qwc);
            return 1;
        }
        case kPriv: {
            uint8_t rec[12];
            if (!read(rec, sizeof rec))
                return truncated();
            uint32_t offset;
            uint64_t value;
            std::memcpy(&offset, rec, 4);
            std::memcpy(&value, rec + 4, 8);
            sink.writePriv(offset, value);
            return 1;
        }
        case kVsync:
            sink.vsync();
            return 1;
        default:
            // Records carry no general length, so an unknown one cannot be skipped.
            hostERROR("GS dump: unknown record type %u", type);
            failed_ = true;
            return -1;
    }
}

bool GsDumpReader::replay(GsSink& sink) {
    int r;
    while ((r = step(sink)) > 0) {
    }
    return r == 0;
}
