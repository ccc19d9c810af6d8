// What a person sees of the sample level, checked in the pictures the program draws: played
// headless from START on, the figure stands, walks forward under the stick, walks through the
// doorway into the second room and into the third, and into the far end, which sends it back to
// the first (from just past the laser wall before it, up since the first doorway's alarm).
// At each of those moments START pauses the game and the paused frame is kept, and the same
// frame again drawn without the skinned models (the development switch). What the
// game knows says where the figure must be: its box, projected through the frame's camera with
// the world's up axis, lies in the middle of the picture at a sensible size, and hiding the
// skinned models changes the picture there and nowhere else; the floor fills the lower part of
// the picture and stays below the horizon, walls and doorways the upper part; the camera is
// behind the figure within its distance. DV_PICTURES names a folder to keep the pictures in.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerSettings.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/Gfx_PS2.h"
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
#include "support/PlayerFigure.h"
#include "support/PlayerSettingsTable.h"
#include "support/PngReader.h"
#include "support/SampleGameManager.h"
#include "support/SampleDrone.h"
#include "support/SampleLaserWall.h"
#include "support/SampleModel.h"

namespace {

constexpr float kRoom = 400;
constexpr float kWallHeight = 200;
// The radio monitor's right and bottom edges, with its border: its head is a skinned model too.
constexpr int kRadioMonitor[2] = {150, 137};
// The moments kept: the figure standing once the script's opening effects are over, after two
// seconds of the stick held forward, after walking through a doorway into the second room and
// into the third, and settled where the far end sent it back to, in the first.
const char* const kMoments[] = {"start", "walked", "room2", "room3", "back"};
constexpr int kMomentCount = 5;
constexpr uint32_t kForwardBlanks = 120;
// A walk into a room starts this far before its doorway, and is kept this far past it.
constexpr float kBeforeDoorway = 40, kPastDoorway = 80;
// The walk into the far end starts this far past the laser wall before it.
constexpr float kPastWall = 8;
// The level frames a run may take before it gives up on the moments it has not reached.
constexpr long kMostFrames = 3000;
// Settings word of the orbit distance, which the camera eases towards.
constexpr int kOrbitDistanceWord = 1227;
// How far the figure's blocks reach round the nodes they hang from.
constexpr float kLimb = 2.5f;

HostGs* g_gs = nullptr;
PadScript g_pads;
std::string g_folder;

// A tap of a button from the next blank on.
void tap(uint16_t button) {
    const uint32_t now = hostVblankCount();
    g_pads.at(now + 1).press(0, button).at(now + 3).release(0, button).install();
}

// Whether the script's opening effects have all gone: the fade, the letter box, the shake and
// every smoke puff.
bool effectsOver() {
    const CScreenFilterFX& filter = ZVBhv_GameManager::ScreenFilter;
    bool over = filter.FadeRemaining <= 0.0f && filter.LetterboxBlend <= 0.0f;
    for (float left : ZVBhv_GameManager::ScreenShaker.TimeLeft) {
        over = over && left <= 0.0f;
    }
    for (const sSMOKEPUFF& puff : ZVBhv_GameManager::SmokeFilter.Puffs) {
        over = over && puff.Size <= 0.0f;
    }
    return over;
}

// Drives the figure to each moment, then pauses the game and keeps the paused frame, and the
// next one drawn without the skinned models. A frame the game draws is shown at the end of the
// next (the graphics side draws a frame's lists while the game makes the next's): the switch
// set after one frame shows in the picture shown after the one after.
class Keeper : public cSHELLSERVICES {
public:
    int BlitAndFlip() override {
        const int shown = cSHELLSERVICES::BlitAndFlip();
        ZVBhv_Player* p = gbGameStarted ? samplePlayer() : nullptr;
        if (!p || moment_ > kMomentCount) {
            return shown;
        }
        ++played_;
        if (moment_ == kMomentCount || played_ > kMostFrames) {
            moment_ = kMomentCount + 1;
            qenGL_LevelSwitch("FRONTEND");
            return shown;
        }
        HostHeapScope heap;
        const GsFrame frame = g_gs->readOut();
        switch (phase_) {
            case Phase::Drive:
                if (drive(p)) {
                    tap(PAD_START);
                    phase_ = Phase::Pausing;
                    steady_ = 0;
                    previous_ = 0;
                }
                break;
            case Phase::Pausing: {
                // The pause box pulses over the frozen world: off the screen, the world is
                // what the picture shows.
                if (ZVBhv_GameManager::IsInPauseGame()) {
                    ZVBhv_GameManager::m_MsgBox.X = 1000;
                }
                // Paused once the same picture comes three times.
                const uint64_t hash = gsFrameHash(frame);
                steady_ = hash == previous_ ? steady_ + 1 : 0;
                previous_ = hash;
                if (steady_ == 2) {
                    describe(p);
                    save(frame, "");
                    bDisableSkinned = 1;
                    phase_ = Phase::Hiding;
                }
                break;
            }
            case Phase::Hiding:
                bDisableSkinned = 0;
                phase_ = Phase::Hidden;
                break;
            case Phase::Hidden:
                save(frame, "-hidden");
                childLine(line_);
                tap(PAD_START);
                phase_ = Phase::Drive;
                ++moment_;
                entered_ = false;
                break;
        }
        return shown;
    }

private:
    enum class Phase { Drive, Pausing, Hiding, Hidden };

