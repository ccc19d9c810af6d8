#include "CORE/ScriptVM/Vse.h"

#include <bit>
#include <cmath>
#include <cstdarg>
#include <climits>
#include <cstdio>

#include "CORE/BLib/Hlp.h"
#include "Host/Memory/HostMemory.h"

uint32_t pc;
uint32_t stckp;
uint32_t bp;
uint32_t retval;
uint16_t calldepth;
uint8_t* pCode;
uint8_t* pData;
uint32_t* pStack;
sVSETHREAD* pCThread;

sVSENATIVE gVseNatives[VSE_MAX_NATIVES];
int gVseNativeCount;

namespace {

// Bounds of the current thread, refreshed when a thread is switched in.
uint32_t gCodeLo, gCodeHi;
// gCodeHi - gCodeLo - 2: an opcode at pc fits when pc - gCodeLo <= gCodeSpan2.
uint32_t gCodeSpan2;
uint32_t gStackLo, gStackHi;
uint32_t gSlotLo, gSlotHi;
sVSEENGINE* gEngine;

// Set when the running call met a bad module word; the call is stopped and unwound.
bool gFault;
int gNesting;
uint32_t gStepBudget;

uint32_t addrOf(const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}
uint32_t* wordAt(uint32_t a) {
    return reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(a));
}
uint8_t* byteAt(uint32_t a) {
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(a));
}

void fault(const char* format, ...) __attribute__((format(printf, 1, 2)));
void fault(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    hlpERROR("script stopped: %s (pc 0x%08X)", text, pc);
    gFault = true;
}

bool inside(uint32_t a, uint32_t size, uint32_t lo, uint32_t hi) {
    return a >= lo && a <= hi && size <= hi - a;
}

void computeBounds(sVSETHREAD* t) {
    gEngine = t->engine;
    gStackLo = addrOf(t->stackBase);
    gStackHi = gStackLo + t->stackSize;
    if (gEngine) {
        gSlotLo = addrOf(gEngine->slot);
        gSlotHi = gSlotLo + 4u * VSE_MAX_SYMBOLS;
    } else {
        gSlotLo = gSlotHi = 0;
    }
    gCodeLo = 0xFFFFFFFFu; // nothing fits until a module is known
    gCodeHi = 0;
    gCodeSpan2 = 0;
    if (!t->codeBase) {
        return;
    }
    gCodeLo = addrOf(t->codeBase);
    if (t->moduleSize) {
        gCodeHi = addrOf(t->module) + t->moduleSize;
    } else {
        gCodeHi = HOST_MAINMEM_BASE + HOST_MAINMEM_SIZE;
    }
    if (gCodeHi < gCodeLo) {
        gCodeHi = gCodeLo;
    }
    gCodeSpan2 = gCodeHi - gCodeLo - 2;
    if (gCodeHi - gCodeLo < 2) {
        gCodeLo = 0xFFFFFFFFu; // nothing fits
        gCodeSpan2 = 0;
    }
}

uint32_t rdModule(const uint8_t* module, uint32_t off) {
    uint32_t w;
    std::memcpy(&w, module + off, 4);
    return w;
}

float asFloat(uint32_t w) {
    return std::bit_cast<float>(w);
}
uint32_t asWord(float f) {
    return std::bit_cast<uint32_t>(f);
}

// Truncating float-to-int as the console's converter does: saturated, NaN gives 0.
int32_t truncToInt(float f) {
    if (f != f) {
        return 0;
    }
    if (f >= 2147483648.0f) {
        return INT_MAX;
    }
    if (f <= -2147483648.0f) {
        return INT_MIN;
    }
    return static_cast<int32_t>(f);
}

bool codeOk(uint32_t n) {
    return pc >= gCodeLo && pc <= gCodeHi && gCodeHi - pc >= n;
}

// Inside the loop stckp is kept aligned and within the stack (checked wherever it is set
// other than by a push or a pop), so one comparison bounds each access.
bool stackValid() {
    return stckp >= gStackLo && stckp <= gStackHi && (stckp & 3) == 0;
}
bool stackHas(uint32_t n) {
    return gStackHi - stckp >= 4 * n;
}
bool stackRoom(uint32_t n) {
    return stckp - gStackLo >= 4 * n;
}

} // namespace

