// The second room's hazards played headless: the figure is put before the hot panel and walks
// into it until the panel's dangerous surface throws it back; it is put on the hazard square,
// where the level script's shots make it stagger every two seconds until one kills it; the
// mission-failed screen comes and CROSS reloads the level, the figure starting again from its
// reset; then, crouched with the gun drawn, SQUARE kills it at once. The player's state, the
// state before it, its body's animation, place and life are reported every level frame and every
// tenth frame is hashed; two runs see the same.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Gfx/GfxContext.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "Host/Libpad/Libpad.h"
#include "DrawnFramesSink.h"
#include "MainRun.h"
#include "SamplePlayer.h"
#include "support/DiscBuilder.h"
#include "support/PadScript.h"
#include "support/PlayerCourse.h"
#include "support/SampleGameManager.h"

namespace {

constexpr long kMostFrames = 3000;
constexpr long kHashEvery = 10;
constexpr long kDrawnBeforeHash = 3;
// Before the hot panel's face, facing it (north); in the middle of the hazard square.
constexpr float kBeforePanel[3] = {(kCourseHotPanelMin[0] + kCourseHotPanelMax[0]) / 2,
                                   kCourseHotPanelMin[1] - 25, 0};
constexpr float kOnSquare[3] = {kCourseHazardAt[0], kCourseHazardAt[1], 0};
// Stick bytes: centre and full forward.
constexpr uint8_t kCentre = 128, kForward = 0;
// Frames before the walk, so that the level's fade in is over by the throw-back; the stick then
// held forward at most, waiting for it; how far ahead the panel's face is looked for; how far
// the player looks for a dangerous surface ahead.
constexpr long kWalkAfter = 40;
constexpr long kPressed = kWalkAfter + 60;
constexpr float kPanelRay = 10.0f;
constexpr float kDangerReach = 2.5f;
// The throw-back: its animation, the life it costs and its speed a tick.
constexpr int kThrownBackAnim = 158;
constexpr float kThrowLife = 1.0f;
constexpr float kThrowSpeed = 0.2f;
// Frames given after the reload, and to draw the gun.
constexpr long kAfterReload = 60;
constexpr long kGunDrawnAfter = 60;

HostGs* g_gs = nullptr;
DrawnFramesSink* g_sink = nullptr;
PadScript g_pads;
int g_loads = 0;

// Counts the loads as they start; the CROSS taps stop as the level goes, so that the next load
// does not see them.
void hazardFrame() {
    static bool started = false;
    if (gbGameStarted && !started) {
        started = true;
        ++g_loads;
    }
    if (!gbGameStarted && started) {
        started = false;
        HostHeapScope heap;
        g_pads = PadScript();
        g_pads.at(0).plug(0);
        g_pads.install();
    }
}

// Each level frame: the next step is taken from the state the figure is in, then the load, the
// state, the place, the life and (every tenth frame) the hash are reported.
class HazardProbe : public cSHELLSERVICES {
public:
    int BlitAndFlip() override {
        const long next = played_ + 1;
        g_sink->drawing = !gbGameStarted || next % kHashEvery == 0 ||
                          next % kHashEvery > kHashEvery - kDrawnBeforeHash;
        const int shown = cSHELLSERVICES::BlitAndFlip();
        ZVBhv_Player* p = levelPlayer();
        if (!gbGameStarted || !p) {
            return shown;
        }
        if (loads_ < g_loads) {
            // The load's first frame: the state the player came from is the one before it.
            loads_ = g_loads;
            HostHeapScope heap;
            char line[80];
            std::snprintf(line, sizeof line, "ENTERED %d %s from reset %d", loads_, stateName(p),
                          int(p->GetPreviousState() == &p->StateReset));
            childLine(line);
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
            keep(frame, state);
        }
        char line[192];
        std::snprintf(line, sizeof line, "HAZARD %d %s %s %d %.3f %.3f %.3f %.3f %d %s", loads_,
                      state.c_str(), stateName(p, p->GetPreviousState()),
                      p->Anim.Stack(ZVBHV_PLR_ANM_STACK_BODY).PlayingId(), double(p->Position.x),
                      double(p->Position.y), double(p->Position.z), double(p->Life.Get()),
                      int(ZVBhv_GameManager::ScreenFail.State), hash);
        childLine(line);
        if (ended_) {
            qenGL_LevelSwitch("FRONTEND");
        }
        return shown;
    }

private:
    // With DV_PICTURES set, a drawn frame halfway through the throw-back, a stagger on the square
    // and the death are kept there.
    void keep(const GsFrame& frame, const std::string& state) {
        const char* folder = std::getenv("DV_PICTURES");
        const int moment = state == "Repulse" && played_ - thrownAt_ >= 20 ? 0
                           : state == "Shot"                               ? 1
                           : state == "DieShot"                            ? 2
                                                                           : -1;
        if (!folder || moment < 0 || (kept_ & (1 << moment))) {
            return;
        }
        kept_ |= 1 << moment;
        const char* names[] = {"thrown-back", "staggers", "dies"};
        gsWritePng((std::string(folder) + "/hazard-" + names[moment] + ".png").c_str(), frame);
    }

