#pragma once
// Disc-image streaming: a level's load replays one recorded file of LZO1X blocks (a 16-bit
// packed length, then data that unpacks to exactly 16,384 bytes). While an image is open for
// reading, file streams take the next bytes of its unpacked sequence whatever file they name.

#include <cstdint>
#include <cstring>

enum eImageMode { IMAGE_CLOSED = 0, IMAGE_READING = 1, IMAGE_WRITING = 2, IMAGE_FORBIDDEN = 3 };

constexpr unsigned kImageBlockSize = 16384;
constexpr unsigned kImageMaxPackedSize = 20480;
// Attempts at the image file's status, open and each raw read before giving up.
constexpr int kImageAttempts = 5;
// Exit status of a program stopped because the image is out of step with the load.
constexpr int kImageOutOfStepStatus = 3;

extern int gMode;
extern int ImageFileHandle;
extern uint32_t gImageFileSize; // read by the loading bar
extern uint32_t gImageOffset;   // image-file bytes read so far

// What a read inside the unpacked block needs, together.
struct sImageCursor {
    unsigned pos; // read position in the unpacked block; 0: next read unpacks
    // How many bytes from pos a read may take without further checks: set after each checked
    // read, 0 once anything else changes the state (close, pause, open).
    unsigned fastLeft;
    const uint8_t* block; // the unpacked block's bytes
    void (*teaser)();     // called after every read
};
// Reached through this pointer, not by name: each small read's position is the previous
// read's store, and processors that pass a store on to the next load without the usual wait
// do it only when both address it through the same base register. Addressed by name (relative
// to the instruction), every read of a load waited out the store-to-load latency: a third of
// its time.
extern sImageCursor* const gpImageCursor;
// The record's fields under the names the rest of the program knows.
extern unsigned& ZipBufPos;
extern void (*&gpTeaserProc)();

int strmOpenImage(const char* path, int forWriting);
void strmCloseImage();
void strmImageForbidAccess();
// Whether the image opened last ended early or held a bad block (traced with its file, and
// closed to reads from then on): what was loaded from it is not whole.
bool strmImageBroken();
// File streams read from the image in states 1 and 3; inline, as every file-stream call asks.
inline int strmUseImage() {
    return gMode == IMAGE_READING || gMode == IMAGE_FORBIDDEN;
}
int strmReadingImage();
int strmWritingImage();
// Reads through every check: the block's end, a bad block, the mode, a pause.
unsigned strmImageReadChecked(void* buffer, unsigned count);
// The fast read's parts that make a call: a read inside the block while a teaser is
// registered, and the copy of a longer piece. Both return the count.
unsigned strmImageReadTeased(void* buffer, unsigned count);
unsigned strmImageCopyOut(uint8_t* to, const uint8_t* from, unsigned count);
// Reads the next count bytes of the unpacked sequence. Returns the bytes delivered: count,
// or fewer when the image ended on a bad block (it is then forbidden; the buffer past the
// count may then hold part of that block); 0 when not reading.
// Inline: most of a load's reads are a few bytes inside the block already unpacked, most of
// them a single byte, and they then cost no call.
inline unsigned strmImageRead(void* buffer, unsigned count) {
    sImageCursor& cursor = *gpImageCursor;
    const unsigned left = cursor.fastLeft;
    if (count < left && buffer) [[likely]] {
        // Whatever needs a call after the copy is out of line: the stream layer's read then
        // needs no stack frame for the common reads.
        if (cursor.teaser) [[unlikely]] {
            return strmImageReadTeased(buffer, count);
        }
        const unsigned pos = cursor.pos;
        cursor.pos = pos + count;
        cursor.fastLeft = left - count;
        uint8_t* const to = static_cast<uint8_t*>(buffer);
        const uint8_t* const from = cursor.block + pos;
        // Sizes by class, not one by one: a load's reads mix 1, 2, 4 and 8 bytes in no
        // order a branch predictor keeps. Overlapping copies cover each class.
        if (count - 1u < 3u) {
            to[0] = from[0];
            to[count >> 1] = from[count >> 1];
            to[count - 1] = from[count - 1];
        } else if (count - 4u <= 4u) {
            uint32_t head, tail;
            std::memcpy(&head, from, 4);
            std::memcpy(&tail, from + count - 4, 4);
            std::memcpy(to, &head, 4);
            std::memcpy(to + count - 4, &tail, 4);
        } else {
            return strmImageCopyOut(to, from, count);
        }
        return count;
    }
    return strmImageReadChecked(buffer, count);
}
// Reads and drops bytes (a load keeps the image in step past data it refused); false when
// the image ended first.
bool strmImageDrop(uint64_t count);
unsigned strmImageWrite(const void* buffer, unsigned count);
unsigned strmForceImageWrite(const void* buffer, unsigned count);
void strmImagePause(int pause);
void strmRegisterTeaserProc(void (*procedure)());
// Whether a worker thread unpacks the blocks ahead of the reads: by default when the process
// may run on two cores or more. Reads deliver the same bytes and errors either way.
enum class eImageLookAhead { Automatic, On, Off };
void strmImageLookAhead(eImageLookAhead mode);
// Waits until the worker has unpacked every block planned ahead; returns how many are planned
// and not yet read.
unsigned strmImageAheadSettled();
// Blocks the worker has unpacked since the program started.
uint64_t strmImageBlocksFromWorker();
// Checks that the next four bytes are the text's tag; stops the program when they are not.
int strmImageTag(const char* text);