bool vseScriptMemoryOk(uint32_t addr, uint32_t size) {
    if (size == 4 && (addr & 3) != 0) {
        return false;
    }
    // Most script addresses are cached main-memory ones.
    if (addr - HOST_MAINMEM_BASE <= HOST_MAINMEM_SIZE - size) {
        return true;
    }
    uint32_t a = hostResolveAddr(addr);
    return hostIsMainMemory(a, size) || hostIsScratchpad(a, size) ||
           inside(a, size, gStackLo, gStackHi) || inside(a, size, gSlotLo, gSlotHi);
}

const sVSENATIVE* vseRegisterNative(VseThunk thunk, const void* function) {
    for (int i = 0; i < gVseNativeCount; ++i) {
        if (gVseNatives[i].thunk == thunk) {
            return &gVseNatives[i];
        }
    }
    if (gVseNativeCount >= VSE_MAX_NATIVES) {
        hlpERROR("native table full (%d): native not registered", VSE_MAX_NATIVES);
        return nullptr;
    }
    sVSENATIVE* rec = &gVseNatives[gVseNativeCount++];
    rec->thunk = thunk;
    rec->function = function;
    return rec;
}

const sVSENATIVE* vseNativeFromSlot(uint32_t value) {
    uint32_t base = addrOf(gVseNatives);
    if (value < base) {
        return nullptr;
    }
    uint32_t off = value - base;
    if (off % sizeof(sVSENATIVE) != 0 || off / sizeof(sVSENATIVE) >= uint32_t(gVseNativeCount)) {
        return nullptr;
    }
    return &gVseNatives[off / sizeof(sVSENATIVE)];
}

void vseReset(sVSEENGINE* engine) {
    pCThread = nullptr;
    gEngine = nullptr;
    gStackLo = gStackHi = gSlotLo = gSlotHi = gCodeHi = gCodeSpan2 = 0;
    gCodeLo = 0xFFFFFFFFu;
    if (engine) {
        engine->count = 0;
    }
}

int vseAddSymbol(sVSEENGINE* engine, void* value, const char* /*prototype*/, int /*flags*/) {
    if (engine->count >= uint32_t(VSE_MAX_SYMBOLS)) {
        hlpERROR("symbol table full (%d symbols): symbol not added", VSE_MAX_SYMBOLS);
        return -1;
    }
    int index = static_cast<int>(engine->count);
    engine->slot[index] = addrOf(value);
    engine->count++;
    return index;
}

void vseThreadInitialize(sVSEENGINE* engine, sVSETHREAD* thread, uint32_t* stack, int size) {
    thread->engine = engine;
    thread->codeBase = nullptr;
    thread->dataBase = nullptr;
    uint8_t* m = thread->module;
    if (!m) {
        hlpERROR("script thread has no module");
    } else if (thread->moduleSize && thread->moduleSize < VSE_MODULE_HEADERSIZE) {
        hlpERROR("script module too small (%u bytes)", thread->moduleSize);
    } else {
        uint32_t code = rdModule(m, VSE_MODULE_CODEOFFSET);
        uint32_t data = rdModule(m, VSE_MODULE_DATAOFFSET);
        if (thread->moduleSize && (code >= thread->moduleSize || data > thread->moduleSize)) {
            hlpERROR("script module offsets outside the module (code %u, data %u, size %u)", code,
                     data, thread->moduleSize);
        } else {
            thread->codeBase = m + code;
            thread->dataBase = m + data;
        }
    }
    if (size < 0 || size > 0xFFFF) {
        hlpERROR("script stack size %d out of range", size);
        size = 0;
    }
    thread->stackBase = stack;
    thread->stackSize = static_cast<uint16_t>(size & ~3);
    thread->pc = addrOf(thread->codeBase);
    thread->stckp = addrOf(stack) + thread->stackSize;
    thread->bp = thread->stckp;
    thread->retval = 0xCDCDCDCDu;
    thread->calldepth = 0;
}

sVSETHREAD* vseThreadSwitch(sVSETHREAD* thread) {
    sVSETHREAD* previous = pCThread;
    if (previous) {
        previous->pc = pc;
        previous->stckp = stckp;
        previous->bp = bp;
        previous->retval = retval;
        previous->calldepth = calldepth;
    }
    pCThread = thread;
    if (thread) {
        pCode = thread->codeBase;
        pData = thread->dataBase;
        pStack = thread->stackBase;
        pc = thread->pc;
        stckp = thread->stckp;
        bp = thread->bp;
        retval = thread->retval;
        calldepth = thread->calldepth;
        computeBounds(thread);
    }
    return previous;
}

