// The second room's crate, locker, hiding place and container in the pictures the program draws:
// played headless, the level camera held looking across the room at the north wall, the game
// paused and the paused frame kept, then the same frame drawn without those four things. Hiding
// them changes the picture inside each one's box, projected through the frame's camera, and
// nowhere else: each is drawn where it stands, and nothing else of the level is drawn with it.
// No error is traced on the way. At the level's start, the script is asked for the events of the
// states that act on them. DV_PICTURES names a folder to keep the pictures in.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerSettings.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_PushPull.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "MainRun.h"
#include "support/DiscBuilder.h"
#include "support/LevelImage.h"
#include "support/PadScript.h"
#include "support/PlayerCourse.h"
#include "support/PngReader.h"
#include "support/SampleGameManager.h"

namespace {

// From high over the pool, east of the pillar, down at the north wall: the four in the picture
// at once, none of them behind the pillar or the panel leaning on that wall.
constexpr MTH_VECTOR3 kEye{700, -150, 130};
constexpr MTH_VECTOR3 kLook{659, 177, 3};
// The level frames held on the view before the pause, and the most a run may take.
constexpr long kHoldFrames = 10;
constexpr long kMostFrames = 1500;
// Object flag the draw pass draws by.
constexpr uint32_t kDrawn = 0x1;
// The events of pushing a crate, searching, using an object and hiding.
constexpr ZVBHV_PLR_SETTING_EVENT kActionEvents[] = {
    ZVBHV_PLR_SETTING_EVENT(3), ZVBHV_PLR_SETTING_EVENT(9), ZVBHV_PLR_SETTING_EVENT(57),
    ZVBHV_PLR_SETTING_EVENT(60)};
// The HUD's small map eases its zoom every frame it is drawn, paused or not: its frame with it.
constexpr int kMapLeft = 454, kMapTop = 46, kMapRight = 578, kMapBottom = 142;

HostGs* g_gs = nullptr;
PadScript g_pads;
std::string g_folder;

void tap(uint16_t button) {
    const uint32_t now = hostVblankCount();
    g_pads.at(now + 1).press(0, button).at(now + 3).release(0, button).install();
}

void holdView() {
    sQENOBJECT* camera = qenOB_FindByUID(kSampleCameraUid);
    if (!camera) {
        return;
    }
    camera->pBehaviour->Flags &= ~1u; // its glide stops
    qenGL_SetCurrentCamera(camera);
    auto* c = static_cast<sQENOBJ_CAMERA*>(camera->pTypeData);
    c->From = kEye;
    c->At = kLook;
}

void showProps(bool shown) {
    for (const CourseProp& prop : kCourseProps) {
        if (sQENOBJECT* o = qenOB_FindByUID(prop.uid)) {
            o->Flags = shown ? o->Flags | kDrawn : o->Flags & ~kDrawn;
        }
    }
}

// Holds the view, pauses once the opening effects are over, keeps the paused frame and the one
// drawn without the props (a frame's lists are shown at the end of the next), then ends.
class Keeper : public cSHELLSERVICES {
public:
    int BlitAndFlip() override {
        const int shown = cSHELLSERVICES::BlitAndFlip();
        if (!gbGameStarted || phase_ == Phase::Done) {
            return shown;
        }
        ++played_;
        if (played_ > kMostFrames) {
            finish();
            return shown;
        }
        HostHeapScope heap;
        const GsFrame frame = g_gs->readOut();
        switch (phase_) {
            case Phase::Hold:
                if (held_ == 0 && played_ == 1) {
                    reportEvents();
                }
                holdView();
                if (played_ >= kSampleEffectsOverAt && ++held_ == kHoldFrames) {
                    tap(PAD_START);
                    phase_ = Phase::Pausing;
                }
                break;
            case Phase::Pausing: {
                if (ZVBhv_GameManager::IsInPauseGame()) {
                    ZVBhv_GameManager::m_MsgBox.X = 1000;
                }
                const uint64_t hash = gsFrameHash(frame);
                steady_ = hash == previous_ ? steady_ + 1 : 0;
                previous_ = hash;
                if (steady_ == 2) {
                    describe();
                    gsWritePng((g_folder + "/props.png").c_str(), frame);
                    showProps(false);
                    phase_ = Phase::Hiding;
                }
                break;
            }
            case Phase::Hiding:
                showProps(true);
                phase_ = Phase::Hidden;
                break;
            case Phase::Hidden:
                gsWritePng((g_folder + "/props-hidden.png").c_str(), frame);
                finish();
                break;
            case Phase::Done:
                break;
        }
        return shown;
    }

private:
    enum class Phase { Hold, Pausing, Hiding, Hidden, Done };

