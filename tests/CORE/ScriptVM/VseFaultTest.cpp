/*
 * Feeds the script interpreter broken modules and checks that each fault ends in a trace and a
 * zero result instead of spreading. The tests assemble bytecode, load it through a ScriptRig and
 * run it with vseThreadCall, while a TraceRecorder collects the messages. The interpreter's
 * registers are globals shared by the tests, so several tests compare them before and after a
 * call. Where the recorder is created matters: before the rig to catch loading messages, after it
 * to catch just those of the call.
 */
#include "CORE/ScriptVM/Vse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "Host/Memory/HostMemory.h"
#include "support/ScriptAssembler.h"
#include "support/TraceRecorder.h"

using namespace vsm;

namespace {

// Gives symbol slot 0 a real native, so the xcall cases fail for their own reason and not for want
// of a function.
int gHits;
int countHit(int) {
    return ++gHits;
}

void pad(ScriptAssembler& a) {
    for (int i = 0; i < 16; ++i) {
        a.op(NOP);
    }
}

// A module is outside input: every bad word stops only the call that met it, with a
// trace, and the thread stays usable.
TEST(VseFaults, BadModuleWordsStopTheCallAndLeaveTheThreadUsable) {
    // The body runs inside an entered frame, and trace is a piece of the message its fault must
    // leave.
    struct Case {
        const char* name;
        std::function<void(ScriptAssembler&)> body;
        const char* trace;
    };
    // The numbers are picked to break one rule at a time. With a word-aligned bp, address bp - 6
    // is 2 past a multiple of 4, so LDI refuses it. The table holds symbols 0 and 1 only, so
    // sym(5) is past its end, and sym(1) is an object that xcall cannot call.
    const Case cases[] = {
        {"word load at an odd frame address",
         [](ScriptAssembler& a) { a.op16(RESERVE, 6).op16(PUSHFRAME, uint16_t(-6)).op(LDI); },
         "bad address"},
        {"odd release past the stack", [](ScriptAssembler& a) { a.op16(RELEASE, 23); },
         "stack pointer outside the stack"},
        {"pop on an empty stack", [](ScriptAssembler& a) { a.op16(RELEASE, 12).op(DROP); },
         "stack underflow"},
        {"unbounded recursion", [](ScriptAssembler& a) { a.label("r").pushCode("r").op(CALL); },
         "stack overflow"},
        {"reserve past the stack",
         [](ScriptAssembler& a) { a.op16(RESERVE, 0xFFFC).op16(RESERVE, 0xFFFC).pushi(1); },
         "stack pointer outside the stack"},
        {"load through null", [](ScriptAssembler& a) { a.pushi(0).op(LDI); }, "bad address"},
        {"store into program code",
         [](ScriptAssembler& a) { a.pushi(1).pushi(0x08048000).op(STI); }, "bad address"},
        {"misaligned int load", [](ScriptAssembler& a) { a.pushi(0x01000001).op(LDI); },
         "bad address"},
        {"symbol past the table", [](ScriptAssembler& a) { a.sym(5); }, "outside the table"},
        {"xcall on an object symbol", [](ScriptAssembler& a) { a.sym(1).xcall(0, 1); },
         "holds no native"},
        {"xcall through a forged slot", [](ScriptAssembler& a) { a.pushi(0x01000000).xcall(0, 1); },
         "not a symbol slot"},
        {"xcall with missing arguments", [](ScriptAssembler& a) { a.sym(0).xcall(5, 1); },
         "past the stack"},
        {"jump out of the module", [](ScriptAssembler& a) { a.op16(JMP, 0x7FFE); },
         "outside the module"},
        // The same from instructions that run as one step, code following so that they can.
        {"tested frame word jumping out of the module",
         [](ScriptAssembler& a) {
             // The frame word at bp + 8 is the argument 3, which is not zero, so JNZ takes the
             // jump out of the module.
             a.op16(PUSHFRAME, 8).op(LDI).op16(JNZ, 0x7FFE);
             pad(a);
         },
         "outside the module"},
        {"loop step jumping to an odd address",
         [](ScriptAssembler& a) {
             // The argument steps from 3 to 4 and is stored back; then the jump of 3 bytes from
             // its own even-placed opcode lands on an odd address.
             a.op16(PUSHFRAME, 8).op(LDI).op(INCI).op16(PUSHFRAME, 8).op(STI).op16(JMP, 3);
             pad(a);
         },
         "outside the module"},
        {"call to a wild address", [](ScriptAssembler& a) { a.pushi(0x0800).op(CALL); },
         "outside the module"},
        {"misaligned 32-bit operand",
         [](ScriptAssembler& a) {
             // With the two-byte opcode on a multiple of 4, its operand starts 2 bytes past one.
             // It is written raw so that nothing moves it into place.
             while (a.here() % 4 != 0) {
                 a.op(NOP);
             }
             a.raw16(PUSHI).raw32(1);
         },
         "misplaced 32-bit operand"},
    };
    for (const auto& c : cases) {
        ScriptAssembler a;
        // A healthy function in the same module, called after the fault to show that the thread
        // still works.
        a.label("ok").pushi(41).op(INCI).op(SETRET).op(RET);
        a.label("bad").enter();
        c.body(a);
        // Reached only if the bad word failed to stop the call; the result would then be 7 instead
        // of 0.
        a.pushi(7).op(SETRET).leave();
        std::vector<uint8_t> m = a.build();
        ScriptRig rig(m);
        // Registration order fixes the slots: the native becomes symbol 0 and the object symbol 1,
        // as the cases expect.
        vseAddNative<&countHit>(rig.engine, "int Hit(int)");
        int object = 0;
        vseAddSymbol(rig.engine, &object, "QEN_OBJECT", 0);
        // Many cases stop with words still on the stack, so the registers must be put back by the
        // call itself, not by the script's own leave.
        uint32_t sp = stckp, fp = bp;
        TraceRecorder rec;
        uint32_t* r = vseThreadCall(a.codeOffset("bad"), "i", 1, 3u);
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_EQ(*r, 0u) << c.name;
        EXPECT_TRUE(rec.contains(c.trace)) << c.name;
        EXPECT_TRUE(rec.contains("script stopped")) << c.name;
        EXPECT_EQ(stckp, sp) << c.name;
        EXPECT_EQ(bp, fp) << c.name;
        EXPECT_EQ(calldepth, 0) << c.name;
        r = vseThreadCall(a.codeOffset("ok"), "", 0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(*r, 42u) << c.name;
    }
}

TEST(VseFaults, ModuleHeaderOutsideTheModuleIsRefused) {
    ScriptAssembler a;
    a.label("f").pushi(1).op(SETRET).op(RET);
    std::vector<uint8_t> m = a.build();
    // The code offset now points 100 bytes past the end of the module.
    uint32_t bad = uint32_t(m.size()) + 100;
    std::memcpy(&m[VSE_MODULE_CODEOFFSET], &bad, 4);
    // Recording starts before the rig because the header is checked, and the trace written, during
    // loading.
    TraceRecorder rec;
    ScriptRig rig(m);
    EXPECT_TRUE(rec.contains("outside the module"));
    uint32_t* r = vseThreadCall(a.codeOffset("f"), "", 0);
    ASSERT_NE(r, nullptr);
    // The refused module still gives a result pointer, holding 0.
    EXPECT_EQ(*r, 0u);
}

TEST(VseFaults, ExportTablePastTheModuleIsCut) {
    ScriptAssembler a;
    a.label("f").op(RET);
    a.exportCode("First", "f").exportCode("Second", "f");
    std::vector<uint8_t> m = a.build();
    // Records lie at the end of the module, so the cut leaves "First" whole and findable.
    m.resize(m.size() - 10); // the second record is cut short
    TraceRecorder rec;
    ScriptRig rig(m);
    EXPECT_NE(vseFindExport(rig.thread, "First"), nullptr);
    EXPECT_EQ(vseFindExport(rig.thread, "Second"), nullptr);
    EXPECT_TRUE(rec.contains("export table cut"));
}

TEST(VseFaults, ExportTableOutOfShapeIsRefused) {
    ScriptAssembler a;
    a.label("f").op(RET);
    a.exportCode("First", "f");
    std::vector<uint8_t> m = a.build();
    uint32_t off;
    std::memcpy(&off, &m[VSE_MODULE_EXPORTOFFSET], 4);
    ++off;
    std::memcpy(&m[VSE_MODULE_EXPORTOFFSET], &off, 4);
    // The extra byte makes room for the table moved up by one, so its odd offset is the only thing
    // wrong with it.
    m.push_back(0);
    TraceRecorder rec;
    {
        ScriptRig rig(m);
        EXPECT_EQ(vseFindExport(rig.thread, "First"), nullptr);
        EXPECT_TRUE(rec.contains("export table at a misaligned offset"));
    }
    // Header words past the module's end are never read.
    ScriptRig tiny(std::vector<uint8_t>(VSE_MODULE_HEADERSIZE - 4, 0));
    // Drops what loading the tiny module traced, so the message below must come from the lookup.
    rec.clear();
    EXPECT_EQ(vseFindExport(tiny.thread, "First"), nullptr);
    EXPECT_TRUE(rec.contains("script module too small (24 bytes)"));
}

uint32_t gSelf;
// Calls back into the script function that called it, so the two nest until the interpreter
// refuses.
int recurseNative(int) {
    uint32_t* r = vseThreadCall(gSelf, "", 0);
    return r ? int(*r) + 1 : 0;
}

// What a script names must lie in memory it can reach, whatever the size it gives.
TEST(VseFaults, ScriptMemoryHoldsOnlyWhatFitsInIt) {
    const uint32_t base = HOST_MAINMEM_BASE, size = HOST_MAINMEM_SIZE;
    EXPECT_TRUE(vseScriptMemoryOk(base, size));
    EXPECT_TRUE(vseScriptMemoryOk(base + size - 8, 8));
    // The same place with bit 0x20000000 set still counts as main memory.
    EXPECT_TRUE(vseScriptMemoryOk((base + 16) | 0x20000000u, 16));
    EXPECT_FALSE(vseScriptMemoryOk(base + size - 8, 12));
    EXPECT_FALSE(vseScriptMemoryOk(base, size + 4));
    EXPECT_FALSE(vseScriptMemoryOk(base + 16, 0x40000000u));
    // In 32 bits base + 16 + 0xFFFFFFF0 wraps round to base, so a check of the end address alone
    // would accept this size.
    EXPECT_FALSE(vseScriptMemoryOk(base + 16, 0xFFFFFFF0u));
    EXPECT_FALSE(vseScriptMemoryOk(0x10, 4));
}

TEST(VseFaults, NativeRecursionIsBounded) {
    ScriptAssembler a;
    // RELEASE 8 drops the two words pushed for the xcall, the symbol slot and one argument.
    a.label("f").sym(0).pushi(0).xcall(1, 1).op16(RELEASE, 8).op(RET);
    ScriptRig rig(a.build());
    vseAddNative<&recurseNative>(rig.engine, "int Recurse(int)");
    gSelf = a.codeOffset("f");
    TraceRecorder rec;
    uint32_t* r = vseThreadCall(gSelf, "", 0);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(rec.contains("nested too deep"));
    // Every nested level, script and native, has unwound by now.
    EXPECT_EQ(calldepth, 0);
}

} // namespace
