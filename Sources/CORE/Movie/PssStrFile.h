#pragma once
// The movie's stream file: a disc file read through the disc-streaming service, or a file of the
// development host read without waiting.

#include <cstdint>

#include "Host/Cdvd/CdStream.h"

struct PssStrFile {
    int32_t isOnCD;
    int32_t size;
    sceCdlFILE fp;
    // The disc streaming buffer, an I/O-processor address (0 when none is reserved).
    uint32_t iopBuf;
    int32_t fd;
    // Bytes handed to the reader so far; the stream is exhausted once this reaches the size.
    int32_t delivered;
};

extern PssStrFile infile;
extern int isStrFileInit;
extern int nonBlockReadReq;

// Sectors the disc streaming buffer holds, and its banks.
constexpr int kPssStreamSectors = 80;
constexpr int kPssStreamBanks = 5;
constexpr int kPssStreamBufferSize = kPssStreamSectors * 2048 + 16;

// 1 when the file is open, 0 after the failure's message.
int strFileOpen(PssStrFile* file, const char* filename);
int strFileClose(PssStrFile* file);
// Starts or polls a read of up to `size` bytes without waiting; the bytes delivered now (0 while
// a read is still running or once the file is exhausted).
int strFileRead(PssStrFile* file, void* buffer, int size);
// True once every byte of the file has been delivered (or the file can give no more).
bool strFileAtEnd(const PssStrFile* file);