    void finish() {
        phase_ = Phase::Done;
        qenGL_LevelSwitch("FRONTEND");
    }

    // What the level script writes for the action states' events over the table it wrote at
    // the start: each word that differs, with its value.
    static void reportEvents() {
        ZVBhv_Player* p = samplePlayer();
        if (!p) {
            return;
        }
        for (ZVBHV_PLR_SETTING_EVENT event : kActionEvents) {
            p->SaveSettings();
            p->ThreadCall(event);
            std::string line = "EVENT " + std::to_string(int(event));
            for (int w = 0; w < ZVBHV_PLR_SETTINGS_WORDS; ++w) {
                if (p->Settings.Word(w) != p->SettingsBackup.Word(w)) {
                    char word[48];
                    std::snprintf(word, sizeof word, " %d %.4f", w, double(p->Settings.Float(w)));
                    line += word;
                }
            }
            p->RestoreSettings();
            childLine(line);
        }
    }

    static void describe() {
        const sPS2CONTEXT& s = *pPS2Context;
        char line[320];
        std::snprintf(line, sizeof line,
                      "VIEW eye %.3f %.3f %.3f look %.3f %.3f %.3f fov %.5f scale %.5f %.5f "
                      "size %.0f %.0f",
                      double(s.CamFrom.x), double(s.CamFrom.y), double(s.CamFrom.z),
                      double(s.CamAt.x), double(s.CamAt.y), double(s.CamAt.z), double(s.CamFov),
                      double(s.ScreenScaleX), double(s.ScreenScaleY), double(s.Viewport[2]),
                      double(s.Viewport[3]));
        childLine(line);
    }

    long played_ = 0, held_ = 0;
    Phase phase_ = Phase::Hold;
    int steady_ = 0;
    uint64_t previous_ = 0;
};

StartupRun playAndKeep(const DiscBuilder& disc) {
    return runMain({}, disc, [folder = disc.root()] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
            g_folder = folder;
        }
        hostGsSetSink(g_gs);
        drivenClock();
        static Keeper keeper;
        shellSetServices(&keeper);
        g_pads.at(0).plug(0);
        tapEvery(g_pads, 1, 150, PAD_START);
        g_pads.install();
        g_onVblank = quietPadsOnceStarted;
    });
}

struct View {
    MTH_VECTOR3 eye{}, look{};
    float fov = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
};

// A world point's pixel through a pinhole camera with the world's z up (the field of view spans
// the picture's width, the screen's scales stretch its axes); false behind the eye.
bool project(const View& v, const MTH_VECTOR3& p, float* x, float* y) {
    const MTH_VECTOR3 forward = mth::normalise(mth::sub(v.look, v.eye));
    const MTH_VECTOR3 right = mth::normalise(mth::cross({0, 0, 1}, forward));
    const MTH_VECTOR3 up = mth::cross(forward, right);
    const MTH_VECTOR3 d = mth::sub(p, v.eye);
    const float depth = mth::dot(d, forward);
    if (depth <= 0.01f) {
        return false;
    }
    const float focal = 1.0f / std::tan(v.fov / 2), w = v.width / 2, h = v.height / 2;
    *x = w + w * focal * v.scaleX * mth::dot(d, right) / depth;
    *y = h - w * focal * v.scaleY * mth::dot(d, up) / depth;
    return true;
}

struct Box {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    bool behind = false;
    bool contains(float x, float y, float margin) const {
        return x >= x0 - margin && x <= x1 + margin && y >= y0 - margin && y <= y1 + margin;
    }
    float area() const { return std::max(0.0f, x1 - x0) * std::max(0.0f, y1 - y0); }
};

Box projected(const View& v, const CourseProp& prop) {
    Box b;
    for (int k = 0; k < 8; ++k) {
        const MTH_VECTOR3 corner{prop.mn[0] + (k & 1 ? prop.mx[0] - prop.mn[0] : 0),
                                 prop.mn[1] + (k & 2 ? prop.mx[1] - prop.mn[1] : 0),
                                 prop.mn[2] + (k & 4 ? prop.mx[2] - prop.mn[2] : 0)};
        float x, y;
        if (!project(v, corner, &x, &y)) {
            b.behind = true;
            continue;
        }
        b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
        b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
    }
    return b;
}

