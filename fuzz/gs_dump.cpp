// GS stream dumps are read from files: replay arbitrary ones into the software GS.

#include "FuzzHost.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "Host/Gs/GsDump.h"
#include "Host/Gs/HostGs.h"

namespace {
// One input must not draw for minutes, yet every register and record kind still reaches the
// GS. Drawing is kept to a small scissor window, transfers and the displayed area to small
// rectangles, reads back to a few quadwords, and vertex kicks to a fixed number per input. Real
// dumps are not replayed through this.
constexpr uint64_t kWindow = 32;
constexpr int kMaxKicks = 128;
constexpr uint32_t kMaxReadQwc = 1024;
constexpr int kMaxSteps = 4096;

// Clamps the field of the given width at the bit position to at most limit.
uint64_t clampField(uint64_t value, int pos, int width, uint64_t limit) {
    uint64_t mask = ((uint64_t(1) << width) - 1) << pos;
    uint64_t field = std::min((value & mask) >> pos, limit);
    return (value & ~mask) | field << pos;
}

class BoundedGs : public GsSink {
public:
    explicit BoundedGs(HostGs& gs) : gs_(gs) {}

    void writeReg(int path, uint8_t reg, uint64_t value) override {
        switch (reg) {
            case GS_XYZ2:
            case GS_XYZF2:
            case GS_XYZ3:
            case GS_XYZF3:
                if (++kicks_ > kMaxKicks) {
                    return;
                }
                break;
            case GS_SCISSOR_1:
            case GS_SCISSOR_2:
                for (int pos : {0, 16, 32, 48}) {
                    value = clampField(value, pos, 11, kWindow - 1);
                }
                break;
            case GS_TRXREG:
                value = clampField(clampField(value, 0, 12, kWindow), 32, 12, kWindow);
                break;
            default:
                break;
        }
        gs_.writeReg(path, reg, value);
    }
    void writeImage(int path, const uint64_t* data, uint32_t qwc) override {
        gs_.writeImage(path, data, qwc);
    }
    uint32_t readImage(uint64_t* data, uint32_t qwc) override {
        return gs_.readImage(data, std::min(qwc, kMaxReadQwc));
    }
    void writePriv(uint32_t offset, uint64_t value) override {
        if (offset == GS_DISPLAY1 || offset == GS_DISPLAY2) {
            // Width and height minus one, in video clock units and lines.
            value = clampField(clampField(value, 32, 12, kWindow * 4 - 1), 44, 11, kWindow - 1);
        }
        gs_.writePriv(offset, value);
    }
    uint64_t readPriv(uint32_t offset) override { return gs_.readPriv(offset); }
    void vsync() override { gs_.vsync(); }

private:
    HostGs& gs_;
    int kicks_ = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuietConsole();
    static HostGs* gs = new HostGs;
    gs->reset();
    gs->memory().clear();
    GsDumpReader reader;
    if (!reader.openBuffer(data, size)) {
        return 0;
    }
    BoundedGs bounded(*gs);
    for (int steps = 0; steps < kMaxSteps && reader.step(bounded) > 0; ++steps) {
    }
    gs->readOut();
    return 0;
}