const sVSEEXPORT* vseFindExport(const sVSETHREAD* thread, const char* name) {
    if (!thread || !thread->module || !name) {
        return nullptr;
    }
    const uint8_t* m = thread->module;
    if (thread->moduleSize && thread->moduleSize < VSE_MODULE_HEADERSIZE) {
        hlpERROR("script module too small (%u bytes)", thread->moduleSize);
        return nullptr;
    }
    uint32_t size = rdModule(m, VSE_MODULE_EXPORTSIZE);
    uint32_t off = rdModule(m, VSE_MODULE_EXPORTOFFSET);
    uint32_t count = size / sizeof(sVSEEXPORT);
    // Callers read the records in place: they must be word aligned.
    if ((reinterpret_cast<uintptr_t>(m) + off) % alignof(sVSEEXPORT) != 0) {
        hlpERROR("script export table at a misaligned offset (%u)", off);
        return nullptr;
    }
    if (thread->moduleSize) {
        if (off > thread->moduleSize) {
            hlpERROR("script export table outside the module (offset %u)", off);
            return nullptr;
        }
        uint32_t room = (thread->moduleSize - off) / sizeof(sVSEEXPORT);
        if (count > room) {
            hlpERROR("script export table cut to %u of %u records", room, count);
            count = room;
        }
    }
    size_t len = std::strlen(name);
    if (len >= sizeof(sVSEEXPORT::name)) {
        return nullptr;
    }
    const auto* table = reinterpret_cast<const sVSEEXPORT*>(m + off);
    for (uint32_t i = 0; i < count; ++i) {
        if (std::memcmp(table[i].name, name, len + 1) == 0) {
            return &table[i];
        }
    }
    return nullptr;
}

uint32_t* vseThreadCall(uint32_t codeOffset, const char* format, int argc, ...) {
    if (codeOffset == 0) {
        return nullptr;
    }
    if (!pCThread) {
        hlpERROR("script call without a current thread");
        return nullptr;
    }
    if (gNesting >= VSE_MAX_NESTING) {
        hlpERROR("script calls nested too deep (%d): call refused", gNesting);
        retval = 0;
        return &retval;
    }
    const uint32_t savedPc = pc, savedSp = stckp, savedBp = bp;
    const uint16_t savedDepth = calldepth;
    bool ok = argc >= 0 && argc <= 64 && stackValid() && stackRoom(uint32_t(argc) + 1);
    if (!ok) {
        hlpERROR("script call with %d arguments does not fit the stack", argc);
    } else {
        va_list args;
        va_start(args, argc);
        for (int i = 0; i < argc; ++i) {
            uint32_t w;
            if (format && format[i] == 'f') {
                w = asWord(static_cast<float>(va_arg(args, double)));
            } else {
                w = va_arg(args, uint32_t);
            }
            stckp -= 4;
            *wordAt(stckp) = w;
            if (format && format[i] == 0) {
                format = nullptr;
            }
        }
        va_end(args);
        calldepth++;
        stckp -= 4;
        *wordAt(stckp) = pc;
        pc = addrOf(pCThread->codeBase) + codeOffset;
        ++gNesting;
        gFault = false;
        vseThreadExec();
        --gNesting;
        ok = !gFault;
        gFault = false;
    }
    if (!ok) {
        retval = 0;
    }
    if (!ok || static_cast<int16_t>(calldepth) >= static_cast<int16_t>(savedDepth + 1)) {
        // A stopped or refused call leaves nothing behind: the caller's frame and its
        // place in the code come back whole.
        pc = savedPc;
        stckp = savedSp;
        bp = savedBp;
        calldepth = savedDepth;
    } else {
        stckp += 4 * uint32_t(argc);
    }
    return &retval;
}

