// The sample level's crawl space played headless: the figure is put west of the slab in room
// 0's north-east corner, crouches and walks east under it, stops, is turned round and walks out
// again. Under the slab the camera closes into the figure's head and shows the first-person
// view with the close near plane; out from under it the camera is behind the figure again at
// once. The camera's state, the near plane and the view's roll are reported every frame and
// every tenth frame is hashed; two runs see the same.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "DrawnFramesSink.h"
#include "MainRun.h"
#include "SamplePlayer.h"
#include "support/DiscBuilder.h"
#include "support/PadScript.h"
#include "support/PlayerCourse.h"

namespace {

constexpr long kMostFrames = 900;
constexpr long kHashEvery = 10;
constexpr long kDrawnBeforeHash = 3;
// West of the slab, halfway along it, facing east; how far under it the figure walks.
constexpr float kStart[3] = {282, 160, 0};
constexpr float kUnder = 318;
constexpr uint8_t kCentre = 128, kFull = 0, kBack = 255;

HostGs* g_gs = nullptr;
DrawnFramesSink* g_sink = nullptr;
PadScript g_pads;

class CrawlProbe : public cSHELLSERVICES {
public:
    int BlitAndFlip() override {
        const long next = played_ + 1;
        g_sink->drawing = !gbGameStarted || next % kHashEvery == 0 ||
                          next % kHashEvery > kHashEvery - kDrawnBeforeHash;
        const int shown = cSHELLSERVICES::BlitAndFlip();
        ZVBhv_Player* p = levelPlayer();
        if (!gbGameStarted || !p || ended_) {
            return shown;
        }
        played_ = next;
        step(p);
        HostHeapScope heap;
        char hash[24] = "-";
        if (played_ % kHashEvery == 0) {
            const GsFrame frame = g_gs->readOut();
            std::snprintf(hash, sizeof hash, "%016llx",
                          static_cast<unsigned long long>(gsFrameHash(frame)));
            keep(p, frame);
        }
        const sQENOBJ_CAMERA* view = p->Camera.CameraData;
        char line[200];
        std::snprintf(
            line, sizeof line, "CRAWL %d %d %.4f %.4f %.4f %.3f %.3f %d %d %s",
            int(p->Camera.GetState()), phase_, pPS2Context ? double(pPS2Context->Near) : -1.0,
            view ? double(view->Roll) : 0.0, double(p->Camera.FirstDist), double(p->Position.x),
            double(p->Position.y), (p->StatusFlags & PLR_STATUS_SEETHROUGH) ? 1 : 0,
            ZVBhv_GameManager::HUDEx.OrroLive.IsOpen() ? 1 : 0, hash);
        childLine(line);
        if (ended_) {
            qenGL_LevelSwitch("FRONTEND");
        }
        return shown;
    }

private:
    // With DV_PICTURES set, the last drawn frame before the slab and the first two under it
    // are kept there.
    void keep(ZVBhv_Player* p, const GsFrame& frame) {
        const char* folder = std::getenv("DV_PICTURES");
        const int state = int(p->Camera.GetState());
        if (!folder || (state == 1 && (phase_ != 2 || p->Position.x < kCrawlSlabMin[0] - 10)) ||
            (state == 3 && kept_ >= 2)) {
            return;
        }
        const std::string file = std::string(folder) + "/crawl-" + std::to_string(state) + "-" +
                                 std::to_string(state == 3 ? kept_++ : 0) + ".png";
        gsWritePng(file.c_str(), frame);
    }
    int kept_ = 0;

    void to(int phase) {
        phase_ = phase;
        since_ = played_;
    }
    long held() const { return played_ - since_; }

    void step(ZVBhv_Player* p) {
        const MTH_VECTOR3 east{1, 0, 0};
        switch (phase_) {
            case 0: { // put west of the slab, crouched
                const MTH_VECTOR3 at{kStart[0], kStart[1], kStart[2]};
                p->Teleport(&at, &east);
                HostHeapScope heap;
                g_pads = PadScript();
                g_pads.at(0).plug(0);
                g_pads.install();
                tapCrouch(g_pads);
                to(1);
                break;
            }
            case 1: // the camera settles behind, then east under the slab
                if (held() == 40) {
                    stick(g_pads, kCentre, kFull);
                    to(2);
                }
                break;
            case 2:
                if (p->Position.x >= kUnder) {
                    stick(g_pads, kCentre, kCentre);
                    to(3);
                }
                break;
            case 3: // still under it, then back out to the west
                if (held() == 20) {
                    stick(g_pads, kCentre, kBack);
                    to(4);
                }
                break;
            case 4:
                if (p->Position.x <= kStart[0]) {
                    stick(g_pads, kCentre, kCentre);
                    to(5);
                }
                break;
            default:
                ended_ = held() >= 20;
                break;
        }
        ended_ = ended_ || played_ >= kMostFrames;
    }

