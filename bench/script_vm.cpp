// The same loops in the script machine and in Lua 5.4, alternating the two in every
// iteration: the bench loop (arithmetic, branches, one native call every fourth turn), an
// arithmetic loop, and a loop of native calls. Prints each speed ratio (Lua time / script
// machine time; above 1 means the script machine is faster), also when only aggregates are
// reported, and fails when the two disagree on a result.

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <chrono>
#include <initializer_list>
#include <cstdio>
#include <string>

#include "CORE/ScriptVM/Vse.h"
#include "Host/Memory/HostMemory.h"
#include "support/ScriptAssembler.h"

using namespace vsm;

namespace {

constexpr int kTurns = 20000;

int benchNative(int x) {
    return x & 7;
}
int mixNative(int x, int y) {
    return (x ^ y) & 0xFF;
}

ScriptAssembler& local(ScriptAssembler& a, int16_t d) {
    return a.op16(PUSHFRAME, uint16_t(d));
}

// A function of the turn count n (at bp + 8) with int locals at bp - 4, bp - 8 ... holding
// the given start values: while (n) { body; n = n - 1; } then the result code.
std::vector<uint8_t> countedLoop(uint32_t* offset, std::initializer_list<int32_t> locals,
                                 void (*body)(ScriptAssembler&), void (*result)(ScriptAssembler&)) {
    ScriptAssembler a;
    a.label("loop").enter().op16(RESERVE, uint16_t(4 * locals.size()));
    int16_t at = -4;
    for (int32_t v : locals) {
        a.pushi(v);
        local(a, at).op(STI);
        at = int16_t(at - 4);
    }
    a.label("top");
    local(a, 8).op(LDI).jump(JZ, "end");
    body(a);
    local(a, 8).op(LDI).op(DECI);
    local(a, 8).op(STI);
    a.jump(JMP, "top");
    a.label("end");
    result(a);
    a.op(SETRET).leave();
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
            local(a, -4).op(LDI).pushi(3).op(MULI);
            local(a, 8).op(LDI).op(ADDI).pushi(0xFFFFFF).op(ANDI);
            local(a, -4).op(STI);
            local(a, 8).op(LDI).pushi(3).op(ANDI).jump(JNZ, "skip");
            a.sym(0);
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
            local(a, -4).op(LDI).pushi(5).op(MULI).pushi(3).op(ADDI).pushi(0xFFFF).op(ANDI);
            local(a, -4).op(STI);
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
            local(a, -4).op(LDI).xcall(2, 1).op16(RELEASE, 12);
            local(a, -4).op(LDI).op(PUSHRET).op(ADDI);
            local(a, -4).op(STI);
        },
        &firstLocal);
}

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
)";

int luaNative(lua_State* L) {
    lua_pushinteger(L, benchNative(int(luaL_checkinteger(L, 1))));
    return 1;
}
int luaMix(lua_State* L) {
    lua_pushinteger(L, mixNative(int(luaL_checkinteger(L, 1)), int(luaL_checkinteger(L, 2))));
    return 1;
}

struct Totals {
    const char* name;
    double vmNs = 0;
    double luaNs = 0;
    double turns = 0;
    bool same = true;
};
Totals gBench{"bench loop"}, gArith{"arithmetic loop"}, gCalls{"native-call loop"};

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
        .count();
}

void compare(benchmark::State& state, std::vector<uint8_t> (*build)(uint32_t*),
             const char* luaFunction, Totals& t) {
    uint32_t offset;
    ScriptRig rig(build(&offset));
    vseAddNative<&benchNative>(rig.engine, "int Native(int x)");
    vseAddNative<&mixNative>(rig.engine, "int Mix(int x,int y)");
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "native", &luaNative);
    lua_register(L, "mix", &luaMix);
    if (luaL_dostring(L, kLuaLoops) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        uint32_t* r = vseThreadCall(offset, "i", 1, uint32_t(kTurns));
        const uint32_t vm = r ? *r : 0;
        t.vmNs += since(start);
        start = std::chrono::steady_clock::now();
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

} // namespace

int main(int argc, char** argv) {
    hostMemoryInit();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    bool same = true;
    for (const Totals* t : {&gBench, &gArith, &gCalls}) {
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
