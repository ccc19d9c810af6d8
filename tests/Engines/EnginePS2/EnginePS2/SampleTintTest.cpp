// The sample level's script tints its figure while the camera sees it in the middle third of
// the screen: played headless, the level camera turns towards the figure and back, and each
// state's frames are the same on two runs.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "MainRun.h"
#include "support/DiscBuilder.h"
#include "support/LevelImage.h"
#include "support/PadScript.h"
#include "support/SampleModel.h"

namespace {

constexpr long kFrames = 30;
constexpr long kTurnAt = 10;   // the camera turns towards the figure after this frame
constexpr long kTurnBack = 20; // and back after this one
// Frames after a turn whose script still saw the camera before it.
constexpr long kLag = 2;

HostGs* g_gs = nullptr;
long g_played = 0;

// The figure's own-ambient flag and the frame's hash, each frame.
class TintHasher : public cSHELLSERVICES {
public:
    int BlitAndFlip() override {
        const int shown = cSHELLSERVICES::BlitAndFlip();
        if (gbGameStarted && ++g_played <= kFrames) {
            HostHeapScope heap;
            sQENOBJECT* o = sampleModelInLevel();
            const auto* mesh =
                o ? static_cast<struct QEN_OBJECT_DELMORMESH*>(o->pTypeData) : nullptr;
            char line[96];
            std::snprintf(line, sizeof line, "FRAME %ld tint %d %016llx", g_played,
                          mesh ? int(mesh->LightCache.Flags & 1) : -1,
                          static_cast<unsigned long long>(gsFrameHash(g_gs->readOut())));
            childLine(line);
        }
        return shown;
    }
};

void levelFrame() {
    quietPadsOnceStarted();
    static MTH_VECTOR3 savedAt{};
    // The level camera, which holds still over these frames; the player's own camera places its
    // eye behind the figure every frame and is put aside.
    sQENOBJECT* camera = gbGameStarted ? qenOB_FindByUID(kSampleCameraUid) : nullptr;
    if (camera && qenGL_GetCurrentCamera() != camera) {
        qenGL_SetCurrentCamera(camera);
    }
    auto* record = camera ? static_cast<sQENOBJ_CAMERA*>(camera->pTypeData) : nullptr;
    if (record && g_played == kTurnAt) {
        savedAt = record->At;
        // A little to the side: the figure comes to the middle of the screen.
        record->At = {1000, 200, 70};
    }
    if (record && g_played == kTurnBack) {
        record->At = savedAt;
    }
    if (g_played >= kFrames) {
        qenGL_LevelSwitch("FRONTEND");
    }
}

StartupRun playTinted(const DiscBuilder& disc) {
    return runMain({}, disc, [] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
        }
        hostGsSetSink(g_gs);
        drivenClock();
        static TintHasher hasher;
        shellSetServices(&hasher);
        PadScript pads;
        pads.at(0).plug(0);
        tapEvery(pads, 1, 150, PAD_START);
        pads.install();
        g_onVblank = levelFrame;
    });
}

struct Frame {
    long number;
    int tint;
    std::string hash;
};

std::vector<Frame> framesOf(const StartupRun& run) {
    std::vector<Frame> out;
    for (const std::string& l : run.lines) {
        Frame f{};
        char hash[32] = {};
        if (std::sscanf(l.c_str(), "FRAME %ld tint %d %31s", &f.number, &f.tint, hash) == 3) {
            f.hash = hash;
            out.push_back(f);
        }
    }
    return out;
}

TEST(SampleTint, FigureIsTintedWhileInTheMiddleOfTheScreen) {
    DiscBuilder disc;
    demoDisc(disc);
    const StartupRun first = playTinted(disc);
    const StartupRun second = playTinted(disc);
    EXPECT_EQ(first.status, 0);
    EXPECT_FALSE(first.mentions("ERROR"));
    const std::vector<Frame> frames = framesOf(first);
    for (const Frame& f : frames)
        std::printf("F %ld %d %s\n", f.number, f.tint, f.hash.c_str());
    ASSERT_EQ(long(frames.size()), kFrames);
    // The level camera sees the figure to the side; turned towards it, the script tints it;
    // turned back, the tint goes.
    std::set<int> seen[3];
    for (const Frame& f : frames) {
        const bool settling = (f.number > kTurnAt && f.number <= kTurnAt + kLag) ||
                              (f.number > kTurnBack && f.number <= kTurnBack + kLag);
        if (!settling) {
            seen[f.number <= kTurnAt ? 0 : f.number <= kTurnBack ? 1 : 2].insert(f.tint);
        }
    }
    EXPECT_EQ(seen[0], std::set<int>{0});
    EXPECT_EQ(seen[1], std::set<int>{1});
    EXPECT_EQ(seen[2], std::set<int>{0});
    // Both states draw the same frames on the second run.
    const std::vector<Frame> again = framesOf(second);
    ASSERT_EQ(again.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(again[i].tint, frames[i].tint) << i;
        EXPECT_EQ(again[i].hash, frames[i].hash) << i;
    }
}

} // namespace
