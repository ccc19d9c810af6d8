#pragma once
// Byte streams: one record holds an open file's or memory buffer's state and the operations
// the opener installs. Callers always go through the operation pointers; a record may be
// copied whole and keeps working.
//
// File streams consult the disc image (StreamImagePS2.h) on every call: while an image is in
// use they touch no file and take their bytes from it.

#include <cstdint>

#include "Host/Memory/ConsolePtr.h"

struct sMEMX;
struct sceCdRMode;

enum eStrmSeekMode { STRM_SEEK_SET = 0, STRM_SEEK_END = 1, STRM_SEEK_CUR = 2 };

struct sStream;
using StrmReadFn = int (*)(sStream* stream, void* buffer, int count);
using StrmWriteFn = int (*)(sStream* stream, void* buffer, int count);
using StrmSeekFn = int (*)(sStream* stream, int offset, eStrmSeekMode mode);
using StrmTellFn = int (*)(sStream* stream);
using StrmCloseFn = int (*)(sStream* stream);

struct sStream {
    int user;     // first extra argument of the file opener
    int fileSize; // file streams opened on the file system
    union {
        int handle;    // file stream: platform descriptor
        ConsolePtr<uint8_t> base; // memory stream: buffer start
    };
    uint32_t position;    // memory stream: address in the buffer; file stream in an image: counter
    int size;             // memory stream: buffer size
    uint32_t platform[8]; // other platforms' state; untouched here
    ConsoleFn<StrmReadFn> Read;
    ConsoleFn<StrmWriteFn> Write;
    ConsoleFn<StrmSeekFn> Seek;
    ConsoleFn<StrmTellFn> Tell;
    ConsoleFn<StrmCloseFn> Close;
};
static_assert(sizeof(sStream) == 72);

int strmOpenFileStream(sStream* stream, const char* name, const char* mode, int user, int, int,
                       sMEMX* pool);
int strmOpenFileStream(sStream* stream, const char* name, const char* mode);
int strmGetFileSize(sStream* stream);
int strmOpenMemoryStream(sStream* stream, void* buffer, int size);

// Waits until the drive reports ready, then while it is busy, its tray open or stopped.
int CheckDVDReady(int mode);
// Reads sectors, repeating the read a bounded number of times on transient drive errors.
// Returns 1 when the read ended without error, else 0.
int CdRead(unsigned sector, unsigned count, void* buffer, sceCdRMode* mode);
constexpr int kCdReadAttempts = 8;
