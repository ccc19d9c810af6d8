#pragma once
// The script machine: compiled level-script modules, the stack interpreter, the script
// thread and the native-call bridge. Script stack words hold real 32-bit addresses.

#include "Host/Memory/ConsolePtr.h"
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// Module header words read by the machine (byte offsets from the module start).
constexpr uint32_t VSE_MODULE_CODEOFFSET = 8;
constexpr uint32_t VSE_MODULE_DATAOFFSET = 16;
constexpr uint32_t VSE_MODULE_EXPORTSIZE = 20;
constexpr uint32_t VSE_MODULE_EXPORTOFFSET = 24;
constexpr uint32_t VSE_MODULE_HEADERSIZE = 28;

constexpr int VSE_OPCODE_COUNT = 115;
constexpr int VSE_MAX_SYMBOLS = 8192;
constexpr int VSE_STACK_SIZE = 16384;
// Deepest script call chain and deepest nesting of calls made back from natives.
constexpr int VSE_MAX_CALLDEPTH = 0x7FF0;
constexpr int VSE_MAX_NESTING = 64;
// Most natives any program registers (one record per distinct C function).
constexpr int VSE_MAX_NATIVES = 1024;

struct sVSEEXPORT {
    char name[64];
    uint32_t offset;
};
static_assert(sizeof(sVSEEXPORT) == 68);

struct sVSEENGINE {
    uint32_t count;
    uint32_t slot[VSE_MAX_SYMBOLS];
};
static_assert(sizeof(sVSEENGINE) == 4 + 4 * VSE_MAX_SYMBOLS);

struct sVSETHREAD {
    ConsolePtr<uint8_t> module;
    ConsolePtr<sVSEENGINE> engine;
    ConsolePtr<uint8_t> codeBase;
    ConsolePtr<uint8_t> dataBase;
    ConsolePtr<uint32_t> stackBase;
    uint16_t stackSize;
    uint32_t pc;
    uint32_t stckp;
    uint32_t bp;
    uint32_t retval;
    uint16_t calldepth;
    // Bytes of the module block as loaded; 0 when the loader did not say. Code fetches
    // and export offsets are bounded by it.
    uint32_t moduleSize;
};
static_assert(sizeof(sVSETHREAD) == 48);

// Live registers of the current thread.
extern uint32_t pc;
extern uint32_t stckp;
extern uint32_t bp;
extern uint32_t retval;
extern uint16_t calldepth;
extern uint8_t* pCode;
extern uint8_t* pData;
extern uint32_t* pStack;
extern sVSETHREAD* pCThread;

void vseReset(sVSEENGINE* engine);
int vseAddSymbol(sVSEENGINE* engine, void* value, const char* prototype, int flags);
void vseThreadInitialize(sVSEENGINE* engine, sVSETHREAD* thread, uint32_t* stack, int size);
sVSETHREAD* vseThreadSwitch(sVSETHREAD* thread);
// Calls the script function at codeOffset with argc arguments (vseThreadCall below), given as
// the words pushed, first argument first; `given` is how many words there are.
uint32_t* vseThreadCallWords(uint32_t codeOffset, int argc, const uint32_t* words, int given);
void vseThreadExec();

// Instructions the interpreter may still run before it stops the call in progress; 0 (the
// default) means no limit. Lets tests and fuzzing run scripts that never return.
void vseSetStepBudget(uint32_t steps);

// Off: every instruction runs on its own, none as part of a common sequence. Lets tests
// compare the two ways of running the same code.
void vseSetFusedRuns(bool on);

// Export lookup on a module (bounded by the thread's module size when known).
const sVSEEXPORT* vseFindExport(const sVSETHREAD* thread, const char* name);

// True when a script may read or write [addr, addr + size): console main memory, the
// scratchpad, the current thread's stack or the current engine's symbol slots.
bool vseScriptMemoryOk(uint32_t addr, uint32_t size);

// ---------------------------------------------------------------------------------------
// Natives. A symbol slot of a native holds the address of its sVSENATIVE record, kept in
// one table so that the xcall can tell a genuine native from any other word. Each record's
// thunk reads the int-class and float arguments from their two lists, as the console's
// register convention hands them over, and calls the typed C function.

using VseThunk = void (*)(const uint32_t* ints, const float* floats, uint32_t* result);

struct sVSENATIVE {
    VseThunk thunk;
    const void* function;
};

extern sVSENATIVE gVseNatives[VSE_MAX_NATIVES];
extern int gVseNativeCount;

// Finds or adds the record for a thunk; null (with a trace) when the table is full.
const sVSENATIVE* vseRegisterNative(VseThunk thunk, const void* function);
// The record held by a symbol slot value, or null when the value is not a native.
const sVSENATIVE* vseNativeFromSlot(uint32_t value);

