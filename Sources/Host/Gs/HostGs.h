#pragma once
// The software graphics synthesizer: registers, local memory, transfers, the rasteriser and
// the display read-out. It implements GsSink, so the GIF (or a dump replay) drives it.
// Deterministic: the same stream gives bit-identical memory on every run.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Host/Gs/GsFrame.h"
#include "Host/Gs/GsMemory.h"
#include "Host/Gs/GsSink.h"

// Privileged registers, by offset from 0x12000000.
enum GsPriv : uint32_t {
    GS_PMODE = 0x0000,
    GS_SMODE1 = 0x0010,
    GS_SMODE2 = 0x0020,
    GS_SRFSH = 0x0030,
    GS_SYNCH1 = 0x0040,
    GS_SYNCH2 = 0x0050,
    GS_SYNCV = 0x0060,
    GS_DISPFB1 = 0x0070,
    GS_DISPLAY1 = 0x0080,
    GS_DISPFB2 = 0x0090,
    GS_DISPLAY2 = 0x00A0,
    GS_EXTBUF = 0x00B0,
    GS_EXTDATA = 0x00C0,
    GS_EXTWRITE = 0x00D0,
    GS_BGCOLOR = 0x00E0,
    GS_CSR = 0x1000,
    GS_IMR = 0x1010,
    GS_BUSDIR = 0x1040,
    GS_SIGLBLID = 0x1080,
};

// CSR bits the synthesizer sets.
constexpr uint64_t kGsCsrSignal = 1u << 0;
constexpr uint64_t kGsCsrFinish = 1u << 1;
constexpr uint64_t kGsCsrVsync = 1u << 3;
constexpr uint64_t kGsCsrField = 1u << 13;

class GsFast;

class HostGs : public GsSink {
public:
    HostGs();
    ~HostGs() override;
    HostGs(const HostGs&) = delete;
    HostGs& operator=(const HostGs&) = delete;

    void writeReg(int path, uint8_t reg, uint64_t value) override;
    void writeImage(int path, const uint64_t* data, uint32_t qwc) override;
    uint32_t readImage(uint64_t* data, uint32_t qwc) override;
    void writePriv(uint32_t offset, uint64_t value) override;
    uint64_t readPriv(uint32_t offset) override;
    void vsync() override;

    // Registers and the vertex queue to their power-on state; memory is kept.
    void reset();

    // The local memory with all drawing done. Writing through it is allowed: decoded textures
    // are dropped whenever it is asked for without const.
    GsMemory& memory();
    const GsMemory& memory() const;

    // Which rasteriser draws: the fast one (the default) or the straightforward reference,
    // which draws the same memory bit for bit and is kept to check the fast one against.
    void setReferenceRasteriser(bool on);
    bool referenceRasteriser() const { return reference_; }
    // Threads the fast rasteriser draws on; 1 keeps all drawing on the caller's thread, 0
    // takes defaultThreads(): one on one core, two a core on two or three, and half the cores
    // and one more (at least four) beyond. The memory drawn never depends on it. The environment
    // variable DV_GS_THREADS sets the number a new GS starts with.
    void setThreads(int n);
    int threads() const;
    static int defaultThreads();
    // Whether the fast rasteriser's span routines step four pixels at a time (where the
    // machine has vectors: the default) or one; the memory drawn is the same.
    void setVectorSpans(bool on);
    bool vectorSpans() const;
    // Textures the fast rasteriser has decoded so far (the work a texture sent again with
    // the same texels must not cost).
    uint64_t texturesDecoded() const;
    // Last value written to a general register.
    uint64_t reg(uint8_t r) const { return r < regs_.size() ? regs_[r] : 0; }

    // What the video circuits show now, merged as PMODE says.
    GsFrame readOut() const;
    // The same into a frame whose pixels are reused: no allocation when the size is kept.
    void readOut(GsFrame& frame) const;
    uint32_t vsyncCount() const { return vsyncs_; }

    // Called at every vertical blank, after the field flips (frame capture, the window).
    using VsyncHook = void (*)(HostGs& gs, void* user);
    void setVsyncHook(VsyncHook hook, void* user);

    struct Vertex {
        int32_t x, y; // window coordinates, 12.4 fixed point
        uint32_t z;
        uint8_t f;
        uint8_t r, g, b, a;
        float s, t, q;
        int32_t u, v; // 12.4 texel coordinates
    };
    struct DrawState;

private:
    friend class GsFast;
    void kick(uint64_t xyz, bool withFog, bool draw);
    void drawPrim();
    void referenceDrawPrim();
    void finishDrawing() const;
    void setupDraw(DrawState& d) const;
    void drawPoint(const DrawState& d, const Vertex& v);
    void drawLine(const DrawState& d, const Vertex& a, const Vertex& b);
    void drawTriangle(const DrawState& d, const Vertex& a, const Vertex& b, const Vertex& c);
    void drawSprite(const DrawState& d, const Vertex& a, const Vertex& b);
    // u8 and v8: texel coordinates in 1/256 texel
    void shadePixel(const DrawState& d, int x, int y, uint32_t z, int r, int g, int b, int a,
                    int fog, int32_t u8, int32_t v8, float lod);
    void writePixel(const DrawState& d, int x, int y, uint32_t z, int r, int g, int b, int a);
    void sampleTexture(const DrawState& d, int32_t u8, int32_t v8, float lod, int out[4]) const;
    void fetchTexel(const DrawState& d, int level, int iu, int iv, int out[4]) const;
    void loadClut(uint64_t tex0);

    void startTransfer();
    void transferBytes(const uint8_t* bytes, uint32_t count);
    // True when the pixel changed the memory.
    bool putTransferPixel(uint32_t value);
    void localToLocal();

    static int privIndex(uint32_t offset);

    GsMemory mem_;
    std::array<uint64_t, 0x63> regs_{};
    std::array<uint64_t, 32> priv_{};
    std::array<uint16_t, 512> clut_{};
    uint32_t cbp0_ = 0, cbp1_ = 0;

    Vertex cur_{}; // attributes latched for the next vertex
    std::array<Vertex, 3> queue_{};
    int queued_ = 0;

    struct Transfer {
        int dir = 3;
        uint32_t psm = 0, bp = 0, bw = 0;
        uint32_t sx = 0, sy = 0, w = 0, h = 0;
        uint32_t x = 0, y = 0; // position inside the rectangle
        uint8_t carry[4] = {};
        int carried = 0;
    } trx_;

    uint32_t vsyncs_ = 0;
    VsyncHook hook_ = nullptr;
    void* hookUser_ = nullptr;

    bool reference_ = false;
    std::unique_ptr<GsFast> fast_;
};
