// The same loops in the script machine and in Lua 5.4, alternating the two in every
// iteration: the bench loop (arithmetic, branches, one native call every fourth turn), an
// arithmetic loop, a loop of native calls, a loop of arithmetic and branches on locals and a
// global mixed, and a loop of one script function call (two arguments, a result) per turn. Prints
// each speed ratio (Lua time / script machine time; above 1 means the script machine is faster),
// also when only aggregates are reported, and fails when the two disagree on a result.

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <chrono>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CORE/ScriptVM/Vse.h"
#include "Host/Memory/HostMemory.h"
#include "support/ScriptAssembler.h"

using namespace vsm;

namespace {

// The count is a multiple of four, so the bench loop makes exactly 5,000 native calls in its
// 20,000 turns, at n = 20000, 19996 and so on down to 4.
constexpr int kTurns = 20000;

// The machine and Lua both end up in this function, and in mixNative below, so the native-call
// loops differ in calling cost and not in the work done.
int benchNative(int x) {
    return x & 7;
}
int mixNative(int x, int y) {
    return (x ^ y) & 0xFF;
}

// Pushes the address bp + d, not the value: LDI then swaps it for the word there, and STI stores
// the value pushed before it. A negative d travels as its 16-bit pattern, so -4 becomes 0xFFFC.
ScriptAssembler& local(ScriptAssembler& a, int16_t d) {
    return a.op16(PUSHFRAME, uint16_t(d));
}

// A function of the turn count n (at bp + 8) with int locals at bp - 4, bp - 8 ... holding
// the given start values: while (n) { body; n = n - 1; } then the result code.
// prologue and extra (a function after the loop's) may be null.
std::vector<uint8_t> countedLoop(uint32_t* offset, std::initializer_list<int32_t> locals,
                                 void (*body)(ScriptAssembler&), void (*result)(ScriptAssembler&),
                                 void (*prologue)(ScriptAssembler&) = nullptr,
                                 void (*extra)(ScriptAssembler&) = nullptr) {
    // The loop stops only when n is exactly 0 and tests before the body, so n = 0 returns the
    // result code's value on the start values alone.
    ScriptAssembler a;
    a.label("loop").enter().op16(RESERVE, uint16_t(4 * locals.size()));
    if (prologue) {
        prologue(a);
    }
    // Start values go in downwards from bp - 4: {1, 0} puts 1 at bp - 4 and 0 at bp - 8, filling
    // the 8 bytes reserved above.
    int16_t at = -4;
    for (int32_t v : locals) {
        a.pushi(v);
        local(a, at).op(STI);
        at = int16_t(at - 4);
    }
    a.label("top");
    local(a, 8).op(LDI).jump(JZ, "end");
    // The body has to leave the stack as it found it, since it runs once a turn and nothing here
    // clears up after it. It may read n at bp + 8, but the count-down below belongs to the loop.
    body(a);
    local(a, 8).op(LDI).op(DECI);
    local(a, 8).op(STI);
    a.jump(JMP, "top");
    a.label("end");
    // The result code leaves one value on the stack for SETRET to take as the return value.
    result(a);
    a.op(SETRET).leave();
    // Extra code goes after the loop's own return, so the loop cannot fall into it and it is
    // reached only by a call.
    if (extra) {
        extra(a);
    }
    *offset = a.codeOffset("loop");
    return a.build();
}

void firstLocal(ScriptAssembler& a) {
    local(a, -4).op(LDI);
}

std::vector<uint8_t> benchLoop(uint32_t* offset) {
    return countedLoop(
        offset, {0},
        [](ScriptAssembler& a) {
            // acc = (acc * 3 + n) & 0xFFFFFF. With n = 20000 the first turn gives 20000, the
            // second 60000 + 19999 = 79999.
            local(a, -4).op(LDI).pushi(3).op(MULI);
            local(a, 8).op(LDI).op(ADDI).pushi(0xFFFFFF).op(ANDI);
            local(a, -4).op(STI);
            // A nonzero n & 3 jumps past the native call, so n = 19999 (remainder 3) skips it and
            // n = 19996 makes it.
            local(a, 8).op(LDI).pushi(3).op(ANDI).jump(JNZ, "skip");
            a.sym(0);
            // RELEASE drops 8 bytes, the symbol word and one argument. The native's result is not
            // among them: PUSHRET fetches it on the next line.
            local(a, 8).op(LDI).xcall(1, 1).op16(RELEASE, 8);
            local(a, -4).op(LDI).op(PUSHRET).op(ADDI);
            local(a, -4).op(STI);
            a.label("skip");
        },
        &firstLocal);
}

std::vector<uint8_t> arithLoop(uint32_t* offset) {
    return countedLoop(
        offset, {1, 0},
        [](ScriptAssembler& a) {
            // a = (a * 5 + 3) & 0xFFFF, so the start value 1 becomes 8 in the first turn.
            local(a, -4).op(LDI).pushi(5).op(MULI).pushi(3).op(ADDI).pushi(0xFFFF).op(ANDI);
            local(a, -4).op(STI);
            // b is pushed first and waits under a ^ n until ADDI. In the first turn that is 0 + (8
            // ^ 20000) = 20008.
            local(a, -8).op(LDI);
            local(a, -4).op(LDI);
            local(a, 8).op(LDI).op(XORI).op(ADDI).pushi(0xFFFFFF).op(ANDI);
            local(a, -8).op(STI);
        },
        [](ScriptAssembler& a) {
            local(a, -4).op(LDI);
            local(a, -8).op(LDI).op(ADDI);
        });
}

std::vector<uint8_t> callLoop(uint32_t* offset) {
    return countedLoop(
        offset, {0},
        [](ScriptAssembler& a) {
            a.sym(1);
            local(a, 8).op(LDI);
            // Two arguments and the symbol word make the 12 bytes released. The first turn calls
            // Mix(20000, 0), which is 0x4E20 & 0xFF = 32. acc needs no mask: 20,000 turns of at
            // most 255 stay below 5.1 million.
            local(a, -4).op(LDI).xcall(2, 1).op16(RELEASE, 12);
            local(a, -4).op(LDI).op(PUSHRET).op(ADDI);
            local(a, -4).op(STI);
        },
        &firstLocal);
}

// The global is the module's first data word.
constexpr uint32_t kGlobal = 0;

ScriptAssembler& global(ScriptAssembler& a) {
    return a.pushData(kGlobal);
}

std::vector<uint8_t> globalsLoop(uint32_t* offset) {
    return countedLoop(
        offset, {0},
        [](ScriptAssembler& a) {
            // The first turn makes g 20000, which is even, so a becomes 20000. The second makes g
            // 39999, which is odd, so a becomes 20000 ^ 19999 = 63.
            global(a).op(LDI);
            local(a, 8).op(LDI).op(ADDI).pushi(0xFFFF).op(ANDI);
            global(a).op(STI);
            global(a).op(LDI).pushi(1).op(ANDI).jump(JNZ, "odd");
            local(a, -4).op(LDI);
            global(a).op(LDI).op(ADDI);
            local(a, -4).op(STI);
            a.jump(JMP, "join");
            a.label("odd");
            local(a, -4).op(LDI);
            local(a, 8).op(LDI).op(XORI);
            local(a, -4).op(STI);
            a.label("join");
            local(a, -4).op(LDI).pushi(0xFFFFFF).op(ANDI);
            local(a, -4).op(STI);
        },
        [](ScriptAssembler& a) {
            local(a, -4).op(LDI);
            global(a).op(LDI).op(ADDI);
        },
        [](ScriptAssembler& a) {
            // The body addresses the global by the fixed offset kGlobal, so the word allocated
            // here must land there. Allocating another data word before it would stop the run at
            // this check.
            if (a.dataWord(0) != kGlobal) {
                std::abort();
            }
            // The global is cleared on every call, as the Lua function does with g, so each
            // iteration starts from the same state and the results stay comparable.
            a.pushi(0);
            global(a).op(STI);
        });
}

// f(x, y) = (x * 3 + y) & 0xFFFF; y is the last argument pushed.
std::vector<uint8_t> scriptCallLoop(uint32_t* offset) {
    return countedLoop(
        offset, {0},
        [](ScriptAssembler& a) {
            // n is pushed first and acc last, so f finds x at bp + 12 and y at bp + 8. Only the
            // two arguments are released, as a script call pushes no symbol word.
            local(a, 8).op(LDI);
            local(a, -4).op(LDI);
            a.pushCode("f").op(CALL).op16(RELEASE, 8);
            local(a, -4).op(LDI).op(PUSHRET).op(ADDI).pushi(0xFFFFFF).op(ANDI);
            local(a, -4).op(STI);
        },
        &firstLocal, nullptr,
        [](ScriptAssembler& a) {
            a.label("f").enter();
            // f(20000, 0) gives 60000. The next turn gives f(19999, 60000) = 119997 & 0xFFFF =
            // 54461.
            local(a, 12).op(LDI).pushi(3).op(MULI);
            local(a, 8).op(LDI).op(ADDI).pushi(0xFFFF).op(ANDI);
            a.op(SETRET).leave();
        });
}

// Each function mirrors one builder above, and a change to either side must be made in both or the
// results part. Lua integers have 64 bits, so the masks also keep the values where 32-bit
// arithmetic agrees. g is a Lua global on purpose of the comparison, while f is a local that
// scriptcalls captures.
const char* kLuaLoops = R"(
function bench(n)
  local acc = 0
  while n ~= 0 do
    acc = (acc * 3 + n) & 0xFFFFFF
    if n & 3 == 0 then acc = acc + native(n) end
    n = n - 1
  end
  return acc
end
function arith(n)
  local a, b = 1, 0
  while n ~= 0 do
    a = (a * 5 + 3) & 0xFFFF
    b = (b + (a ~ n)) & 0xFFFFFF
    n = n - 1
  end
  return a + b
end
function calls(n)
  local acc = 0
  while n ~= 0 do
    acc = acc + mix(n, acc)
    n = n - 1
  end
  return acc
end
function globals(n)
  local a = 0
  g = 0
  while n ~= 0 do
    g = (g + n) & 0xFFFF
    if g & 1 == 0 then a = a + g else a = a ~ n end
    a = a & 0xFFFFFF
    n = n - 1
  end
  return a + g
end
local function f(x, y)
  return (x * 3 + y) & 0xFFFF
end
function scriptcalls(n)
  local acc = 0
  while n ~= 0 do
    acc = (acc + f(n, acc)) & 0xFFFFFF
    n = n - 1
  end
  return acc
end
)";

