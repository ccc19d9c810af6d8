// One frame of the particle pool at its fullest: 2,560 particles, half smoke and half sparks,
// half of each testing every move against a one-room world, updated and drawn into a context
// that only counts what it is handed. Prints the microseconds a frame takes and their share of
// a 16.7 ms frame. Every 60 frames the pool is filled afresh, outside the timing.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_ISP.h"
#include "Host/Memory/HostLowHeap.h"
#include "Host/Memory/HostMemory.h"
#include "support/FakeGfxContext.h"
#include "support/WorldBuilder.h"

namespace {

constexpr double kFrameUs = 16666.7;
constexpr int kRefill = 60;

// Takes what it is handed and counts it, as cheaply as a context can.
class CountingGfx : public FakeGfxContext {
public:
    int PushAlphaFace(sGFXVECTORex*, int, unsigned char, unsigned char, int16_t) override {
        ++faces;
        return 0;
    }
    int PushAlphaFace2D(MTH_VECTOR3*, float, unsigned int, sMTHMATRIX32*, unsigned char,
                        unsigned char, int16_t) override {
        ++faces;
        return 0;
    }
    int DrawSimpleBeam(sGFXBEAMSETUP*, int16_t) override {
        ++faces;
        return 0;
    }
    void GetCameraFrom(MTH_VECTOR3* out) override { *out = {0, -80, 40}; }
    long faces = 0;
};

// A level with a room and a player, made once.
struct Level {
    Level() {
        memxInitialize(&pool, hostMainMemory(), 16 * 1024 * 1024, 16);
        global = qenGE_Create(&pool);
        qenGE_SetCurrent(global);
        bhvLib_Initialize(0, &library);
        qenBL_SetBehaviourLibrary(&library);
        qenBL_RegisterBehaviours();
        sQENENGINECONFIG c{};
        c.TagCount = 16;
        c.ObjectCount = 64;
        c.BehaviourCount = 64;
        c.SharedDataCount = 4;
        c.XNodeCount = 48;
        c.CameraCount = 4;
        c.LightCount = 2;
        c.StaticDataSize = 256 * 1024;
        engine = qenEN_Create(&pool, &c);
        qenEN_SetCurrent(engine);
        qenEN_Initialize();
        qenISP_SetDynamicBVTSize(64);
        WorldBuilder w;
        const float mn[3] = {-100, -100, 0}, mx[3] = {100, 100, 80};
        w.Zone(mn, mx);
        w.CellPerZone();
        w.Install(&pool);
        qenISP_StartLevel();
        sQENOBJECT* o = qenOB_Create(QEN_OBJECT_XNODE, 1, 0);
        qenBH_Attach(o, &ZVBhv_Player::UCID);
        player = static_cast<ZVBhv_Player*>(o->pBehaviour->pInstance.get());
        player->Position = {0, 0, 0};
        ZVBhv_Player::pZVPlayers[0] = player;
        for (int i = 0; i < 4; ++i) {
            ZVBhv_GameManager::FX[i] = 40u + uint32_t(i);
        }
        mthInitializeModule();
        ParticleSystem.OnStartGame();
    }

    // The pool full again: smoke and sparks in turn, every other pair colliding, drifting
    // slowly about the room's middle.
    void Fill() {
        ParticleSystem.OnStartGame();
        for (int i = 0; i < ZVBHV_PARTSYS_PARTICLES; ++i) {
            MTH_VECTOR3 at{float(i % 41) - 20.0f, float(i / 41 % 41) - 20.0f, 10.0f + float(i % 7)};
            MTH_VECTOR3 v{mthRand() - 0.5f, mthRand() - 0.5f, 0.5f * mthRand()};
            MTH_VECTOR3 a{0, 0, -0.2f};
            const uint32_t collide = (i / 2) % 2 ? ZVBHV_PARTSYS_FLAG_COLLIDE : 0u;
            if (i % 2) {
                ParticleSystem.AddSpark(&at, &v, 1.0e6f, 0.1f, 0.2f, 0xFFE080FFu, 0xFF200000u, &a,
                                        0.0f, -1, collide, nullptr, 255, 255, 0.0f, 0.0f);
            } else {
                ParticleSystem.AddSmoke(&at, &v, 1.0e6f, 1.0f, 4.0f, ZVBHV_PARTSYS_SIZE_LINEAR,
                                        0x808080C0u, 0x40404000u, &a, 0.5f, 3.0f, 1.0f,
                                        collide | ((i / 4) % 2 ? ZVBHV_PARTSYS_FLAG_DYNAMIC : 0u),
                                        -1, -1, -1);
            }
        }
    }

    sMEMX pool{};
    sGLOBAL_ENGINE* global = nullptr;
    sQENENGINE* engine = nullptr;
    sQENBEHAVIOURLIB library{};
    ZVBhv_Player* player = nullptr;
};

double gUsPerFrame = 0;

void BM_ParticleFrame(benchmark::State& state) {
    static Level* level = new Level;
    CountingGfx gfx;
    int frame = 0;
    for (auto _ : state) {
        if (frame++ % kRefill == 0) {
            state.PauseTiming();
            level->Fill();
            state.ResumeTiming();
        }
        ParticleSystem.OnUpdate(1.0f / 60);
        ParticleSystem.OnDraw();
        benchmark::DoNotOptimize(gfx.faces);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ZVBHV_PARTSYS_PARTICLES);
    state.counters["faces_per_frame"] =
        double(gfx.faces) / double(state.iterations() ? state.iterations() : 1);
}
BENCHMARK(BM_ParticleFrame)->Unit(benchmark::kMicrosecond);

// Reports each run's time a frame as it finishes.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.iterations > 0 && r.run_type == Run::RT_Iteration) {
                gUsPerFrame = r.GetAdjustedRealTime();
            }
        }
    }
};

struct Args {
    int argc;
    char** argv;
};

int run(void* p) {
    auto* a = static_cast<Args*>(p);
    benchmark::Initialize(&a->argc, a->argv);
    if (benchmark::ReportUnrecognizedArguments(a->argc, a->argv)) {
        return 1;
    }
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("particle frame: %.1f us a frame, %.2f %% of a 16.7 ms frame\n", gUsPerFrame,
                100.0 * gUsPerFrame / kFrameUs);
    benchmark::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    hostMemoryInit();
    // The game keeps the addresses of locals in 32-bit words: the frames run on a low stack.
    Args args{argc, argv};
    return hostRunOnLowStack(run, &args, 16u << 20);
}