    long played_ = 0, since_ = 0;
    int phase_ = 0;
    bool ended_ = false;
};

MainChild playCrawl(const DiscBuilder& disc) {
    return startMain({}, disc, [] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
            g_sink = new DrawnFramesSink(*g_gs);
        }
        hostGsSetSink(g_sink);
        drivenClock();
        static CrawlProbe probe;
        shellSetServices(&probe);
        g_pads.at(0).plug(0);
        tapEvery(g_pads, 1, 150, PAD_START);
        g_pads.install();
    });
}

struct Frame {
    int state = -1, phase = -1, seeThrough = 0, radio = 0;
    float nearPlane = 0, roll = 0, firstDist = 0, x = 0, y = 0;
    std::string hash;
};

std::vector<Frame> framesOf(const StartupRun& run) {
    std::vector<Frame> out;
    for (const std::string& l : linesStarting(run, "CRAWL ")) {
        Frame f;
        char hash[32] = {};
        if (std::sscanf(l.c_str(), "CRAWL %d %d %f %f %f %f %f %d %d %31s", &f.state, &f.phase,
                        &f.nearPlane, &f.roll, &f.firstDist, &f.x, &f.y, &f.seeThrough, &f.radio,
                        hash) == 10) {
            f.hash = hash;
            out.push_back(f);
        }
    }
    return out;
}

TEST(SampleCrawl, UnderTheSlabTheCameraClosesIntoTheHeadAndComesBackOutside) {
    DiscBuilder disc;
    demoDisc(disc);
    const std::vector<StartupRun> runs = finishMains({playCrawl(disc), playCrawl(disc)});
    const StartupRun& run = runs[0];
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.mentions("ERROR"));
    const std::vector<Frame> frames = framesOf(run);
    ASSERT_GT(frames.size(), 100u);
    EXPECT_EQ(frames.back().phase, 5);

    // The camera's states, each run of frames once: behind, closing in, first person, behind.
    std::vector<int> states;
    std::vector<size_t> starts;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (states.empty() || states.back() != frames[i].state) {
            states.push_back(frames[i].state);
            starts.push_back(i);
        }
    }
    ASSERT_EQ(states, (std::vector<int>{1, 2, 3, 1}));
    const size_t closing = starts[1], first = starts[2], back = starts[3];
    // A quarter closer a frame from the orbit, and closer still where the slab's edge stops the
    // eye: first person within a few frames, each of them shown.
    EXPECT_GE(first - closing, 1u);
    EXPECT_LE(first - closing, 14u);
    for (size_t i = closing + 1; i < first; ++i) {
        EXPECT_LT(frames[i].firstDist, frames[i - 1].firstDist) << "frame " << i;
    }
    // Under the slab, and out of it.
    EXPECT_GT(frames[closing].x, kCrawlSlabMin[0] - 10);
    EXPECT_LT(frames[back].x, kCrawlSlabMin[0] + 10);
    bool swayed = false;
    for (size_t i = 0; i < frames.size(); ++i) {
        const bool firstPerson = frames[i].state == 3;
        // The radio monitor's model view, drawn after the level, leaves the default planes.
        EXPECT_FLOAT_EQ(frames[i].nearPlane, firstPerson && !frames[i].radio ? 0.04f : 1.0f)
            << "frame " << i;
        if (firstPerson) {
            EXPECT_EQ(frames[i].seeThrough, 1) << "frame " << i;
            EXPECT_LT(std::fabs(frames[i].roll), 0.14f) << "frame " << i;
            swayed = swayed || (frames[i].phase == 2 && std::fabs(frames[i].roll) > 0.001f);
        }
    }
    EXPECT_TRUE(swayed);

    // The same, frame for frame.
    const std::vector<Frame> second = framesOf(runs[1]);
    ASSERT_EQ(second.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(second[i].state, frames[i].state) << "frame " << i;
        EXPECT_EQ(second[i].hash, frames[i].hash) << "frame " << i;
    }
}

} // namespace