namespace vse_detail {

template <typename T> constexpr bool isFloatArg = std::is_same_v<std::remove_cv_t<T>, float>;

template <typename... A> struct ArgMap {
    static constexpr bool isFloat[sizeof...(A) + 1] = {isFloatArg<A>..., false};
    static constexpr int pos(size_t k) {
        int p = 0;
        for (size_t j = 0; j < k; ++j) {
            if (isFloat[j] == isFloat[k]) {
                ++p;
            }
        }
        return p;
    }
    static constexpr int count(bool f) {
        int n = 0;
        for (size_t j = 0; j < sizeof...(A); ++j) {
            n += isFloat[j] == f ? 1 : 0;
        }
        return n;
    }
};

template <typename T> T fromWord(uint32_t w) {
    if constexpr (std::is_pointer_v<T>) {
        return hostPtr<std::remove_pointer_t<T>>(w);
    } else if constexpr (std::is_same_v<T, bool>) {
        return w != 0;
    } else {
        return static_cast<T>(w);
    }
}

template <typename R> uint32_t toWord(R r) {
    if constexpr (std::is_same_v<std::remove_cv_t<R>, float>) {
        uint32_t w;
        std::memcpy(&w, &r, 4);
        return w;
    } else if constexpr (std::is_pointer_v<R>) {
        return hostAddr(r);
    } else {
        return static_cast<uint32_t>(r);
    }
}

template <size_t K, typename T, typename M> T arg(const uint32_t* ints, const float* floats) {
    if constexpr (isFloatArg<T>) {
        return floats[M::pos(K)];
    } else {
        return fromWord<T>(ints[M::pos(K)]);
    }
}

template <typename F> struct Sig;
template <typename R, typename... A> struct Sig<R (*)(A...)> {
    using M = ArgMap<A...>;
    static_assert(M::count(false) <= 8 && M::count(true) <= 8,
                  "a native takes at most 8 int-class and 8 float arguments");

    template <auto Fn, size_t... I>
    static void invoke(const uint32_t* ints, const float* floats, uint32_t* result,
                       std::index_sequence<I...>) {
        (void)ints;
        (void)floats;
        if constexpr (std::is_void_v<R>) {
            Fn(arg<I, A, M>(ints, floats)...);
            (void)result;
        } else {
            *result = toWord<R>(Fn(arg<I, A, M>(ints, floats)...));
        }
    }
    template <auto Fn>
    static void thunk(const uint32_t* ints, const float* floats, uint32_t* result) {
        invoke<Fn>(ints, floats, result, std::index_sequence_for<A...>{});
    }
};

// One argument of a script call as the word it is pushed as: 'f' in the format makes it a
// float; addresses go through the checked conversion.
template <typename A> uint32_t callWord(const A& a, bool asFloat) {
    if constexpr (std::is_arithmetic_v<A>) {
        if (asFloat || std::is_floating_point_v<A>) {
            return toWord(static_cast<float>(a));
        }
        return static_cast<uint32_t>(a);
    } else if constexpr (std::is_enum_v<A>) {
        return static_cast<uint32_t>(a);
    } else if constexpr (std::is_null_pointer_v<A>) {
        return 0;
    } else if constexpr (std::is_pointer_v<A>) {
        return hostAddr(a);
    } else {
        return hostAddr(a); // a ConsolePtr: the word it holds
    }
}

} // namespace vse_detail

// Calls the script function at codeOffset of the current thread with the first argc of args
// pushed as its arguments, and runs it to its return. format gives a character per argument
// ('f': float) and may end early. The script's return word comes back in *result (retval);
// null when there is no function or no current thread. A call that does not fit or stops on
// a fault returns 0 and leaves the caller's frame whole.
template <typename... A>
uint32_t* vseThreadCall(uint32_t codeOffset, const char* format, int argc, const A&... args) {
    uint32_t words[sizeof...(A) + 1] = {};
    int i = 0;
    ((words[i] = vse_detail::callWord(args, format && format[i] == 'f'),
      format = format && format[i] ? format : nullptr, ++i),
     ...);
    return vseThreadCallWords(codeOffset, argc, words, int(sizeof...(A)));
}

// The native record of a C function (made once per function).
template <auto Fn> const sVSENATIVE* vseNative() {
    using S = vse_detail::Sig<decltype(Fn)>;
    static const sVSENATIVE* rec =
        vseRegisterNative(&S::template thunk<Fn>, reinterpret_cast<const void*>(Fn));
    return rec;
}

// Registers a C function as the next native symbol; returns its symbol number.
template <auto Fn> int vseAddNative(sVSEENGINE* engine, const char* prototype) {
    return vseAddSymbol(engine, const_cast<sVSENATIVE*>(vseNative<Fn>()), prototype, 1);
}
