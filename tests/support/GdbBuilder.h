#pragma once
// Builds graphics databases for tests, in the two forms the program reads: the disc image's
// byte sequence (what the loads read, in load order, each first load of an entry framed by
// its name's two tags) and the plain file (every payload present, no tags).
//
//   GdbBuilder db;
//   db.index({{"WALL", GDB_TYPE_MAP}, {"BOOM", GDB_TYPE_SND}})
//     .load("WALL", gdbMapEntry({.width = 64, .height = 64}))
//     .load("BOOM", gdbSoundEntry(300));
//   TestDatabase open(db, &pool);          // the image, opened and initialised
//
// A chunk the loader passes over by seeking keeps only its header in the image; a map's pixel
// chunk is followed there by the native data the native loaders read instead of its payload.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CORE/Gdb/Gdb.h"
#include "support/ImageBuilder.h"

// One chunk tree as the image and the file hold it.
class GdbChunks {
public:
    GdbChunks& master(uint32_t id);
    GdbChunks& end();
    GdbChunks& slave(uint32_t id, const void* data, size_t size);
    template <class T> GdbChunks& value(uint32_t id, const T& v) { return slave(id, &v, sizeof v); }
    // The characters without a terminator.
    GdbChunks& text(uint32_t id, const std::string& s) { return slave(id, s.data(), s.size()); }
    // Passed over by seeking: the image holds the header only.
    GdbChunks& passed(uint32_t id, uint32_t size);
    // Never reached: a master left by a seek before it, absent from the image.
    GdbChunks& absent(uint32_t id, uint32_t size);
    // A pixel chunk: the image holds the header, then the native data in place of the payload.
    GdbChunks& native(uint32_t id, uint32_t size, const std::vector<uint8_t>& data);

    // Masters still open are closed first.
    const std::vector<uint8_t>& image();
    const std::vector<uint8_t>& file();

private:
    // The image holds imageSize bytes after the header; the file the same, or size zeros.
    void put(uint32_t id, uint64_t size, const void* image, size_t imageSize, bool fileHoldsImage);
    void close();
    struct Open {
        size_t imageHeader, fileHeader;
        uint64_t size;
    };
    std::vector<uint8_t> image_, file_;
    std::vector<Open> open_;
};

struct GdbIndexEntry {
    std::string name;
    uint32_t type;
};

class GdbBuilder {
public:
    // The database and index masters around the count and one container per entry.
    GdbBuilder& index(const std::vector<GdbIndexEntry>& entries);
    // Any index tree.
    GdbBuilder& index(GdbChunks tree);
    // A first load: tag, the entry's chunks, tag.
    GdbBuilder& load(const std::string& name, GdbChunks entry);
    // Bytes the image holds outside the loads.
    GdbBuilder& raw(const std::vector<uint8_t>& bytes);

    const std::vector<uint8_t>& sequence() const { return image_; }
    ImageBuilder image() const;
    const std::vector<uint8_t>& file() const { return file_; }

private:
    std::vector<uint8_t> image_, file_;
};

// The index tree of those entries.
GdbChunks gdbIndex(const std::vector<GdbIndexEntry>& entries);

// A native map as the image holds it: the level count, a palette of blue, green, red, alpha
// entries, then the levels of 8-bit indices, largest first. Pixel bytes count up from seed.
std::vector<uint8_t> gdbNativeMap(unsigned width, unsigned height, unsigned levels,
                                  uint8_t seed = 0);
// A native font: 256 character entries, page count, page width, height, then the pages.
std::vector<uint8_t> gdbNativeFont(unsigned pages, unsigned pageWidth, unsigned height);

struct GdbMapShape {
    int16_t width = 16;
    int16_t height = 16;
    int16_t format = 0;
    uint16_t flags = 0;
    uint32_t pixelChunk = 5; // 5, 13, or 0 for none
    uint32_t pixelPayload = 0x400;
    std::vector<uint8_t> native = {}; // empty: a one-level native map of the loaded size
    std::vector<sGDBMAP_REGION> regions = {};
    uint32_t surface = 0;
    uint32_t average = 0;
    std::vector<uint8_t> raw = {};
};
GdbChunks gdbMapEntry(const GdbMapShape& shape);

// A plain sound of that many sample bytes (values counting up), with those flags.
GdbChunks gdbSoundEntry(uint32_t bytes, uint32_t flags = 0);
// A 16-bit mono sound holding the given ADPCM blocks' bytes, at its sample rate and lasting the
// seconds, with those flags.
GdbChunks gdbSoundEntry(const std::vector<uint8_t>& adpcm, uint32_t rate, float seconds,
                        uint32_t flags = 0);

// A text table of those strings, each with its terminator.
GdbChunks gdbTextEntry(uint32_t language, const std::vector<std::string>& strings);

// A package of one animation of one frame, no tracks, with that id.
GdbChunks gdbAnimationEntry(uint32_t id);

// An empty model scene.
GdbChunks gdbSceneEntry();

// A chunk stream (masters by their high bit) whose every chunk the loader reads whole.
GdbChunks gdbChunksRead(const std::vector<uint8_t>& stream);
