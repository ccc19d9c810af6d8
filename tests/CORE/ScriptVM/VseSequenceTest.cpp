#include "CORE/ScriptVM/Vse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/ScriptAssembler.h"
#include "support/TraceRecorder.h"

using namespace vsm;

namespace {

// Everything a run leaves behind that a script or its caller could see.
struct RunResult {
    bool returned;
    uint32_t retval;
    uint32_t sp, fp, depth;
    std::vector<std::string> trace;
    std::vector<std::string> natives; // each native call as the native saw it
    std::vector<uint8_t> stack;       // with the words around it that wild frames reach
    std::vector<uint8_t> module;
};

// Frame offsets of +-16 KB reach this far past either end of the stack.
constexpr size_t kAround = 32 * 1024;
constexpr size_t kBelow = 64;

// The natives the programs call, by symbol number; each notes what it was given.
std::vector<std::string> gNativeLog;
uint32_t gLeaf; // code offset of the program's small function for nested calls
uint32_t gDataSymbol = 0x1234;

void note(const char* what, uint32_t a, uint32_t b, uint32_t c) {
    char line[96];
    std::snprintf(line, sizeof line, "%s %08X %08X %08X depth %u pc %08X sp %08X", what, a, b, c,
                  unsigned(calldepth), pc, stckp);
    gNativeLog.push_back(line);
}
int sumNative(int a, int b, int c) {
    note("sum", uint32_t(a), uint32_t(b), uint32_t(c));
    return int(uint32_t(a) * 3u + uint32_t(b) * 5u + uint32_t(c));
}
float mixNative(float x, int y, float z) {
    uint32_t xb, zb;
    std::memcpy(&xb, &x, 4);
    std::memcpy(&zb, &z, 4);
    note("mix", xb, uint32_t(y), zb);
    return float(y) - 0.5f;
}
// Rewrites the operand of the instruction after its call.
void smashNative() {
    note("smash", 0, 0, 0);
    *hostPtr<uint16_t>(pc + 2) ^= 4;
}
// Calls back into the script.
int nestNative(int x) {
    note("nest", uint32_t(x), 0, 0);
    uint32_t* r = vseThreadCall(gLeaf, "i", 1, uint32_t(x));
    return r ? int(*r) : -1;
}
void addNatives(sVSEENGINE* engine) {
    vseAddNative<&sumNative>(engine, "int Sum(int a,int b,int c)");
    vseAddNative<&mixNative>(engine, "float Mix(float x,int y,float z)");
    vseAddNative<&smashNative>(engine, "void Smash()");
    vseAddNative<&nestNative>(engine, "int Nest(int x)");
    vseAddSymbol(engine, &gDataSymbol, "int Data", 0);
}
constexpr uint32_t kNatives = 4; // then the data symbol, then the end of the table

RunResult runOnce(const std::vector<uint8_t>& module, uint32_t offset, bool fused,
                  uint32_t budget) {
    ScriptRig rig(module);
    addNatives(rig.engine);
    gNativeLog.clear();
    uint8_t* const from = reinterpret_cast<uint8_t*>(rig.stack) - kBelow;
    std::memset(from, 0, kBelow);
    std::memset(from + kBelow + VSE_STACK_SIZE, 0, kAround);
    RunResult out{};
    {
        TraceRecorder rec;
        vseSetFusedRuns(fused);
        vseSetStepBudget(budget);
        uint32_t* r = vseThreadCall(offset, "i", 1, 7u);
        vseSetStepBudget(0);
        vseSetFusedRuns(true);
        out.returned = r != nullptr;
        out.retval = r ? *r : 0;
        out.trace = rec.lines();
    }
    out.natives = gNativeLog;
    out.sp = stckp;
    out.fp = bp;
    out.depth = calldepth;
    out.stack.assign(from, from + kBelow + VSE_STACK_SIZE + kAround);
    out.module.assign(rig.module, rig.module + module.size());
    return out;
}

// Random functions made mostly of the sequences that run as one step, with their operands
// varied past what the fused forms accept: frame words off the stack or misaligned, a stack
// all but full, jumps into the middle of sequences, and stores that rewrite the code.
class ProgramMaker {
public:
    // frames: also data words, script calls and frames opened and closed in the middle;
    // chains: also int results run through constant operations and stored, and stores that
    // rewrite those.
    explicit ProgramMaker(uint32_t seed, bool frames = false, bool chains = false)
        : rng_(seed), frames_(frames || chains), chains_(chains) {}