    // One frame of the way to the moment; true once it is there.
    bool drive(ZVBhv_Player* p) {
        const uint32_t now = hostVblankCount();
        const bool entering = !entered_;
        entered_ = true;
        const MTH_VECTOR3 down{1, 0, 0};
        switch (moment_) {
            case 0:
                return played_ >= kSampleEffectsOverAt && effectsOver();
            case 1:
                if (entering) {
                    from_ = now;
                    g_pads.at(now + 1).leftStick(0, 128, 0).install();
                }
                return now >= from_ + kForwardBlanks;
            case 2:
            case 3: {
                const float doorway = kRoom * float(moment_ - 1);
                if (entering) {
                    const MTH_VECTOR3 at{doorway - kBeforeDoorway, 0, p->Position.z};
                    p->Teleport(&at, &down);
                }
                return p->Position.x > doorway + kPastDoorway;
            }
            default:
                if (entering) {
                    // Past the laser wall, which the alarm keeps up across the way.
                    const MTH_VECTOR3 at{kSampleWallX + kPastWall, 0, p->Position.z};
                    p->Teleport(&at, &down);
                    backAt_ = 0;
                }
                if (backAt_ == 0 && p->Position.x < kRoom) {
                    backAt_ = played_;
                    g_pads.at(now + 1).leftStick(0, 128, 128).install();
                }
                // The camera has come round behind the figure again.
                return backAt_ != 0 && played_ >= backAt_ + 60;
        }
    }

    void save(const GsFrame& frame, const char* suffix) const {
        const std::string file = g_folder + "/" + kMoments[moment_] + suffix + ".png";
        gsWritePng(file.c_str(), frame);
    }

    // The figure's box: the player's volume (its place, half width and height) and every node
    // of its skeleton, turned as the model is and carried to the player's place, with a limb's
    // thickness round it.
    static void figureBox(ZVBhv_Player* p, MTH_VECTOR3* lo, MTH_VECTOR3* hi) {
        const MTH_VECTOR3 at = p->VisualPosition;
        *lo = {at.x - kPlayerHalfWidth, at.y - kPlayerHalfWidth, at.z};
        *hi = {at.x + kPlayerHalfWidth, at.y + kPlayerHalfWidth, at.z + kPlayerHeight};
        sMTHMATRIX43 world = p->VtGetXFormPtr()->Ref;
        world.m[3][0] = at.x, world.m[3][1] = at.y, world.m[3][2] = at.z;
        for (int node = 0; node < PLR_NODE_COUNT; ++node) {
            const sMTHMATRIX43 m = qenOB_DELMORMESH_GetElementMatrix(
                p->GetObject(), int(p->Settings.Word(PLRSET_NODEIDS + node)));
            MTH_VECTOR3 n{m.m[3][0], m.m[3][1], m.m[3][2]};
            mthMat43_ApplyV3(&world, &n);
            lo->x = std::min(lo->x, n.x - kLimb), hi->x = std::max(hi->x, n.x + kLimb);
            lo->y = std::min(lo->y, n.y - kLimb), hi->y = std::max(hi->y, n.y + kLimb);
            // Nothing of it goes below its feet.
            lo->z = std::min(lo->z, std::max(at.z, n.z - kLimb));
            hi->z = std::max(hi->z, n.z + kLimb);
        }
    }