TEST(SampleProps, TheSecondRoomsThingsToActOnAreDrawnWhereTheyStand) {
    DiscBuilder disc;
    demoDisc(disc);
    const StartupRun run = playAndKeep(disc);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.mentions("ERROR"));

    // The script gives the push and pull their speed ranges (heavy push, heavy pull, light push,
    // light pull: each a lower and an upper bound, a heavy crate slower than a light one) and
    // nothing else; searching, using and hiding read the table as the start wrote it.
    const std::vector<std::string> events = linesStarting(run, "EVENT ");
    ASSERT_EQ(events.size(), std::size(kActionEvents));
    for (const std::string& line : events) {
        SCOPED_TRACE(line);
        std::istringstream in(line.substr(6));
        int event = 0;
        in >> event;
        std::map<int, float> changed;
        int word = 0;
        float value = 0;
        while (in >> word >> value) {
            changed[word] = value;
        }
        if (event != 3) {
            EXPECT_TRUE(changed.empty());
            continue;
        }
        ASSERT_EQ(changed.size(), 8u);
        ASSERT_EQ(changed.begin()->first, PLRSET_PUSHPULL_SPEEDS);
        ASSERT_EQ(changed.rbegin()->first, PLRSET_PUSHPULL_SPEEDS + 7);
        for (int w = PLRSET_PUSHPULL_SPEEDS; w < PLRSET_PUSHPULL_SPEEDS + 8; w += 2) {
            EXPECT_GT(changed[w], 0.0f) << w;
            EXPECT_GE(changed[w + 1], changed[w]) << w;
        }
        for (int w = PLRSET_PUSHPULL_SPEEDS; w < PLRSET_PUSHPULL_SPEEDS + 4; ++w) {
            EXPECT_LT(changed[w], changed[w + 4]) << w;
        }
    }

    const std::vector<std::string> views = linesStarting(run, "VIEW ");
    ASSERT_EQ(views.size(), 1u);
    View v;
    ASSERT_EQ(std::sscanf(views[0].c_str(),
                          "VIEW eye %f %f %f look %f %f %f fov %f scale %f %f size %f %f", &v.eye.x,
                          &v.eye.y, &v.eye.z, &v.look.x, &v.look.y, &v.look.z, &v.fov, &v.scaleX,
                          &v.scaleY, &v.width, &v.height),
              11)
        << views[0];
    // The frame was drawn from the view held.
    EXPECT_NEAR(v.eye.x, kEye.x, 0.01f);
    EXPECT_NEAR(v.look.y, kLook.y, 0.01f);

    if (const char* keep = std::getenv("DV_PICTURES")) {
        namespace fs = std::filesystem;
        for (const char* name : {"props.png", "props-hidden.png"}) {
            fs::copy_file(fs::path(disc.root()) / name, fs::path(keep) / name,
                          fs::copy_options::overwrite_existing);
        }
    }
    const GsFrame normal = readPng(disc.root() + "/props.png");
    const GsFrame hidden = readPng(disc.root() + "/props-hidden.png");
    ASSERT_EQ(normal.width, int(v.width));
    ASSERT_EQ(normal.height, int(v.height));
    ASSERT_EQ(hidden.width, normal.width);
    ASSERT_EQ(hidden.height, normal.height);

    std::vector<Box> boxes;
    for (const CourseProp& prop : kCourseProps) {
        boxes.push_back(projected(v, prop));
        ASSERT_FALSE(boxes.back().behind) << prop.uid;
        // Within the picture.
        EXPECT_GE(boxes.back().x0, 0.0f) << prop.uid;
        EXPECT_LE(boxes.back().x1, v.width) << prop.uid;
        EXPECT_GE(boxes.back().y0, 0.0f) << prop.uid;
        EXPECT_LE(boxes.back().y1, v.height) << prop.uid;
    }
    std::vector<long> inside(boxes.size(), 0);
    long outside = 0;
    int ox0 = normal.width, oy0 = normal.height, ox1 = -1, oy1 = -1;
    for (int y = 0; y < normal.height; ++y) {
        for (int x = 0; x < normal.width; ++x) {
            const bool map = x >= kMapLeft && x <= kMapRight && y >= kMapTop && y <= kMapBottom;
            if (map || normal.at(x, y) == hidden.at(x, y)) {
                continue;
            }
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            bool near = false;
            for (size_t i = 0; i < boxes.size(); ++i) {
                inside[i] += boxes[i].contains(px, py, 0);
                near = near || boxes[i].contains(px, py, 2);
            }
            if (!near) {
                ++outside;
                ox0 = std::min(ox0, x), ox1 = std::max(ox1, x);
                oy0 = std::min(oy0, y), oy1 = std::max(oy1, y);
            }
        }
    }
    // A box drawn from a corner fills at least a third of the rectangle round its picture.
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_GT(float(inside[i]), boxes[i].area() / 3)
            << "thing " << kCourseProps[i].uid << " at " << boxes[i].x0 << " " << boxes[i].y0
            << " to " << boxes[i].x1 << " " << boxes[i].y1;
    }
    EXPECT_EQ(outside, 0) << "changed outside the things' boxes " << ox0 << " " << oy0 << " to "
                          << ox1 << " " << oy1;
}

} // namespace