int luaNative(lua_State* L) {
    lua_pushinteger(L, benchNative(int(luaL_checkinteger(L, 1))));
    return 1;
}
int luaMix(lua_State* L) {
    lua_pushinteger(L, mixNative(int(luaL_checkinteger(L, 1)), int(luaL_checkinteger(L, 2))));
    return 1;
}

// Sums over every run of one benchmark, including the library's short trial runs. Once same turns
// false it stays false.
struct Totals {
    const char* name;
    double vmNs = 0;
    double luaNs = 0;
    double turns = 0;
    bool same = true;
};
Totals gBench{"bench loop"}, gArith{"arithmetic loop"}, gCalls{"native-call loop"},
    gGlobals{"locals-and-global loop"}, gScriptCalls{"script-call loop"};

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
        .count();
}

void compare(benchmark::State& state, std::vector<uint8_t> (*build)(uint32_t*),
             const char* luaFunction, Totals& t) {
    uint32_t offset;
    // build writes offset while the rig is being made, so offset has no value before this line.
    ScriptRig rig(build(&offset));
    // Native comes first and Mix second, matching symbols 0 and 1 in the bytecode.
    vseAddNative<&benchNative>(rig.engine, "int Native(int x)");
    vseAddNative<&mixNative>(rig.engine, "int Mix(int x,int y)");
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "native", &luaNative);
    lua_register(L, "mix", &luaMix);
    if (luaL_dostring(L, kLuaLoops) != LUA_OK) {
        // The message belongs to the Lua state, so it is handed over before the state is closed.
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    for (auto _ : state) {
        // Both sides run once in every iteration, so a change in the computer's speed during the
        // run falls on both.
        auto start = std::chrono::steady_clock::now();
        uint32_t* r = vseThreadCall(offset, "i", 1, uint32_t(kTurns));
        // A call that returns no result counts as 0 and is compared with Lua's value like any
        // other.
        const uint32_t vm = r ? *r : 0;
        t.vmNs += since(start);
        start = std::chrono::steady_clock::now();
        // Looking up the function, passing the argument and popping the result are all timed, as
        // is the whole call on the other side. The pop keeps the Lua stack level between
        // iterations.
        lua_getglobal(L, luaFunction);
        lua_pushinteger(L, kTurns);
        lua_call(L, 1, 1);
        const uint32_t lua = uint32_t(lua_tointeger(L, -1));
        lua_pop(L, 1);
        t.luaNs += since(start);
        t.same = t.same && vm == lua;
        t.turns += kTurns;
    }
    lua_close(L);
    // The ratio comes from the running totals, not from this run alone: 30 ns of Lua against 20 ns
    // of script machine gives 1.5.
    state.counters["vm_speed_vs_lua"] = t.luaNs / t.vmNs;
    state.SetItemsProcessed(state.iterations() * kTurns);
    if (!t.same) {
        state.SkipWithError("the script machine and Lua disagree");
    }
}