    void describe(ZVBhv_Player* p) {
        const sPS2CONTEXT& s = *pPS2Context;
        // The drone, a skinned model too, wherever its flight has taken it.
        MTH_VECTOR3 drone{0, 0, -1000};
        if (sQENOBJECT* o = qenOB_FindByUID(kSampleDroneUid)) {
            const sMTHXFORM* x = o->pVTable->GetXFormPtr(o);
            drone = {x->Ref.m[3][0], x->Ref.m[3][1], x->Ref.m[3][2]};
        }
        const MTH_VECTOR3 at = p->VisualPosition;
        MTH_VECTOR3 lo, hi;
        figureBox(p, &lo, &hi);
        char line[640];
        std::snprintf(line, sizeof line,
                      "KEPT %s %ld figure %.3f %.3f %.3f box %.3f %.3f %.3f %.3f %.3f %.3f facing "
                      "%.4f eye %.3f %.3f %.3f look %.3f %.3f %.3f fov %.5f scale %.5f %.5f size "
                      "%.0f %.0f orbit %.3f model %.3f %.3f %.3f radio %d drone %.3f %.3f %.3f",
                      kMoments[moment_], played_, double(at.x), double(at.y), double(at.z),
                      double(lo.x), double(lo.y), double(lo.z), double(hi.x), double(hi.y),
                      double(hi.z), double(p->GetXYAngle()), double(s.CamFrom.x),
                      double(s.CamFrom.y), double(s.CamFrom.z), double(s.CamAt.x),
                      double(s.CamAt.y), double(s.CamAt.z), double(s.CamFov),
                      double(s.ScreenScaleX), double(s.ScreenScaleY), double(s.Viewport[2]),
                      double(s.Viewport[3]), double(p->Settings.Float(kOrbitDistanceWord)),
                      double(kSampleModelAt[0]), double(kSampleModelAt[1]),
                      double(kSampleModelAt[2]), ZVBhv_GameManager::HUDEx.OrroLive.IsOpen() ? 1 : 0,
                      double(drone.x), double(drone.y), double(drone.z));
        line_ = line;
    }

    long played_ = 0;
    int moment_ = 0;
    Phase phase_ = Phase::Drive;
    bool entered_ = false;
    int steady_ = 0;
    uint64_t previous_ = 0;
    uint32_t from_ = 0;
    long backAt_ = 0;
    std::string line_;
};

void levelFrame() {
    static bool started = false;
    if (gbGameStarted && !started) {
        started = true;
        plugQuietPad(g_pads);
    }
}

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
        g_onVblank = levelFrame;
    });
}

struct Moment {
    std::string name;
    long frame = 0;
    MTH_VECTOR3 figure{}, lo{}, hi{}, eye{}, look{}, model{}, drone{};
    float facing = 0, fov = 0, scaleX = 1, scaleY = 1, width = 0, height = 0, orbit = 0;
    int radio = 0; // the radio monitor, a skinned head, was on screen
};

std::map<std::string, Moment> momentsOf(const StartupRun& run) {
    std::map<std::string, Moment> out;
    for (const std::string& l : linesStarting(run, "KEPT ")) {
        Moment m;
        char name[16] = {};
        const int n = std::sscanf(
            l.c_str(),
            "KEPT %15s %ld figure %f %f %f box %f %f %f %f %f %f facing %f eye %f %f %f look %f "
            "%f %f fov %f scale %f %f size %f %f orbit %f model %f %f %f radio %d drone %f %f %f",
            name, &m.frame, &m.figure.x, &m.figure.y, &m.figure.z, &m.lo.x, &m.lo.y, &m.lo.z,
            &m.hi.x, &m.hi.y, &m.hi.z, &m.facing, &m.eye.x, &m.eye.y, &m.eye.z, &m.look.x,
            &m.look.y, &m.look.z, &m.fov, &m.scaleX, &m.scaleY, &m.width, &m.height, &m.orbit,
            &m.model.x, &m.model.y, &m.model.z, &m.radio, &m.drone.x, &m.drone.y, &m.drone.z);
        EXPECT_EQ(n, 31) << l;
        m.name = name;
        out[m.name] = m;
    }
    return out;
}

