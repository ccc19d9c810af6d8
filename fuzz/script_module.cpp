// Loads arbitrary bytes as a script module and runs its exports and its first word as a
// code offset, with natives that take arguments, return values and call back in.

#include "FuzzHost.h"
#include "FuzzLowStack.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "CORE/ScriptVM/Vse.h"
#include "Host/Memory/HostMemory.h"

namespace {
// Equals the span of a 16-bit offset, so the masks on the offsets below keep each one inside the
// zeroed module area.
constexpr uint32_t kMaxModule = 64 * 1024;
uint32_t gReentry;

// Scripts pass any words: the sum wraps as the console's would.
int nativeAdd(int a, int b) {
    return int(uint32_t(a) + uint32_t(b));
}
float nativeMix(float a, int b, float c) {
    return a * c + float(b);
}
void nativeNone() {}
int nativeCallBack(int offset) {
    // The mask clears bit 0 and the upper half: -1 becomes 0xFFFE. The result can still lie past
    // the end of a short module.
    uint32_t* r = vseThreadCall(uint32_t(offset) & 0xFFFE, "if", 2, 1u, 0.5);
    ++gReentry;
    return r ? int(*r) : 0;
}

int runInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    static uint8_t* module;
    static sVSEENGINE* engine;
    static sVSETHREAD* thread;
    static uint32_t* stack;
    if (!ready) {
        fuzzHostReady();
        // The four areas start 1 MiB apart in main memory, and later runs reuse them, so leftover
        // state has to be reset below.
        module = hostMainMemory();
        engine = reinterpret_cast<sVSEENGINE*>(hostMainMemory() + 1024 * 1024);
        thread = reinterpret_cast<sVSETHREAD*>(hostMainMemory() + 2 * 1024 * 1024);
        stack = reinterpret_cast<uint32_t*>(hostMainMemory() + 3 * 1024 * 1024);
        ready = true;
    }
    if (size < VSE_MODULE_HEADERSIZE || size > kMaxModule) {
        return 0;
    }
    // Clears the full 64 KiB, not just size bytes, or a short input would run with the tail of a
    // longer earlier one behind it.
    std::memset(module, 0, kMaxModule);
    std::memcpy(module, data, size);
    std::memset(thread, 0, sizeof *thread);
    vseReset(engine);
    thread->module = module;
    thread->moduleSize = uint32_t(size);
    vseAddNative<&nativeAdd>(engine, "int Add(int a,int b)");
    vseAddNative<&nativeMix>(engine, "float Mix(float a,int b,float c)");
    vseAddNative<&nativeNone>(engine, "void None()");
    vseAddNative<&nativeCallBack>(engine, "int CallBack(int offset)");
    vseAddSymbol(engine, module, "QEN_OBJECT", 0);
    vseThreadInitialize(engine, thread, stack, VSE_STACK_SIZE);
    vseThreadSwitch(thread);

    uint32_t first;
    // Taken from the input, not the copy the engine was handed; memcpy also copes with an
    // unaligned data pointer.
    std::memcpy(&first, data, 4);
    vseSetStepBudget(20000);
    vseThreadCall(first & 0xFFFF, "pf", 2, uint32_t(0x01000000), 0.25);
    for (int i = 0; i < 4; ++i) {
        const sVSEEXPORT* e = nullptr;
        // Builds the names "a" to "d"; export "c", if present, is called with 2.
        char name[2] = {char('a' + i), 0};
        e = vseFindExport(thread, name);
        if (e) {
            // Renewed for each export, so steps spent by one call don't shorten the next.
            vseSetStepBudget(20000);
            vseThreadCall(e->offset, "i", 1, uint32_t(i));
        }
    }
    vseSetStepBudget(0);
    vseThreadSwitch(nullptr);
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
