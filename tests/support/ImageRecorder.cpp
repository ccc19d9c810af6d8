/*
 * Puts a recording read function in front of a memory stream's own. open() installs it, and every
 * read then passes through read(), which fetches the bytes from memory and appends what it got to
 * one recording shared by all opened streams. tag() and insert() append at once, while insertAt()
 * queues its bytes until a read starts at or past their offset.
 */
#include "support/ImageRecorder.h"

#include <cstring>

sStream* ImageRecorder::open(const std::vector<uint8_t>& file) {
    // Both lists are deques because the stream points into the stored copy and callers keep the
    // stream pointer: a later open() must not move either.
    files_.push_back(file);
    streams_.emplace_back();
    sStream* s = &streams_.back();
    std::memset(s, 0, sizeof(*s));
    strmOpenMemoryStream(s, files_.back().data(), static_cast<int>(files_.back().size()));
    // The record may be copied (a chunk reader keeps its own), so it finds the recorder
    // through its user word and keeps its memory read for the bytes themselves.
    s->user = static_cast<int>(hostAddr(this));
    s->platform[0] = s->Read.word();
    s->Read = &ImageRecorder::read;
    return s;
}

int ImageRecorder::read(sStream* stream, void* buffer, int count) {
    auto* self = hostPtr<ImageRecorder>(static_cast<uint32_t>(stream->user));
    const StrmReadFn memoryRead = ConsoleFn<StrmReadFn>::fromWord(stream->platform[0]);
    const size_t at = stream->position - stream->base.word();
    // Runs before the read so queued bytes precede it. With offset 100, a read of 8 at 96 leaves
    // them queued; the next, at 104, releases them.
    while (!self->pending_.empty() && self->pending_.front().first <= at) {
        self->insert(self->pending_.front().second);
        self->pending_.pop_front();
    }
    int got = memoryRead(stream, buffer, count);
    self->reads_.push_back(count);
    if (got > 0) {
        const uint8_t* p = static_cast<const uint8_t*>(buffer);
        self->recorded_.insert(self->recorded_.end(), p, p + got);
    }
    return got;
}

void ImageRecorder::tag(const char* text) {
    std::vector<uint8_t> t = imageTagBytes(text);
    recorded_.insert(recorded_.end(), t.begin(), t.end());
}

void ImageRecorder::insert(const std::vector<uint8_t>& bytes) {
    recorded_.insert(recorded_.end(), bytes.begin(), bytes.end());
}

void ImageRecorder::insertAt(size_t offset, const std::vector<uint8_t>& bytes) {
    pending_.emplace_back(offset, bytes);
}

ImageBuilder ImageRecorder::image() const {
    ImageBuilder b;
    b.bytes(recorded_);
    return b;
}
