/*
 * Grows two byte streams side by side from one run of calls: the image, which may leave payloads
 * out, and the file, which holds them in full. Chunk trees write a header with a zero size and
 * patch it when the master closes, so sizes need not be known ahead. The database builder joins
 * finished trees, and puts name tags in the image alone. The free functions assemble typical
 * entries from these chunks, and the reader turns an existing stream back into a tree.
 */
#include "support/GdbBuilder.h"

#include <algorithm>
#include <cstring>

namespace {

// Least significant byte first: 0x80000001 is stored as 01 00 00 80.
void putWord(std::vector<uint8_t>& out, uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(word >> (8 * i)));
    }
}

void patchWord(std::vector<uint8_t>& out, size_t at, uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = uint8_t(word >> (8 * i));
    }
}

} // namespace

GdbChunks& GdbChunks::master(uint32_t id) {
    // The header positions are noted before anything is written, and as offsets, because the
    // vectors may move their bytes as they grow. The two differ once the image has skipped a
    // payload.
    open_.push_back({image_.size(), file_.size(), 0});
    putWord(image_, id);
    putWord(image_, 0);
    putWord(file_, id);
    putWord(file_, 0);
    return *this;
}

void GdbChunks::close() {
    // Both headers get the same size, the declared one, even where the image holds fewer or more
    // bytes. The parent then grows by that size plus the 8-byte header: a master holding one
    // 4-byte value closes at 12 and adds 20 to its parent.
    Open o = open_.back();
    open_.pop_back();
    patchWord(image_, o.imageHeader + 4, uint32_t(o.size));
    patchWord(file_, o.fileHeader + 4, uint32_t(o.size));
    if (!open_.empty()) {
        open_.back().size += 8 + o.size;
    }
}

GdbChunks& GdbChunks::end() {
    if (!open_.empty()) {
        close();
    }
    return *this;
}

void GdbChunks::put(uint32_t id, uint64_t size, const void* image, size_t imageSize,
                    bool fileHoldsImage) {
    putWord(image_, id);
    putWord(image_, uint32_t(size));
    const uint8_t* p = static_cast<const uint8_t*>(image);
    image_.insert(image_.end(), p, p + imageSize);
    putWord(file_, id);
    putWord(file_, uint32_t(size));
    if (fileHoldsImage) {
        file_.insert(file_.end(), p, p + imageSize);
    } else {
        // Zeros stand in for the payload so that the file's length still agrees with the size in
        // the header.
        file_.insert(file_.end(), size_t(size), 0);
    }
    if (!open_.empty()) {
        open_.back().size += 8 + size;
    }
}

GdbChunks& GdbChunks::slave(uint32_t id, const void* data, size_t size) {
    put(id, size, data, size, true);
    return *this;
}

GdbChunks& GdbChunks::passed(uint32_t id, uint32_t size) {
    put(id, size, nullptr, 0, false);
    return *this;
}

GdbChunks& GdbChunks::absent(uint32_t id, uint32_t size) {
    putWord(file_, id);
    putWord(file_, size);
    file_.insert(file_.end(), size, 0);
    if (!open_.empty()) {
        // The image has no trace of this chunk, yet the parent's size counts it, so the master
        // headers stay the same in both streams.
        open_.back().size += 8 + uint64_t(size);
    }
    return *this;
}

GdbChunks& GdbChunks::native(uint32_t id, uint32_t size, const std::vector<uint8_t>& data) {
    put(id, size, data.data(), data.size(), false);
    return *this;
}

// Reading either stream ends the tree's open masters for good; a chunk added afterwards lands at
// the top level.
const std::vector<uint8_t>& GdbChunks::image() {
    while (!open_.empty()) {
        close();
    }
    return image_;
}

const std::vector<uint8_t>& GdbChunks::file() {
    while (!open_.empty()) {
        close();
    }
    return file_;
}

// The tree is taken by value because reading it closes its masters; the caller's own copy stays
// open.
GdbBuilder& GdbBuilder::index(GdbChunks tree) {
    const std::vector<uint8_t>& i = tree.image();
    const std::vector<uint8_t>& f = tree.file();
    image_.insert(image_.end(), i.begin(), i.end());
    file_.insert(file_.end(), f.begin(), f.end());
    return *this;
}

