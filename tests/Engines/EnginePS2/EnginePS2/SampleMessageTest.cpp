// The sample level's automatic radio message and the map button, played headless. With the
// message on the disc, the level script announces it a few seconds in: the standing figure stops,
// raises its communicator, the letter box comes in, the camera takes the message shot and the
// heads' window opens from its middle; the voices play, the level meter jumps with the talking
// head's and the scan band runs down; the window closes and the figure stands again. Hanging from
// the balcony's lip instead, the figure keeps hanging and the message opens the heads' window and
// the figure's own beside it. Without the message, holding the map button keeps a crouched figure
// crouched after crouch is toggled off, until the button is let go. Each run's frames are the
// same twice. DV_PICTURES names a folder to keep a few pictures of the windows in.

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
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Libpad/Libpad.h"
#include "MainRun.h"
#include "SamplePlayer.h"
#include "support/DiscBuilder.h"
#include "support/PadScript.h"
#include "support/PlayerCourse.h"
#include "support/SampleLive.h"

namespace {

using GM = ZVBhv_GameManager;

enum class Route { Stand, Hang, MapCrouch };

constexpr long kMostFrames = 1100;
// Frames watched after the message: the screen filter has faded back by then.
constexpr long kAfterMessage = 90;
// The automatic message waits this long after its announcement.
constexpr long kAutomaticDelayFrames = 45;
constexpr float kOnBalcony[3] = {180, kBalconyMax[1] - 12, kBalconyMax[2]};
constexpr uint8_t kCentre = 128, kFull = 0;
// The map route, in level frames: crouched, the map button held, crouch tapped and the stick
// pushed while it is held, the button let go, crouch tapped again.
constexpr long kCrouchAt = 10, kMapAt = 50, kToggleAt = 80, kPushAt = 90, kPushEnd = 120,
               kMapUpAt = 160, kStandAt = 180, kMapFrames = 260;
// The communicator raised, standing.
constexpr int kCommRaised = 293;

// The floor in front of the standing figure, below the windows and right of the level's lines.
constexpr int kFloor[4] = {200, 380, 640, 440};

HostGs* g_gs = nullptr;
PadScript g_pads;
Route g_route = Route::Stand;

float loudest(const ZVBhv_PlayerShowObject& w) {
    return *std::max_element(std::begin(w.FastBars), std::end(w.FastBars));
}

// Each level frame: the next pad step, then the player's state, its message step and body
// animation, the camera's state, the screen filter, each window's state, openness, loudest bar
// and scan band, the lit pixels of the floor below the windows, the figure's mouth, the crouch
// toggle, the crouch lock and the map's zoom, and the frame's hash.
class MessageProbe : public cSHELLSERVICES {
public:
    int BlitAndFlip() override {
        const int shown = cSHELLSERVICES::BlitAndFlip();
        ZVBhv_Player* p = levelPlayer();
        if (!gbGameStarted || !p || ended_) {
            return shown;
        }
        ++played_;
        const std::string state = stateName(p);
        step(p, state);
        HostHeapScope heap;
        const GsFrame frame = g_gs->readOut();
        std::string line = "MSG " + std::to_string(played_) + " " + state;
        char part[200];
        std::snprintf(part, sizeof part, " %d %d %d %d %d", int(p->StatePlayMessage.SubState),
                      int(p->PlayMessageStep), p->Anim.Stacks[ZVBHV_PLR_ANM_STACK_BODY].PlayingId(),
                      int(p->Camera.GetState()), GM::ScreenFilter.GetMode());
        line += part;
        for (const ZVBhv_PlayerShowObject& w : p->ShowObject) {
            std::snprintf(part, sizeof part, " %d %.3f %.3f %.3f", int(w.State),
                          double(w.Openness()), double(loudest(w)), double(w.ScanBand));
            line += part;
        }
        int lit = 0;
        for (int y = kFloor[1]; y < kFloor[3]; ++y) {
            for (int x = kFloor[0]; x < kFloor[2]; ++x) {
                const uint32_t c = frame.at(x, y);
                lit += (c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF) > 150 ? 1 : 0;
            }
        }
        std::snprintf(part, sizeof part, " %d %.3f %d %d %d %016llx", lit, double(p->MouthOpen),
                      (p->InputFlags & PLR_INPUT_CROUCHTOGGLE) ? 1 : 0,
                      (p->StatusFlags & PLR_STATUS_CROUCHLOCK) ? 1 : 0,
                      (GM::HUDEx.Map.MapFlags & HUDEX_MAP_LARGE) ? 1 : 0,
                      static_cast<unsigned long long>(gsFrameHash(frame)));
        line += part;
        childLine(line);
        keep(p, frame);
        if (ended_) {
            qenGL_LevelSwitch("FRONTEND");
        }
        return shown;
    }

private:
    // With DV_PICTURES set, a picture of a window half open, of the level meter high while the
    // heads talk, and of the window closing.
    void keep(ZVBhv_Player* p, const GsFrame& frame) {
        const char* folder = std::getenv("DV_PICTURES");
        if (!folder || g_route == Route::MapCrouch) {
            return;
        }
        const ZVBhv_PlayerShowObject& w = p->ShowObject[g_route == Route::Stand ? 0 : 1];
        const float o = w.Openness();
        const int moment = w.State == ZVBHV_PLR_SHOWOBJECT_OPENING && o > 0.5f           ? 0
                           : w.State == ZVBHV_PLR_SHOWOBJECT_OPENED && loudest(w) > 0.4f ? 1
                           : w.State == ZVBHV_PLR_SHOWOBJECT_CLOSING && o < 0.6f         ? 2
                                                                                         : -1;
        if (moment < 0 || (kept_ & (1 << moment))) {
            return;
        }
        kept_ |= 1 << moment;
        const char* names[] = {"opening", "talking", "closing"};
        const std::string path = std::string(folder) + "/message-" +
                                 (g_route == Route::Stand ? "stand-" : "hang-") + names[moment] +
                                 ".png";
        gsWritePng(path.c_str(), frame);
    }
    int kept_ = 0;