    // As the throw-back starts: the panel ahead, as the dangerous surface test's ray meets it
    // (from half a unit over the feet, the solver's filter, mask 12) but cast on until it does.
    void reportPanel(ZVBhv_Player* p, const std::string& state) {
        MTH_VECTOR3 from = p->Position;
        from.z += 0.5f;
        MTH_VECTOR3 to{from.x, from.y + kPanelRay, from.z};
        sQENHITRAY ray;
        p->MotionSolver.InitHitRay(&ray, &from, &to, 12, 0);
        ray.BestParam = 1.0f;
        qenGC_FindHitRay(&ray);
        const bool hit = ray.HitFlags & QEN_HITRAY_HIT;
        HostHeapScope heap;
        char line[120];
        std::snprintf(line, sizeof line, "PANEL %s %d %.3f %d", state.c_str(), int(hit),
                      double(hit ? ray.BestParam * kPanelRay : -1.0f),
                      hit && pGfxContext ? pGfxContext->GetMapSlotSurfaceType(ray.MapSlot) : -1);
        childLine(line);
    }

    void to(int phase) {
        phase_ = phase;
        since_ = played_;
    }
    long held() const { return played_ - since_; }

    void tap(uint16_t button) {
        const uint32_t now = hostVblankCount();
        HostHeapScope heap;
        g_pads.at(now + 1).press(0, button).at(now + 3).release(0, button).install();
    }

    void put(ZVBhv_Player* p, const float (&at)[3], const MTH_VECTOR3& facing) {
        const MTH_VECTOR3 where{at[0], at[1], at[2]};
        p->Teleport(&where, &facing);
    }

    void step(ZVBhv_Player* p, const std::string& state) {
        switch (phase_) {
            case 0: // before the panel, then into it
                put(p, kBeforePanel, {0, 1, 0});
                {
                    HostHeapScope heap;
                    g_pads = PadScript();
                    g_pads.at(0).plug(0);
                    g_pads.install();
                }
                to(1);
                break;
            case 1: // let go as it is thrown back
                if (held() == kWalkAfter) {
                    stick(g_pads, kCentre, kForward);
                } else if (state == "Repulse" || held() == kPressed) {
                    reportPanel(p, state);
                    stick(g_pads, kCentre, kCentre);
                    thrownAt_ = played_;
                    to(2);
                }
                break;
            case 2: // standing again a while, then onto the square until the death
                if (state != "Stay") {
                    to(2);
                } else if (held() > 30) {
                    put(p, kOnSquare, {1, 0, 0});
                    to(3);
                }
                break;
            case 3: // CROSS on the failure screen, tapped until the level goes
                if (ZVBhv_GameManager::ScreenFail.State == SCREENFAIL_MOVIE) {
                    const uint32_t now = hostVblankCount();
                    HostHeapScope heap;
                    tapEvery(g_pads, now + 1, now + 3000, PAD_CROSS);
                    g_pads.install();
                    to(4);
                }
                break;
            case 4:
                if (loads_ == 2) {
                    to(5);
                }
                break;
            case 5: // crouched, the gun drawn, SQUARE
                if (held() == 10) {
                    tapCrouch(g_pads);
                } else if (held() == 40) {
                    tap(PAD_CIRCLE);
                } else if (held() == 40 + kGunDrawnAfter) {
                    tap(PAD_SQUARE);
                } else if (state.compare(0, 3, "Die") == 0) {
                    to(6);
                }
                ended_ = held() >= kAfterReload + 40 + kGunDrawnAfter;
                break;
            default:
                ended_ = held() >= 10;
                break;
        }
        ended_ = ended_ || played_ >= kMostFrames;
    }