GdbBuilder& GdbBuilder::index(const std::vector<GdbIndexEntry>& entries) {
    return index(gdbIndex(entries));
}

GdbBuilder& GdbBuilder::load(const std::string& name, GdbChunks entry) {
    const std::vector<uint8_t> tag = imageTagBytes(name.c_str());
    const std::vector<uint8_t>& i = entry.image();
    const std::vector<uint8_t>& f = entry.file();
    image_.insert(image_.end(), tag.begin(), tag.end());
    image_.insert(image_.end(), i.begin(), i.end());
    image_.insert(image_.end(), tag.begin(), tag.end());
    file_.insert(file_.end(), f.begin(), f.end());
    return *this;
}

GdbBuilder& GdbBuilder::raw(const std::vector<uint8_t>& bytes) {
    image_.insert(image_.end(), bytes.begin(), bytes.end());
    return *this;
}

ImageBuilder GdbBuilder::image() const {
    ImageBuilder b;
    b.bytes(image_);
    return b;
}

GdbChunks gdbIndex(const std::vector<GdbIndexEntry>& entries) {
    GdbChunks c;
    // The two outer masters stay open across the loop, so the count and the entry containers all
    // become children of the inner one.
    c.master(0x80000001).master(0x80000001).value(1, uint32_t(entries.size()));
    for (const GdbIndexEntry& e : entries) {
        c.master(0x80000001).text(1, e.name).value(4, e.type).end();
    }
    c.end().end();
    return c;
}

std::vector<uint8_t> gdbNativeMap(unsigned width, unsigned height, unsigned levels, uint8_t seed) {
    std::vector<uint8_t> out;
    putWord(out, levels);
    // The sums wrap to a byte, so entry 255 is 255, 0, 1, 0.
    for (int i = 0; i < 256; ++i) {
        out.insert(out.end(), {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2), uint8_t(255 - i)});
    }
    for (unsigned l = 0; l < levels; ++l) {
        // Each level halves both sides and starts again from seed: 16 by 16 with two levels gives
        // 256 bytes, then 64. A side that shifts down to 0 leaves its level empty.
        size_t n = size_t(width >> l) * (height >> l);
        for (size_t k = 0; k < n; ++k) {
            out.push_back(uint8_t(seed + k));
        }
    }
    return out;
}

std::vector<uint8_t> gdbNativeFont(unsigned pages, unsigned pageWidth, unsigned height) {
    std::vector<uint8_t> out;
    for (int c = 0; c < 256; ++c) {
        // The first byte is cut to 8 bits, so it repeats every 32 characters: entry 33 gets 264 -
        // 256 = 8.
        out.insert(out.end(), {uint8_t(c * 8), 0, 8, uint8_t(c), 0, 0xEE});
    }
    putWord(out, pages);
    putWord(out, pageWidth);
    putWord(out, height);
    for (unsigned p = 0; p < pages; ++p) {
        // The page number serves as the seed, so equal positions on neighbouring pages hold
        // different values.
        std::vector<uint8_t> page = gdbNativeMap(pageWidth, height, 1, uint8_t(p));
        out.insert(out.end(), page.begin(), page.end());
    }
    return out;
}

GdbChunks gdbMapEntry(const GdbMapShape& s) {
    GdbChunks c;
    c.master(0x80000001).value(1, s.width).value(2, s.height).value(3, s.format).value(4, s.flags);
    if (s.pixelChunk) {
        std::vector<uint8_t> native = s.native;
        // Only the default picture is limited in size: a 512 by 64 shape keeps 512 in its width
        // chunk but gets 256 by 64 pixels. Data supplied by the test goes in unchanged.
        if (native.empty()) {
            // The native loader reads at most 256 by 256.
            native =
                gdbNativeMap(s.width < 256 ? s.width : 256, s.height < 256 ? s.height : 256, 1);
        }
        c.native(s.pixelChunk, s.pixelPayload, native);
    }
    if (!s.regions.empty()) {
        c.slave(8, s.regions.data(), s.regions.size() * sizeof(sGDBMAP_REGION));
    }
    c.value(9, s.surface).value(10, s.average);
    if (!s.raw.empty()) {
        c.slave(11, s.raw.data(), s.raw.size());
    }
    return c.end();
}