    // first: the kind of the first statement (-1: any); free: bytes left under the locals
    // (-1: any); lift: when not -1, no locals, and sp is moved this many bytes up from bp, to
    // the top of the stack, where the frame words lie under sp.
    std::vector<uint8_t> make(uint32_t* offset, int first = -1, int free = -1, int lift = -1) {
        ScriptAssembler a;
        if (frames_) {
            for (uint32_t k = 0; k < 4; ++k) {
                a.dataWord(k * 0x01010101u);
            }
        }
        const int count = 6 + int(pick(14));
        count_ = count;
        mids_.clear();
        chainLabels_.clear();
        a.label("f").enter();
        if (lift >= 0) {
            a.op16(RELEASE, uint16_t(lift));
        } else {
            locals(a, free);
        }
        first_ = first;
        for (int i = 0; i < count; ++i) {
            a.label("L" + std::to_string(i));
            statement(a, i);
        }
        a.label("L" + std::to_string(count));
        a.op16(PUSHFRAME, uint16_t(-4)).op(LDI).op(SETRET).leave();
        a.label("leaf").enter().op16(PUSHFRAME, 8).op(LDI).pushi(1).op(ADDI);
        a.op(SETRET).leave();
        *offset = a.codeOffset("f");
        gLeaf = a.codeOffset("leaf");
        return a.build();
    }

private:
    void locals(ScriptAssembler& a, int free) {
        a.op16(RESERVE, 16);
        for (int16_t d = -4; d >= -16; d = int16_t(d - 4)) {
            a.pushi(int32_t(pick(4)));
            a.op16(PUSHFRAME, uint16_t(d)).op(STI);
        }
        // Most runs keep a roomy stack; some leave only a few words free under the locals.
        const uint32_t room = free >= 0      ? uint32_t(free)
                              : pick(3) == 0 ? uint32_t(pick(6)) * 4u
                                             : 4096u;
        a.op16(RESERVE, uint16_t(VSE_STACK_SIZE - 28 - room));
    }
    uint32_t pick(uint32_t n) { return uint32_t(rng_() % n); }
    int16_t frame() {
        static const int16_t kFrames[] = {-4, -8, -12, -16, -4, -8, 8, -2, -6, 0x4000, -0x4000};
        return kFrames[pick(sizeof kFrames / sizeof kFrames[0])];
    }
    uint16_t intOp() {
        static const uint16_t kOps[] = {ADDI, SUBI, MULI, ANDI, XORI, ORI, DIVI, SHLI, ADDC};
        return kOps[pick(sizeof kOps / sizeof kOps[0])];
    }
    uint16_t load() { return pick(4) == 0 ? uint16_t(LDF + 4 * pick(2)) : uint16_t(LDI); }
    uint16_t store() { return pick(4) == 0 ? uint16_t(STF + 4 * pick(2)) : uint16_t(STI); }
    int32_t constant() { return pick(3) == 0 ? int32_t(rng_()) : int32_t(pick(5)) - 1; }
    std::string target() {
        const std::string kind = pick(4) == 0 ? "M" : "L";
        std::string t = kind + std::to_string(pick(uint32_t(count_)));
        return kind == "M" && !mids_.count(t) ? "L0" : t;
    }
    void mid(ScriptAssembler& a, int i) {
        const std::string m = "M" + std::to_string(i);
        a.label(m);
        mids_.insert(m);
    }
    uint16_t jump() { return pick(2) ? JZ : JNZ; }
    // Now and then to an odd address or out of the code, which stops the script.
    void jumpTo(ScriptAssembler& a, uint16_t opcode) {
        if (pick(8) == 0) {
            static const int16_t kWild[] = {3, -5, 0x7FF0, -0x7FF0, -64};
            a.op16(opcode, uint16_t(kWild[pick(sizeof kWild / sizeof kWild[0])]));
        } else {
            a.jump(opcode, target());
        }
    }

