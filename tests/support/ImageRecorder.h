#pragma once
// Test-only recorder of a load: open() gives a memory stream over a file whose reads are
// appended, in order, to one recording; seeks and skips are not recorded (as the console's
// recording load never read those bytes). tag() adds a sync tag. image() packs the recording
// as a disc image that replays the same reads, so fixtures never reason about which chunks a
// reader skips.
//
//   ImageRecorder rec;
//   sUFO ufo;
//   ufoStreamOpen(rec.open(levelFile), &ufo);
//   loadTheLevel(&ufo);                      // the reader under test
//   ImageBuilder::writeFile(path, rec.image().build());

#include "CORE/BLib/Stream.h"
#include "support/ImageBuilder.h"

#include <deque>
#include <vector>

class ImageRecorder {
public:
    ImageRecorder() = default;
    ImageRecorder(const ImageRecorder&) = delete;
    ImageRecorder& operator=(const ImageRecorder&) = delete;

    // A stream over a copy of the file; valid while the recorder lives.
    sStream* open(const std::vector<uint8_t>& file);
    void tag(const char* text);
    // Bytes some other load reads at this point (a database entry's first load).
    void insert(const std::vector<uint8_t>& bytes);
    // The same, once a reader of the opened file has read up to that offset of it and reads
    // on (a load the reader makes between two chunks). Offsets in increasing order.
    void insertAt(size_t offset, const std::vector<uint8_t>& bytes);

    const std::vector<uint8_t>& recorded() const { return recorded_; }
    // Requested size of every read so far, in order.
    const std::vector<int>& reads() const { return reads_; }
    ImageBuilder image() const;

private:
    static int read(sStream* stream, void* buffer, int count);
    std::deque<std::vector<uint8_t>> files_;
    std::deque<sStream> streams_;
    std::vector<uint8_t> recorded_;
    std::vector<int> reads_;
    std::deque<std::pair<size_t, std::vector<uint8_t>>> pending_;
};
