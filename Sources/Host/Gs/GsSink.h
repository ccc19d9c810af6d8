#pragma once
// What the GIF hands the graphics synthesizer: general register writes (by GS register
// number, as A+D carries them), image data of host-to-local transfers, local-to-host reads,
// and the privileged registers the program writes directly. The software GS and test
// recorders implement it; the GIF and the libraries send through the installed sink.

#include <cstdint>

class GsSink {
public:
    virtual ~GsSink() = default;
    // General register write (PRIM 0x00 ... LABEL 0x62); path is 1, 2 or 3.
    virtual void writeReg(int path, uint8_t reg, uint64_t value) = 0;
    // Image data (IMAGE mode or HWREG), qwc quadwords.
    virtual void writeImage(int path, const uint64_t* data, uint32_t qwc) = 0;
    // Local-to-host transfer: fills up to qwc quadwords; returns how many were written.
    virtual uint32_t readImage(uint64_t* data, uint32_t qwc) = 0;
    // Privileged registers, by offset from 0x12000000 (PMODE 0x0000 ... IMR 0x1010).
    virtual void writePriv(uint32_t offset, uint64_t value) = 0;
    virtual uint64_t readPriv(uint32_t offset) = 0;
    // A vertical blank started.
    virtual void vsync() {}
};

// The sink everything GS-bound goes to (null: dropped). Returns the previous one.
GsSink* hostGsSetSink(GsSink* sink);
GsSink* hostGsSink();