    void to(int phase) {
        phase_ = phase;
        since_ = played_;
    }
    long held() const { return played_ - since_; }

    void step(ZVBhv_Player* p, const std::string& state) {
        if (phase_ == 0) {
            HostHeapScope heap;
            g_pads = PadScript();
            g_pads.at(0).plug(0);
            g_pads.install();
        }
        switch (g_route) {
            case Route::Stand:
                // Standing where the level starts it, until a while after the message.
                phase_ = 1;
                if (state == "PlayMessage") {
                    message_ = true;
                    last_ = played_;
                }
                ended_ = message_ && played_ - last_ > kAfterMessage;
                break;
            case Route::Hang:
                hang(p, state);
                break;
            case Route::MapCrouch:
                mapCrouch();
                break;
        }
        ended_ = ended_ || played_ >= kMostFrames;
    }

    // Put on the balcony, crouched, to the lip and over it; hanging, the message comes and goes.
    void hang(ZVBhv_Player* p, const std::string& state) {
        switch (phase_) {
            case 0: {
                const MTH_VECTOR3 at{kOnBalcony[0], kOnBalcony[1], kOnBalcony[2]};
                const MTH_VECTOR3 north{0, 1, 0};
                p->Teleport(&at, &north);
                tapCrouch(g_pads);
                to(1);
                break;
            }
            case 1:
                if (held() == 10) {
                    stick(g_pads, kCentre, kFull);
                } else if (state == "MoveClimbF") {
                    stick(g_pads, kCentre, kCentre);
                    tapCrouch(g_pads);
                    to(2);
                }
                break;
            case 2:
                if (p->PlayMessageStep != 0) {
                    to(3);
                }
                break;
            default:
                ended_ = p->PlayMessageStep == 0 && held() > 30;
                break;
        }
    }

