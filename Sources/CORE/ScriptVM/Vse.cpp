#include "CORE/ScriptVM/Vse.h"

#include <bit>
#include <cmath>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>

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

uint32_t* wordAt(uint32_t a) {
    return hostPtr<uint32_t>(a);
}
uint8_t* byteAt(uint32_t a) {
    return hostPtr<uint8_t>(a);
}

uint32_t code16(uint32_t a) {
    return *reinterpret_cast<const uint16_t*>(byteAt(a));
}

// Stack words may sit at any address once a frame of odd size is reserved.
uint32_t rd(uint32_t a) {
    uint32_t v;
    std::memcpy(&v, byteAt(a), 4);
    return v;
}
void wr(uint32_t a, uint32_t v) {
    std::memcpy(byteAt(a), &v, 4);
}

void fault(const char* format, ...) __attribute__((format(printf, 1, 2), cold));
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

void seqReset(const sVSETHREAD* t);

void computeBounds(sVSETHREAD* t) {
    gEngine = t->engine;
    gStackLo = hostAddr(t->stackBase);
    gStackHi = gStackLo + t->stackSize;
    if (gEngine) {
        gSlotLo = hostAddr(gEngine->slot);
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
    gCodeLo = hostAddr(t->codeBase);
    if (t->moduleSize) {
        gCodeHi = hostAddr(t->module) + t->moduleSize;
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

// The stack pointer stays within the stack (checked wherever it is set other than by a push
// or a pop), so one comparison bounds each access. Frames of any size are allowed, so it
// need not be word aligned.
bool stackValid() {
    return stckp >= gStackLo && stckp <= gStackHi;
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
    // Most script addresses are cached main-memory ones; a size past main memory's own would
    // wrap the bound.
    if (size <= HOST_MAINMEM_SIZE && addr - HOST_MAINMEM_BASE <= HOST_MAINMEM_SIZE - size) {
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
    uint32_t base = hostAddr(gVseNatives);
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
    engine->slot[index] = hostAddr(value);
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
    thread->pc = hostAddr(thread->codeBase);
    thread->stckp = hostAddr(stack) + thread->stackSize;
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
        seqReset(thread);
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

uint32_t* vseThreadCallWords(uint32_t codeOffset, int argc, const uint32_t* words, int given) {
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
    bool ok = argc >= 0 && argc <= given;
    if (!ok) {
        hlpERROR("script call with %d arguments given %d: call refused", argc, given);
    } else if (!(ok = argc <= 64 && stackValid() && stackRoom(uint32_t(argc) + 1))) {
        hlpERROR("script call with %d arguments does not fit the stack", argc);
    } else {
        for (int i = 0; i < argc; ++i) {
            stckp -= 4;
            wr(stckp, words[i]);
        }
        calldepth++;
        stckp -= 4;
        wr(stckp, pc);
        pc = hostAddr(pCThread->codeBase) + codeOffset;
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

// Calls the native with the n words on top of the stack as its arguments. Inlined into the
// loop, which keeps its state in registers across it.
__attribute__((always_inline)) inline void runNative(const sVSENATIVE* native, uint32_t desc) {
    const uint32_t n = desc & 15;
    const uint32_t kind = (desc >> 4) & 15;
    const uint32_t mask = desc >> 16;
    uint32_t ints[8];
    float floats[8];
    // Arguments past n reach the native as zeros.
    for (int i = 0; i < 8; ++i) {
        ints[i] = 0;
        floats[i] = 0.0f;
    }
    int ni = 0, nf = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t w = rd(stckp + 4 * (n - 1 - i));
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

__attribute__((always_inline)) inline void doxcall(uint32_t desc) {
    uint32_t n = desc & 15;
    if (!stackHas(n + 1)) {
        fault("xcall with %u arguments past the stack", n);
        return;
    }
    uint32_t slotAddr = rd(stckp + 4 * n);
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
    runNative(native, desc);
}

} // namespace

namespace {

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

// The host address of a script access, or 0 when the access is refused. Cached main
// memory and the thread's stack are checked here; the rest by vseScriptMemoryOk.
__attribute__((noinline)) uint32_t otherScriptAddr(uint32_t a, uint32_t size) {
    return vseScriptMemoryOk(a, size) ? hostResolveAddr(a) : 0;
}
inline uint32_t scriptAddr(uint32_t a, uint32_t size, uint32_t sLo, uint32_t sSpan) {
    if (size == 4 && (a & 3) != 0) {
        return 0;
    }
    if (a - HOST_MAINMEM_BASE <= HOST_MAINMEM_SIZE - size || a - sLo <= sSpan - size) {
        return a;
    }
    return otherScriptAddr(a, size);
}

} // namespace

namespace {

// Common instruction sequences run as one step. Which sequence starts at each code
// position is found once and kept beside the code; the choice is trusted only while the
// code bytes it was made from are unchanged, since scripts and natives may write into the
// module.
enum : uint8_t {
    kSeqUnknown,
    kSeqNone,
    kSeqLoad,         // frame word pushed
    kSeqLoadJump,     // frame word tested by a conditional jump
    kSeqLoadStep,     // frame word stepped by one in place
    kSeqLoadStepJump, // frame word stepped, then a jump (the end of a counted loop)
    kSeqStore,        // top word stored into a frame word
    kSeqCall,         // symbol, arguments (frame words, constants), xcall [and release]
    kSeqLoad2,        // two frame words pushed
    kSeqGlobalLoad,   // data word pushed
    kSeqGlobalStore,  // top word stored into a data word
    kSeqScriptCall,   // script function called at a constant code address
    kSeqEnter,        // frame opened
    kSeqLeave,        // frame closed [and return]
    kSeqResultLeave,  // result set, frame closed [and return]
    // One kind per fused int operation from here on, in the order of intOpIndex: each
    // operation gets its own code, since picking it at run time costs more than the rest.
    kSeqLoadOp,                            // frame word as the right operand
    kSeqLoadConst = kSeqLoadOp + 6,        // frame word and a constant
    kSeqLoadConstJump = kSeqLoadConst + 6, // ... and the result tested by a conditional jump
    kSeqConst = kSeqLoadConstJump + 6,     // constant as the right operand
    kSeqConstStore = kSeqConst + 6,        // ... and the result stored into a frame word
    kSeqLoadResult = kSeqConstStore + 6,   // frame word and the last native result
    kSeqLoadOpOp = kSeqLoadResult + 6,     // frame word operand, then a second operation
    kSeqLoadConstPad = kSeqLoadOpOp + 6,   // kSeqLoadConst with a no-op before the constant
    // Three frame words pushed and the last two taken by two operations, as in
    // acc = acc + a * b.
    kSeqLoadLoadOpOp = kSeqLoadConstPad + 6,
    // The rest: an instruction run on its own, kSeqPlain + its opcode (115: any opcode past
    // the last).
    kSeqPlain = kSeqLoadLoadOpOp + 6,
    kSeqKinds = kSeqPlain + 116
};
constexpr uint32_t kSeqWindow = 48;
// A native call is chosen from, and checked over, this much of the window.
constexpr uint32_t kSeqCallWindow = 32;
constexpr uint32_t kSeqMaxArgs = 3;
// (constant, int operation) pairs an int result may run through before it is stored.
constexpr uint32_t kSeqMaxTail = 3;
// Instructions one sequence may stand for: fusing stops this close to the end of a budget.
constexpr uint32_t kSeqMaxSteps = 16;

// 64 bytes, so the dispatch finds an entry with a shift; the code bytes the choice was made
// from are kept apart (gSeqCode), as only a check after a change reads them.
struct alignas(64) sSEQ {
    uint8_t kind;
    uint8_t steps; // instructions the sequence stands for
    uint8_t len;   // its bytes
    uint8_t jumpIfZero;
    uint8_t argc;     // call: arguments pushed
    uint8_t argConst; // call: bit j set when argument j is a constant, else a frame word
    uint8_t release;  // call: 1 when a release follows the xcall
    uint8_t op2;      // the second int operation (intOpIndex)
    uint8_t words;    // code words the sequence spans
    // After the result of an int operation: tail (constant, operation) pairs, then, when
    // tailStore is set, a store of the result into the frame word at tailFrame.
    uint8_t tail;
    uint8_t tailStore;
    uint8_t tailOp[kSeqMaxTail]; // intOpIndex
    uint32_t tailK[kSeqMaxTail];
    int32_t tailFrame;
    int32_t frame;             // frame offset
    uint32_t value;            // constant or step; call: the xcall descriptor
    uint32_t target;           // jump target; call: the symbol number; or a third frame offset
    uint32_t arg[kSeqMaxArgs]; // call: frame offset or constant of each argument
    // gSeqEpoch when the code was last found unchanged; 0: to be checked again.
    uint32_t epoch;
};

static_assert(sizeof(sSEQ) == 64);

sSEQ* gSeq;
// kSeqWindow bytes for each entry of gSeq: the code it was chosen from.
uint8_t* gSeqCode;
// Moves on whenever code may have changed unseen (a native ran, or a run begins): every entry
// then checks its bytes again once. Stores the script makes itself reset only the entries
// whose bytes they reach. Never 0.
uint32_t gSeqEpoch = 1;
// Past the last byte any entry was made from: stores above it touch no entry.
uint32_t gSeqTop;
uint32_t gSeqCount, gSeqLo, gSeqHi;
bool gFuse = true;

uint8_t* seqCode(const sSEQ& s) {
    return gSeqCode + size_t(&s - gSeq) * kSeqWindow;
}
// The code at at as it is kept (code) from when the sequence was chosen, over the sequence's
// own bytes rounded up to words. The words' differences are gathered, so one branch decides.
template <uint32_t Words> bool seqSame(const uint8_t* code, uint32_t at) {
    static_assert(Words * 4 <= kSeqWindow);
    const uint8_t* c = byteAt(at);
    uint32_t diff = 0;
    for (uint32_t i = 0; i < Words * 4; i += 4) {
        uint32_t w, k;
        std::memcpy(&w, c + i, 4);
        std::memcpy(&k, code + i, 4);
        diff |= w ^ k;
    }
    return diff == 0;
}
// The same over the words the sequence spans, for sequences of varying length: two words at
// a time, then the odd one.
bool seqSameSpan(const uint8_t* code, uint32_t words, uint32_t at) {
    const uint8_t* c = byteAt(at);
    uint64_t diff = 0;
    uint32_t i = 0;
    for (; i + 8 <= 4 * words; i += 8) {
        uint64_t w, k;
        std::memcpy(&w, c + i, 8);
        std::memcpy(&k, code + i, 8);
        diff |= w ^ k;
    }
    if (i < 4 * words) {
        uint32_t w, k;
        std::memcpy(&w, c + i, 4);
        std::memcpy(&k, code + i, 4);
        diff |= w ^ k;
    }
    return diff == 0;
}

// Checked over the words the sequence spans, a length known only once it is chosen.
constexpr uint32_t kSpan = 0;

// x < n, also for n = 0 (where the compiler would warn of a comparison always false).
inline uint32_t fewer(uint32_t x, uint32_t n) {
    return uint32_t(x < n);
}

int intOpIndex(uint32_t opcode) {
    switch (opcode) {
        case 68:
            return 0;
        case 73:
            return 1;
        case 59:
            return 2;
        case 106:
            return 3;
        case 108:
            return 4;
        case 110:
            return 5;
        default:
            return -1;
    }
}
// Operation o (intOpIndex) of l and r.
inline uint32_t intOp(uint32_t o, uint32_t l, uint32_t r) {
    if (o == 0) {
        return l + r;
    }
    if (o == 3) {
        return l & r;
    }
    if (o == 1) {
        return l - r;
    }
    if (o == 2) {
        return l * r;
    }
    if (o == 4) {
        return l ^ r;
    }
    return l | r;
}
bool isWordLoad(uint32_t op) {
    return op == 20 || op == 24 || op == 28;
}
bool isWordStore(uint32_t op) {
    return op == 22 || op == 26 || op == 30;
}

// A native call: symbol, up to three arguments pushed from frame words or constants (no-ops
// may pad the constants), the xcall taking exactly those arguments and, when it follows at
// once, the release of them all.
void seqDecodeCall(sSEQ& s, uint32_t at) {
    auto u = [&](uint32_t i) { return code16(at + 2 * i); };
    auto fits = [&](uint32_t i, uint32_t units) { return 2 * (i + units) <= kSeqCallWindow; };
    auto operand32 = [&](uint32_t i) { return ((at + 2 * i + 2) & 3) == 0 && fits(i, 3); };
    uint32_t i = 2, steps = 1, argc = 0, argConst = 0;
    uint32_t arg[kSeqMaxArgs] = {};
    for (;;) {
        if (!fits(i, 1)) {
            return;
        }
        const uint32_t o = u(i);
        if (o == 0) {
            ++steps;
            ++i;
        } else if (o == 7 && operand32(i)) {
            break;
        } else if (argc == kSeqMaxArgs) {
            return;
        } else if (o == 10 && fits(i, 3) && isWordLoad(u(i + 2))) {
            arg[argc++] = uint32_t(int32_t(int16_t(u(i + 1))));
            steps += 2;
            i += 3;
        } else if ((o == 35 || o == 36) && operand32(i)) {
            argConst |= 1u << argc;
            arg[argc++] = *wordAt(at + 2 * i + 2);
            ++steps;
            i += 3;
        } else {
            return;
        }
    }
    const uint32_t desc = *wordAt(at + 2 * i + 2);
    ++steps;
    i += 3;
    if ((desc & 15) != argc || steps > 9) {
        return;
    }
    s.kind = kSeqCall;
    s.target = u(1);
    s.value = desc;
    s.argc = uint8_t(argc);
    s.argConst = uint8_t(argConst);
    std::memcpy(s.arg, arg, sizeof arg);
    s.steps = uint8_t(steps);
    s.len = uint8_t(2 * i);
    s.release = fits(i, 2) && u(i) == 8 && u(i + 1) == 4 * (argc + 1) ? 1 : 0;
}

bool takesTail(uint32_t kind) {
    auto in = [&](uint32_t first) { return kind - first < 6; };
    return in(kSeqLoadOp) || in(kSeqLoadConst) || in(kSeqConst) || in(kSeqLoadResult) ||
           in(kSeqLoadOpOp) || in(kSeqLoadConstPad) || in(kSeqLoadLoadOpOp);
}

// What a compiler emits after an int operation, as in x = (x * k1 + k2) & k3: more operations
// on constants (one no-op may pad each constant), then the result stored into a frame word.
// Taken only as far as it keeps the whole inside the window and the code.
void seqTail(sSEQ& s, const uint8_t* code, uint32_t at) {
    const uint32_t avail = gCodeHi - at < kSeqWindow ? gCodeHi - at : kSeqWindow;
    // unit i and the next n - 1 are in the window, with the two bytes the dispatch checks
    // past them.
    auto has = [&](uint32_t i, uint32_t n) { return 2 * (i + n) + 4 <= avail; };
    auto u = [&](uint32_t i) {
        uint16_t v;
        std::memcpy(&v, code + 2 * i, 2);
        return uint32_t(v);
    };
    uint32_t i = s.len / 2u, steps = s.steps;
    while (s.tail < kSeqMaxTail) {
        const uint32_t nops = has(i, 1) && u(i) == 0 ? 1 : 0;
        const uint32_t c = i + nops; // unit of the constant
        if (!has(c, 4) || u(c) != 35 || ((at + 2 * c + 2) & 3) != 0 || intOpIndex(u(c + 3)) < 0 ||
            steps + nops + 2 > kSeqMaxSteps) {
            break;
        }
        std::memcpy(&s.tailK[s.tail], code + 2 * c + 2, 4);
        s.tailOp[s.tail] = uint8_t(intOpIndex(u(c + 3)));
        ++s.tail;
        steps += nops + 2;
        i = c + 4;
    }
    if (has(i, 3) && u(i) == 10 && isWordStore(u(i + 2)) && steps + 2 <= kSeqMaxSteps) {
        s.tailStore = 1;
        s.tailFrame = int16_t(u(i + 1));
        steps += 2;
        i += 3;
    }
    s.steps = uint8_t(steps);
    s.len = uint8_t(2 * i);
}

// Chooses the sequence at code address at (inside the current code), without an int
// result's tail; code receives the kSeqWindow bytes it is chosen from.
void seqChoose(sSEQ& s, uint8_t* code, uint32_t at, bool pairs = true) {
    s = sSEQ{};
    s.kind = kSeqNone;
    // Near the end of the code the window holds what there is, the rest reading as no
    // opcode at all; seqDecode keeps only sequences whose checked bytes are all code.
    const uint32_t avail = gCodeHi - at < kSeqWindow ? gCodeHi - at : kSeqWindow;
    if (avail < 4) {
        return;
    }
    std::memset(code, 0xFF, kSeqWindow);
    std::memcpy(code, byteAt(at), avail);
    auto u = [&](uint32_t i) {
        uint16_t v;
        std::memcpy(&v, code + 2 * i, 2);
        return uint32_t(v);
    };
    auto w = [&](uint32_t i) {
        uint32_t v;
        std::memcpy(&v, code + 2 * i, 4);
        return v;
    };
    auto jump = [&](uint32_t i) { // jump at unit i: its target
        return at + 2 * i + uint32_t(int32_t(int16_t(u(i + 1))));
    };
    if (u(0) == 13) {
        if (avail >= kSeqCallWindow) {
            seqDecodeCall(s, at);
        }
        return;
    }
    if (u(0) == 1 && u(1) == 2) {
        s.kind = kSeqEnter;
        s.steps = 2;
        s.len = 4;
        return;
    }
    if (u(0) == 4 && u(1) == 5) {
        s.kind = kSeqLeave;
        s.steps = 2;
        s.len = 4;
        return;
    }
    if (u(0) == 15 && u(1) == 4 && u(2) == 5) {
        s.kind = kSeqResultLeave;
        s.steps = 3;
        s.len = 6;
        return;
    }
    if ((u(0) == 11 || u(0) == 12) && ((at + 2) & 3) == 0) {
        s.value = w(1);
        s.steps = 2;
        s.len = 8;
        if (u(0) == 11 && isWordLoad(u(3))) {
            s.kind = kSeqGlobalLoad;
        } else if (u(0) == 11 && isWordStore(u(3))) {
            s.kind = kSeqGlobalStore;
        } else if (u(0) == 12 && u(3) == 6) {
            s.kind = kSeqScriptCall;
        }
        return;
    }
    if (u(0) == 35) {
        const int op = intOpIndex(u(3));
        if (((at + 2) & 3) != 0 || op < 0) {
            return;
        }
        s.value = w(1);
        if (u(4) == 10 && isWordStore(u(6))) {
            s.kind = uint8_t(kSeqConstStore + op);
            s.frame = int16_t(u(5));
            s.steps = 4;
            s.len = 14;
        } else {
            s.kind = uint8_t(kSeqConst + op);
            s.steps = 2;
            s.len = 8;
        }
        return;
    }
    if (u(0) != 10) {
        return;
    }
    s.frame = int16_t(u(1));
    if (isWordStore(u(2))) {
        s.kind = kSeqStore;
        s.steps = 2;
        s.len = 6;
        return;
    }
    if (!isWordLoad(u(2))) {
        return;
    }
    const uint32_t next = u(3);
    if (next == 33 || next == 34) {
        s.kind = kSeqLoadJump;
        s.jumpIfZero = next == 33;
        s.target = jump(3);
        s.steps = 3;
        s.len = 10;
        return;
    }
    if ((next == 51 || next == 54) && u(4) == 10 && u(5) == u(1) && u(6) == 22) {
        s.kind = kSeqLoadStep;
        s.value = next == 51 ? 1u : 0xFFFFFFFFu;
        s.steps = 5;
        s.len = 14;
        if (u(7) == 32) {
            s.kind = kSeqLoadStepJump;
            s.target = jump(7);
            s.steps = 6;
            s.len = 18;
        }
        return;
    }
    if (next == 14 && intOpIndex(u(4)) >= 0) {
        s.kind = uint8_t(kSeqLoadResult + intOpIndex(u(4)));
        s.steps = 4;
        s.len = 10;
        return;
    }
    if (intOpIndex(next) >= 0) {
        if (intOpIndex(u(4)) >= 0) {
            s.kind = uint8_t(kSeqLoadOpOp + intOpIndex(next));
            s.op2 = uint8_t(intOpIndex(u(4)));
            s.steps = 4;
            s.len = 10;
            return;
        }
        s.kind = uint8_t(kSeqLoadOp + intOpIndex(next));
        s.steps = 3;
        s.len = 8;
        return;
    }
    // One no-op may pad the constant's operand.
    const uint32_t nops = next == 0 ? 1 : 0;
    const uint32_t c = 3 + nops; // unit of the constant
    if (u(c) == 35 && ((at + 2 * c + 2) & 3) == 0 && intOpIndex(u(c + 3)) >= 0) {
        s.value = w(c + 1);
        const int op = intOpIndex(u(c + 3));
        const uint32_t j = c + 4;
        if (2 * j + 4 <= kSeqWindow && (u(j) == 33 || u(j) == 34)) {
            s.kind = uint8_t(kSeqLoadConstJump + op);
            s.jumpIfZero = u(j) == 33;
            s.target = jump(j);
            s.steps = uint8_t(5 + nops);
            s.len = uint8_t(2 * j + 4);
        } else {
            s.kind = uint8_t((nops ? kSeqLoadConstPad : kSeqLoadConst) + op);
            s.steps = uint8_t(4 + nops);
            s.len = uint8_t(2 * j);
        }
        return;
    }
    if (next == 10 && isWordLoad(u(5)) && u(6) == 10 && isWordLoad(u(8)) && intOpIndex(u(9)) >= 0 &&
        intOpIndex(u(10)) >= 0) {
        s.kind = uint8_t(kSeqLoadLoadOpOp + intOpIndex(u(9)));
        s.value = uint32_t(int32_t(int16_t(u(4))));
        s.target = uint32_t(int32_t(int16_t(u(7))));
        s.op2 = uint8_t(intOpIndex(u(10)));
        s.steps = 8;
        s.len = 22;
        return;
    }
    // Two frame words pushed in a row, unless the second starts a sequence of its own.
    if (pairs && next == 10 && isWordLoad(u(5))) {
        sSEQ second;
        uint8_t secondCode[kSeqWindow];
        seqChoose(second, secondCode, at + 6, false);
        if (second.kind == kSeqLoad) {
            s.kind = kSeqLoad2;
            s.value = uint32_t(int32_t(int16_t(u(4))));
            s.steps = 4;
            s.len = 12;
            return;
        }
    }
    s.kind = kSeqLoad;
    s.steps = 2;
    s.len = 6;
}

__attribute__((noinline)) void seqDecode(sSEQ& s, uint32_t at) {
    uint8_t* const code = seqCode(s);
    seqChoose(s, code, at);
    if (takesTail(s.kind)) {
        seqTail(s, code, at);
    }
    s.epoch = gSeqEpoch;
    s.words = uint8_t((s.len + 3u) / 4u);
    // A jump to an odd address or out of the code is left to the single instruction, which
    // stops the script; so every sequence ends inside the code.
    const bool jumps = s.kind == kSeqLoadJump || s.kind == kSeqLoadStepJump ||
                       (s.kind >= kSeqLoadConstJump && s.kind < kSeqLoadConstJump + 6);
    if (jumps && ((s.target & 1) != 0 || s.target - gCodeLo > gCodeSpan2)) {
        s.kind = kSeqNone;
    }
    if (s.len + 2u > kSeqWindow && s.kind != kSeqCall) {
        s.kind = kSeqNone;
    }
    // A sequence checks at most two bytes past its own end, and two more for a frame closed
    // before a return; the next instruction's opcode must be code too.
    if (gCodeHi - at < kSeqWindow && s.len + 4u > gCodeHi - at) {
        s.kind = kSeqNone;
    }
    // The bytes the sequence checks: its own, rounded up to words (a native call: the window).
    if (s.kind != kSeqNone) {
        const uint32_t top = at + (s.kind == kSeqCall ? kSeqCallWindow : (s.len + 3u) & ~3u);
        if (top > gSeqTop) {
            gSeqTop = top;
        }
    }
}

// The table covers the current code when its size is known; a new module or thread
// starts it afresh.
void seqReset(const sVSETHREAD* t) {
    const uint32_t count = t->moduleSize && gCodeHi > gCodeLo && gCodeLo != 0xFFFFFFFFu
                               ? (gCodeHi - gCodeLo) / 2 + 1
                               : 0;
    if (count != gSeqCount) {
        std::free(gSeq);
        std::free(gSeqCode);
        gSeq = count ? static_cast<sSEQ*>(std::aligned_alloc(alignof(sSEQ), count * sizeof(sSEQ)))
                     : nullptr;
        gSeqCode = count ? static_cast<uint8_t*>(std::malloc(size_t(count) * kSeqWindow)) : nullptr;
        if (!gSeq || !gSeqCode) {
            std::free(gSeq);
            std::free(gSeqCode);
            gSeq = nullptr;
            gSeqCode = nullptr;
        }
        gSeqCount = gSeq ? count : 0;
    }
    if (gSeq) {
        std::memset(gSeq, 0, gSeqCount * sizeof(sSEQ));
    }
    gSeqLo = gCodeLo;
    gSeqTop = gCodeLo;
    gSeqHi = gCodeHi;
}

void seqNewEpoch() {
    if (++gSeqEpoch == 0) {
        for (uint32_t i = 0; i < gSeqCount; ++i) {
            gSeq[i].epoch = 0;
        }
        gSeqEpoch = 1;
    }
}

// The script wrote [at, at + size): the entries whose bytes reach into it check them again.
__attribute__((noinline)) void seqWrote(uint32_t at, uint32_t size) {
    // A store may begin just before the code.
    const uint32_t first = at >= gSeqLo + (kSeqWindow - 1) ? at - gSeqLo - (kSeqWindow - 1) : 0;
    const uint32_t end = at + size - gSeqLo;
    for (uint32_t i = first >> 1; i < gSeqCount && 2 * i < end; ++i) {
        gSeq[i].epoch = 0;
    }
}

// Cheap enough for every store: most land outside the code that has entries.
inline void seqStore(uint32_t at, uint32_t size) {
    if (at + size > gSeqLo && at < gSeqTop && gSeq) {
        seqWrote(at, size);
    }
}

} // namespace

void vseSetFusedRuns(bool on) {
    gFuse = on;
}

void vseSetStepBudget(uint32_t steps) {
    gStepBudget = steps;
}

// The registers live in locals while the loop runs and go back to the globals before
// anything outside the loop can see them: native calls, faults and the end of the run.
#define VSE_SYNC()                                                                                 \
    do {                                                                                           \
        pc = ip;                                                                                   \
        stckp = sp;                                                                                \
        bp = fp;                                                                                   \
    } while (0)
#define VSE_RELOAD()                                                                               \
    do {                                                                                           \
        ip = pc;                                                                                   \
        sp = stckp;                                                                                \
        fp = bp;                                                                                   \
    } while (0)
#define VSE_FAULT(...)                                                                             \
    do {                                                                                           \
        VSE_SYNC();                                                                                \
        fault(__VA_ARGS__);                                                                        \
        return;                                                                                    \
    } while (0)
#define VSE_NEED(n)                                                                                \
    do {                                                                                           \
        if (sHi - sp < 4u * (n)) {                                                                 \
            VSE_FAULT("stack underflow");                                                          \
        }                                                                                          \
    } while (0)
#define VSE_PUSH(value)                                                                            \
    do {                                                                                           \
        const uint32_t v_ = (value);                                                               \
        if (sp - sLo < 4) {                                                                        \
            VSE_FAULT("stack overflow");                                                           \
        }                                                                                          \
        sp -= 4;                                                                                   \
        wr(sp, v_);                                                                                \
    } while (0)
#define VSE_POP(var)                                                                               \
    do {                                                                                           \
        VSE_NEED(1);                                                                               \
        var = rd(sp);                                                                              \
        sp += 4;                                                                                   \
    } while (0)
// Binary operations work in place: b is the top word, a the one under it.
#define VSE_BIN(expr)                                                                              \
    do {                                                                                           \
        VSE_NEED(2);                                                                               \
        const uint32_t b = rd(sp);                                                                 \
        const uint32_t a = rd(sp + 4);                                                             \
        sp += 4;                                                                                   \
        wr(sp, (expr));                                                                            \
    } while (0)
#define VSE_FBIN(expr)                                                                             \
    VSE_BIN(([&] {                                                                                 \
        const float fa = asFloat(a), fb = asFloat(b);                                              \
        return (expr);                                                                             \
    }()))
#define VSE_UN(expr)                                                                               \
    do {                                                                                           \
        VSE_NEED(1);                                                                               \
        const uint32_t a = rd(sp);                                                                 \
        wr(sp, (expr));                                                                            \
    } while (0)
#define VSE_OP16(var)                                                                              \
    do {                                                                                           \
        if (ip - cLo > cSpan2) {                                                                   \
            VSE_FAULT("operand outside the code");                                                 \
        }                                                                                          \
        var = *reinterpret_cast<const uint16_t*>(byteAt(ip));                                      \
        ip += 2;                                                                                   \
    } while (0)
#define VSE_OP32(var)                                                                              \
    do {                                                                                           \
        if ((ip & 3) != 0 || cHi - ip < 4) {                                                       \
            VSE_FAULT("misplaced 32-bit operand");                                                 \
        }                                                                                          \
        var = *wordAt(ip);                                                                         \
        ip += 4;                                                                                   \
    } while (0)
#define VSE_ADDR(var, addr, size)                                                                  \
    do {                                                                                           \
        var = scriptAddr((addr), (size), sLo, sSpan);                                              \
        if (var == 0) {                                                                            \
            VSE_FAULT("bad address 0x%08X", (addr));                                               \
        }                                                                                          \
    } while (0)
#define VSE_RANGE_SP()                                                                             \
    do {                                                                                           \
        if (sp - sLo > sSpan) {                                                                    \
            VSE_FAULT("stack pointer outside the stack");                                          \
        }                                                                                          \
    } while (0)

// Every way of setting ip other than stepping over an instruction checks that it is even,
// so the loop only checks the range.
#define VSE_GOTO(target)                                                                           \
    do {                                                                                           \
        ip = (target);                                                                             \
        if ((ip & 1) != 0) {                                                                       \
            VSE_FAULT("code address outside the module");                                          \
        }                                                                                          \
    } while (0)

namespace {

// Budget: a step budget is set (tests, fuzzing); every instruction counts, fused ones too,
// and fusing stops near the end of the budget.
#define VSE_FUSE_OK (!Budget || (gFuse && gStepBudget > kSeqMaxSteps - 1))
#define VSE_FUSED(n)                                                                               \
    do {                                                                                           \
        if (Budget && gStepBudget != 0) {                                                          \
            gStepBudget -= (n);                                                                    \
        }                                                                                          \
    } while (0)
template <bool Budget> void execLoop() {
    const int16_t entry = static_cast<int16_t>(calldepth);
    // retval and calldepth change rarely and stay in their globals.
    uint32_t ip, sp, fp;
    VSE_RELOAD();
    const uint32_t sLo = gStackLo, sHi = gStackHi, sSpan = gStackHi - gStackLo;
    // A frame word is whole and aligned inside the stack when rotr(a - sLo, 2) <= fSpan (the
    // stack base is word aligned, so misalignment lands in the top bits).
    const uint32_t fSpan = (sSpan - 4) >> 2;
    const uint32_t cLo = gCodeLo, cHi = gCodeHi, cSpan2 = gCodeSpan2;
    VSE_RANGE_SP();
    VSE_GOTO(ip);
    // Every instruction run on its own, by opcode (115: any opcode past the last).
#define VSE_PLAIN_LABELS                                                                           \
    &&L_0, &&L_1, &&L_2, &&L_3, &&L_4, &&L_5, &&L_6, &&L_7, &&L_8, &&L_9, &&L_10, &&L_11, &&L_12,  \
        &&L_13, &&L_14, &&L_15, &&L_16, &&L_17, &&L_18, &&L_19, &&L_20, &&L_21, &&L_22, &&L_23,    \
        &&L_24, &&L_25, &&L_26, &&L_27, &&L_28, &&L_29, &&L_30, &&L_31, &&L_32, &&L_33, &&L_34,    \
        &&L_35, &&L_36, &&L_37, &&L_38, &&L_39, &&L_40, &&L_41, &&L_42, &&L_43, &&L_44, &&L_45,    \
        &&L_46, &&L_47, &&L_48, &&L_49, &&L_50, &&L_51, &&L_52, &&L_53, &&L_54, &&L_55, &&L_56,    \
        &&L_57, &&L_58, &&L_59, &&L_60, &&L_61, &&L_62, &&L_63, &&L_64, &&L_65, &&L_66, &&L_67,    \
        &&L_68, &&L_69, &&L_70, &&L_71, &&L_72, &&L_73, &&L_74, &&L_75, &&L_76, &&L_77, &&L_78,    \
        &&L_79, &&L_80, &&L_81, &&L_82, &&L_83, &&L_84, &&L_85, &&L_86, &&L_87, &&L_88, &&L_89,    \
        &&L_90, &&L_91, &&L_92, &&L_93, &&L_94, &&L_95, &&L_96, &&L_97, &&L_98, &&L_99, &&L_100,   \
        &&L_101, &&L_102, &&L_103, &&L_104, &&L_105, &&L_106, &&L_107, &&L_108, &&L_109, &&L_110,  \
        &&L_111, &&L_112, &&L_113, &&L_114, &&L_stop
    static const void* const kOps[116] = {VSE_PLAIN_LABELS};
    // An instruction run on its own from the table: the entry was made for its opcode, which
    // the code may since have changed.
#define VSE_CHECKED_LABELS                                                                         \
    &&P_0, &&P_1, &&P_2, &&P_3, &&P_4, &&P_5, &&P_6, &&P_7, &&P_8, &&P_9, &&P_10, &&P_11, &&P_12,  \
        &&P_13, &&P_14, &&P_15, &&P_16, &&P_17, &&P_18, &&P_19, &&P_20, &&P_21, &&P_22, &&P_23,    \
        &&P_24, &&P_25, &&P_26, &&P_27, &&P_28, &&P_29, &&P_30, &&P_31, &&P_32, &&P_33, &&P_34,    \
        &&P_35, &&P_36, &&P_37, &&P_38, &&P_39, &&P_40, &&P_41, &&P_42, &&P_43, &&P_44, &&P_45,    \
        &&P_46, &&P_47, &&P_48, &&P_49, &&P_50, &&P_51, &&P_52, &&P_53, &&P_54, &&P_55, &&P_56,    \
        &&P_57, &&P_58, &&P_59, &&P_60, &&P_61, &&P_62, &&P_63, &&P_64, &&P_65, &&P_66, &&P_67,    \
        &&P_68, &&P_69, &&P_70, &&P_71, &&P_72, &&P_73, &&P_74, &&P_75, &&P_76, &&P_77, &&P_78,    \
        &&P_79, &&P_80, &&P_81, &&P_82, &&P_83, &&P_84, &&P_85, &&P_86, &&P_87, &&P_88, &&P_89,    \
        &&P_90, &&P_91, &&P_92, &&P_93, &&P_94, &&P_95, &&P_96, &&P_97, &&P_98, &&P_99, &&P_100,   \
        &&P_101, &&P_102, &&P_103, &&P_104, &&P_105, &&P_106, &&P_107, &&P_108, &&P_109, &&P_110,  \
        &&P_111, &&P_112, &&P_113, &&P_114, &&P_stop

#define VSE_OP_LABELS(name)                                                                        \
    &&S_##name##_0, &&S_##name##_1, &&S_##name##_2, &&S_##name##_3, &&S_##name##_4, &&S_##name##_5
    static const void* const kSeq[kSeqKinds] = {&&S_decode,
                                                &&S_none,
                                                &&S_load,
                                                &&S_loadJump,
                                                &&S_loadStep,
                                                &&S_loadStepJump,
                                                &&S_store,
                                                &&S_call,
                                                &&S_load2,
                                                &&S_globalLoad,
                                                &&S_globalStore,
                                                &&S_scriptCall,
                                                &&S_enter,
                                                &&S_leave,
                                                &&S_resultLeave,
                                                VSE_OP_LABELS(loadOp),
                                                VSE_OP_LABELS(loadConst),
                                                VSE_OP_LABELS(loadConstJump),
                                                VSE_OP_LABELS(const),
                                                VSE_OP_LABELS(constStore),
                                                VSE_OP_LABELS(loadResult),
                                                VSE_OP_LABELS(loadOpOp),
                                                VSE_OP_LABELS(loadConstPad),
                                                VSE_OP_LABELS(loadLoadOpOp),
                                                VSE_CHECKED_LABELS};
#undef VSE_PLAIN_LABELS
#undef VSE_CHECKED_LABELS
#undef VSE_OP_LABELS
    // The sequence table, when it covers this code (tEnd: the code positions it serves, none
    // without a table, with a stack not word aligned, which the frame checks assume, or with
    // code at an odd address, whose even positions fall between the entries seqBias finds); a
    // native may switch threads and so replace it.
    // seqBias: the entry of code address ip lies at seqBias + ip * (sizeof(sSEQ) / 2); the
    // code kept for it at codeBias + ip * (kSeqWindow / 2).
    sSEQ* seq;
    uintptr_t seqBias, codeBias;
    uint32_t tEnd;
#define VSE_TABLE()                                                                                \
    do {                                                                                           \
        seq = gSeq && gSeqLo == cLo && gSeqHi == cHi ? gSeq : nullptr;                             \
        seqBias = uintptr_t(seq) - uintptr_t(cLo) * (sizeof(sSEQ) / 2);                            \
        codeBias = uintptr_t(gSeqCode) - uintptr_t(cLo) * (kSeqWindow / 2);                        \
        tEnd = seq && (sLo & 3) == 0 && (cLo & 1) == 0 ? cSpan2 + 1 : 0;                           \
    } while (0)
    VSE_TABLE();
    sSEQ* sq = nullptr;
    // Whatever ran before this run may have written the code.
    seqNewEpoch();
// An entry holds while nothing may have written the code since it was made or last checked,
// or while its bytes are the same; then it is stamped again.
#define VSE_KEPT() reinterpret_cast<const uint8_t*>(codeBias + uintptr_t(seqAt) * (kSeqWindow / 2))
#define VSE_SEQ_SAME(n)                                                                            \
    (sq->epoch == gSeqEpoch || (((n) == kSpan ? seqSameSpan(VSE_KEPT(), sq->words, seqAt)          \
                                              : seqSame<(n)>(VSE_KEPT(), seqAt)) &&                \
                                (sq->epoch = gSeqEpoch) != 0))
    uint32_t seqAt = 0;
    // The opcode at ip; through the table, read only by the paths that need it.
    uint32_t op = 0;
// Dispatch; expect: a direct jump to take when the next entry is of a kind known in
// advance (a direct jump predicts better than an indirect one).
// checked: the next position is known to be inside the code and the table to be there (a
// sequence's end, checked when it was chosen), so only a step budget needs the test.
#define VSE_DISPATCH(expect, checked)                                                              \
    do {                                                                                           \
        if (Budget && gStepBudget != 0) {                                                          \
            /* Stays at 1 once spent, until the budget is set again. */                            \
            if (gStepBudget == 1) {                                                                \
                VSE_FAULT("step budget spent");                                                    \
            }                                                                                      \
            --gStepBudget;                                                                         \
        }                                                                                          \
        if (VSE_FUSE_OK && (((checked) && !Budget) || ip - cLo < tEnd)) {                          \
            sq = reinterpret_cast<sSEQ*>(seqBias + uintptr_t(ip) * (sizeof(sSEQ) / 2));            \
            seqAt = ip;                                                                            \
            ip += 2;                                                                               \
            const uint32_t k_ = sq->kind;                                                          \
            expect;                                                                                \
            goto* kSeq[k_];                                                                        \
        }                                                                                          \
        if (ip - cLo > cSpan2) {                                                                   \
            VSE_FAULT("code address outside the module");                                          \
        }                                                                                          \
        op = *reinterpret_cast<const uint16_t*>(byteAt(ip));                                       \
        ip += 2;                                                                                   \
        goto* kOps[op < 115 ? op : 115];                                                           \
    } while (0)
#define VSE_NEXT() VSE_DISPATCH((void)0, false)
#define VSE_NEXT_SEQ() VSE_DISPATCH((void)0, true)
#define VSE_NEXT_EXPECT(kind, label) VSE_DISPATCH(if (k_ == (kind)) goto label, true)
    VSE_NEXT();
L_0:
    // Runs of no-ops pad the 32-bit operands.
    while (VSE_FUSE_OK && ip - cLo <= cSpan2 && code16(ip) == 0) {
        ip += 2;
        VSE_FUSED(1);
    }
    VSE_NEXT();
L_1:
    VSE_PUSH(fp);
    VSE_NEXT();
L_2:
    fp = sp;
    VSE_NEXT();
L_3 : {
    uint32_t n;
    VSE_OP16(n);
    sp -= n;
    VSE_RANGE_SP();
    VSE_NEXT();
}
L_4:
    sp = fp;
    VSE_RANGE_SP();
    VSE_NEXT();
L_5:
    VSE_POP(fp);
    VSE_NEXT();
L_6 : {
    uint32_t target;
    VSE_POP(target);
    if (calldepth >= VSE_MAX_CALLDEPTH) {
        VSE_FAULT("script calls nested too deep");
    }
    VSE_PUSH(ip);
    calldepth++;
    VSE_GOTO(target);
    VSE_NEXT();
}
L_7 : {
    uint32_t desc;
    VSE_OP32(desc);
    VSE_SYNC();
    doxcall(desc);
    if (gFault) {
        return;
    }
    VSE_RELOAD();
    VSE_TABLE();
    seqNewEpoch(); // the native may have written the code
    VSE_NEXT();
}
L_8 : {
    uint32_t n;
    VSE_OP16(n);
    sp += n;
    VSE_RANGE_SP();
    VSE_NEXT();
}
L_9 : {
    uint32_t ret;
    VSE_POP(ret);
    calldepth--;
    ip = ret;
    if ((ip & 1) != 0 && static_cast<int16_t>(calldepth) >= entry) {
        VSE_FAULT("code address outside the module");
    }
    // Only a return can bring the depth below the entry depth.
    if (static_cast<int16_t>(calldepth) < entry) {
        VSE_SYNC();
        return;
    }
    VSE_NEXT();
}
L_10 : {
    uint32_t d;
    VSE_OP16(d);
    VSE_PUSH(fp + uint32_t(int32_t(int16_t(d))));
    VSE_NEXT();
}
L_11 : {
    uint32_t off;
    VSE_OP32(off);
    VSE_PUSH(hostAddr(pData) + off);
    VSE_NEXT();
}
L_12 : {
    uint32_t off;
    VSE_OP32(off);
    VSE_PUSH(hostAddr(pCode) + off);
    VSE_NEXT();
}
L_13 : {
    uint32_t i;
    VSE_OP16(i);
    if (!gEngine || i >= gEngine->count) {
        VSE_FAULT("symbol %u outside the table", i);
    }
    VSE_PUSH(hostAddr(&gEngine->slot[i]));
    VSE_NEXT();
}
L_14:
    VSE_PUSH(retval);
    VSE_NEXT();
L_15:
    VSE_POP(retval);
    VSE_NEXT();
L_16:
L_20:
L_24:
L_28 : {
    VSE_NEED(1);
    const uint32_t a = rd(sp);
    uint32_t at;
    if (op == 16) {
        VSE_ADDR(at, a, 1);
        wr(sp, *byteAt(at));
    } else {
        VSE_ADDR(at, a, 4);
        wr(sp, *wordAt(at));
    }
    VSE_NEXT();
}
L_17:
L_21:
L_25:
L_29 : {
    VSE_NEED(2);
    const uint32_t a = rd(sp + 4);
    uint32_t at;
    if (op == 17) {
        VSE_ADDR(at, a, 1);
        wr(sp + 4, *byteAt(at));
    } else {
        VSE_ADDR(at, a, 4);
        wr(sp + 4, *wordAt(at));
    }
    VSE_NEXT();
}
L_18:
L_19:
L_22:
L_23:
L_26:
L_27:
L_30:
L_31 : {
    VSE_NEED(2);
    // Even opcodes: value under the address; odd: address under the value.
    const bool valueOnTop = (op & 1) != 0;
    const uint32_t v = rd(valueOnTop ? sp : sp + 4);
    const uint32_t a = rd(valueOnTop ? sp + 4 : sp);
    uint32_t at;
    if (op <= 19) {
        VSE_ADDR(at, a, 1);
        *byteAt(at) = static_cast<uint8_t>(v);
        seqStore(at, 1);
    } else {
        VSE_ADDR(at, a, 4);
        *wordAt(at) = v;
        seqStore(at, 4);
    }
    sp += 8;
    VSE_NEXT();
}
L_32 : {
    uint32_t d;
    VSE_OP16(d);
    VSE_GOTO(ip - 4 + uint32_t(int32_t(int16_t(d))));
    VSE_NEXT();
}
L_33:
L_34 : {
    uint32_t d, x;
    VSE_OP16(d);
    VSE_POP(x);
    if ((x == 0) == (op == 33)) {
        VSE_GOTO(ip - 4 + uint32_t(int32_t(int16_t(d))));
    }
    VSE_NEXT();
}
L_35:
L_36 : {
    uint32_t v;
    VSE_OP32(v);
    VSE_PUSH(v);
    VSE_NEXT();
}
L_37:
L_38:
    VSE_SYNC();
    return;
L_39 : {
    VSE_NEED(2);
    const uint32_t top = rd(sp);
    wr(sp, rd(sp + 4));
    wr(sp + 4, top);
    VSE_NEXT();
}
L_40:
    VSE_NEED(1);
    sp += 4;
    VSE_NEXT();
L_41:
    VSE_NEED(1);
    VSE_PUSH(rd(sp));
    VSE_NEXT();
L_42:
    VSE_NEED(2);
    VSE_PUSH(rd(sp + 4));
    VSE_NEXT();
L_43 : {
    uint32_t n;
    VSE_OP16(n);
    if (sHi - sp < 4 * (n + 1)) {
        VSE_FAULT("stack pick %u past the stack", n);
    }
    VSE_PUSH(rd(sp + 4 * n));
    VSE_NEXT();
}
L_44:
    VSE_UN(c8(a));
    VSE_NEXT();
L_45:
    VSE_UN(asWord(static_cast<float>(c8(a))));
    VSE_NEXT();
L_46:
    VSE_UN(c8(a));
    VSE_NEXT();
L_47:
    VSE_UN(asWord(static_cast<float>(si(a))));
    VSE_NEXT();
L_48:
    VSE_UN(c8(uint32_t(truncToInt(asFloat(a)))));
    VSE_NEXT();
L_49:
    VSE_UN(uint32_t(truncToInt(asFloat(a))));
    VSE_NEXT();
L_50:
    VSE_UN(c8(a + 1));
    VSE_NEXT();
L_51:
    VSE_UN(a + 1);
    VSE_NEXT();
L_52:
L_55 : {
    uint32_t n;
    VSE_OP16(n);
    VSE_UN(op == 52 ? a + n : a - n);
    VSE_NEXT();
}
L_53:
    VSE_UN(c8(a - 1));
    VSE_NEXT();
L_54:
    VSE_UN(a - 1);
    VSE_NEXT();
L_56:
    VSE_UN(a == 0 ? 1u : 0u);
    VSE_NEXT();
L_57:
    VSE_UN(~a);
    VSE_NEXT();
L_58:
    VSE_BIN(c8(c8(a) * c8(b)));
    VSE_NEXT();
L_59:
    VSE_BIN(a * b);
    VSE_NEXT();
L_60:
    VSE_FBIN(asWord(fa * fb));
    VSE_NEXT();
L_61:
    VSE_BIN(divChar(a, b, false));
    VSE_NEXT();
L_62:
    VSE_BIN(divInt(a, b, false));
    VSE_NEXT();
L_63:
    VSE_FBIN(asWord(fa / fb));
    VSE_NEXT();
L_64:
    VSE_BIN(divChar(a, b, true));
    VSE_NEXT();
L_65:
    VSE_BIN(divInt(a, b, true));
    VSE_NEXT();
L_66:
    VSE_FBIN(asWord(static_cast<float>(std::fmod(double(fa), double(fb)))));
    VSE_NEXT();
L_67:
    VSE_BIN(c8(a + b));
    VSE_NEXT();
L_68:
L_70:
L_71:
    VSE_BIN(a + b);
    VSE_NEXT();
L_69:
    VSE_FBIN(asWord(fa + fb));
    VSE_NEXT();
L_72:
    VSE_BIN(c8(a - b));
    VSE_NEXT();
L_73:
L_76:
    VSE_BIN(a - b);
    VSE_NEXT();
L_74:
    VSE_FBIN(asWord(fa - fb));
    VSE_NEXT();
L_75:
    VSE_BIN(b - a);
    VSE_NEXT();
L_77:
    VSE_BIN(c8(c8(a) << (b & 31)));
    VSE_NEXT();
L_78:
    VSE_BIN(a << (b & 31));
    VSE_NEXT();
L_79:
    VSE_BIN(c8(a) >> (b & 31));
    VSE_NEXT();
L_80:
    VSE_BIN(uint32_t(si(a) >> (b & 31)));
    VSE_NEXT();
L_81:
    VSE_BIN(a < b ? 1u : 0u);
    VSE_NEXT();
L_82:
    VSE_BIN(c8(a) < c8(b) ? 1u : 0u);
    VSE_NEXT();
L_83:
    VSE_BIN(si(a) < si(b) ? 1u : 0u);
    VSE_NEXT();
L_84:
    VSE_FBIN(fa < fb ? 1u : 0u);
    VSE_NEXT();
L_85:
    VSE_BIN(a <= b ? 1u : 0u);
    VSE_NEXT();
L_86:
    VSE_BIN(c8(a) <= c8(b) ? 1u : 0u);
    VSE_NEXT();
L_87:
    VSE_BIN(si(a) <= si(b) ? 1u : 0u);
    VSE_NEXT();
L_88:
    VSE_FBIN(fa <= fb ? 1u : 0u);
    VSE_NEXT();
L_89:
    VSE_BIN(a > b ? 1u : 0u);
    VSE_NEXT();
L_90:
    VSE_BIN(c8(a) > c8(b) ? 1u : 0u);
    VSE_NEXT();
L_91:
    VSE_BIN(si(a) > si(b) ? 1u : 0u);
    VSE_NEXT();
L_92:
    VSE_FBIN(fa > fb ? 1u : 0u);
    VSE_NEXT();
L_93:
    VSE_BIN(a >= b ? 1u : 0u);
    VSE_NEXT();
L_94:
    VSE_BIN(c8(a) >= c8(b) ? 1u : 0u);
    VSE_NEXT();
L_95:
    VSE_BIN(si(a) >= si(b) ? 1u : 0u);
    VSE_NEXT();
L_96:
    VSE_FBIN(fa >= fb ? 1u : 0u);
    VSE_NEXT();
L_97:
L_99:
    VSE_BIN(a == b ? 1u : 0u);
    VSE_NEXT();
L_98:
    VSE_BIN(c8(a) == c8(b) ? 1u : 0u);
    VSE_NEXT();
L_100:
    VSE_FBIN(fa == fb ? 1u : 0u);
    VSE_NEXT();
L_101:
L_103:
    VSE_BIN(a != b ? 1u : 0u);
    VSE_NEXT();
L_102:
    VSE_BIN(c8(a) != c8(b) ? 1u : 0u);
    VSE_NEXT();
L_104:
    VSE_FBIN(fa != fb ? 1u : 0u);
    VSE_NEXT();
L_105:
    VSE_BIN(c8(a & b));
    VSE_NEXT();
L_106:
    VSE_BIN(a & b);
    VSE_NEXT();
L_107:
    VSE_BIN(c8(a ^ b));
    VSE_NEXT();
L_108:
    VSE_BIN(a ^ b);
    VSE_NEXT();
L_109:
    VSE_BIN(c8(a | b));
    VSE_NEXT();
L_110:
    VSE_BIN(a | b);
    VSE_NEXT();
L_111:
    VSE_BIN((c8(a) != 0 && c8(b) != 0) ? 1u : 0u);
    VSE_NEXT();
L_112:
    VSE_BIN((a != 0 && b != 0) ? 1u : 0u);
    VSE_NEXT();
L_113:
    VSE_BIN((c8(a) != 0 || c8(b) != 0) ? 1u : 0u);
    VSE_NEXT();
L_114:
    VSE_BIN((a != 0 || b != 0) ? 1u : 0u);
    VSE_NEXT();
// An entry made for an instruction run on its own holds while the opcode is the same.
#define VSE_CHECKED(n)                                                                             \
    P_##n : op = code16(seqAt);                                                                    \
    if (op != (n)) {                                                                               \
        goto S_decode;                                                                             \
    }                                                                                              \
    goto L_##n;
    // clang-format off
    VSE_CHECKED(0) VSE_CHECKED(1) VSE_CHECKED(2) VSE_CHECKED(3) VSE_CHECKED(4) VSE_CHECKED(5)
    VSE_CHECKED(6) VSE_CHECKED(7) VSE_CHECKED(8) VSE_CHECKED(9) VSE_CHECKED(10) VSE_CHECKED(11)
    VSE_CHECKED(12) VSE_CHECKED(13) VSE_CHECKED(14) VSE_CHECKED(15) VSE_CHECKED(16) VSE_CHECKED(17)
    VSE_CHECKED(18) VSE_CHECKED(19) VSE_CHECKED(20) VSE_CHECKED(21) VSE_CHECKED(22) VSE_CHECKED(23)
    VSE_CHECKED(24) VSE_CHECKED(25) VSE_CHECKED(26) VSE_CHECKED(27) VSE_CHECKED(28) VSE_CHECKED(29)
    VSE_CHECKED(30) VSE_CHECKED(31) VSE_CHECKED(32) VSE_CHECKED(33) VSE_CHECKED(34) VSE_CHECKED(35)
    VSE_CHECKED(36) VSE_CHECKED(37) VSE_CHECKED(38) VSE_CHECKED(39) VSE_CHECKED(40) VSE_CHECKED(41)
    VSE_CHECKED(42) VSE_CHECKED(43) VSE_CHECKED(44) VSE_CHECKED(45) VSE_CHECKED(46) VSE_CHECKED(47)
    VSE_CHECKED(48) VSE_CHECKED(49) VSE_CHECKED(50) VSE_CHECKED(51) VSE_CHECKED(52) VSE_CHECKED(53)
    VSE_CHECKED(54) VSE_CHECKED(55) VSE_CHECKED(56) VSE_CHECKED(57) VSE_CHECKED(58) VSE_CHECKED(59)
    VSE_CHECKED(60) VSE_CHECKED(61) VSE_CHECKED(62) VSE_CHECKED(63) VSE_CHECKED(64) VSE_CHECKED(65)
    VSE_CHECKED(66) VSE_CHECKED(67) VSE_CHECKED(68) VSE_CHECKED(69) VSE_CHECKED(70) VSE_CHECKED(71)
    VSE_CHECKED(72) VSE_CHECKED(73) VSE_CHECKED(74) VSE_CHECKED(75) VSE_CHECKED(76) VSE_CHECKED(77)
    VSE_CHECKED(78) VSE_CHECKED(79) VSE_CHECKED(80) VSE_CHECKED(81) VSE_CHECKED(82) VSE_CHECKED(83)
    VSE_CHECKED(84) VSE_CHECKED(85) VSE_CHECKED(86) VSE_CHECKED(87) VSE_CHECKED(88) VSE_CHECKED(89)
    VSE_CHECKED(90) VSE_CHECKED(91) VSE_CHECKED(92) VSE_CHECKED(93) VSE_CHECKED(94) VSE_CHECKED(95)
    VSE_CHECKED(96) VSE_CHECKED(97) VSE_CHECKED(98) VSE_CHECKED(99) VSE_CHECKED(100)
    VSE_CHECKED(101) VSE_CHECKED(102) VSE_CHECKED(103) VSE_CHECKED(104) VSE_CHECKED(105)
    VSE_CHECKED(106) VSE_CHECKED(107) VSE_CHECKED(108) VSE_CHECKED(109) VSE_CHECKED(110)
    VSE_CHECKED(111) VSE_CHECKED(112) VSE_CHECKED(113) VSE_CHECKED(114)
P_stop:
    op = code16(seqAt);
    if (op < 115) {
        goto S_decode;
    }
    goto L_stop;
    // clang-format on
#undef VSE_CHECKED
    // Sequences: each makes the reads and writes of its instructions in their order,
    // the stack words they leave below the top included, and falls back to the single
    // instruction when its frame word or the stack would need a check.
S_decode:
    op = code16(seqAt);
    seqDecode(*sq, seqAt);
    if (sq->kind == kSeqNone) {
        sq->kind = uint8_t(kSeqPlain + (op < 115 ? op : 115));
    }
    goto* kSeq[sq->kind];
S_none:
    op = code16(seqAt);
    switch (op) {
        case 1:
            goto L_1;
        case 4:
            goto L_4;
        case 10:
            goto L_10;
        case 11:
            goto L_11;
        case 12:
            goto L_12;
        case 13:
            goto L_13;
        case 15:
            goto L_15;
        default:
            goto L_36;
    }
// room: bytes free below sp; top: bytes the stack must hold above it.
#define VSE_SEQ_BEGIN(words, room, top)                                                            \
    if (!VSE_SEQ_SAME((words))) {                                                                  \
        goto S_decode;                                                                             \
    }                                                                                              \
    const uint32_t a = fp + uint32_t(sq->frame);                                                   \
    if ((fewer(fSpan, std::rotr(a - sLo, 2)) | fewer(sp - sLo, (room)) |                           \
         fewer(sHi - sp, (top))) != 0) {                                                           \
        goto S_none;                                                                               \
    }                                                                                              \
    VSE_FUSED(sq->steps - 1u)
#define VSE_SEQ_CONST_BEGIN(words, checkFrame)                                                     \
    if (!VSE_SEQ_SAME((words))) {                                                                  \
        goto S_decode;                                                                             \
    }                                                                                              \
    const uint32_t a = fp + uint32_t(sq->frame);                                                   \
    if ((uint32_t(checkFrame && fewer(fSpan, std::rotr(a - sLo, 2))) | fewer(sp - sLo, 4) |        \
         fewer(sHi - sp, 4)) != 0) {                                                               \
        goto S_none;                                                                               \
    }                                                                                              \
    VSE_FUSED(sq->steps - 1u)
// Sequences of one length step over it as a constant, which keeps a load of the entry off the
// way to the next one.
// A conditional jump: each way has its own dispatch, so the branch is predicted and the next
// entry need not wait for the value tested.
#define VSE_SEQ_BRANCH(v, len)                                                                     \
    if (((v) == 0) == (sq->jumpIfZero != 0)) {                                                     \
        ip = sq->target;                                                                           \
        VSE_NEXT_SEQ();                                                                            \
    }                                                                                              \
    ip = seqAt + (len);                                                                            \
    VSE_NEXT_SEQ()
S_load : {
    VSE_SEQ_BEGIN(2, 4u, 0u);
    wr(sp - 4, a);
    const uint32_t v = rd(a);
    sp -= 4;
    wr(sp, v);
    ip = seqAt + 6;
    VSE_NEXT_SEQ();
}
S_load2 : {
    if (!VSE_SEQ_SAME(3)) {
        goto S_decode;
    }
    const uint32_t a = fp + uint32_t(sq->frame), b = fp + sq->value;
    if ((fewer(fSpan, std::rotr(a - sLo, 2)) | fewer(fSpan, std::rotr(b - sLo, 2)) |
         fewer(sp - sLo, 8)) != 0) {
        goto S_none;
    }
    VSE_FUSED(sq->steps - 1u);
    wr(sp - 4, a);
    wr(sp - 4, rd(a));
    wr(sp - 8, b);
    wr(sp - 8, rd(b));
    sp -= 8;
    ip = seqAt + 12;
    VSE_NEXT_SEQ();
}
S_loadJump : {
    VSE_SEQ_BEGIN(3, 4u, 0u);
    wr(sp - 4, a);
    const uint32_t v = rd(a);
    wr(sp - 4, v);
    VSE_SEQ_BRANCH(v, 10);
}
// The frame address is pushed again while the stepped word is still on the stack, hence
// room for two words.
#define VSE_SEQ_STEP()                                                                             \
    do {                                                                                           \
        wr(sp - 4, a);                                                                             \
        const uint32_t v_ = rd(a) + sq->value;                                                     \
        wr(sp - 4, v_);                                                                            \
        wr(sp - 8, a);                                                                             \
        wr(a, v_);                                                                                 \
    } while (0)
S_loadStep : {
    VSE_SEQ_BEGIN(4, 8u, 0u);
    VSE_SEQ_STEP();
    ip = seqAt + 14;
    VSE_NEXT_SEQ();
}
S_loadStepJump : {
    VSE_SEQ_BEGIN(5, 8u, 0u);
    VSE_SEQ_STEP();
    ip = sq->target;
    // A loop's jump back mostly lands on its test.
    VSE_NEXT_EXPECT(kSeqLoadJump, S_loadJump);
}
// The result of an int operation, left on top at sp; then the tail, whose constants are
// pushed just above the result and whose store takes the result with the frame address
// pushed there. Nothing is read between, so each of the two words is written once, with its
// last value. A store whose frame word needs checking is left to the single instructions.
#define VSE_SEQ_END(value, headLen)                                                                \
    do {                                                                                           \
        uint32_t t_ = (value);                                                                     \
        if ((sq->tail | sq->tailStore) == 0) {                                                     \
            wr(sp, t_);                                                                            \
            ip = seqAt + (headLen);                                                                \
            VSE_NEXT_SEQ();                                                                        \
        }                                                                                          \
        const uint32_t n_ = sq->tail;                                                              \
        for (uint32_t j_ = 0; j_ < n_; ++j_) {                                                     \
            t_ = intOp(sq->tailOp[j_], t_, sq->tailK[j_]);                                         \
        }                                                                                          \
        if (n_ != 0) {                                                                             \
            wr(sp - 4, sq->tailK[n_ - 1]);                                                         \
        }                                                                                          \
        wr(sp, t_);                                                                                \
        ip = seqAt + sq->len;                                                                      \
        if (sq->tailStore) {                                                                       \
            const uint32_t b_ = fp + uint32_t(sq->tailFrame);                                      \
            if (fewer(fSpan, std::rotr(b_ - sLo, 2))) {                                            \
                ip -= 6;                                                                           \
                if (Budget && gStepBudget != 0) {                                                  \
                    gStepBudget += 2;                                                              \
                }                                                                                  \
                VSE_NEXT();                                                                        \
            }                                                                                      \
            wr(sp - 4, b_);                                                                        \
            wr(b_, t_);                                                                            \
            sp += 4;                                                                               \
        }                                                                                          \
        VSE_NEXT_SEQ();                                                                            \
    } while (0)
// The fused int operations, in the order of intOpIndex.
#define VSE_INT_OPS(X) X(0, l + r) X(1, l - r) X(2, l* r) X(3, l& r) X(4, l ^ r) X(5, l | r)
#define VSE_S_LOAD_RESULT(k, expr)                                                                 \
    S_loadResult_##k : {                                                                           \
        VSE_SEQ_BEGIN(kSpan, 8u, 0u);                                                              \
        wr(sp - 4, a);                                                                             \
        const uint32_t l = rd(a), r = retval;                                                      \
        wr(sp - 8, r);                                                                             \
        sp -= 4;                                                                                   \
        VSE_SEQ_END((expr), 10);                                                                   \
    }
// The frame word at a as the right operand of the word at sp, whose result is v.
#define VSE_LOAD_OP(expr)                                                                          \
    wr(sp - 4, a);                                                                                 \
    const uint32_t r = rd(a);                                                                      \
    wr(sp - 4, r);                                                                                 \
    const uint32_t l = rd(sp);                                                                     \
    const uint32_t v = (expr)
#define VSE_S_LOAD_OP(k, expr)                                                                     \
    S_loadOp_##k : {                                                                               \
        VSE_SEQ_BEGIN(kSpan, 4u, 4u);                                                              \
        VSE_LOAD_OP(expr);                                                                         \
        VSE_SEQ_END(v, 8);                                                                         \
    }
#define VSE_S_LOAD_OP_OP(k, expr)                                                                  \
    S_loadOpOp_##k : {                                                                             \
        VSE_SEQ_BEGIN(kSpan, 4u, 8u);                                                              \
        VSE_LOAD_OP(expr);                                                                         \
        wr(sp, v);                                                                                 \
        const uint32_t u = rd(sp + 4);                                                             \
        sp += 4;                                                                                   \
        VSE_SEQ_END(intOp(sq->op2, u, v), 10);                                                     \
    }
#define VSE_S_LOAD_CONST_AT(name, k, len, expr)                                                    \
    S_##name##_##k : {                                                                             \
        VSE_SEQ_BEGIN(kSpan, 8u, 0u);                                                              \
        wr(sp - 4, a);                                                                             \
        const uint32_t l = rd(a), r = sq->value;                                                   \
        wr(sp - 8, r);                                                                             \
        sp -= 4;                                                                                   \
        VSE_SEQ_END((expr), (len));                                                                \
    }
#define VSE_S_LOAD_CONST(k, expr) VSE_S_LOAD_CONST_AT(loadConst, k, 14, expr)
#define VSE_S_LOAD_CONST_PAD(k, expr) VSE_S_LOAD_CONST_AT(loadConstPad, k, 16, expr)
#define VSE_S_LOAD_CONST_JUMP(k, expr)                                                             \
    S_loadConstJump_##k : {                                                                        \
        VSE_SEQ_BEGIN(5, 8u, 0u);                                                                  \
        wr(sp - 4, a);                                                                             \
        const uint32_t l = rd(a), r = sq->value;                                                   \
        const uint32_t v = (expr);                                                                 \
        wr(sp - 8, r);                                                                             \
        wr(sp - 4, v);                                                                             \
        VSE_SEQ_BRANCH(v, sq->len);                                                                \
    }
    VSE_INT_OPS(VSE_S_LOAD_RESULT)
    VSE_INT_OPS(VSE_S_LOAD_OP)
    VSE_INT_OPS(VSE_S_LOAD_OP_OP)
    VSE_INT_OPS(VSE_S_LOAD_CONST)
    VSE_INT_OPS(VSE_S_LOAD_CONST_PAD)
    VSE_INT_OPS(VSE_S_LOAD_CONST_JUMP)
#define VSE_S_LOAD_LOAD_OP_OP(k, expr)                                                             \
    S_loadLoadOpOp_##k : {                                                                         \
        if (!VSE_SEQ_SAME(kSpan)) {                                                                \
            goto S_decode;                                                                         \
        }                                                                                          \
        const uint32_t a1 = fp + uint32_t(sq->frame), a2 = fp + sq->value, a = fp + sq->target;    \
        if ((fewer(fSpan, std::rotr(a1 - sLo, 2)) | fewer(fSpan, std::rotr(a2 - sLo, 2)) |         \
             fewer(fSpan, std::rotr(a - sLo, 2)) | fewer(sp - sLo, 12)) != 0) {                    \
            goto S_none;                                                                           \
        }                                                                                          \
        VSE_FUSED(sq->steps - 1u);                                                                 \
        wr(sp - 4, a1);                                                                            \
        wr(sp - 4, rd(a1));                                                                        \
        wr(sp - 8, a2);                                                                            \
        wr(sp - 8, rd(a2));                                                                        \
        sp -= 8;                                                                                   \
        VSE_LOAD_OP(expr);                                                                         \
        wr(sp, v);                                                                                 \
        const uint32_t u = rd(sp + 4);                                                             \
        sp += 4;                                                                                   \
        VSE_SEQ_END(intOp(sq->op2, u, v), 22);                                                     \
    }
    VSE_INT_OPS(VSE_S_LOAD_LOAD_OP_OP)
S_store : {
    VSE_SEQ_BEGIN(2, 4u, 4u);
    wr(sp - 4, a);
    wr(a, rd(sp));
    sp += 4;
    ip = seqAt + 6;
    VSE_NEXT_SEQ();
}
#define VSE_S_CONST(k, expr)                                                                       \
    S_const_##k : {                                                                                \
        VSE_SEQ_CONST_BEGIN(kSpan, false);                                                         \
        (void)a;                                                                                   \
        const uint32_t l = rd(sp), r = sq->value;                                                  \
        wr(sp - 4, r);                                                                             \
        VSE_SEQ_END((expr), 8);                                                                    \
    }
#define VSE_S_CONST_STORE(k, expr)                                                                 \
    S_constStore_##k : {                                                                           \
        VSE_SEQ_CONST_BEGIN(4, true);                                                              \
        const uint32_t l = rd(sp), r = sq->value;                                                  \
        const uint32_t v = (expr);                                                                 \
        wr(sp, v);                                                                                 \
        wr(sp - 4, a);                                                                             \
        wr(a, v);                                                                                  \
        sp += 4;                                                                                   \
        ip = seqAt + 14;                                                                           \
        VSE_NEXT_SEQ();                                                                            \
    }
    VSE_INT_OPS(VSE_S_CONST)
    VSE_INT_OPS(VSE_S_CONST_STORE)
// A data word as a script word access checks it: aligned, and in cached main memory here
// (elsewhere the single instructions decide).
#define VSE_SEQ_GLOBAL(g)                                                                          \
    if (!VSE_SEQ_SAME(2)) {                                                                        \
        goto S_decode;                                                                             \
    }                                                                                              \
    const uint32_t g = hostAddr(pData) + sq->value;                                                \
    if ((uint32_t((g & 3) != 0) | fewer(HOST_MAINMEM_SIZE - 4, g - HOST_MAINMEM_BASE) |            \
         fewer(sp - sLo, 4)) != 0) {                                                               \
        goto S_none;                                                                               \
    }                                                                                              \
    VSE_FUSED(sq->steps - 1u)
S_globalLoad : {
    VSE_SEQ_GLOBAL(g);
    wr(sp - 4, g);
    const uint32_t v = *wordAt(g);
    sp -= 4;
    wr(sp, v);
    ip = seqAt + 8;
    VSE_NEXT_SEQ();
}
S_globalStore : {
    VSE_SEQ_GLOBAL(g);
    if (sHi - sp < 4) {
        goto S_none;
    }
    wr(sp - 4, g);
    *wordAt(g) = rd(sp);
    seqStore(g, 4);
    sp += 4;
    ip = seqAt + 8;
    VSE_NEXT_SEQ();
}
S_scriptCall : {
    if (!VSE_SEQ_SAME(2)) {
        goto S_decode;
    }
    if ((fewer(sp - sLo, 4) | uint32_t(calldepth >= VSE_MAX_CALLDEPTH)) != 0) {
        goto S_none;
    }
    VSE_FUSED(sq->steps - 1u);
    const uint32_t target = hostAddr(pCode) + sq->value;
    ip = seqAt + 8;
    wr(sp - 4, target);
    wr(sp - 4, ip);
    sp -= 4;
    calldepth++;
    // The target is checked as the single call checks it; the dispatch bounds it.
    VSE_GOTO(target);
    VSE_NEXT();
}
S_enter : {
    if (!VSE_SEQ_SAME(1)) {
        goto S_decode;
    }
    if (sp - sLo < 4) {
        goto S_none;
    }
    VSE_FUSED(sq->steps - 1u);
    sp -= 4;
    wr(sp, fp);
    fp = sp;
    ip = seqAt + 4;
    VSE_NEXT_SEQ();
}
S_leave : {
    if (!VSE_SEQ_SAME(1)) {
        goto S_decode;
    }
    // The frame's saved bp must lie whole on the stack.
    if (fp - sLo > sSpan || sHi - fp < 4) {
        goto S_none;
    }
    VSE_FUSED(sq->steps - 1u);
    sp = fp + 4;
    fp = rd(fp);
    ip = seqAt + 4;
    // Mostly the return follows: it runs here, read from the code as it is now.
    if (code16(ip) == 9 && (!Budget || gStepBudget > 1)) {
        VSE_FUSED(1);
        ip += 2;
        goto L_9;
    }
    VSE_NEXT_SEQ();
}
S_resultLeave : {
    if (!VSE_SEQ_SAME(2)) {
        goto S_decode;
    }
    // The result word and the frame's saved bp must lie whole on the stack.
    if (fp - sLo > sSpan || sHi - fp < 4 || sHi - sp < 4) {
        goto S_none;
    }
    VSE_FUSED(sq->steps - 1u);
    retval = rd(sp);
    sp = fp + 4;
    fp = rd(fp);
    ip = seqAt + 6;
    // Mostly the return follows: it runs here, read from the code as it is now.
    if (code16(ip) == 9 && (!Budget || gStepBudget > 1)) {
        VSE_FUSED(1);
        ip += 2;
        goto L_9;
    }
    VSE_NEXT_SEQ();
}
S_call : {
    if (!VSE_SEQ_SAME(kSeqCallWindow / 4)) {
        goto S_decode;
    }
    const uint32_t argc = sq->argc, argConst = sq->argConst;
    const sVSENATIVE* native = gEngine && sq->target < gEngine->count
                                   ? vseNativeFromSlot(gEngine->slot[sq->target])
                                   : nullptr;
    uint32_t bad = uint32_t(native == nullptr) | uint32_t(sp - sLo < 4 * (argc + 1));
    for (uint32_t j = 0; j < argc; ++j) {
        const uint32_t a = fp + sq->arg[j];
        const uint32_t frameWord = ((argConst >> j) & 1) ^ 1;
        bad |= frameWord & uint32_t(std::rotr(a - sLo, 2) > fSpan);
    }
    if (bad != 0) {
        goto S_none;
    }
    VSE_FUSED(sq->steps - 1u);
    sp -= 4;
    wr(sp, hostAddr(&gEngine->slot[sq->target]));
    for (uint32_t j = 0; j < argc; ++j) {
        if ((argConst >> j) & 1) {
            wr(sp - 4, sq->arg[j]);
        } else {
            const uint32_t a = fp + sq->arg[j];
            wr(sp - 4, a);
            wr(sp - 4, rd(a));
        }
        sp -= 4;
    }
    // The native may rewrite the code or replace the table: nothing of the entry is read
    // after it.
    ip = seqAt + sq->len;
    const uint32_t after = ip;
    const uint32_t release = sq->release ? 4 * (argc + 1) : 0;
    VSE_SYNC();
    runNative(native, sq->value);
    if (gFault) {
        return;
    }
    VSE_RELOAD();
    VSE_TABLE();
    seqNewEpoch(); // the native may have written the code
    if (release != 0 && ip == after && (!Budget || gStepBudget > 1) && code16(ip) == 8 &&
        code16(ip + 2) == release && sp + release - sLo <= sSpan) {
        VSE_FUSED(1);
        sp += release;
        ip += 4;
    }
    VSE_NEXT();
}
L_stop:
    VSE_SYNC();
    return;
}

} // namespace

void vseThreadExec() {
    if (gStepBudget != 0 || !gFuse) {
        execLoop<true>();
    } else {
        execLoop<false>();
    }
}
