#pragma once
// Fixture builders for the host graphics pipeline: DMA chains and VIF/GIF packets written
// into the console memory arena, and a test base that resets the hardware and records it.

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include <gtest/gtest.h>

#include "Host/Gif/GfxLog.h"
#include "Host/Memory/HostMemory.h"

// Appends quadwords and words to console memory from a start address.
class PacketWriter {
public:
    explicit PacketWriter(uint32_t addr) : start_(addr), pos_(addr) {}
    uint32_t start() const { return start_; }
    uint32_t here() const { return pos_; }
    uint32_t* ptr(uint32_t addr) const { return static_cast<uint32_t*>(hostPtr(addr)); }

    void word(uint32_t w) {
        std::memcpy(hostPtr(pos_), &w, 4);
        pos_ += 4;
    }
    void words(std::initializer_list<uint32_t> ws) {
        for (uint32_t w : ws) {
            word(w);
        }
    }
    void f(float v) {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        word(w);
    }
    void u64(uint64_t v) {
        word(static_cast<uint32_t>(v));
        word(static_cast<uint32_t>(v >> 32));
    }
    void qw(uint64_t lo, uint64_t hi) {
        u64(lo);
        u64(hi);
    }
    void bytes(const void* p, uint32_t n) {
        std::memcpy(hostPtr(pos_), p, n);
        pos_ += n;
    }
    // Pads with zero words to a quadword boundary.
    void align() {
        while (pos_ & 15) {
            word(0);
        }
    }
    // A DMA tag quadword with two VIF codes; returns its address.
    uint32_t tag(uint32_t id, uint32_t qwc, uint32_t addr = 0, uint32_t vif0 = 0, uint32_t vif1 = 0,
                 bool irq = false) {
        align();
        uint32_t at = pos_;
        word((qwc & 0xFFFF) | (id & 7) << 28 | (irq ? 0x80000000u : 0u));
        word(addr);
        word(vif0);
        word(vif1);
        return at;
    }

private:
    uint32_t start_;
    uint32_t pos_;
};

// GIF tag words.
inline uint64_t gifTagLo(uint32_t nloop, bool eop, uint32_t flg, uint32_t nreg, bool pre = false,
                         uint32_t prim = 0) {
    return (nloop & 0x7FFF) | (eop ? 1ull << 15 : 0) | (pre ? 1ull << 46 : 0) |
           static_cast<uint64_t>(prim & 0x7FF) << 47 | static_cast<uint64_t>(flg & 3) << 58 |
           static_cast<uint64_t>(nreg & 0xF) << 60;
}

// VIF codes.
inline uint32_t vifCode(uint32_t cmd, uint32_t num, uint32_t imm, bool irq = false) {
    return (irq ? 0x80000000u : 0u) | (cmd & 0x7F) << 24 | (num & 0xFF) << 16 | (imm & 0xFFFF);
}

// Arena addresses reserved for these tests (far from anything else a test program uses).
constexpr uint32_t GFX_TEST_MEM = HOST_MAINMEM_BASE + 0x01000000u;

// Resets DMA, VIFs, VUs and GIF, installs a log, and starts channel transfers.
class GfxPipelineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void sendChain(int channel, uint32_t tadr, bool tte = true);
    void sendNormal(int channel, uint32_t madr, uint32_t qwc);
    HostGfxLog log;

private:
    HostGfxLog* previous_ = nullptr;
};