using mth::cross;
using mth::dot;
using mth::sub;

// A pinhole camera at the eye looking at the look-at point with the world's z up: the field of
// view spans the picture's width, and the screen's scales stretch its axes as the display's
// pixels are shaped.
class View {
public:
    explicit View(const Moment& m)
        : m_(m), forward_(mth::normalise(sub(m.look, m.eye))),
          right_(mth::normalise(cross({0, 0, 1}, forward_))), up_(cross(forward_, right_)),
          focal_(1.0f / std::tan(m.fov / 2)) {}
    // The picture's pixel of a world point; false behind the eye.
    bool project(const MTH_VECTOR3& p, float* x, float* y) const {
        const MTH_VECTOR3 d = sub(p, m_.eye);
        const float depth = dot(d, forward_);
        if (depth <= 0.01f) {
            return false;
        }
        const float w = m_.width / 2, h = m_.height / 2;
        *x = w + w * focal_ * m_.scaleX * dot(d, right_) / depth;
        *y = h - w * focal_ * m_.scaleY * dot(d, up_) / depth;
        return true;
    }
    const MTH_VECTOR3& forward() const { return forward_; }

private:
    Moment m_;
    MTH_VECTOR3 forward_, right_, up_;
    float focal_;
};

struct Box {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    bool behind = false;
    bool contains(float x, float y, float margin) const {
        return x >= x0 - margin && x <= x1 + margin && y >= y0 - margin && y <= y1 + margin;
    }
    float area() const { return std::max(0.0f, x1 - x0) * std::max(0.0f, y1 - y0); }
};

// The picture's box of a world box.
Box projected(const View& view, const MTH_VECTOR3& lo, const MTH_VECTOR3& hi) {
    Box b;
    for (int k = 0; k < 8; ++k) {
        const MTH_VECTOR3 corner{k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z};
        float x, y;
        if (!view.project(corner, &x, &y)) {
            b.behind = true;
            continue;
        }
        b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
        b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
    }
    return b;
}

// A pixel of a floor map (or the pool on the floor): the map's colour darkened by the vertex
// shading and the checker, which keep its hue; too dark a pixel tells no hue.
bool floorTexel(uint32_t p) {
    const float r = float(p >> 16 & 255), g = float(p >> 8 & 255), b = float(p & 255);
    if (std::max({r, g, b}) < 64) {
        return false;
    }
    std::vector<uint32_t> colours(std::begin(kSampleFloorColours), std::end(kSampleFloorColours));
    colours.push_back(kSampleWaterColour);
    for (uint32_t c : colours) {
        const float cr = float(c >> 16 & 255), cg = float(c >> 8 & 255), cb = float(c & 255);
        const float cosine = (r * cr + g * cg + b * cb) / (std::sqrt(r * r + g * g + b * b) *
                                                           std::sqrt(cr * cr + cg * cg + cb * cb));
        if (cosine > 0.995f) {
            return true;
        }
    }
    return false;
}

// A pixel of the goggles' green, lit or in shade.
bool gogglesPixel(uint32_t p) {
    const float r = float(p >> 16 & 255), g = float(p >> 8 & 255), b = float(p & 255);
    const MTH_VECTOR3 c = kSampleGogglesColour;
    const float cosine = (r * c.x + g * c.y + b * c.z) /
                         (std::sqrt(r * r + g * g + b * b) * std::sqrt(dot(c, c)) + 1e-6f);
    return g >= 48 && cosine > 0.98f;
}