    long played_ = 0, since_ = 0, thrownAt_ = 0;
    int phase_ = 0, loads_ = 0, kept_ = 0;
    bool ended_ = false;
};

MainChild playHazards(const DiscBuilder& disc) {
    return startMain({}, disc, [] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
            g_sink = new DrawnFramesSink(*g_gs);
        }
        hostGsSetSink(g_sink);
        drivenClock();
        static HazardProbe probe;
        shellSetServices(&probe);
        g_pads.at(0).plug(0);
        tapEvery(g_pads, 1, 150, PAD_START);
        g_pads.install();
        g_onVblank = hazardFrame;
    });
}

struct Frame {
    int load = 0;
    std::string state, previous, hash;
    int anim = -1;
    float x = 0, y = 0, z = 0, life = 0;
    int fail = 0;
};

std::vector<Frame> framesOf(const StartupRun& run) {
    std::vector<Frame> out;
    for (const std::string& l : linesStarting(run, "HAZARD ")) {
        Frame f;
        char state[32] = {}, previous[32] = {}, hash[32] = {};
        if (std::sscanf(l.c_str(), "HAZARD %d %31s %31s %d %f %f %f %f %d %31s", &f.load, state,
                        previous, &f.anim, &f.x, &f.y, &f.z, &f.life, &f.fail, hash) == 10) {
            f.state = state;
            f.previous = previous;
            f.hash = hash;
            out.push_back(f);
        }
    }
    return out;
}

// The states in the order they were entered (a state held over several frames once), of one
// load or (0) of them all. A state left within the tick it was entered in, which no frame
// sees, is the one the next was entered from.
std::vector<std::string> statesOf(const std::vector<Frame>& frames, int load) {
    std::vector<std::string> out;
    for (const Frame& f : frames) {
        if (load != 0 && f.load != load) {
            continue;
        }
        if (!out.empty() && out.back() != f.state && out.back() != f.previous) {
            out.push_back(f.previous);
        }
        if (out.empty() || out.back() != f.state) {
            out.push_back(f.state);
        }
    }
    return out;
}

