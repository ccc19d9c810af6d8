// The sample level's balcony face hugged headless: the figure is put before the face and walks
// into it, which presses its back to it; it shuffles east along the face and the stairs' fronts,
// which stand in the same plane, to where the treads drop under its rays, and looks round that
// end; it shuffles back a little, crouches, stands up and steps off. The player's state, its step
// against the wall and the camera eye's place beside the head are reported every frame and every
// tenth frame is hashed; two runs see the same.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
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
#include "support/PlayerFigure.h"

namespace {

constexpr long kMostFrames = 1800;
constexpr long kHashEvery = 10;
constexpr long kDrawnBeforeHash = 3;
// Where the figure is put: before the balcony's face near its east end, facing it (south).
constexpr float kBeforeFace[3] = {kBalconyMax[0] - 10, kBalconyMax[1] + 5, 0};
// Stick bytes: centre, full forward, full back, full left and right.
constexpr uint8_t kCentre = 128, kForward = 0, kBack = 255, kLeft = 0, kRight = 255;
// Frames the stick stays forward once against the wall (past the entry), and held in the
// other steps.
constexpr long kEntry = 70, kStill = 40, kShuffleBack = 30;

HostGs* g_gs = nullptr;
DrawnFramesSink* g_sink = nullptr;
PadScript g_pads;

// Each level frame: the next step is taken from the state the figure is in, then the state, the
// step against the wall, the place, the eye's offset along the player's right and (every tenth
// frame) the hash are reported.
class WallProbe : public cSHELLSERVICES {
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
        const std::string state = stateName(p);
        step(p, state);
        HostHeapScope heap;
        char hash[24] = "-";
        if (played_ % kHashEvery == 0) {
            const GsFrame frame = g_gs->readOut();
            std::snprintf(hash, sizeof hash, "%016llx",
                          static_cast<unsigned long long>(gsFrameHash(frame)));
            keep(frame);
        }
        float side = 0.0f;
        if (const sQENOBJ_CAMERA* view = p->Camera.CameraData) {
            MTH_VECTOR3 head{};
            p->Camera.GetTargetHeadPos(&head);
            const float a = p->GetXYAngle();
            side = (view->From.x - head.x) * std::cos(a) + (view->From.y - head.y) * std::sin(a);
        }
        char line[160];
        std::snprintf(line, sizeof line, "WALL %s %d %.3f %.3f %.3f %.3f %s", state.c_str(),
                      int(p->StateAlongS.SubState), double(p->Position.x), double(p->Position.y),
                      double(p->Position.z), double(side), hash);
        childLine(line);
        if (ended_) {
            qenGL_LevelSwitch("FRONTEND");
        }
        return shown;
    }

private:
    // With DV_PICTURES set, a drawn frame against the wall, one looking round its end and one
    // crouched against it are kept there.
    void keep(const GsFrame& frame) {
        const char* folder = std::getenv("DV_PICTURES");
        const int moment = phase_ == 2 && held() >= kEntry + 10 && held() < kEntry + kStill ? 0
                           : phase_ == 3 && held() >= kStill - 10                           ? 1
                           : phase_ == 4 && held() >= 2 * kStill                            ? 2
                                                                                            : -1;
        if (!folder || moment < 0 || (kept_ & (1 << moment))) {
            return;
        }
        kept_ |= 1 << moment;
        const char* names[] = {"against", "end", "crouched"};
        gsWritePng((std::string(folder) + "/wall-" + names[moment] + ".png").c_str(), frame);
    }
    int kept_ = 0;

    void to(int phase) {
        phase_ = phase;
        since_ = played_;
    }
    long held() const { return played_ - since_; }

    void step(ZVBhv_Player* p, const std::string& state) {
        const int sub = p->StateAlongS.SubState;
        switch (phase_) {
            case 0: { // put before the face, then into it
                const MTH_VECTOR3 at{kBeforeFace[0], kBeforeFace[1], kBeforeFace[2]};
                const MTH_VECTOR3 south{0, -1, 0};
                p->Teleport(&at, &south);
                HostHeapScope heap;
                g_pads = PadScript();
                g_pads.at(0).plug(0);
                g_pads.install();
                to(1);
                break;
            }
            case 1:
                if (held() == 10) {
                    stick(g_pads, kCentre, kForward);
                } else if (state == "AlongS") {
                    to(2);
                }
                break;
            case 2: // pressed to the wall, then east (the player's right) to the end
                if (held() == kEntry) {
                    stick(g_pads, kCentre, kCentre);
                } else if (held() == kEntry + kStill) {
                    stick(g_pads, kRight, kCentre);
                } else if (held() > kEntry + kStill && sub == 6) {
                    stick(g_pads, kCentre, kCentre);
                    to(3);
                }
                break;
            case 3: // looking round the end, then back a little
                if (held() == kStill) {
                    stick(g_pads, kLeft, kCentre);
                } else if (held() == kStill + kShuffleBack) {
                    stick(g_pads, kCentre, kCentre);
                    to(4);
                }
                break;
            case 4: // crouched, then standing, then off the wall
                if (held() == 10) {
                    tapCrouch(g_pads);
                } else if (held() == 10 + 2 * kStill) {
                    tapCrouch(g_pads);
                } else if (held() == 10 + 4 * kStill) {
                    stick(g_pads, kCentre, kBack);
                } else if (state == "Stay") {
                    stick(g_pads, kCentre, kCentre);
                    to(5);
                }
                break;
            default:
                ended_ = held() > 10;
                break;
        }
        ended_ = ended_ || played_ >= kMostFrames;
    }