    // A native call: symbol (some past the table or not a native), arguments from frame words
    // and constants, an xcall that may take more or fewer words than were pushed, and a
    // release that may not match.
    void call(ScriptAssembler& a) {
        const uint32_t argc = pick(4);
        a.sym(uint16_t(pick(6) == 0 ? kNatives + pick(2) : pick(kNatives)));
        for (uint32_t j = 0; j < argc; ++j) {
            if (pick(3) == 0) {
                a.pushi(constant());
            } else {
                a.op16(PUSHFRAME, uint16_t(frame())).op(load());
            }
            if (pick(6) == 0) {
                a.op(NOP);
            }
        }
        const uint32_t n = pick(6) == 0 ? pick(4) : argc;
        a.xcall(n, pick(3), pick(3) == 0 ? pick(8) : 0);
        if (pick(5) != 0) {
            a.op16(RELEASE, uint16_t(pick(6) == 0 ? 4 * pick(5) : 4 * (argc + 1)));
        }
    }

    // A data word: mostly one of the four, now and then misaligned or outside memory.
    uint32_t dataOffset() {
        static const uint32_t kWild[] = {2, 0x7FFFFFF0u, 0xFFFFFFFCu};
        return pick(6) == 0 ? kWild[pick(3)] : 4 * pick(4);
    }

    void statement(ScriptAssembler& a, int i) {
        const uint32_t kind = first_ >= 0 ? uint32_t(first_)
                                          : pick(chains_   ? 20
                                                 : frames_ ? 18
                                                           : 14);
        first_ = -1;
        switch (kind) {
            case 0:
                a.op16(PUSHFRAME, uint16_t(frame())).op(load());
                if (pick(2)) {
                    a.op16(PUSHFRAME, uint16_t(frame())).op(load());
                }
                break;
            case 1:
                a.op16(PUSHFRAME, uint16_t(frame())).op(store());
                break;
            case 2:
                a.pushi(constant()).op(intOp());
                break;
            case 3:
                a.op16(PUSHFRAME, uint16_t(frame()));
                mid(a, i);
                a.op(load());
                if (pick(2)) {
                    a.op(NOP);
                }
                a.pushi(constant()).op(intOp());
                if (pick(2)) {
                    jumpTo(a, jump());
                }
                break;
            case 4: {
                const int16_t d = frame();
                a.op16(PUSHFRAME, uint16_t(d)).op(LDI).op(pick(2) ? INCI : DECI);
                a.op16(PUSHFRAME, uint16_t(pick(4) ? d : frame())).op(STI);
                if (pick(3) == 0) {
                    jumpTo(a, JMP);
                }
                break;
            }
            case 5:
                a.op16(PUSHFRAME, uint16_t(frame())).op(load());
                mid(a, i);
                jumpTo(a, jump());
                break;
            case 6:
                a.pushi(constant()).op(intOp());
                mid(a, i);
                a.op16(PUSHFRAME, uint16_t(frame())).op(store());
                break;
            case 7:
                a.op16(PUSHFRAME, uint16_t(frame())).op(load());
                if (pick(2)) {
                    a.op(PUSHRET);
                }
                a.op(intOp());
                if (pick(2)) {
                    a.op(intOp());
                }
                break;
            case 8: {
                static const uint16_t kPlain[] = {DUP, DROP, SWAP, NOP, OVER, PUSHRET, ADDI};
                a.op(kPlain[pick(sizeof kPlain / sizeof kPlain[0])]);
                break;
            }
            case 9: {
                // Rewrites a byte of code: an opcode, an operand or the padding.
                static const uint8_t kBytes[] = {0,  10, 20, 22, 33,  34,  35,
                                                 51, 54, 68, 73, 110, 0xFF};
                a.pushi(kBytes[pick(sizeof kBytes / sizeof kBytes[0])]);
                a.pushCode("L" + std::to_string(pick(uint32_t(count_))));
                a.op16(ADDPN, uint16_t(pick(8))).op(STC);
                break;
            }
            case 10:
                a.jump(JMP, target());
                break;
            case 11:
                a.pushi(constant());
                break;
            case 12:
                call(a);
                break;
            case 14:
                a.pushData(dataOffset()).op(load());
                break;
            case 15:
                a.pushData(dataOffset()).op(store());
                break;
            case 16: {
                // The leaf, or now and then a statement of the body as if it were a function.
                const uint32_t argc = pick(3);
                for (uint32_t j = 0; j < argc; ++j) {
                    a.op16(PUSHFRAME, uint16_t(frame())).op(load());
                }
                if (pick(5) == 0) {
                    a.pushCode("L" + std::to_string(pick(uint32_t(count_))));
                } else {
                    a.pushCode("leaf");
                }
                a.op(CALL).op16(RELEASE, uint16_t(4 * argc));
                break;
            }
            case 17:
                a.op(PUSHBP).op(SETBP);
                if (pick(2)) {
                    a.op(SPFROMBP).op(POPBP);
                }
                break;
            case 18:
                chain(a, i);
                break;
            case 19: {
                // Rewrites a byte of a chain made before: a constant, an operation, the store.
                static const uint8_t kBytes[] = {0, 1, 3, 10, 22, 35, 59, 68, 73, 106, 0xFF};
                const std::string at =
                    chainLabels_.empty() ? "L0" : chainLabels_[pick(uint32_t(chainLabels_.size()))];
                a.pushi(kBytes[pick(sizeof kBytes / sizeof kBytes[0])]);
                a.pushCode(at).op16(ADDPN, uint16_t(pick(12))).op(STC);
                break;
            }
            default:
                a.op16(PUSHFRAME, uint16_t(frame())).op(LDI).jump(jump(), target());
                break;
        }
    }