    void mapCrouch() {
        phase_ = 1;
        if (played_ == kCrouchAt || played_ == kToggleAt || played_ == kStandAt) {
            tapCrouch(g_pads);
        } else if (played_ == kPushAt || played_ == kPushEnd) {
            stick(g_pads, kCentre, played_ == kPushAt ? kFull : kCentre);
        } else if (played_ == kMapAt) {
            padsNext(g_pads, [](PadScript& s) { s.press(0, PAD_TRIANGLE); });
        } else if (played_ == kMapUpAt) {
            padsNext(g_pads, [](PadScript& s) { s.release(0, PAD_TRIANGLE); });
        }
        ended_ = played_ >= kMapFrames;
    }

    long played_ = 0, since_ = 0, last_ = 0;
    int phase_ = 0;
    bool message_ = false;
    bool ended_ = false;
};

MainChild play(const DiscBuilder& disc, Route route) {
    g_route = route;
    return startMain({}, disc, [] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
        }
        hostGsSetSink(g_gs);
        drivenClock();
        static MessageProbe probe;
        shellSetServices(&probe);
        g_pads.at(0).plug(0);
        tapEvery(g_pads, 1, 150, PAD_START);
        g_pads.install();
    });
}

struct Window {
    int state = 0;
    float open = 0, bars = 0, scan = 0;
};
struct Frame {
    long number = 0;
    std::string state, hash;
    int sub = 0, step = 0, anim = 0, camera = 0, filter = 0, lit = 0, toggle = 0, lock = 0,
        zoom = 0;
    Window w[3];
    float mouth = 0;
};

std::vector<Frame> framesOf(const StartupRun& run) {
    std::vector<Frame> out;
    for (const std::string& l : linesStarting(run, "MSG ")) {
        Frame f;
        char state[32] = {}, hash[32] = {};
        Window* w = f.w;
        if (std::sscanf(
                l.c_str(),
                "MSG %ld %31s %d %d %d %d %d %d %f %f %f %d %f %f %f %d %f %f %f %d %f %d %d "
                "%d %31s",
                &f.number, state, &f.sub, &f.step, &f.anim, &f.camera, &f.filter, &w[0].state,
                &w[0].open, &w[0].bars, &w[0].scan, &w[1].state, &w[1].open, &w[1].bars, &w[1].scan,
                &w[2].state, &w[2].open, &w[2].bars, &w[2].scan, &f.lit, &f.mouth, &f.toggle,
                &f.lock, &f.zoom, hash) == 25) {
            f.state = state;
            f.hash = hash;
            out.push_back(f);
        }
    }
    return out;
}

// The frames [first, last] in which the test holds, or {-1, -1} when they do not run joined.
template <class Test> std::pair<long, long> span(const std::vector<Frame>& frames, Test in) {
    std::vector<long> at;
    for (const Frame& f : frames) {
        if (in(f)) {
            at.push_back(f.number);
        }
    }
    const bool joined = !at.empty() && at.back() - at.front() + 1 == long(at.size());
    return joined ? std::pair{at.front(), at.back()} : std::pair{-1L, -1L};
}

// Frame `number` (counted from 1), or an empty one past either end.
const Frame& at(const std::vector<Frame>& frames, long number) {
    static const Frame none;
    return number >= 1 && number <= long(frames.size()) ? frames[size_t(number - 1)] : none;
}

void expectSameTwice(const std::vector<StartupRun>& runs) {
    for (const StartupRun& run : runs) {
        EXPECT_EQ(run.status, 0);
        for (const std::string& l : run.lines) {
            if (l.find("ERROR") != std::string::npos) {
                ADD_FAILURE() << l;
            }
        }
    }
    const std::vector<Frame> first = framesOf(runs[0]), second = framesOf(runs[1]);
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(second[i].state, first[i].state) << "frame " << i + 1;
        EXPECT_EQ(second[i].hash, first[i].hash) << "frame " << i + 1;
    }
}

