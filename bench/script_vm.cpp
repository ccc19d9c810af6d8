// The same fixed loop (arithmetic, branches, one native call every fourth turn) in the
// script machine and in Lua 5.4; prints the ratio of loop turns per second.

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <map>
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

std::vector<uint8_t> loopModule(uint32_t* offset) {
    ScriptAssembler a;
    auto local = [&](int16_t d) -> ScriptAssembler& { return a.op16(PUSHFRAME, uint16_t(d)); };
    a.label("loop").enter().op16(RESERVE, 4);
    a.pushi(0);
    local(-4).op(STI);
    a.label("top");
    local(8).op(LDI).jump(JZ, "end");
    local(-4).op(LDI).pushi(3).op(MULI);
    local(8).op(LDI).op(ADDI).pushi(0xFFFFFF).op(ANDI);
    local(-4).op(STI);
    local(8).op(LDI).pushi(3).op(ANDI).jump(JNZ, "skip");
    a.sym(0);
    local(8).op(LDI).xcall(1, 1).op16(RELEASE, 8);
    local(-4).op(LDI).op(PUSHRET).op(ADDI);
    local(-4).op(STI);
    a.label("skip");
    local(8).op(LDI).op(DECI);
    local(8).op(STI);
    a.jump(JMP, "top");
    a.label("end");
    local(-4).op(LDI).op(SETRET).leave();
    *offset = a.codeOffset("loop");
    return a.build();
}

const char* kLuaLoop = R"(
function loop(n)
  local acc = 0
  while n ~= 0 do
    acc = (acc * 3 + n) & 0xFFFFFF
    if n & 3 == 0 then acc = acc + native(n) end
    n = n - 1
  end
  return acc
end
)";

int luaNative(lua_State* L) {
    lua_pushinteger(L, benchNative(int(luaL_checkinteger(L, 1))));
    return 1;
}

uint32_t gVmResult, gLuaResult;

void BM_ScriptVM_Loop(benchmark::State& state) {
    uint32_t offset;
    ScriptRig rig(loopModule(&offset));
    vseAddNative<&benchNative>(rig.engine, "int Native(int x)");
    for (auto _ : state) {
        uint32_t* r = vseThreadCall(offset, "i", 1, uint32_t(kTurns));
        gVmResult = r ? *r : 0;
        benchmark::DoNotOptimize(gVmResult);
    }
    state.SetItemsProcessed(state.iterations() * kTurns);
}
BENCHMARK(BM_ScriptVM_Loop);

void BM_Lua_Loop(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "native", &luaNative);
    if (luaL_dostring(L, kLuaLoop) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    for (auto _ : state) {
        lua_getglobal(L, "loop");
        lua_pushinteger(L, kTurns);
        lua_call(L, 1, 1);
        gLuaResult = uint32_t(lua_tointeger(L, -1));
        lua_pop(L, 1);
        benchmark::DoNotOptimize(gLuaResult);
    }
    state.SetItemsProcessed(state.iterations() * kTurns);
    lua_close(L);
}
BENCHMARK(BM_Lua_Loop);

// Keeps each benchmark's turns per second while printing as usual.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end()) {
                rates[run.benchmark_name()] = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char** argv) {
    hostMemoryInit();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double vm = reporter.rates["BM_ScriptVM_Loop"];
    double lua = reporter.rates["BM_Lua_Loop"];
    if (vm > 0 && lua > 0) {
        std::printf("script VM / Lua 5.4 loop turns per second: %.3f (same result: %s)\n", vm / lua,
                    gVmResult == gLuaResult ? "yes" : "no");
    }
    benchmark::Shutdown();
    return gVmResult == gLuaResult ? 0 : 1;
}