    // An int result (from a frame word and a constant, frame words, the last native result or
    // the top word and a constant), then constant operations, mostly then stored.
    void chain(ScriptAssembler& a, int i) {
        switch (pick(6)) {
            case 0:
                a.op16(PUSHFRAME, uint16_t(frame())).op(LDI);
                if (pick(3) == 0) {
                    a.op(NOP);
                }
                a.pushi(constant()).op(intOp());
                break;
            case 1:
                a.op16(PUSHFRAME, uint16_t(frame())).op(LDI).op(intOp());
                break;
            case 2:
                a.op16(PUSHFRAME, uint16_t(frame())).op(LDI).op(intOp()).op(intOp());
                break;
            case 3:
                a.op16(PUSHFRAME, uint16_t(frame())).op(LDI).op(PUSHRET).op(intOp());
                break;
            case 4:
                for (int n = 0; n < 3; ++n) {
                    a.op16(PUSHFRAME, uint16_t(frame())).op(load());
                }
                a.op(intOp()).op(intOp());
                break;
            default:
                a.pushi(constant()).op(intOp());
                break;
        }
        bool midDone = false;
        for (uint32_t n = pick(5); n > 0; --n) {
            const std::string label = "C" + std::to_string(i) + "_" + std::to_string(n);
            a.label(label);
            chainLabels_.push_back(label);
            if (!midDone && pick(4) == 0) {
                mid(a, i);
                midDone = true;
            }
            if (pick(4) == 0) {
                a.op(NOP);
            }
            a.pushi(constant()).op(intOp());
        }
        if (pick(4) != 0) {
            const std::string label = "S" + std::to_string(i);
            a.label(label);
            chainLabels_.push_back(label);
            a.op16(PUSHFRAME, uint16_t(pick(3) ? -4 - 4 * int(pick(4)) : frame())).op(store());
        }
    }