// The window opens from its middle over half a second, is open while the voices play (the
// loudest bar jumping up and falling back, the scan band moving down), then closes.
void expectWindowOpensTalksAndCloses(const std::vector<Frame>& frames, int window) {
    const auto opening = span(frames, [&](const Frame& f) { return f.w[window].state == 1; });
    const auto opened = span(frames, [&](const Frame& f) { return f.w[window].state == 2; });
    const auto closing = span(frames, [&](const Frame& f) { return f.w[window].state == 3; });
    ASSERT_GT(opening.first, 0);
    ASSERT_EQ(opened.first, opening.second + 1);
    ASSERT_EQ(closing.first, opened.second + 1);
    EXPECT_NEAR(double(opening.second - opening.first + 1), 30.0, 2.0);
    float open = 0;
    for (long n = opening.first; n <= opening.second; ++n) {
        EXPECT_GT(at(frames, n).w[window].open, open) << n;
        open = at(frames, n).w[window].open;
    }
    // The first voice talks for its first second and a half: the bars jump and fall while it
    // talks, and are all down a second after it stops.
    int rises = 0, falls = 0;
    float highest = 0;
    for (long n = opened.first + 1; n <= opened.second; ++n) {
        const float before = at(frames, n - 1).w[window].bars, now = at(frames, n).w[window].bars;
        rises += now > before ? 1 : 0;
        falls += now < before ? 1 : 0;
        highest = std::max(highest, now);
    }
    EXPECT_GT(rises, 10);
    EXPECT_GT(falls, 10);
    EXPECT_GT(highest, 0.5f);
    EXPECT_EQ(at(frames, opened.second).w[window].bars, 0.0f);
    EXPECT_GT(at(frames, opened.first + 60).w[window].scan,
              at(frames, opened.first + 10).w[window].scan);
    // A quarter of a second to close, and closed after.
    EXPECT_NEAR(double(closing.second - closing.first + 1), 15.0, 2.0);
    EXPECT_EQ(frames.back().w[window].state, 0);
}