GdbChunks gdbSoundEntry(uint32_t bytes, uint32_t flags) {
    std::vector<uint8_t> data(bytes);
    for (uint32_t i = 0; i < bytes; ++i) {
        data[i] = uint8_t(i);
    }
    GdbChunks c;
    c.master(0x80000001).value(16, uint32_t(1)).value(23, flags).value(20, bytes);
    c.slave(19, data.data(), data.size());
    return c.end();
}

GdbChunks gdbSoundEntry(const std::vector<uint8_t>& adpcm, uint32_t rate, float seconds,
                        uint32_t flags) {
    // Fields not set below stay zero.
    GDB_SNDINFO info{};
    info.sampleRate = rate;
    info.channels = 1;
    info.bitsPerSample = 16;
    info.duration = seconds;
    GdbChunks c;
    c.master(0x80000001).value(16, uint32_t(1)).value(18, info).value(23, flags);
    c.value(20, uint32_t(adpcm.size())).slave(19, adpcm.data(), adpcm.size());
    return c.end();
}

GdbChunks gdbTextEntry(uint32_t language, const std::vector<std::string>& strings) {
    std::vector<uint32_t> offsets;
    std::string text;
    for (const std::string& s : strings) {
        // Each offset is taken before its string is added, and terminators count: "A" and "BC"
        // give offsets 0 and 2 and a text of 5 bytes.
        offsets.push_back(uint32_t(text.size()));
        text += s;
        text += '\0';
    }
    GdbChunks c;
    c.master(0x80000001).value(2, language);
    c.master(0x80000003).value(4, uint32_t(strings.size()));
    c.slave(5, offsets.data(), offsets.size() * 4).end();
    c.master(0x80000006).value(7, uint32_t(text.size())).slave(8, text.data(), text.size()).end();
    return c.end();
}

GdbChunks gdbSceneEntry() {
    GdbChunks c;
    return c.master(0x80020000).end();
}

GdbChunks gdbAnimationEntry(uint32_t id) {
    // The struct is copied byte for byte into the chunk; five 4-byte members leave no padding, so
    // it takes 20 bytes.
    struct {
        uint32_t word, unused, frames;
        float rate;
        uint32_t tracks;
    } head{0, 0, 1, 15.0f, 0};
    GdbChunks c;
    // One 64-bit value fills two words here: 100 in the low word, 1 in the high word.
    c.master(0x80040000).value(0x40001, uint64_t(100) | uint64_t(1) << 32).value(0x40002, head);
    c.value(0x40009, id);
    return c.end();
}

namespace {

uint32_t streamWord(const std::vector<uint8_t>& s, size_t at) {
    uint32_t w = 0;
    // Copied rather than read through a pointer, since a chunk may start at an unaligned offset.
    // The caller makes sure four bytes remain.
    std::memcpy(&w, s.data() + at, sizeof w);
    return w;
}

void readChunks(GdbChunks& c, const std::vector<uint8_t>& s, size_t from, size_t to) {
    while (from + 8 <= to) {
        const uint32_t id = streamWord(s, from), size = streamWord(s, from + 4);
        // A size that runs past the enclosing range is cut to it: a chunk claiming 100 bytes in a
        // 20-byte stream is rebuilt with 12. Fewer than 8 trailing bytes cannot hold a header and
        // are dropped.
        const size_t end = std::min(to, from + 8 + size);
        if (id & 0x80000000u) {
            c.master(id);
            readChunks(c, s, from + 8, end);
            c.end();
        } else {
            c.slave(id, s.data() + from + 8, end - from - 8);
        }
        from = end;
    }
}

} // namespace

GdbChunks gdbChunksRead(const std::vector<uint8_t>& stream) {
    GdbChunks c;
    readChunks(c, stream, 0, stream.size());
    return c;
}