TEST(SampleHazard, TheHotPanelThrowsTheFigureBackTheSquareHurtsToDeathAndCrossStartsAgain) {
    DiscBuilder disc;
    demoDisc(disc);
    const std::vector<StartupRun> runs = finishMains({playHazards(disc), playHazards(disc)});
    const StartupRun& run = runs[0];
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.mentions("ERROR"));
    const std::vector<Frame> frames = framesOf(run);
    ASSERT_FALSE(frames.empty());
    // Walked into the panel, thrown back, staggering on the square until dead, and after the
    // reload standing from the reset until SQUARE kills it crouched.
    EXPECT_EQ(statesOf(frames, 0),
              (std::vector<std::string>{"Stay", "MoveF", "Repulse", "Stay", "Shot", "Stay", "Shot",
                                        "Stay", "Shot", "Stay", "Shot", "Stay", "DieShot", "Reset",
                                        "Stay", "StayC", "DieShotC"}));

    // As it is thrown back, the panel's foot is ahead within the dangerous surface's reach and of
    // that surface's type.
    const std::vector<std::string> panel = linesStarting(run, "PANEL ");
    ASSERT_EQ(panel.size(), 1u);
    char pressing[32] = {};
    int hit = 0, surface = 0;
    float gap = 0;
    ASSERT_EQ(std::sscanf(panel[0].c_str(), "PANEL %31s %d %f %d", pressing, &hit, &gap, &surface),
              4)
        << panel[0];
    EXPECT_STREQ(pressing, "Repulse");
    EXPECT_EQ(hit, 1);
    EXPECT_LT(gap, kDangerReach);
    EXPECT_EQ(surface, 38);
    // The throw-back costs a life point once, plays its animation from the walk forward and
    // carries the figure straight back from the panel a steady step a tick; it ends standing.
    size_t thrown = 0;
    while (thrown < frames.size() && frames[thrown].state != "Repulse") {
        ++thrown;
    }
    ASSERT_LT(thrown, frames.size());
    ASSERT_GT(thrown, 0u);
    EXPECT_EQ(frames[thrown - 1].state, "MoveF");
    EXPECT_NEAR(frames[thrown].life, frames[thrown - 1].life - kThrowLife, 1e-3f);
    size_t stood = thrown;
    for (; stood < frames.size() && frames[stood].state == "Repulse"; ++stood) {
        SCOPED_TRACE(stood);
        EXPECT_EQ(frames[stood].anim, kThrownBackAnim);
        EXPECT_EQ(frames[stood].life, frames[thrown].life);
        EXPECT_NEAR(frames[stood].x, kBeforePanel[0], 1e-3f);
        if (stood > thrown) {
            EXPECT_NEAR(frames[stood].y, frames[stood - 1].y - kThrowSpeed, 1e-3f);
        }
    }
    ASSERT_LT(stood, frames.size());
    EXPECT_EQ(frames[stood].state, "Stay");
    EXPECT_GT(stood - thrown, 10u);
    EXPECT_LT(frames[stood].y, frames[thrown].y - 10 * kThrowSpeed);

    // On the square each of the four staggers costs 20 of the 100 life points, two seconds
    // apart, and the fifth hit kills.
    size_t death = 0;
    std::vector<size_t> hits;
    for (size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].state != frames[i - 1].state) {
            death = frames[i].state == "DieShot" && !death ? i : death;
            if (frames[i].state == "Shot") {
                hits.push_back(i);
            }
        }
    }
    ASSERT_GT(death, 0u);
    ASSERT_EQ(hits.size(), 4u);
    for (size_t k = 0; k < hits.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(frames[hits[k]].life, frames[hits[k] - 1].life - 20.0f, 1e-3f);
        if (k > 0) {
            EXPECT_EQ(hits[k] - hits[k - 1], size_t(kSampleHazardFrames));
        }
        EXPECT_NEAR(frames[hits[k]].x, kOnSquare[0], 1.0f);
        EXPECT_NEAR(frames[hits[k]].y, kOnSquare[1], 1.0f);
    }
    EXPECT_EQ(death - hits.back(), size_t(kSampleHazardFrames));
    EXPECT_EQ(frames[death].life, 0.0f);
    // The failure screen comes only after the death.
    for (size_t i = 0; i < death; ++i) {
        EXPECT_EQ(frames[i].fail, 0) << "frame " << i;
    }
    bool failed = false;
    for (size_t i = death; i < frames.size() && frames[i].load == 1; ++i) {
        failed = failed || frames[i].fail != 0;
    }
    EXPECT_TRUE(failed);

    // CROSS reloads the level; the player comes back from its reset, standing, with its life.
    EXPECT_EQ(
        linesStarting(run, "ENTERED "),
        (std::vector<std::string>{"ENTERED 1 Stay from reset 0", "ENTERED 2 Stay from reset 1"}));
    // Then crouched, SQUARE with the gun drawn kills it at once, as it crouches.
    const std::vector<std::string> second = statesOf(frames, 2);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.front(), "Stay");
    EXPECT_EQ(second.back(), "DieShotC");
    EXPECT_EQ(std::count(second.begin(), second.end(), "DieShotC"), 1);
    size_t killed = 0, dying = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].load == 2) {
            killed = !killed && frames[i].life == 0.0f ? i : killed;
            dying = !dying && frames[i].state == "DieShotC" ? i : dying;
        }
    }
    ASSERT_GT(killed, 0u);
    EXPECT_EQ(frames[killed - 1].life, 100.0f);
    EXPECT_GE(dying, killed);
    EXPECT_LT(dying - killed, 60u);

    // The same, frame for frame.
    const std::vector<Frame> again = framesOf(runs[1]);
    ASSERT_EQ(again.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(again[i].state, frames[i].state) << "frame " << i;
        EXPECT_EQ(again[i].hash, frames[i].hash) << "frame " << i;
    }
}

} // namespace