void BM_BenchLoop_VmVsLua(benchmark::State& state) {
    compare(state, &benchLoop, "bench", gBench);
}
BENCHMARK(BM_BenchLoop_VmVsLua);

void BM_ArithmeticLoop_VmVsLua(benchmark::State& state) {
    compare(state, &arithLoop, "arith", gArith);
}
BENCHMARK(BM_ArithmeticLoop_VmVsLua);

void BM_NativeCallLoop_VmVsLua(benchmark::State& state) {
    compare(state, &callLoop, "calls", gCalls);
}
BENCHMARK(BM_NativeCallLoop_VmVsLua);

void BM_GlobalsLoop_VmVsLua(benchmark::State& state) {
    compare(state, &globalsLoop, "globals", gGlobals);
}
BENCHMARK(BM_GlobalsLoop_VmVsLua);

void BM_ScriptCallLoop_VmVsLua(benchmark::State& state) {
    compare(state, &scriptCallLoop, "scriptcalls", gScriptCalls);
}
BENCHMARK(BM_ScriptCallLoop_VmVsLua);

} // namespace

int main(int argc, char** argv) {
    hostMemoryInit();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    bool same = true;
    for (const Totals* t : {&gBench, &gArith, &gCalls, &gGlobals, &gScriptCalls}) {
        // A loop left out by a benchmark filter has no time, so it is not printed, which also
        // avoids dividing by zero, and its untouched same flag does not fail the run.
        if (t->vmNs > 0) {
            std::printf("script machine speed / Lua 5.4 speed, %s: %.3f (same result: %s; "
                        "ns per turn: script machine %.1f, Lua %.1f)\n",
                        t->name, t->luaNs / t->vmNs, t->same ? "yes" : "no", t->vmNs / t->turns,
                        t->luaNs / t->turns);
        }
        same = same && t->same;
    }
    benchmark::Shutdown();
    return same ? 0 : 1;
}