TEST(SampleMessage, TheStandingFigureTakesTheAutomaticMessageOnItsCommunicator) {
    DiscBuilder disc;
    demoDisc(disc, false, true);
    const std::vector<StartupRun> runs =
        finishMains({play(disc, Route::Stand), play(disc, Route::Stand)});
    const std::vector<Frame> frames = framesOf(runs[0]);
    const auto message = span(frames, [](const Frame& f) { return f.state == "PlayMessage"; });
    ASSERT_GT(message.first, 0);
    // Announced at its level frame and taken once its short delay has run out.
    EXPECT_NEAR(double(message.first), double(kSampleMessageFrame + kAutomaticDelayFrames), 5.0);
    EXPECT_EQ(at(frames, message.first - 1).state, "Stay");
    EXPECT_EQ(at(frames, message.second + 1).state, "Stay");
    std::vector<int> anims, subs;
    for (long n = message.first; n <= message.second; ++n) {
        const Frame& f = at(frames, n);
        if (anims.empty() || anims.back() != f.anim) {
            anims.push_back(f.anim);
        }
        if (subs.empty() || subs.back() != f.sub) {
            subs.push_back(f.sub);
        }
    }
    // Every step in order; the communicator raised from the second tick to the end. The player's
    // voice has no lip-sync curve, so the figure listens throughout.
    EXPECT_EQ(subs, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(std::vector<int>(anims.begin() + 1, anims.end()), std::vector<int>{kCommRaised});
    // From the second tick on: the message shot and the letter box, while the heads' window (the
    // first) opens, talks and closes; the others stay shut.
    const Frame& settled = at(frames, message.first + 2);
    EXPECT_EQ(settled.camera, 16);
    EXPECT_EQ(settled.filter, 3);
    expectWindowOpensTalksAndCloses(frames, 0);
    for (const Frame& f : frames) {
        EXPECT_EQ(f.w[1].state + f.w[2].state, 0) << f.number;
    }
    // Without a lip-sync curve the figure's mouth stays still; the letter box goes again.
    for (const Frame& f : frames) {
        EXPECT_EQ(f.mouth, 0.0f) << f.number;
    }
    EXPECT_EQ(frames.back().filter, 0);
    // The level is seen whole again: the floor as lit as before the message, not cut down to
    // the window's rectangle the heads were drawn in.
    const int before = at(frames, message.first - 1).lit;
    EXPECT_GT(before, 1000);
    EXPECT_NEAR(double(frames.back().lit), double(before), 0.1 * before);
    expectSameTwice(runs);
}

TEST(SampleMessage, HangingFromTheLipTheFigureHearsItInTheHeadsAndItsOwnWindow) {
    DiscBuilder disc;
    demoDisc(disc, false, true);
    const std::vector<StartupRun> runs =
        finishMains({play(disc, Route::Hang), play(disc, Route::Hang)});
    const std::vector<Frame> frames = framesOf(runs[0]);
    const auto message = span(frames, [](const Frame& f) { return f.step != 0; });
    ASSERT_GT(message.first, 0);
    EXPECT_NEAR(double(message.first), double(kSampleMessageFrame + kAutomaticDelayFrames), 5.0);
    // The figure hangs throughout and never takes the message's state; the heads' window (the
    // second) and the figure's own (the third) open and close together.
    for (long n = message.first - 1; n <= frames.back().number; ++n) {
        EXPECT_EQ(at(frames, n).state, "Climb") << n;
    }
    expectWindowOpensTalksAndCloses(frames, 1);
    const auto heads = span(frames, [](const Frame& f) { return f.w[1].state != 0; });
    const auto own = span(frames, [](const Frame& f) { return f.w[2].state != 0; });
    EXPECT_EQ(own.first, heads.first);
    EXPECT_GT(own.second, heads.first);
    for (const Frame& f : frames) {
        EXPECT_EQ(f.w[0].state, 0) << f.number;
    }
    expectSameTwice(runs);
}

TEST(SampleMessage, HoldingTheMapButtonKeepsTheCrouchUntilItIsLetGo) {
    DiscBuilder disc;
    demoDisc(disc);
    const std::vector<StartupRun> runs =
        finishMains({play(disc, Route::MapCrouch), play(disc, Route::MapCrouch)});
    const std::vector<Frame> frames = framesOf(runs[0]);
    ASSERT_EQ(long(frames.size()), kMapFrames);
    // While the map button is held the map is zoomed and the crouch locked; the figure's own
    // buttons and stick do nothing: it stays crouched where it is, crouch still toggled on.
    const auto locked = span(frames, [](const Frame& f) { return f.lock == 1; });
    const auto zoomed = span(frames, [](const Frame& f) { return f.zoom == 1; });
    EXPECT_NEAR(double(locked.first), double(kMapAt), 4.0);
    EXPECT_NEAR(double(locked.second), double(kMapUpAt), 4.0);
    EXPECT_EQ(zoomed, locked);
    const auto crouched = span(frames, [](const Frame& f) { return f.state == "StayC"; });
    EXPECT_GT(crouched.first, kCrouchAt);
    EXPECT_LT(crouched.first, locked.first);
    EXPECT_GT(crouched.second, kStandAt);
    for (long n = crouched.first; n <= kStandAt; ++n) {
        EXPECT_EQ(at(frames, n).toggle, 1) << n;
    }
    // Let go, the figure's buttons are its own again: crouch stands it up.
    EXPECT_EQ(frames.back().state, "Stay");
    EXPECT_EQ(frames.back().toggle, 0);
    expectSameTwice(runs);
}

} // namespace
