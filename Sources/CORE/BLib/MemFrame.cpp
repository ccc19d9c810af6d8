/*
 * Hands out memory from one shared buffer by advancing an offset; single blocks are not released.
 * Allocation returns null until an initializer has installed a buffer. A frame switch rewinds the
 * offset to the lock mark, and closing lets another buffer be installed.
 */
#include "CORE/BLib/MemFrame.h"

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"

CMemFrameImpl gMemFrame = {};

namespace {

constexpr unsigned kHighWaterStep = 10240;

void install(sMEMX* owner, uint8_t* buffer, unsigned size) {
    gMemFrame.ownerPool = owner;
    gMemFrame.buffer = buffer;
    gMemFrame.capacity = size;
    gMemFrame.used = 0;
    gMemFrame.lockMark = 0;
    gMemFrame.frameId = 1;
}

} // namespace

void memFrame_Initialize(sMEMX* pool, unsigned size) {
    if (gMemFrame.buffer) {
        return;
    }
    void* buffer = memxAllocate(static_cast<int>(size), "memFrame", __FILE__, __LINE__, pool);
    if (buffer) {
        install(pool, static_cast<uint8_t*>(buffer), size);
    }
}

void memFrame_Initialize(unsigned char* buffer, unsigned size) {
    if (buffer && !gMemFrame.buffer) {
        // A null owner marks the buffer as the caller's, so closing skips freeing it.
        install(nullptr, buffer, size);
    }
}

void memFrame_Close() {
    if (!gMemFrame.buffer) {
        return;
    }
    if (gMemFrame.ownerPool) {
        void* buffer = gMemFrame.buffer;
        memxFree(buffer, gMemFrame.ownerPool);
    }
    gMemFrame.buffer = nullptr;
    gMemFrame.ownerPool = nullptr;
}

void* memFrame_Alloc(unsigned size) {
    // Compared as room left, so a huge size cannot wrap the sum past the check.
    if (!gMemFrame.buffer || gMemFrame.used > gMemFrame.capacity ||
        size > gMemFrame.capacity - gMemFrame.used) {
        return nullptr;
    }
    uint8_t* block = gMemFrame.buffer + gMemFrame.used;
    gMemFrame.used += size;
    if (gMemFrame.used > gMemFrame.maxUsed) {
        // Rounding up to a whole step limits tracing to one line per step: 10241 used bytes give
        // 20480, silent until use exceeds that.
        gMemFrame.maxUsed = (gMemFrame.used + kHighWaterStep - 1) / kHighWaterStep * kHighWaterStep;
        hlpTRACE2("memFrame_Alloc MaxUsed = %d (%d KB)", static_cast<int>(gMemFrame.maxUsed),
                  static_cast<int>(gMemFrame.maxUsed / 1024));
    }
    return block;
}

void memFrame_SwitchFrame() {
    ++gMemFrame.frameId;
    gMemFrame.used = gMemFrame.lockMark;
}

unsigned memFrame_GetFrameID() {
    return gMemFrame.frameId;
}

int memFrame_Lock() {
    // Zero means unlocked, so locking at offset 0 succeeds but holds nothing back.
    if (gMemFrame.lockMark != 0) {
        return 0;
    }
    gMemFrame.lockMark = gMemFrame.used;
    return 1;
}

void memFrame_Unlock() {
    // The offset stays put; the formerly locked space is reclaimed at the next switch.
    gMemFrame.lockMark = 0;
}

void memFrame_ReInitialize() {
    gMemFrame.frameId = 1;
    gMemFrame.used = 0;
    gMemFrame.lockMark = 0;
}

void memFrame_ResetStats() {
    // This mark is not rounded, so the next growth past it traces at once.
    gMemFrame.maxUsed = gMemFrame.used;
}