    std::mt19937 rng_;
    bool frames_;
    bool chains_;
    std::vector<std::string> chainLabels_;
    int count_ = 0;
    int first_ = -1;
    std::set<std::string> mids_;
};

// Runs 400 programs, each made by make(n, &offset), fused and one instruction at a time:
// everything they leave must agree, and most must get to their end, or the sequences were
// hardly run.
template <class Make> void expectProgramsRunAlike(Make make) {
    int clean = 0;
    for (int n = 0; n < 400; ++n) {
        uint32_t offset;
        const std::vector<uint8_t> m = make(n, &offset);
        const RunResult plain = runOnce(m, offset, false, 3000);
        const RunResult fused = runOnce(m, offset, true, 3000);
        ASSERT_EQ(fused.returned, plain.returned) << "program " << n;
        EXPECT_EQ(fused.retval, plain.retval) << "program " << n;
        EXPECT_EQ(fused.trace, plain.trace) << "program " << n;
        EXPECT_EQ(fused.natives, plain.natives) << "program " << n;
        EXPECT_EQ(fused.sp, plain.sp) << "program " << n;
        EXPECT_EQ(fused.fp, plain.fp) << "program " << n;
        EXPECT_EQ(fused.depth, plain.depth) << "program " << n;
        EXPECT_TRUE(fused.stack == plain.stack) << "program " << n;
        EXPECT_TRUE(fused.module == plain.module) << "program " << n;
        if (::testing::Test::HasFailure()) {
            break;
        }
        clean += plain.trace.empty() ? 1 : 0;
    }
    EXPECT_GT(clean, 30);
}

TEST(VseSequences, RunLikeTheirInstructionsOneByOne) {
    ProgramMaker maker(20261215);
    expectProgramsRunAlike([&](int, uint32_t* offset) { return maker.make(offset); });
}

// The same with data words, script calls and frames: each kind first, then mixed.
TEST(VseSequences, DataWordsCallsAndFramesRunLikeTheirInstructions) {
    ProgramMaker maker(20261216, true);
    expectProgramsRunAlike([&](int n, uint32_t* offset) {
        const int first = n < 64 ? 14 + n % 4 : -1;
        return maker.make(offset, first, n % 8 == 0 ? int(n % 16) : -1);
    });
}

// The same with int results run through constant operations and stored in one step, the
// chains rewritten and jumped into, and the stack at either end.
TEST(VseSequences, IntResultChainsRunLikeTheirInstructions) {
    ProgramMaker maker(20261218, false, true);
    expectProgramsRunAlike([&](int n, uint32_t* offset) {
        const int first = n % 3 == 0 ? 18 : -1;
        const int free = n % 5 == 0 ? int(n % 4) * 4 : -1;
        const int lift = n % 7 == 0 ? int(n % 4) * 4 : -1;
        return maker.make(offset, first, free, lift);
    });
}

// x = (n * 5 + 3) & 0xFFFF [^ 7] into the frame word at store, three turns a call: each case
// stops (or not) where its instructions one by one stop, for every step budget up to past its
// end.
TEST(VseSequences, ChainsStopWhereTheirInstructionsStop) {
    struct Case {
        const char* name;
        int16_t store;      // frame offset the result goes to
        uint32_t freeBelow; // bytes left free under the locals
        bool xorToo;        // a third constant, padded by a no-op
        // Trace of the stop without a budget, or nullptr; "*": the memory past the stack
        // decides.
        const char* stopsWith;
    };
    const Case cases[] = {
        {"local", -4, 4096, false, nullptr},
        {"local, longer chain", -4, 4096, true, nullptr},
        {"argument", 8, 4096, false, nullptr},
        {"word past the stack", 0x4000, 4096, false, "*"},
        {"misaligned word", -6, 4096, true, "bad address"},
        {"word below the stack", -0x4000, 4096, true, "*"},
        {"stack all but full", -4, 4, false, "stack overflow"},
        {"room for the chain only", -4, 8, true, nullptr},
    };
    for (const Case& c : cases) {
        ScriptAssembler a;
        a.label("f").enter().op16(RESERVE, 8).pushi(0);
        a.op16(PUSHFRAME, uint16_t(-4)).op(STI).pushi(3);
        a.op16(PUSHFRAME, uint16_t(-8)).op(STI);
        a.op16(RESERVE, uint16_t(VSE_STACK_SIZE - 20 - c.freeBelow));
        a.label("top").op16(PUSHFRAME, uint16_t(-8)).op(LDI).jump(JZ, "end");
        a.op16(PUSHFRAME, 8).op(LDI).pushi(5).op(MULI).pushi(3).op(ADDI).pushi(0xFFFF).op(ANDI);
        if (c.xorToo) {
            a.op(NOP).pushi(7).op(XORI);
        }
        a.op16(PUSHFRAME, uint16_t(c.store)).op(STI);
        a.op16(PUSHFRAME, uint16_t(-8)).op(LDI).op(DECI).op16(PUSHFRAME, uint16_t(-8)).op(STI);
        a.jump(JMP, "top").label("end");
        a.op16(PUSHFRAME, uint16_t(-4)).op(LDI).op(SETRET).leave();
        const std::vector<uint8_t> m = a.build();
        const uint32_t offset = a.codeOffset("f");
        const RunResult whole = runOnce(m, offset, true, 0);
        if (c.stopsWith && std::string(c.stopsWith) != "*") {
            ASSERT_FALSE(whole.trace.empty()) << c.name;
            EXPECT_NE(whole.trace[0].find(c.stopsWith), std::string::npos) << c.name;
        } else if (!c.stopsWith) {
            EXPECT_TRUE(whole.trace.empty()) << c.name;
        }
        const uint32_t x = c.xorToo ? (7u * 5 + 3) ^ 7u : 7u * 5 + 3;
        EXPECT_EQ(whole.retval, c.stopsWith || c.store != -4 ? 0u : x) << c.name;
        for (uint32_t budget = 1; budget < 110; ++budget) {
            const RunResult plain = runOnce(m, offset, false, budget);
            const RunResult fused = runOnce(m, offset, true, budget);
            const std::string what = std::string(c.name) + " budget " + std::to_string(budget);
            ASSERT_EQ(fused.trace, plain.trace) << what;
            EXPECT_EQ(fused.retval, plain.retval) << what;
            EXPECT_EQ(fused.sp, plain.sp) << what;
            EXPECT_TRUE(fused.stack == plain.stack) << what;
        }
    }
}

// x = (x op2 (y op1 z)) ^ k into x, for every pair of int operations, from three frame words
// that no two orders of an operation agree on.
TEST(VseSequences, ThreeFrameWordFormsComputeEveryPairOfOperations) {
    const uint16_t kOps[] = {ADDI, SUBI, MULI, ANDI, XORI, ORI};
    auto apply = [](uint16_t op, uint32_t l, uint32_t r) {
        switch (op) {
            case ADDI:
                return l + r;
            case SUBI:
                return l - r;
            case MULI:
                return l * r;
            case ANDI:
                return l & r;
            case XORI:
                return l ^ r;
            default:
                return l | r;
        }
    };
    const uint32_t x = 0x01234567u, y = 0x89ABu, z = 0x3C5u, k = 0x5A5Au;
    for (uint16_t op1 : kOps) {
        for (uint16_t op2 : kOps) {
            ScriptAssembler a;
            a.label("f").enter().op16(RESERVE, 12);
            a.pushi(int32_t(x)).op16(PUSHFRAME, uint16_t(-4)).op(STI);
            a.pushi(int32_t(y)).op16(PUSHFRAME, uint16_t(-8)).op(STI);
            a.pushi(int32_t(z)).op16(PUSHFRAME, uint16_t(-12)).op(STI);
            a.op16(PUSHFRAME, uint16_t(-4)).op(LDI).op16(PUSHFRAME, uint16_t(-8)).op(LDI);
            a.op16(PUSHFRAME, uint16_t(-12)).op(LDI).op(op1).op(op2).pushi(int32_t(k)).op(XORI);
            a.op16(PUSHFRAME, uint16_t(-4)).op(STI);
            a.op16(PUSHFRAME, uint16_t(-4)).op(LDI).op(SETRET).leave();
            const std::vector<uint8_t> m = a.build();
            const RunResult plain = runOnce(m, a.codeOffset("f"), false, 0);
            const RunResult fused = runOnce(m, a.codeOffset("f"), true, 0);
            const std::string what = std::to_string(op1) + " " + std::to_string(op2);
            EXPECT_EQ(fused.retval, apply(op2, x, apply(op1, y, z)) ^ k) << what;
            EXPECT_EQ(fused.retval, plain.retval) << what;
            EXPECT_TRUE(fused.stack == plain.stack) << what;
        }
    }
}

// Each kind of statement at either end of the stack, where the single instructions overflow
// or underflow it one after the other.
TEST(VseSequences, StopAtTheStackEndLikeTheirInstructions) {
    ProgramMaker maker(7);
    for (int first = 0; first < 14; ++first) {
        auto same = [](const std::vector<uint8_t>& m, uint32_t offset, const std::string& what) {
            const RunResult plain = runOnce(m, offset, false, 3000);
            const RunResult fused = runOnce(m, offset, true, 3000);
            EXPECT_EQ(fused.trace, plain.trace) << what;
            EXPECT_EQ(fused.natives, plain.natives) << what;
            EXPECT_EQ(fused.retval, plain.retval) << what;
            EXPECT_TRUE(fused.stack == plain.stack) << what;
        };
        uint32_t offset;
        for (int free : {0, 4, 8, 12}) {
            for (int variant = 0; variant < 4; ++variant) {
                const std::vector<uint8_t> m = maker.make(&offset, first, free);
                same(m, offset, std::to_string(first) + " free " + std::to_string(free));
            }
        }
        for (int lift : {0, 4, 8, 12}) {
            for (int variant = 0; variant < 6; ++variant) {
                const std::vector<uint8_t> m = maker.make(&offset, first, -1, lift);
                same(m, offset, std::to_string(first) + " lift " + std::to_string(lift));
            }
        }
    }
}

int gPokes;
void poke(uint32_t* at, int value) {
    *at = uint32_t(value);
    ++gPokes;
}

// Code rewritten while it runs, by the script or by a native, runs as written.
TEST(VseSequences, RewrittenCodeRunsAsWritten) {
    enum What { kConstantByScript, kConstantByNative, kOperationByScript };
    struct Case {
        What what;
        uint32_t expected;
    };
    // acc = acc op k, three turns. The constant is rewritten to 10 times itself after each
    // turn (1 + 10 + 100), or the operation from add to multiply (3, 3 * 3, 9 * 3).
    const Case cases[] = {
        {kConstantByScript, 111}, {kConstantByNative, 111}, {kOperationByScript, 27}};
    for (const Case& c : cases) {
        ScriptAssembler a;
        a.label("f").enter().op16(RESERVE, 8).pushi(0);
        a.op16(PUSHFRAME, uint16_t(-4)).op(STI).pushi(3);
        a.op16(PUSHFRAME, uint16_t(-8)).op(STI);
        a.label("top").op16(PUSHFRAME, uint16_t(-8)).op(LDI).jump(JZ, "end");
        a.op16(PUSHFRAME, uint16_t(-4)).op(LDI);
        while (a.here() % 4 != 2) {
            a.op(NOP);
        }
        a.label("k").pushi(c.what == kOperationByScript ? 3 : 1).label("op").op(ADDI);
        a.op16(PUSHFRAME, uint16_t(-4)).op(STI);
        if (c.what == kOperationByScript) {
            a.pushi(MULI).pushCode("op").op(STC);
        } else {
            a.pushCode("k").op16(ADDPN, 2).op(LDI).pushi(10).op(MULI);
            if (c.what == kConstantByNative) {
                a.sym(0).pushCode("k").op16(ADDPN, 2).op16(PICK, 2).xcall(2, 0);
                a.op16(RELEASE, 16);
            } else {
                a.pushCode("k").op16(ADDPN, 2).op(STI);
            }
        }
        a.op16(PUSHFRAME, uint16_t(-8)).op(LDI).op(DECI).op16(PUSHFRAME, uint16_t(-8)).op(STI);
        a.jump(JMP, "top").label("end");
        a.op16(PUSHFRAME, uint16_t(-4)).op(LDI).op(SETRET).leave();
        ScriptRig rig(a.build());
        vseAddNative<&poke>(rig.engine, "void Poke(int* at,int v)");
        gPokes = 0;
        uint32_t* r = vseThreadCall(a.codeOffset("f"), "", 0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(*r, c.expected) << int(c.what);
        EXPECT_EQ(gPokes, c.what == kConstantByNative ? 3 : 0);
    }
}

// Code changed between two calls, by the program around the script machine, runs as changed.
TEST(VseSequences, CodeChangedBetweenCallsRunsAsChanged) {
    ScriptAssembler a;
    a.label("f").enter().op16(PUSHFRAME, 8).op(LDI);
    while (a.here() % 4 != 2) {
        a.op(NOP);
    }
    a.label("k").pushi(3).op(ADDI).op(SETRET).leave();
    ScriptRig rig(a.build());
    uint32_t* r = vseThreadCall(a.codeOffset("f"), "i", 1, 4u);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(*r, 7u);
    const uint32_t k = 40;
    std::memcpy(rig.module + kScriptCodeOffset + a.codeOffset("k") + 2, &k, 4);
    r = vseThreadCall(a.codeOffset("f"), "i", 1, 4u);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(*r, 44u);
}

// A stack placed off the word grid: its words cannot be loaded as words, and the fused forms
// must stop like the single instructions.
TEST(VseSequences, StackOffTheWordGridStopsLikeItsInstructions) {
    ScriptAssembler a;
    a.label("f").enter().op16(RESERVE, 8).op16(PUSHFRAME, 8).op(LDI).pushi(3).op(ADDI);
    a.op16(PUSHFRAME, uint16_t(-4)).op(STI);
    for (int i = 0; i < 16; ++i) {
        a.op(NOP);
    }
    a.op16(PUSHFRAME, uint16_t(-4)).op(LDI).op(SETRET).leave();
    const std::vector<uint8_t> m = a.build();
    std::vector<std::string> traces[2];
    uint32_t results[2];
    for (bool fused : {false, true}) {
        ScriptRig rig(m);
        vseThreadSwitch(nullptr);
        uint8_t* shifted = reinterpret_cast<uint8_t*>(rig.stack) + 2;
        vseThreadInitialize(rig.engine, rig.thread, reinterpret_cast<uint32_t*>(shifted),
                            VSE_STACK_SIZE - 4);
        vseThreadSwitch(rig.thread);
        TraceRecorder rec;
        vseSetFusedRuns(fused);
        uint32_t* r = vseThreadCall(a.codeOffset("f"), "i", 1, 4u);
        vseSetFusedRuns(true);
        ASSERT_NE(r, nullptr);
        results[fused] = *r;
        traces[fused] = rec.lines();
    }
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(traces[1], traces[0]);
    EXPECT_FALSE(traces[0].empty());
}

uint32_t gMoveTo;
void movePc() {
    pc = gMoveTo;
}

// A native that moves pc (as a thread switch does) past the end of the code, onto words
// that read as a release: the script stops there, as the single instructions do, and the
// release is not run.
TEST(VseSequences, NativeThatMovesPcIsFollowed) {
    for (bool fused : {false, true}) {
        ScriptAssembler a;
        a.label("f").enter().sym(0).xcall(0, 0).op16(RELEASE, 4);
        for (int i = 0; i < 16; ++i) {
            a.op(NOP);
        }
        a.pushi(5).op(SETRET).leave();
        const std::vector<uint8_t> m = a.build();
        ScriptRig rig(m);
        vseAddNative<&movePc>(rig.engine, "void Move()");
        uint8_t* past = rig.module + ((m.size() + 3) & ~size_t(3)) + 4;
        const uint16_t release[] = {RELEASE, 4};
        std::memcpy(past, release, sizeof release);
        gMoveTo = hostAddr(past);
        char expected[32];
        std::snprintf(expected, sizeof expected, "(pc 0x%08X)", gMoveTo);
        TraceRecorder rec;
        vseSetFusedRuns(fused);
        uint32_t* r = vseThreadCall(a.codeOffset("f"), "", 0);
        vseSetFusedRuns(true);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(*r, 0u) << fused;
        EXPECT_TRUE(rec.contains("outside the module")) << fused;
        EXPECT_TRUE(rec.contains(expected)) << fused;
    }
}

} // namespace
