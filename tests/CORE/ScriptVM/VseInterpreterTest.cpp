/*
 * Runs small assembled functions through the interpreter and compares the word they leave in
 * retval with one worked out by hand. Simple cases go through runBody, which wraps a body in a
 * function, loads it and calls it; tests needing arguments, natives or several functions build
 * their own ScriptRig. Arguments go on the stack first to last, so the last one sits at bp + 8 and
 * locals lie below bp. The registers are globals, which is why many tests check that stckp, bp and
 * calldepth return to their old values.
 */
#include "CORE/ScriptVM/Vse.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "support/ScriptAssembler.h"
#include "support/TraceRecorder.h"

using namespace vsm;

namespace {

// Floats travel through the stack and retval as plain 32-bit words, so expected results are
// written and compared as bit patterns.
uint32_t fw(float f) {
    return std::bit_cast<uint32_t>(f);
}
float wf(uint32_t w) {
    return std::bit_cast<float>(w);
}

// Assembles one function "f" from the body, leaves its top word in retval and runs it.
uint32_t runBody(const std::function<void(ScriptAssembler&)>& body) {
    ScriptAssembler a;
    a.label("f");
    body(a);
    // The body runs without a frame of its own unless it enters one, so a bare RET is enough here.
    a.op(SETRET).op(RET);
    ScriptRig rig(a.build());
    uint32_t* r = vseThreadCall(a.codeOffset("f"), "", 0);
    // A null result becomes a value that no case expects, so it fails the comparison instead of
    // crashing the test.
    return r ? *r : 0xDEADBEEF;
}

// a is pushed first and b lies on top, so SUBI gives a - b; RSUB takes them the other way round,
// 10 and 3 giving 3 - 10 = -7.
struct BinCase {
    uint16_t op;
    uint32_t a, b, expected;
};

TEST(VseInterpreter, IntegerCharAndPointerBinaryOps) {
    const uint32_t m7 = uint32_t(-7);
    // Char operations look at the low byte only: DIVC on 0x1FF and 2 is 255 / 2 = 127, and LANDC
    // finds 0x100 false. Int division cuts toward zero, so -7 / 2 is -3 with remainder -1, and the
    // lowest int divided by -1 wraps to itself. Shift counts are taken modulo 32, so 33 shifts by
    // 1. Pointer comparisons are unsigned: 0x80000000 is below 1 for LTI but not for LTP.
    const BinCase cases[] = {
        {ADDC, 255, 1, 0},
        {SUBC, 0, 1, 255},
        {MULC, 16, 17, 16},
        {DIVC, 0x1FF, 2, 127},
        {MODC, 0x109, 4, 1},
        {SHLC, 0x81, 1, 2},
        {SHRC, 0x80, 1, 0x40},
        {SHRC, 0x180, 1, 0x40},
        {ADDI, 0x7FFFFFFF, 1, 0x80000000},
        {SUBI, 3, 5, uint32_t(-2)},
        {MULI, 0x10000, 0x10000, 0},
        {DIVI, m7, 2, uint32_t(-3)},
        {MODI, m7, 2, uint32_t(-1)},
        {MODI, 7, uint32_t(-2), 1},
        {DIVI, 0x80000000, uint32_t(-1), 0x80000000},
        {MODI, 0x80000000, uint32_t(-1), 0},
        {SHLI, 1, 33, 2},
        {SHRI, 0x80000000, 4, 0xF8000000},
        {SHRI, 16, 36, 1},
        {ADDIP, 8, 0x01000000, 0x01000008},
        {ADDPI, 0x01000000, 8, 0x01000008},
        {SUBPI, 0x01000008, 8, 0x01000000},
        {RSUB, 10, 3, uint32_t(-7)},
        {LTP, 0x80000000, 1, 0},
        {LTC, 0x1FF, 0x100, 0},
        {LTI, 0x80000000, 1, 1},
        {LEI, 5, 5, 1},
        {GTI, uint32_t(-1), 0, 0},
        {GTP, uint32_t(-1), 0, 1},
        {GEC, 0x100, 0x1FF, 0},
        {EQC, 0x141, 0x41, 1},
        {EQI, 0x141, 0x41, 0},
        {NEC, 0x141, 0x41, 0},
        {NEP, 1, 2, 1},
        {ANDC, 0x1FF, 0x10F, 0x0F},
        {ANDI, 0xF0F0, 0xFF00, 0xF000},
        {XORC, 0xFF, 0x10F, 0xF0},
        {XORI, 0xFF, 0xF0F, 0xFF0},
        {ORC, 0x100, 0x01, 1},
        {ORI, 0x100, 0x01, 0x101},
        {LANDC, 0x100, 1, 0},
        {LANDI, 0x100, 7, 1},
        {LANDI, 0, 7, 0},
        {LORC, 0x100, 0x200, 0},
        {LORI, 0, 0x40, 1},
        {LORI, 0, 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t r = runBody([&](ScriptAssembler& a) { a.pushi(c.a).pushi(c.b).op(c.op); });
        EXPECT_EQ(r, c.expected) << "op " << c.op << " a " << c.a << " b " << c.b;
    }
}

TEST(VseInterpreter, FloatBinaryOpsAndOrderedComparisons) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct FCase {
        uint16_t op;
        float a, b;
        uint32_t expected;
    };
    // The remainder takes the sign of the dividend: -7.5 by 2 leaves -1.5, and 7.5 by -2 leaves
    // 1.5. With a NaN on either side every comparison is false except NEF, which is true.
    const FCase cases[] = {
        {ADDF, 1.5f, 2.25f, fw(3.75f)},
        {SUBF, 1.0f, 2.5f, fw(-1.5f)},
        {MULF, 3.0f, -2.0f, fw(-6.0f)},
        {DIVF, 1.0f, 4.0f, fw(0.25f)},
        {MODF, -7.5f, 2.0f, fw(-1.5f)},
        {MODF, 7.5f, -2.0f, fw(1.5f)},
        {LTF, 1.0f, 2.0f, 1},
        {LEF, 2.0f, 2.0f, 1},
        {GTF, -1.0f, 2.0f, 0},
        {GEF, 2.0f, 2.0f, 1},
        {EQF, 0.0f, -0.0f, 1},
        {NEF, 1.0f, 1.0f, 0},
        {LTF, nan, 1.0f, 0},
        {LEF, 1.0f, nan, 0},
        {GTF, nan, nan, 0},
        {GEF, nan, 1.0f, 0},
        {EQF, nan, nan, 0},
        {NEF, nan, 1.0f, 1},
    };
    for (const auto& c : cases) {
        uint32_t r = runBody([&](ScriptAssembler& a) { a.pushf(c.a).pushf(c.b).op(c.op); });
        EXPECT_EQ(r, c.expected) << "op " << c.op << " a " << c.a << " b " << c.b;
    }
}

TEST(VseInterpreter, UnaryOpsAndConversions) {
    struct UCase {
        uint16_t op;
        uint32_t in;
        uint32_t expected;
    };
    // Float to int drops the fraction, so -2.7 becomes -2, and a value too large stops at
    // 0x7FFFFFFF. F2C then keeps the low byte: 257.9 becomes 257 and so 1, and -1 becomes 255.
    // LNOT tests the whole word, so 0x100 counts as true.
    const UCase cases[] = {
        {C2I, 0x1F0, 0xF0},
        {C2F, 0x1FF, fw(255.0f)},
        {I2C, 0x12345, 0x45},
        {I2F, uint32_t(-3), fw(-3.0f)},
        {F2C, fw(257.9f), 1},
        {F2C, fw(-1.0f), 255},
        {F2I, fw(-2.7f), uint32_t(-2)},
        {F2I, fw(2.7f), 2},
        {F2I, fw(1e20f), 0x7FFFFFFF},
        {INCC, 255, 0},
        {DECC, 0, 255},
        {INCI, 0xFFFFFFFF, 0},
        {DECI, 0, 0xFFFFFFFF},
        {LNOT, 0, 1},
        {LNOT, 0x100, 0},
        {BNOT, 0x0F0F0F0F, 0xF0F0F0F0},
    };
    for (const auto& c : cases) {
        uint32_t r = runBody([&](ScriptAssembler& a) { a.pushi(c.in).op(c.op); });
        EXPECT_EQ(r, c.expected) << "op " << c.op << " in " << c.in;
    }
    // ADDPN and SUBPN carry the byte count in their operand, so only the pointer is on the stack.
    EXPECT_EQ(runBody([](ScriptAssembler& a) { a.pushi(0x01000000).op16(ADDPN, 12); }),
              0x0100000Cu);
    EXPECT_EQ(runBody([](ScriptAssembler& a) { a.pushi(0x0100000C).op16(SUBPN, 12); }),
              0x01000000u);
}

TEST(VseInterpreter, ZeroDivisorGivesZeroWithTrace) {
    for (uint16_t op : {DIVC, MODC, DIVI, MODI}) {
        TraceRecorder rec;
        EXPECT_EQ(runBody([&](ScriptAssembler& a) {
                      // For the char operations 0x100 is a zero divisor too, since its low byte is
                      // 0; the check must come after the cut to a byte.
                      a.pushi(9).pushi((op == DIVC || op == MODC) ? 0x100 : 0).op(op);
                  }),
                  0u);
        EXPECT_TRUE(rec.contains("by zero gives 0")) << op;
    }
}

TEST(VseInterpreter, StackShuffles) {
    // SWAP turns 1 2 into 2 1, so DROP uncovers the 2.
    EXPECT_EQ(runBody([](ScriptAssembler& a) { a.pushi(1).pushi(2).op(SWAP).op(DROP); }), 2u);
    EXPECT_EQ(runBody([](ScriptAssembler& a) { a.pushi(1).pushi(2).op(SWAP); }), 1u);
    EXPECT_EQ(runBody([](ScriptAssembler& a) { a.pushi(4).op(DUP).op(MULI); }), 16u);
    // OVER makes 7 2 into 7 2 7, and SUBI then gives 2 - 7 = -5.
    EXPECT_EQ(runBody([](ScriptAssembler& a) { a.pushi(7).pushi(2).op(OVER).op(SUBI); }),
              uint32_t(-5));
    // PICK counts from 0 at the top, so PICK 2 on 5 6 7 copies the 5, and 7 + 5 = 12.
    EXPECT_EQ(
        runBody([](ScriptAssembler& a) { a.pushi(5).pushi(6).pushi(7).op16(PICK, 2).op(ADDI); }),
        12u);
    EXPECT_EQ(runBody([](ScriptAssembler& a) { a.pushi(5).pushi(6).op16(PICK, 0).op(ADDI); }), 12u);
}

// Opcode and operand take two bytes each, so an operand of 4 lands just behind the jump, where 2
// is pushed and added to the 1.
TEST(VseInterpreter, JumpsCountFromTheirOwnOpcode) {
    // Operand 4 continues with the instruction right after the jump.
    EXPECT_EQ(runBody([](ScriptAssembler& a) { a.pushi(1).op16(JMP, 4).pushi(2).op(ADDI); }), 3u);
    // A taken forward jump skips code.
    EXPECT_EQ(runBody([](ScriptAssembler& a) {
                  a.pushi(1).jump(JMP, "x").pushi(100).op(ADDI).label("x");
              }),
              1u);
    // Conditional jumps: a failing condition continues after the operand.
    struct C {
        uint16_t op;
        uint32_t cond;
        uint32_t expected;
    };
    // Conditions are tested as whole words: 0x100 has an empty low byte but is not zero, so JZ
    // falls through and leaves 2.
    for (C c : {C{JZ, 0, 1}, C{JZ, 0x100, 2}, C{JNZ, 0x80000000, 1}, C{JNZ, 0, 2}}) {
        uint32_t r = runBody([&](ScriptAssembler& a) {
            a.pushi(c.cond).jump(c.op, "taken").pushi(2).jump(JMP, "end");
            a.label("taken").pushi(1).label("end");
        });
        EXPECT_EQ(r, c.expected) << c.op << " " << c.cond;
    }
    // A backward loop: sum of 1..10 in a local.
    uint32_t sum = runBody([](ScriptAssembler& a) {
        // Eight bytes hold both locals, s at bp - 4 and i at bp - 8.
        a.enter().op16(RESERVE, 8);
        a.pushi(0).op16(PUSHFRAME, uint16_t(-4)).op(STI);  // s = 0
        a.pushi(10).op16(PUSHFRAME, uint16_t(-8)).op(STI); // i = 10
        a.label("loop");
        a.op16(PUSHFRAME, uint16_t(-4)).op(LDI).op16(PUSHFRAME, uint16_t(-8)).op(LDI).op(ADDI);
        a.op16(PUSHFRAME, uint16_t(-4)).op(STI);
        // STI consumes both the value and the address, so DUP keeps a second copy of the lowered i
        // for JNZ to test.
        a.op16(PUSHFRAME, uint16_t(-8))
            .op(LDI)
            .op(DECI)
            .op(DUP)
            .op16(PUSHFRAME, uint16_t(-8))
            .op(STI);
        a.jump(JNZ, "loop");
        // Returns from here by itself, so the SETRET and RET that runBody adds are never reached.
        a.op16(PUSHFRAME, uint16_t(-4)).op(LDI).op(SETRET).op(SPFROMBP).op(POPBP).op(RET);
    });
    EXPECT_EQ(sum, 55u);
}

TEST(VseInterpreter, FramesOfAnySizeKeepWordsInTheirPlaces) {
    // A char local makes the frame 6 bytes: the words pushed after it are not aligned.
    uint32_t r = runBody([](ScriptAssembler& a) {
        // With six bytes reserved, the words pushed next start 2 bytes off a multiple of 4. The
        // interpreter must read them back whole, while LDI refuses such an address from a script.
        a.enter().op16(RESERVE, 6);
        // STC stores the low byte alone, 0x41 of 0x141.
        a.pushi(0x141).op16(PUSHFRAME, uint16_t(-6)).op(STC);
        a.pushi(5).pushi(7).op(ADDI).op16(PUSHFRAME, uint16_t(-6)).op(LDC).op(ADDI);
        // An odd reserve and its release must cancel out and leave the 3 and the sum below it as
        // they were for MULI.
        a.pushi(3).op16(RESERVE, 3).op16(RELEASE, 3).op(MULI);
        // Leaves the frame but pushes retval back, because the SETRET that runBody adds takes the
        // top word again.
        a.op(SETRET).op(SPFROMBP).op(POPBP).op(PUSHRET);
    });
    EXPECT_EQ(r, (5u + 7u + 0x41u) * 3u);
}

// Common instruction sequences run fused, also under a step budget, which counts each of
// their instructions.
TEST(VseInterpreter, FusedSequencesActAsTheirInstructions) {
    // Pushes the address of a local, not its value; LDI or STI must follow.
    auto local = [](ScriptAssembler& a, int16_t d) -> ScriptAssembler& {
        return a.op16(PUSHFRAME, uint16_t(d));
    };
    struct Case {
        const char* name;
        std::function<void(ScriptAssembler&)> body; // locals: -4 holds 5, -8 holds 100
        uint32_t expected;
    };
    const Case cases[] = {
        {"local tested by jz, taken",
         [&](ScriptAssembler& a) {
             // Overwrites the 5 with 0 first, so JZ is taken and pushes 2; the next case does the
             // same with JNZ, which falls through to 1.
             a.pushi(0);
             local(a, -4).op(STI);
             local(a, -4).op(LDI).jump(JZ, "t").pushi(1).jump(JMP, "e").label("t").pushi(2);
             a.label("e");
         },
         2},
        {"local tested by jnz, not taken",
         [&](ScriptAssembler& a) {
             a.pushi(0);
             local(a, -4).op(STI);
             local(a, -4).op(LDI).jump(JNZ, "t").pushi(1).jump(JMP, "e").label("t").pushi(2);
             a.label("e");
         },
         1},
        {"local stepped down in place",
         [&](ScriptAssembler& a) {
             local(a, -4).op(LDI).op(DECI);
             local(a, -4).op(STI);
             local(a, -4).op(LDI);
         },
         4},
        {"local stepped up into another",
         [&](ScriptAssembler& a) {
             // Stores 5 + 1 = 6 in the other local and leaves the source alone, so the product is
             // 6 * 5 = 30.
             local(a, -4).op(LDI).op(INCI);
             local(a, -8).op(STI);
             local(a, -8).op(LDI);
             local(a, -4).op(LDI).op(MULI);
         },
         30},
        {"local as the right operand",
         [&](ScriptAssembler& a) {
             // The local must be the right operand: 12 - 5 = 7, then 7 xor 100.
             a.pushi(12);
             local(a, -4).op(LDI).op(SUBI);
             local(a, -8).op(LDI).op(XORI);
         },
         7u ^ 100u},
        {"constant as the right operand after padding",
         [&](ScriptAssembler& a) {
             // The NOP between the load and the constant must not disturb the result, 100 - 3 =
             // 97.
             local(a, -8).op(LDI).op(NOP).pushi(3).op(SUBI).pushi(6).op(ANDI);
         },
         97u & 6u},
    };
    for (const auto& c : cases) {
        // Runs each case without a limit, then with one far too large to be spent, so that both
        // ways of running must agree.
        for (uint32_t budget : {0u, 100000u}) {
            ScriptAssembler a;
            a.label("f").enter().op16(RESERVE, 8).pushi(5);
            local(a, -4).op(STI).pushi(100);
            local(a, -8).op(STI);
            c.body(a);
            a.op(SETRET).leave();
            ScriptRig rig(a.build());
            vseSetStepBudget(budget);
            uint32_t* r = vseThreadCall(a.codeOffset("f"), "", 0);
            // The budget is not tied to this rig, so it is cleared before anything can leave the
            // test early and limit later calls.
            vseSetStepBudget(0);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(*r, c.expected) << c.name << (budget ? " under a budget" : "");
        }
    }
}

TEST(VseInterpreter, StepBudgetCountsEveryFusedInstruction) {
    // 100 turns of nine instructions each, run in three fused groups.
    ScriptAssembler a;
    // A turn is three instructions for the test, five for lowering the argument and one for the
    // jump back, so 100 turns take about 900 steps. Counting each fused group as a single step
    // would give about 300, and a budget of 600 would wrongly be enough.
    a.label("f").enter().label("top");
    a.op16(PUSHFRAME, 8).op(LDI).jump(JZ, "end");
    a.op16(PUSHFRAME, 8).op(LDI).op(DECI).op16(PUSHFRAME, 8).op(STI);
    a.jump(JMP, "top").label("end").pushi(1).op(SETRET).leave();
    ScriptRig rig(a.build());
    for (uint32_t budget : {600u, 2000u}) {
        TraceRecorder rec;
        vseSetStepBudget(budget);
        uint32_t* r = vseThreadCall(a.codeOffset("f"), "i", 1, 100u);
        vseSetStepBudget(0);
        ASSERT_NE(r, nullptr);
        // A spent budget stops the call like a fault, with 0 as the result.
        EXPECT_EQ(*r, budget > 900 ? 1u : 0u) << budget;
        EXPECT_EQ(rec.contains("step budget spent"), budget < 900) << budget;
    }
}

TEST(VseInterpreter, LoadsAndStoresOnScriptData) {
    ScriptAssembler a;
    uint32_t word = a.dataWord(0x11223344);
    uint32_t fl = a.dataFloat(2.5f);
    uint32_t bytes = a.dataWord(0);
    a.label("f");
    // Stores push nothing: a marker under them must come back unchanged.
    a.pushi(0x5A);
    // The plain stores take the address on top of the value, and the V forms take the value on top
    // of the address.
    a.pushi(0x1FF).pushData(bytes).op(STC);     // v addr
    a.pushData(bytes + 1).pushi(0x42).op(STCV); // addr v
    a.pushi(0xCAFEF00D).pushData(word).op(STI);
    a.pushData(fl).pushf(-1.0f).op(STFV);
    // LDIU puts the loaded word in place of the address and leaves the top alone, so DROP removes
    // just the dummy 0.
    a.pushData(word).pushi(0).op(LDIU).op(DROP); // int at the address under the top
    a.pushData(fl).op(LDF).op(ADDI);             // word sum of int and float bits
    a.pushData(bytes).op(LDC).op(ADDI);
    a.pushData(bytes + 1).pushi(9).op(LDCU).op(DROP).op(ADDI);
    a.op(ADDI); // plus the marker
    a.op(SETRET).op(RET);
    ScriptRig rig(a.build());
    uint32_t* r = vseThreadCall(a.codeOffset("f"), "", 0);
    ASSERT_NE(r, nullptr);
    // The sum wraps at 32 bits on both sides. The float counts with its bit pattern, since ADDI
    // adds words.
    EXPECT_EQ(*r, 0xCAFEF00Du + fw(-1.0f) + 0xFFu + 0x42u + 0x5Au);
    uint8_t* data = rig.thread->dataBase;
    // Two neighbouring bytes keep separate values, so a char store writes one byte and not the
    // word around it.
    EXPECT_EQ(data[bytes], 0xFF);
    EXPECT_EQ(data[bytes + 1], 0x42);
}

TEST(VseInterpreter, CallArgumentsArePushedAsConsoleWords) {
    // a0, a1, a2 return their first, second and third argument.
    ScriptAssembler a;
    const char* names[3] = {"a0", "a1", "a2"};
    // Three arguments are pushed in order, so the first ends up farthest from bp, at 16, and the
    // last at 8.
    const uint16_t at[3] = {16, 12, 8};
    for (int i = 0; i < 3; ++i) {
        a.label(names[i]).enter().op16(PUSHFRAME, at[i]).op(LDP).op(SETRET).leave();
    }
    ScriptRig rig(a.build());
    int local = 0;
    ConsolePtr<int> held = &local;
    // A pointer, a console pointer and an integer given for a float.
    const uint32_t expected[3] = {hostAddr(&local), held.word(), fw(3.0f)};
    // The integer 3 is given for the letter f and must arrive as the float 3.0, not as the bits of
    // an int.
    for (int i = 0; i < 3; ++i) {
        uint32_t* r = vseThreadCall(a.codeOffset(names[i]), "ppf", 3, &local, held, 3);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(*r, expected[i]) << names[i];
    }
    // The format names one argument but the count is 3. a0 finds its null at bp + 16 only if the
    // other two were pushed as well.
    EXPECT_EQ(*vseThreadCall(a.codeOffset("a0"), "p", 3, nullptr, 7u, 8u), 0u);

    // More arguments named than given: refused, the caller's frame untouched.
    const uint32_t spBefore = stckp;
    const uint16_t depthBefore = calldepth;
    TraceRecorder rec;
    // The count of 3 exceeds the two arguments given, so nothing may be read or pushed for the
    // third.
    uint32_t* r = vseThreadCall(a.codeOffset("a0"), "pp", 3, &local, held);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(*r, 0u);
    EXPECT_TRUE(rec.contains("3 arguments given 2"));
    EXPECT_EQ(stckp, spBefore);
    EXPECT_EQ(calldepth, depthBefore);
}

TEST(VseInterpreter, FrameLayoutOfAPfCall) {
    // f(p, v): returns p + int(v * 4); p at bp + 12, v at bp + 8.
    ScriptAssembler a;
    a.label("f").enter();
    // With v = 0.5 this is 0.5 * 4 = 2, added to p as bytes: 0x01000002.
    a.op16(PUSHFRAME, 12).op(LDP).op16(PUSHFRAME, 8).op(LDF).pushf(4.0f).op(MULF).op(F2I).op(ADDPI);
    a.op(SETRET).leave();
    ScriptRig rig(a.build());
    uint32_t spBefore = stckp;
    uint16_t depthBefore = calldepth;
    uint32_t* r = vseThreadCall(a.codeOffset("f"), "pf", 2, 0x01000000u, 0.5);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(*r, 0x01000002u);
    // The result is the shared global itself, so a later call overwrites it; callers read it
    // before calling again.
    EXPECT_EQ(r, &retval);
    EXPECT_EQ(stckp, spBefore);
    EXPECT_EQ(calldepth, depthBefore);
}

TEST(VseInterpreter, ScriptCallsReturnToTheCaller) {
    // main: r = twice(sq(3)) + 1 through opcode 6; calldepth is the same after each return.
    ScriptAssembler a;
    // Each caller pushes the argument, drops it with RELEASE 4 after the call and fetches the
    // result with PUSHRET. sq(3) is 9, twice makes it 18 and main adds 1 for 19.
    a.label("sq").enter().op16(PUSHFRAME, 8).op(LDI).op(DUP).op(MULI).op(SETRET).leave();
    a.label("twice").enter();
    a.op16(PUSHFRAME, 8).op(LDI).pushCode("sq").op(CALL).op16(RELEASE, 4);
    a.op(PUSHRET).pushi(2).op(MULI).op(SETRET).leave();
    a.label("main").enter();
    a.pushi(3).pushCode("twice").op(CALL).op16(RELEASE, 4);
    a.op(PUSHRET).op(INCI).op(SETRET).leave();
    ScriptRig rig(a.build());
    uint32_t* r = vseThreadCall(a.codeOffset("main"), "", 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(*r, 19u);
    EXPECT_EQ(calldepth, 0);
    // A code offset of 0 gives null instead of a result pointer.
    EXPECT_EQ(vseThreadCall(0, "", 0), nullptr);
}

uint32_t gRecInts[8];
float gRecFloats[8];
int gCalls;

// Records what arrived, so an argument sorted into the wrong kind shows up on its own and not just
// in the sum 2 * 3 + 5 = 11.
float recordMixed(float a, int b, float c) {
    gRecFloats[0] = a;
    gRecInts[0] = uint32_t(b);
    gRecFloats[1] = c;
    ++gCalls;
    return a * c + float(b);
}
int addInts(int a, int b) {
    ++gCalls;
    return a + b;
}
void noResult(int) {
    ++gCalls;
}

TEST(VseInterpreter, XcallSortsArgumentsByTheFloatMask) {
    ScriptAssembler a;
    // Bits 0 and 2 of the mask mark a and c as floats, and the clear bit 1 leaves b an int. The
    // second xcall number is 2 here for a float result, 1 for an int and 0 for none.
    a.label("mixed").sym(0).pushf(2.0f).pushi(5).pushf(3.0f).xcall(3, 2, 0b101);
    // Drops four words, the symbol slot and three arguments; the result is in retval and not on
    // the stack.
    a.op16(RELEASE, 16).op(RET);
    a.label("ints").sym(1).pushi(40).pushi(2).xcall(2, 1).op16(RELEASE, 12).op(RET);
    // retval is set to 77 beforehand because a native without a result must leave it as it was.
    a.label("none").pushi(77).op(SETRET).sym(2).pushi(1).xcall(1, 0).op16(RELEASE, 8).op(RET);
    ScriptRig rig(a.build());
    // The index returned is the one sym() uses in the script, so the order of these three calls
    // matters.
    EXPECT_EQ(vseAddNative<&recordMixed>(rig.engine, "float F(float a,int b,float c)"), 0);
    EXPECT_EQ(vseAddNative<&addInts>(rig.engine, "int I(int a,int b)"), 1);
    EXPECT_EQ(vseAddNative<&noResult>(rig.engine, "void N(int)"), 2);
    gCalls = 0;
    uint32_t sp = stckp;
    uint32_t* r = vseThreadCall(a.codeOffset("mixed"), "", 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(gRecFloats[0], 2.0f);
    EXPECT_EQ(gRecInts[0], 5u);
    EXPECT_EQ(gRecFloats[1], 3.0f);
    EXPECT_EQ(wf(*r), 11.0f);
    EXPECT_EQ(*vseThreadCall(a.codeOffset("ints"), "", 0), 42u);
    EXPECT_EQ(*vseThreadCall(a.codeOffset("none"), "", 0), 77u);
    EXPECT_EQ(gCalls, 3);
    EXPECT_EQ(stckp, sp);
}

uint32_t gInnerOffset;
// Runs inside an xcall and starts a second script call on the same thread; -1 would show that it
// gave no result.
int callBack(int x) {
    uint32_t* r = vseThreadCall(gInnerOffset, "i", 1, uint32_t(x));
    return r ? int(*r) * 10 : -1;
}

TEST(VseInterpreter, NativeCallsBackIntoTheScript) {
    ScriptAssembler a;
    a.label("inner").enter().op16(PUSHFRAME, 8).op(LDI).op(INCI).op(SETRET).leave();
    // The 123 in this frame is read again after the xcall, so a nested call that wrote over the
    // outer stack would spoil the sum.
    a.label("outer").enter().op16(RESERVE, 4).pushi(123).op16(PUSHFRAME, uint16_t(-4)).op(STI);
    a.sym(0).pushi(4).xcall(1, 1).op16(RELEASE, 8);
    // The outer frame survives the nested call.
    a.op(PUSHRET).op16(PUSHFRAME, uint16_t(-4)).op(LDI).op(ADDI).op(SETRET).leave();
    ScriptRig rig(a.build());
    vseAddNative<&callBack>(rig.engine, "int CallBack(int)");
    gInnerOffset = a.codeOffset("inner");
    uint32_t* r = vseThreadCall(a.codeOffset("outer"), "", 0);
    ASSERT_NE(r, nullptr);
    // inner(4) gives 5, the native makes it 50 and the outer frame adds its 123.
    EXPECT_EQ(*r, 50u + 123u);
    EXPECT_EQ(calldepth, 0);
}

TEST(VseInterpreter, StopOpcodesEndTheCallAndLeaveRetval) {
    // 115 and 0xFFFF end the call in the same way as the two stop opcodes.
    for (uint16_t stop : {uint16_t(STOP), uint16_t(STOP2), uint16_t(115), uint16_t(0xFFFF)}) {
        ScriptAssembler a;
        // The stop comes with two words still on the stack and the frame still entered. The 9 must
        // stay in retval, unlike after a fault, which gives 0, and the 5 is never reached.
        a.label("f")
            .enter()
            .pushi(9)
            .op(SETRET)
            .pushi(1)
            .pushi(2)
            .op(stop)
            .pushi(5)
            .op(SETRET)
            .leave();
        ScriptRig rig(a.build());
        // pc is saved as well, since a stop does not pass through the RET that would normally
        // restore it.
        uint32_t sp = stckp, fp = bp, at = pc;
        uint32_t* r = vseThreadCall(a.codeOffset("f"), "ii", 2, 1u, 2u);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(*r, 9u) << stop;
        // The interrupted frame is not left behind.
        EXPECT_EQ(stckp, sp);
        EXPECT_EQ(bp, fp);
        EXPECT_EQ(pc, at);
        EXPECT_EQ(calldepth, 0);
    }
}

int stopInside(int) {
    uint32_t* r = vseThreadCall(gInnerOffset, "", 0);
    return r ? int(*r) : -1;
}

TEST(VseInterpreter, StopInANestedCallLetsTheOuterScriptGoOn) {
    ScriptAssembler a;
    // The 3 is already in retval when STOP ends this call, so the native gets 3 and the 99 is
    // never set.
    a.label("inner").pushi(3).op(SETRET).op(STOP).pushi(99).op(SETRET).op(RET);
    a.label("outer").enter().sym(0).pushi(0).xcall(1, 1).op16(RELEASE, 8);
    a.op(PUSHRET).pushi(100).op(ADDI).op(SETRET).leave();
    ScriptRig rig(a.build());
    vseAddNative<&stopInside>(rig.engine, "int StopInside(int)");
    gInnerOffset = a.codeOffset("inner");
    // The stop ends the inner call alone: outer goes on, adds 100 to the 3 and returns 103.
    EXPECT_EQ(*vseThreadCall(a.codeOffset("outer"), "", 0), 103u);
    EXPECT_EQ(calldepth, 0);
}

TEST(VseThread, SwitchAndSymbols) {
    ScriptAssembler a;
    a.label("f").op(RET);
    std::vector<uint8_t> m = a.build();
    // Engine, thread and module are laid out by hand, each in its own megabyte of script memory,
    // because a ScriptRig would already have done the steps tested here.
    sVSEENGINE* engine = reinterpret_cast<sVSEENGINE*>(scriptTestMemory(5u << 20));
    sVSETHREAD* t = reinterpret_cast<sVSETHREAD*>(scriptTestMemory(6u << 20));
    uint8_t* mod = scriptTestMemory(7u << 20);
    std::memcpy(mod, m.data(), m.size());
    *t = {};
    // Set before vseThreadInitialize, which works out codeBase from the module.
    t->module = mod;
    vseReset(engine);
    int x = 0;
    // Adding the same object again is not merged with the first entry; each call takes the next
    // index.
    EXPECT_EQ(vseAddSymbol(engine, &x, "QEN_OBJECT", 0), 0);
    EXPECT_EQ(vseAddSymbol(engine, &x, "QEN_OBJECT", 0), 1);
    EXPECT_EQ(vseAddSymbol(engine, &x, "QEN_OBJECT", 0), 2);
    // The stack shares the thread's megabyte, starting 1024 bytes above it to stay clear of the
    // structure.
    uint32_t* stack = reinterpret_cast<uint32_t*>(scriptTestMemory(6u << 20) + 1024);
    vseThreadInitialize(engine, t, stack, VSE_STACK_SIZE);
    EXPECT_EQ(t->codeBase, mod + kScriptCodeOffset);
    EXPECT_EQ(t->retval, 0xCDCDCDCDu);
    // An empty stack starts at its high end, because pushes move stckp downward.
    EXPECT_EQ(t->stckp, hostAddr(stack) + VSE_STACK_SIZE);
    // Switching returns the thread that was current before, which is null here, and loads t's
    // registers into the globals.
    EXPECT_EQ(vseThreadSwitch(t), nullptr);
    EXPECT_EQ(retval, 0xCDCDCDCDu);
    // While t is current its retval lives in the global, so the change reaches the structure only
    // when switching away saves it.
    retval = 5;
    EXPECT_EQ(vseThreadSwitch(nullptr), t);
    EXPECT_EQ(t->retval, 5u);
}

TEST(VseThread, ExportLookup) {
    ScriptAssembler a;
    uint32_t d = a.dataWord(7);
    a.label("one").op(RET).label("two").op(RET);
    // Two exports share the name "Fn", and the lookup must give the first, at the offset of "one".
    a.exportCode("Fn", "one").exportCode("Fn", "two").exportData("Value", d);
    // A name of 63 characters is still found, while one of 64 matches nothing, not even the
    // 63-character name it begins with.
    a.exportCode(std::string(63, 'L'), "two");
    ScriptRig rig(a.build());
    const sVSEEXPORT* e = vseFindExport(rig.thread, "Fn");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->offset, a.codeOffset("one"));
    ASSERT_NE(vseFindExport(rig.thread, "Value"), nullptr);
    EXPECT_NE(vseFindExport(rig.thread, std::string(63, 'L').c_str()), nullptr);
    // Names must match in full and in case, so neither "fn" nor the prefix "F" finds "Fn".
    EXPECT_EQ(vseFindExport(rig.thread, "fn"), nullptr);
    EXPECT_EQ(vseFindExport(rig.thread, "F"), nullptr);
    EXPECT_EQ(vseFindExport(rig.thread, std::string(64, 'L').c_str()), nullptr);
}

} // namespace