namespace {

void doxcall(uint32_t desc) {
    uint32_t n = desc & 15;
    uint32_t kind = (desc >> 4) & 15;
    uint32_t mask = desc >> 16;
    if (!stackHas(n + 1)) {
        fault("xcall with %u arguments past the stack", n);
        return;
    }
    uint32_t slotAddr = *wordAt(stckp + 4 * n);
    if (!gEngine || slotAddr < gSlotLo || (slotAddr - gSlotLo) % 4 != 0 ||
        (slotAddr - gSlotLo) / 4 >= gEngine->count) {
        fault("xcall through 0x%08X, not a symbol slot", slotAddr);
        return;
    }
    const sVSENATIVE* native = vseNativeFromSlot(*wordAt(slotAddr));
    if (!native) {
        fault("xcall on symbol %u, which holds no native", (slotAddr - gSlotLo) / 4);
        return;
    }
    uint32_t ints[8] = {};
    float floats[8] = {};
    int ni = 0, nf = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t w = *wordAt(stckp + 4 * (n - 1 - i));
        if (mask & (1u << i)) {
            if (nf < 8) {
                floats[nf++] = asFloat(w);
            }
        } else if (ni < 8) {
            ints[ni++] = w;
        }
    }
    uint32_t result = 0;
    calldepth++;
    native->thunk(ints, floats, &result);
    calldepth--;
    if (kind == 1 || kind == 2) {
        retval = result;
    }
}

} // namespace

// Binary operations work in place: b is the top word, a the one under it.
#define VSE_BIN(expr)                                                                              \
    do {                                                                                           \
        if (!stackHas(2)) {                                                                        \
            fault("stack underflow");                                                              \
            return;                                                                                \
        }                                                                                          \
        uint32_t b = *wordAt(stckp);                                                               \
        uint32_t a = *wordAt(stckp + 4);                                                           \
        stckp += 4;                                                                                \
        *wordAt(stckp) = (expr);                                                                   \
    } while (0)
#define VSE_FBIN(expr)                                                                             \
    VSE_BIN(([&] {                                                                                 \
        float fa = asFloat(a), fb = asFloat(b);                                                    \
        return (expr);                                                                             \
    }()))
#define VSE_UN(expr)                                                                               \
    do {                                                                                           \
        if (!stackHas(1)) {                                                                        \
            fault("stack underflow");                                                              \
            return;                                                                                \
        }                                                                                          \
        uint32_t a = *wordAt(stckp);                                                               \
        *wordAt(stckp) = (expr);                                                                   \
    } while (0)
#define VSE_PUSH(value)                                                                            \
    do {                                                                                           \
        uint32_t v_ = (value);                                                                     \
        if (!stackRoom(1)) {                                                                       \
            fault("stack overflow");                                                               \
            return;                                                                                \
        }                                                                                          \
        stckp -= 4;                                                                                \
        *wordAt(stckp) = v_;                                                                       \
    } while (0)
#define VSE_POP(var)                                                                               \
    do {                                                                                           \
        if (!stackHas(1)) {                                                                        \
            fault("stack underflow");                                                              \
            return;                                                                                \
        }                                                                                          \
        var = *wordAt(stckp);                                                                      \
        stckp += 4;                                                                                \
    } while (0)
#define VSE_OP16(var)                                                                              \
    do {                                                                                           \
        if (!codeOk(2)) {                                                                          \
            fault("operand outside the code");                                                     \
            return;                                                                                \
        }                                                                                          \
        var = *reinterpret_cast<const uint16_t*>(byteAt(pc));                                      \
        pc += 2;                                                                                   \
    } while (0)
#define VSE_OP32(var)                                                                              \
    do {                                                                                           \
        if ((pc & 3) != 0 || !codeOk(4)) {                                                         \
            fault("misplaced 32-bit operand");                                                     \
            return;                                                                                \
        }                                                                                          \
        var = *wordAt(pc);                                                                         \
        pc += 4;                                                                                   \
    } while (0)
#define VSE_MEM(addr, size)                                                                        \
    do {                                                                                           \
        if (!vseScriptMemoryOk((addr), (size))) {                                                  \
            fault("bad address 0x%08X", (addr));                                                   \
            return;                                                                                \
        }                                                                                          \
    } while (0)