// The checks of one kept moment, on the normal picture and the one without skinned models.
void checkPicture(const Moment& m, const GsFrame& normal, const GsFrame& hidden) {
    SCOPED_TRACE(m.name);
    ASSERT_EQ(normal.width, int(m.width));
    ASSERT_EQ(normal.height, int(m.height));
    ASSERT_EQ(hidden.width, normal.width);
    ASSERT_EQ(hidden.height, normal.height);
    const float W = m.width, H = m.height;
    const View view(m);

    // The player's box (its place, half width and height) lies in the middle of the picture (the
    // frame less a twentieth of it all round) and covers 2 to 30 % of it.
    const MTH_VECTOR3 feet = m.figure;
    const Box volume =
        projected(view, {feet.x - kPlayerHalfWidth, feet.y - kPlayerHalfWidth, feet.z},
                  {feet.x + kPlayerHalfWidth, feet.y + kPlayerHalfWidth, feet.z + kPlayerHeight});
    ASSERT_FALSE(volume.behind);
    const Box figure = projected(view, m.lo, m.hi);
    ASSERT_FALSE(figure.behind);
    const Box middle{W / 20, H / 20, W - W / 20, H - H / 20};
    EXPECT_GE(volume.x0, middle.x0);
    EXPECT_LE(volume.x1, middle.x1);
    EXPECT_GE(volume.y0, middle.y0);
    EXPECT_LE(volume.y1, middle.y1);
    const float share = volume.area() / middle.area();
    EXPECT_GT(share, 0.02f);
    EXPECT_LT(share, 0.30f);

    // Hiding the skinned models changes the figure's box (the player's box and the reach of its
    // skeleton's limbs), and nothing outside it but the sample model's (a skinned model too; it
    // turns and leans, so its box is a little wider) and the drone's (its guns and its bank
    // within a cube round it).
    const Box model = projected(view, {m.model.x - 6, m.model.y - 6, m.model.z},
                                {m.model.x + 6, m.model.y + 6, m.model.z + 16});
    const Box drone = projected(view, {m.drone.x - 8, m.drone.y - 8, m.drone.z - 8},
                                {m.drone.x + 8, m.drone.y + 8, m.drone.z + 8});
    long inside = 0, outside = 0, goggles = 0;
    int ox0 = normal.width, oy0 = normal.height, ox1 = -1, oy1 = -1; // the outside ones' box
    for (int y = 0; y < normal.height; ++y) {
        for (int x = 0; x < normal.width; ++x) {
            // The HUD's small map eases its zoom towards its zone's every frame it is drawn,
            // paused or not; its lines reach the row under its frame.
            const bool map = x >= 456 && x <= 576 && y >= 48 && y <= 141;
            if (map || normal.at(x, y) == hidden.at(x, y)) {
                continue;
            }
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            if (figure.contains(px, py, 0)) {
                ++inside;
                goggles += gogglesPixel(normal.at(x, y));
            } else if (!figure.contains(px, py, 4) &&
                       (model.behind || !model.contains(px, py, 4)) &&
                       (drone.behind || !drone.contains(px, py, 4)) &&
                       !(m.radio && x < kRadioMonitor[0] && y < kRadioMonitor[1])) {
                ++outside;
                ox0 = std::min(ox0, x);
                ox1 = std::max(ox1, x);
                oy0 = std::min(oy0, y);
                oy1 = std::max(oy1, y);
            }
        }
    }
    EXPECT_GT(float(inside), 0.2f * figure.area());
    // Seen from behind: the goggles on the figure's face are hidden by its head.
    EXPECT_EQ(goggles, 0);
    EXPECT_EQ(outside, 0) << "figure's box " << figure.x0 << " " << figure.y0 << " to " << figure.x1
                          << " " << figure.y1 << "; changed outside it " << ox0 << " " << oy0
                          << " to " << ox1 << " " << oy1;

    // The lower quarter shows the floor round the figure; the upper quarter is not the clear
    // colour alone; no floor shows above the horizon (the world's horizontal through the eye).
    long lower = 0, floor = 0, upper = 0, drawn = 0, aboveHorizon = 0, floorAbove = 0;
    float horizon = -1;
    const MTH_VECTOR3 level = mth::normalise({view.forward().x, view.forward().y, 0});
    float hx = 0;
    if (!view.project({m.eye.x + 1e4f * level.x, m.eye.y + 1e4f * level.y, m.eye.z}, &hx,
                      &horizon)) {
        horizon = -1;
    }
    // The laser wall at the third room's end, up since the first doorway's alarm, glows amber
    // over the walls behind it, a hue of the stone floor's: what shows of it is left out.
    const Box laserWall =
        projected(view, {kSampleWallX, -kRoom / 2, 0}, {kSampleWallX, kRoom / 2, kWallHeight});
    for (int y = 0; y < normal.height; ++y) {
        for (int x = 0; x < normal.width; ++x) {
            const uint32_t p = normal.at(x, y);
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            if (py > H * 3 / 4 && !figure.contains(px, py, 4)) {
                ++lower;
                floor += floorTexel(p);
            }
            if (py < H / 4) {
                ++upper;
                drawn += p != 0;
            }
            // The script's lines of text, pale yellow, are left out: the left third of the top
            // quarter.
            const bool text = px < W / 3 && py < H / 4;
            const bool wall = !laserWall.behind && laserWall.contains(px, py, 4);
            if (py < horizon - 4 && !text && !wall) {
                ++aboveHorizon;
                floorAbove += floorTexel(p);
            }
        }
    }
    EXPECT_GT(floor, lower / 2) << floor << " of " << lower;
    EXPECT_GT(drawn, upper / 2) << drawn << " of " << upper;
    EXPECT_LE(floorAbove, aboveHorizon / 100) << floorAbove << " of " << aboveHorizon;

    // The eye is behind the figure (within 20 degrees of its back) and within its distance of
    // the point it looks at.
    const MTH_VECTOR3 facing{std::sin(m.facing), -std::cos(m.facing), 0};
    const MTH_VECTOR3 toFigure = sub(m.figure, m.eye);
    const float flat = std::hypot(toFigure.x, toFigure.y);
    EXPECT_GT(dot(toFigure, facing), std::cos(20.0f * 3.14159265f / 180) * flat)
        << "facing " << m.facing << ", eye " << m.eye.x << " " << m.eye.y;
    const MTH_VECTOR3 sight = sub(m.look, m.eye);
    const float reach = std::sqrt(dot(sight, sight));
    EXPECT_LE(reach, m.orbit + 1);
    EXPECT_GE(reach, m.orbit / 2);
}