    long played_ = 0, since_ = 0;
    int phase_ = 0;
    bool ended_ = false;
};

MainChild playWall(const DiscBuilder& disc) {
    return startMain({}, disc, [] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
            g_sink = new DrawnFramesSink(*g_gs);
        }
        hostGsSetSink(g_sink);
        drivenClock();
        static WallProbe probe;
        shellSetServices(&probe);
        g_pads.at(0).plug(0);
        tapEvery(g_pads, 1, 150, PAD_START);
        g_pads.install();
    });
}

struct Frame {
    std::string state, hash;
    int step = -1;
    float x = 0, y = 0, z = 0, side = 0;
};

std::vector<Frame> framesOf(const StartupRun& run) {
    std::vector<Frame> out;
    for (const std::string& l : linesStarting(run, "WALL ")) {
        Frame f;
        char state[32] = {}, hash[32] = {};
        if (std::sscanf(l.c_str(), "WALL %31s %d %f %f %f %f %31s", state, &f.step, &f.x, &f.y,
                        &f.z, &f.side, hash) == 7) {
            f.state = state;
            f.hash = hash;
            out.push_back(f);
        }
    }
    return out;
}

size_t firstIn(const std::vector<Frame>& frames, const std::string& state, size_t from = 0) {
    while (from < frames.size() && frames[from].state != state) {
        ++from;
    }
    return from;
}

TEST(SampleWall, FigureHugsTheBalconyFaceShufflesToItsEndLooksRoundItAndStepsOff) {
    DiscBuilder disc;
    demoDisc(disc);
    const std::vector<StartupRun> runs = finishMains({playWall(disc), playWall(disc)});
    const StartupRun& run = runs[0];
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.mentions("ERROR"));
    const std::vector<Frame> frames = framesOf(run);
    const size_t hug = firstIn(frames, "AlongS");
    ASSERT_LT(hug, frames.size());
    const size_t off = firstIn(frames, "Stay", hug);
    ASSERT_LT(off, frames.size());
    // Pressed 3.3 out from the face (the half width and its margin), the steps in order.
    EXPECT_NEAR(frames[hug].y, kBalconyMax[1] + 3.3f, 0.01f);
    std::vector<int> steps;
    size_t atEnd = 0;
    for (size_t i = hug; i < off; ++i) {
        ASSERT_EQ(frames[i].state, "AlongS") << "frame " << i;
        if (steps.empty() || steps.back() != frames[i].step) {
            steps.push_back(frames[i].step);
            if (frames[i].step == 6) {
                atEnd = i;
            }
        }
    }
    // A crouch at the wall's end would be taken at once; back along it, crouching down (2) and
    // standing up (1) play their animations.
    EXPECT_EQ(steps, (std::vector<int>{0, 4, 6, 3, 0, 2, 0, 1, 0, 7}));
    // The end: where the treads' fronts drop under the rays 10 over the feet (the 17th tread,
    // 9 high), less the side ray's 2.8.
    const float end = kBalconyMax[0] + 16 * kCourseTread - 2.8f;
    EXPECT_NEAR(frames[atEnd].x, end, 0.2f);
    EXPECT_NEAR(frames[atEnd].y, kBalconyMax[1] + 3.3f, 0.05f);
    // Looking round the end the eye has moved 8 along the player's right (east).
    const float before = frames[atEnd - 1].side;
    EXPECT_NEAR(frames[atEnd + 35].side - before, 8.0f, 1.0f);
    EXPECT_EQ(frames[off - 1].step, 7);

    // The same, frame for frame.
    const std::vector<Frame> second = framesOf(runs[1]);
    ASSERT_EQ(second.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(second[i].state, frames[i].state) << "frame " << i;
        EXPECT_EQ(second[i].hash, frames[i].hash) << "frame " << i;
    }
}

} // namespace