namespace {

uint32_t ld8(uint32_t a) {
    return *byteAt(hostResolveAddr(a));
}
uint32_t ld32(uint32_t a) {
    return *wordAt(hostResolveAddr(a));
}
void st8(uint32_t a, uint32_t v) {
    *byteAt(hostResolveAddr(a)) = static_cast<uint8_t>(v);
}
void st32(uint32_t a, uint32_t v) {
    *wordAt(hostResolveAddr(a)) = v;
}

constexpr uint32_t c8(uint32_t v) {
    return v & 0xFFu;
}
int32_t si(uint32_t v) {
    return static_cast<int32_t>(v);
}

uint32_t divInt(uint32_t a, uint32_t b, bool rem) {
    if (b == 0) {
        hlpERROR("script integer %s by zero gives 0", rem ? "remainder" : "division");
        return 0;
    }
    if (si(a) == INT_MIN && si(b) == -1) {
        return rem ? 0 : a;
    }
    return rem ? uint32_t(si(a) % si(b)) : uint32_t(si(a) / si(b));
}
uint32_t divChar(uint32_t a, uint32_t b, bool rem) {
    if (c8(b) == 0) {
        hlpERROR("script char %s by zero gives 0", rem ? "remainder" : "division");
        return 0;
    }
    return rem ? c8(a) % c8(b) : c8(a) / c8(b);
}

} // namespace

void vseSetStepBudget(uint32_t steps) {
    gStepBudget = steps;
}