TEST(SamplePicture, TheFigureStandsWalksAndIsSeenFromBehindInEachRoom) {
    DiscBuilder disc;
    demoDisc(disc);
    const StartupRun run = playAndKeep(disc);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.mentions("ERROR"));
    std::map<std::string, Moment> moments = momentsOf(run);
    ASSERT_EQ(moments.size(), size_t(kMomentCount));

    // Where the figure was at each moment: two seconds of the stick took it forward, at least
    // its own height along its facing; then into the second room and the third, and back.
    const Moment& start = moments["start"];
    const Moment& walked = moments["walked"];
    const MTH_VECTOR3 facing{std::sin(start.facing), -std::cos(start.facing), 0};
    EXPECT_GT(dot(sub(walked.figure, start.figure), facing), kPlayerHeight);
    EXPECT_LT(start.figure.x, kRoom);
    EXPECT_EQ(int(moments["room2"].figure.x / kRoom), 1);
    EXPECT_EQ(int(moments["room3"].figure.x / kRoom), 2);
    EXPECT_LT(moments["back"].figure.x, kRoom);

    if (const char* keep = std::getenv("DV_PICTURES")) {
        namespace fs = std::filesystem;
        for (const fs::directory_entry& e : fs::directory_iterator(disc.root())) {
            if (e.path().extension() == ".png") {
                fs::copy_file(e.path(), fs::path(keep) / e.path().filename(),
                              fs::copy_options::overwrite_existing);
            }
        }
    }
    for (const char* name : kMoments) {
        const GsFrame normal = readPng(disc.root() + "/" + name + ".png");
        const GsFrame hidden = readPng(disc.root() + "/" + name + "-hidden.png");
        checkPicture(moments[name], normal, hidden);
    }
}

} // namespace
