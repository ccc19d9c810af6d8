#pragma once
// A buffered binary file for sequential reads (or writes) in pieces of any size through one
// caller-provided buffer.

#include "Host/Memory/ConsolePtr.h"
#include <cstdint>

class CPS2BinFile {
public:
    enum Mode : int32_t { Reading = 0, Writing = 1, Closed = 2 };

    // Opens the file read-only; returns the handle or -1.
    int Init(const char* path, void* buffer, int size);
    bool ReadChunk(void* destination, int count);
    bool WriteChunk(const void* source, int count);
    bool Close();
    void Pause(bool pause);
    bool IsWritable() const { return mode == Writing && pauseCount == 0; }
    bool IsReadable() const { return mode == Reading && pauseCount == 0; }

    int32_t handle = -1;
    int32_t mode = Closed;
    int32_t bufferSize = 0;
    int32_t bufferPos = 0;
    ConsolePtr<uint8_t> buffer = nullptr;
    int32_t pauseCount = 0;
};
static_assert(sizeof(CPS2BinFile) == 24);

extern CPS2BinFile g_BinFile;
extern CPS2BinFile g_SpcBinFile;
// The file the image reader, the picture loader and the world drawer pause and resume.
extern CPS2BinFile* gp_BinFile;
extern int iBinFileSize;
extern float fPercent;
extern float fPrevPercent;