void vseThreadExec() {
    const int16_t entry = static_cast<int16_t>(calldepth);
    if (!stackValid()) {
        fault("stack pointer outside the stack");
        return;
    }
    for (;;) {
        if (__builtin_expect(gStepBudget != 0, 0)) {
            // Stays at 1 once spent, until the budget is set again.
            if (gStepBudget == 1) {
                fault("step budget spent");
                return;
            }
            --gStepBudget;
        }
        if (pc - gCodeLo > gCodeSpan2 || (pc & 1) != 0) {
            fault("code address outside the module");
            return;
        }
        const uint32_t opAddr = pc;
        const uint32_t op = *reinterpret_cast<const uint16_t*>(byteAt(pc));
        pc += 2;
        switch (op) {
            case 0:
                break;
            case 1:
                VSE_PUSH(bp);
                break;
            case 2:
                bp = stckp;
                break;
            case 3: {
                uint32_t n;
                VSE_OP16(n);
                stckp -= n;
                if (!stackValid()) {
                    fault("stack pointer outside the stack");
                    return;
                }
                break;
            }
            case 4:
                stckp = bp;
                if (!stackValid()) {
                    fault("stack pointer outside the stack");
                    return;
                }
                break;
            case 5:
                VSE_POP(bp);
                break;
            case 6: {
                uint32_t target;
                VSE_POP(target);
                if (calldepth >= VSE_MAX_CALLDEPTH) {
                    fault("script calls nested too deep");
                    return;
                }
                VSE_PUSH(pc);
                calldepth++;
                pc = target;
                break;
            }
            case 7: {
                uint32_t desc;
                VSE_OP32(desc);
                doxcall(desc);
                if (gFault) {
                    return;
                }
                break;
            }
            case 8: {
                uint32_t n;
                VSE_OP16(n);
                stckp += n;
                if (!stackValid()) {
                    fault("stack pointer outside the stack");
                    return;
                }
                break;
            }
            case 9: {
                uint32_t ret;
                VSE_POP(ret);
                calldepth--;
                pc = ret;
                // Only a return can bring the depth below the entry depth.
                if (static_cast<int16_t>(calldepth) < entry) {
                    return;
                }
                break;
            }
            case 10: {
                uint32_t d;
                VSE_OP16(d);
                VSE_PUSH(bp + uint32_t(int32_t(int16_t(d))));
                break;
            }
            case 11: {
                uint32_t off;
                VSE_OP32(off);
                VSE_PUSH(addrOf(pData) + off);
                break;
            }
            case 12: {
                uint32_t off;
                VSE_OP32(off);
                VSE_PUSH(addrOf(pCode) + off);
                break;
            }
            case 13: {
                uint32_t i;
                VSE_OP16(i);
                if (!gEngine || i >= gEngine->count) {
                    fault("symbol %u outside the table", i);
                    return;
                }
                VSE_PUSH(addrOf(&gEngine->slot[i]));
                break;
            }
            case 14:
                VSE_PUSH(retval);
                break;
            case 15:
                VSE_POP(retval);
                break;
            case 16:
            case 20:
            case 24:
            case 28: {
                if (!stackHas(1)) {
                    fault("stack underflow");
                    return;
                }
                uint32_t a = *wordAt(stckp);
                uint32_t size = op == 16 ? 1 : 4;
                VSE_MEM(a, size);
                *wordAt(stckp) = size == 1 ? ld8(a) : ld32(a);
                break;
            }
            case 17:
            case 21:
            case 25:
            case 29: {
                if (!stackHas(2)) {
                    fault("stack underflow");
                    return;
                }
                uint32_t a = *wordAt(stckp + 4);
                uint32_t size = op == 17 ? 1 : 4;
                VSE_MEM(a, size);
                *wordAt(stckp + 4) = size == 1 ? ld8(a) : ld32(a);
                break;
            }
            case 18:
            case 19:
            case 22:
            case 23:
            case 26:
            case 27:
            case 30:
            case 31: {
                if (!stackHas(2)) {
                    fault("stack underflow");
                    return;
                }
                // Even opcodes: value under the address; odd: address under the value.
                bool valueOnTop = (op & 1) != 0;
                uint32_t v = *wordAt(valueOnTop ? stckp : stckp + 4);
                uint32_t a = *wordAt(valueOnTop ? stckp + 4 : stckp);
                uint32_t size = op <= 19 ? 1 : 4;
                VSE_MEM(a, size);
                if (size == 1) {
                    st8(a, v);
                } else {
                    st32(a, v);
                }
                stckp += 8;
                break;
            }
            case 32: {
                uint32_t d;
                VSE_OP16(d);
                pc = opAddr + uint32_t(int32_t(int16_t(d)));
                break;
            }
            case 33:
            case 34: {
                uint32_t d, x;
                VSE_OP16(d);
                VSE_POP(x);
                if ((x == 0) == (op == 33)) {
                    pc = opAddr + uint32_t(int32_t(int16_t(d)));
                }
                break;
            }
            case 35:
            case 36: {
                uint32_t v;
                VSE_OP32(v);
                VSE_PUSH(v);
                break;
            }
            case 37:
            case 38:
                return;
            case 39: {
                if (!stackHas(2)) {
                    fault("stack underflow");
                    return;
                }
                uint32_t top = *wordAt(stckp);
                *wordAt(stckp) = *wordAt(stckp + 4);
                *wordAt(stckp + 4) = top;
                break;
            }
            case 40: {
                uint32_t x;
                VSE_POP(x);
                (void)x;
                break;
            }
            case 41: {
                if (!stackHas(1)) {
                    fault("stack underflow");
                    return;
                }
                VSE_PUSH(*wordAt(stckp));
                break;
            }
            case 42: {
                if (!stackHas(2)) {
                    fault("stack underflow");
                    return;
                }
                VSE_PUSH(*wordAt(stckp + 4));
                break;
            }
            case 43: {
                uint32_t n;
                VSE_OP16(n);
                if (!stackHas(n + 1)) {
                    fault("stack pick %u past the stack", n);
                    return;
                }
                VSE_PUSH(*wordAt(stckp + 4 * n));
                break;
            }
            case 44:
                VSE_UN(c8(a));
                break;
            case 45:
                VSE_UN(asWord(static_cast<float>(c8(a))));
                break;
            case 46:
                VSE_UN(c8(a));
                break;
            case 47:
                VSE_UN(asWord(static_cast<float>(si(a))));
                break;
            case 48:
                VSE_UN(c8(uint32_t(truncToInt(asFloat(a)))));
                break;
            case 49:
                VSE_UN(uint32_t(truncToInt(asFloat(a))));
                break;
            case 50:
                VSE_UN(c8(a + 1));
                break;
            case 51:
                VSE_UN(a + 1);
                break;
            case 52:
            case 55: {
                uint32_t n;
                VSE_OP16(n);
                VSE_UN(op == 52 ? a + n : a - n);
                break;
            }
            case 53:
                VSE_UN(c8(a - 1));
                break;
            case 54:
                VSE_UN(a - 1);
                break;
            case 56:
                VSE_UN(a == 0 ? 1u : 0u);
                break;
            case 57:
                VSE_UN(~a);
                break;
            case 58:
                VSE_BIN(c8(c8(a) * c8(b)));
                break;
            case 59:
                VSE_BIN(a * b);
                break;
            case 60:
                VSE_FBIN(asWord(fa * fb));
                break;
            case 61:
                VSE_BIN(divChar(a, b, false));
                break;
            case 62:
                VSE_BIN(divInt(a, b, false));
                break;
            case 63:
                VSE_FBIN(asWord(fa / fb));
                break;
            case 64:
                VSE_BIN(divChar(a, b, true));
                break;
            case 65:
                VSE_BIN(divInt(a, b, true));
                break;
            case 66:
                VSE_FBIN(asWord(static_cast<float>(std::fmod(double(fa), double(fb)))));
                break;
            case 67:
                VSE_BIN(c8(a + b));
                break;
            case 68:
            case 70:
            case 71:
                VSE_BIN(a + b);
                break;
            case 69:
                VSE_FBIN(asWord(fa + fb));
                break;
            case 72:
                VSE_BIN(c8(a - b));
                break;
            case 73:
            case 76:
                VSE_BIN(a - b);
                break;
            case 74:
                VSE_FBIN(asWord(fa - fb));
                break;
            case 75:
                VSE_BIN(b - a);
                break;
            case 77:
                VSE_BIN(c8(c8(a) << (b & 31)));
                break;
            case 78:
                VSE_BIN(a << (b & 31));
                break;
            case 79:
                VSE_BIN(c8(a) >> (b & 31));
                break;
            case 80:
                VSE_BIN(uint32_t(si(a) >> (b & 31)));
                break;
            case 81:
                VSE_BIN(a < b ? 1u : 0u);
                break;
            case 82:
                VSE_BIN(c8(a) < c8(b) ? 1u : 0u);
                break;
            case 83:
                VSE_BIN(si(a) < si(b) ? 1u : 0u);
                break;
            case 84:
                VSE_FBIN(fa < fb ? 1u : 0u);
                break;
            case 85:
                VSE_BIN(a <= b ? 1u : 0u);
                break;
            case 86:
                VSE_BIN(c8(a) <= c8(b) ? 1u : 0u);
                break;
            case 87:
                VSE_BIN(si(a) <= si(b) ? 1u : 0u);
                break;
            case 88:
                VSE_FBIN(fa <= fb ? 1u : 0u);
                break;
            case 89:
                VSE_BIN(a > b ? 1u : 0u);
                break;
            case 90:
                VSE_BIN(c8(a) > c8(b) ? 1u : 0u);
                break;
            case 91:
                VSE_BIN(si(a) > si(b) ? 1u : 0u);
                break;
            case 92:
                VSE_FBIN(fa > fb ? 1u : 0u);
                break;
            case 93:
                VSE_BIN(a >= b ? 1u : 0u);
                break;
            case 94:
                VSE_BIN(c8(a) >= c8(b) ? 1u : 0u);
                break;
            case 95:
                VSE_BIN(si(a) >= si(b) ? 1u : 0u);
                break;
            case 96:
                VSE_FBIN(fa >= fb ? 1u : 0u);
                break;
            case 97:
            case 99:
                VSE_BIN(a == b ? 1u : 0u);
                break;
            case 98:
                VSE_BIN(c8(a) == c8(b) ? 1u : 0u);
                break;
            case 100:
                VSE_FBIN(fa == fb ? 1u : 0u);
                break;
            case 101:
            case 103:
                VSE_BIN(a != b ? 1u : 0u);
                break;
            case 102:
                VSE_BIN(c8(a) != c8(b) ? 1u : 0u);
                break;
            case 104:
                VSE_FBIN(fa != fb ? 1u : 0u);
                break;
            case 105:
                VSE_BIN(c8(a & b));
                break;
            case 106:
                VSE_BIN(a & b);
                break;
            case 107:
                VSE_BIN(c8(a ^ b));
                break;
            case 108:
                VSE_BIN(a ^ b);
                break;
            case 109:
                VSE_BIN(c8(a | b));
                break;
            case 110:
                VSE_BIN(a | b);
                break;
            case 111:
                VSE_BIN((c8(a) != 0 && c8(b) != 0) ? 1u : 0u);
                break;
            case 112:
                VSE_BIN((a != 0 && b != 0) ? 1u : 0u);
                break;
            case 113:
                VSE_BIN((c8(a) != 0 || c8(b) != 0) ? 1u : 0u);
                break;
            case 114:
                VSE_BIN((a != 0 || b != 0) ? 1u : 0u);
                break;
            default:
                return;
        }
    }
}
