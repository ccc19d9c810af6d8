// The target overlay and the gear panels drawn by the platform context on the software GS with
// the project's HUD art: the action target's pieces around its screen point in the colour of
// its state, the reticle's pointers out while the view turns and in with the centre dot while it
// rests, the infrared view's green screen with its bands and meter, the scope's zoom brackets
// and magnification, and the panels' frames, slots and counts. Every frame is the same on every
// run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_HUDTarget.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Gfx/PS2/MapSlot.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "HudScreen.h"
#include "support/BhvFixture.h"
#include "support/FontBuilder.h"

namespace {

using GM = ZVBhv_GameManager;

constexpr int kGlyph = 8;
constexpr int kLine = 16;
// The screen's flip writes its "VSync OFF" note in the HUD's font at the top left, in whatever
// colour was set last.
constexpr int kNoteRows = 60;

int red(uint32_t rgb) {
    return int(rgb >> 16 & 0xFF);
}
int green(uint32_t rgb) {
    return int(rgb >> 8 & 0xFF);
}
int blue(uint32_t rgb) {
    return int(rgb & 0xFF);
}
bool isGreen(uint32_t c) {
    return green(c) > red(c) + 16 && green(c) > blue(c) + 16;
}
bool isRed(uint32_t c) {
    return red(c) > green(c) + 24 && red(c) > blue(c) + 24 && green(c) < blue(c) + 12;
}
bool isOrange(uint32_t c) {
    return red(c) > green(c) + 16 && green(c) > blue(c) + 12;
}
bool isWhite(uint32_t c) {
    return red(c) >= 0xB0 && green(c) >= 0xB0 && blue(c) >= 0xB0;
}
bool isBlack(uint32_t c) {
    return red(c) < 8 && green(c) < 8 && blue(c) < 8;
}
int brightness(uint32_t c) {
    return red(c) + green(c) + blue(c);
}

struct Box {
    int x0, y0, x1, y1; // x1, y1 excluded
};

class HudTargetFrameTest : public BhvTest {
protected:
    void SetUp() override {
        BhvTest::SetUp();
        mthInitializeModule();
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        for (int word : hudArtWords()) {
            GM::FX[word] = uint32_t(HudScreen::SlotOf(word));
        }
        GM::FX[3] = HudScreen::kPlainSlot;
        GM::Flags = 0;
        GM::TimeElapse = 0.0f;
        GM::TimeElapsed = 0.0f;
        GM::DifficultySetting[9] = 1.0f;
        player_ = Attach<ZVBhv_Player>(Object(1), ZVBhv_Player::UCID);
        ZVBhv_Player::pZVPlayers[0] = player_;
        player_->Target.pCamera = &player_->Camera;
        player_->Camera.CameraData = &view_;
        player_->Gear.Owner = player_;
        view_.From = {0, 10, 0};
        view_.At = {0, -10, 0};
        GM::HUD.OnStartGame();
        ZVBhv_HUDTarget::PreviousView = {};
        ZVBhv_HUDTarget::FatalityFlicker = 0.0f;
        ZVBhv_HUDTarget::SpotNormal = {};
        ZVBhv_PlayerGear::WeaponHit = {};
        OpenScreen();
    }
    // The screen with the HUD's art, a plain picture whose regions are all of it and a block
    // font; the backdrop alone kept.
    void OpenScreen() {
        screen_.Open();
        ASSERT_FALSE(HasFatalFailure());
        screen_.context().SetCamera(&view_.From, &view_.At, 0.0f, 1.0f, 0);
        // The plain picture with every region its whole self, as the bands read region 0.
        static std::vector<uint8_t> pixels(256, 1), palette(1024, 0xFF);
        static std::vector<sGDBMAP_REGION> regions(4, sGDBMAP_REGION{0, 0, 15, 15});
        sGDBMAP plain = palettedMap16(pixels.data(), palette.data());
        plain.regionCount = uint8_t(regions.size());
        plain.regions = regions.data();
        ASSERT_EQ(ps2_sys_BuildMapSlot(&pPS2Context->MapSlots[HudScreen::kPlainSlot], &plain, 1,
                                       int16_t(HudScreen::kPlainSlot)),
                  1);
        InstallBlockFont();
        screen_.Frame([] {});
        empty_ = screen_.frame;
    }
    // Every code a solid white block kGlyph wide and kLine high in font slot 0, the HUD's, so
    // that a text shows as a bar as long as it is.
    void InstallBlockFont() {
        // Its pages come from the screen's pool: a screen opened anew needs them built anew.
        font_ = FontBuilder();
        font_.height(kLine).pages(1, 16, 16).widths(kGlyph);
        for (unsigned code = 32; code < 288; ++code) {
            font_.glyph(code, 0, kGlyph, 0);
        }
        sGDBMAP& record = font_.map();
        static std::vector<uint8_t> pixels(256, 1), palette(1024, 0xFF);
        sGDBMAP page = palettedMap16(pixels.data(), palette.data());
        ASSERT_EQ(ps2_sys_BuildMapSlot(font_.page(0), &page, 1, 0), 1);
        ASSERT_EQ(screen_.context().SetFontSlot(&record, 0), 1);
    }
    void TearDown() override {
        screen_.context().SetFontSlot(nullptr, 0);
        screen_.Close();
        ZVBhv_Player::pZVPlayers[0] = nullptr;
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        GM::DifficultySetting[9] = 0.0f;
        GM::HUD.OnStartGame();
        GM::HUDEx.Map.MapFlags = 0;
        BhvTest::TearDown();
    }
    uint64_t Overlay() {
        return screen_.Frame([] { GM::HUD.OnAfterDraw(); });
    }
    uint32_t At(int x, int y) const { return screen_.frame.at(x, y); }
    // The pixels of a box that pass a test.
    int Count(const Box& b, const std::function<bool(uint32_t)>& is) const {
        int n = 0;
        for (int y = std::max(b.y0, 0); y < std::min(b.y1, screen_.frame.height); ++y) {
            for (int x = std::max(b.x0, 0); x < std::min(b.x1, screen_.frame.width); ++x) {
                n += is(At(x, y)) ? 1 : 0;
            }
        }
        return n;
    }
    // Pixels that differ from the backdrop's by more than its dither.
    bool IsDrawn(int x, int y) const {
        const uint32_t a = At(x, y), b = empty_.at(x, y);
        return std::abs(red(a) - red(b)) > 8 || std::abs(green(a) - green(b)) > 8 ||
               std::abs(blue(a) - blue(b)) > 8;
    }
    int Drawn(const Box& b) const {
        int n = 0;
        for (int y = std::max(b.y0, 0); y < std::min(b.y1, screen_.frame.height); ++y) {
            for (int x = std::max(b.x0, 0); x < std::min(b.x1, screen_.frame.width); ++x) {
                n += IsDrawn(x, y) ? 1 : 0;
            }
        }
        return n;
    }
    // Drawn pixels farther than r from (x, y), below the flip's note.
    int DrawnBeyond(int x, int y, int r) const {
        int n = 0;
        for (int py = kNoteRows; py < screen_.frame.height; ++py) {
            for (int px = 0; px < screen_.frame.width; ++px) {
                const int dx = px - x, dy = py - y;
                n += (dx * dx + dy * dy > r * r && IsDrawn(px, py)) ? 1 : 0;
            }
        }
        return n;
    }
    void Show(uint32_t flags, float timer) {
        t_.Current.DisplayFlags = flags;
        t_.Current.ActionType = 7;
        t_.Current.ActionRay.HitPoint = view_.At; // the middle of the screen
        t_.ActionTimer = timer;
    }

    HudScreen screen_;
    FontBuilder font_;
    GsFrame empty_; // the backdrop alone
    sQENOBJ_CAMERA view_{};
    ZVBhv_Player* player_ = nullptr;
    ZVBhv_HUDTarget& t_ = GM::HUD.Target;
};

// --- The action target -----------------------------------------------------------------------

// The target's point lies in the middle of the screen, (320, 224); the icon covers 30 pixels
// square around it, the settled pointers and bars lie within 45 pixels.
TEST_F(HudTargetFrameTest, TheTargetShowsItsPiecesAroundItsPointInItsStatesColour) {
    const Box icon{308, 212, 333, 237}; // inside the icon's frame
    const Box bar{312, 243, 329, 260};  // the bar below, 27 pixels down
    struct Case {
        const char* what;
        uint32_t flags;
        float timer;
        bool (*hue)(uint32_t);
    } cases[] = {
        {"flying in", BHL_DISPLAY_SHOWN, 0.3f, isGreen},
        {"settling", BHL_DISPLAY_SHOWN, 0.6f, isGreen},
        {"settled", BHL_DISPLAY_SHOWN, 1.0f, isGreen},
        {"not possible", BHL_DISPLAY_SHOWN | BHL_DISPLAY_DIMMED, 1.0f, isOrange},
        {"locked", BHL_DISPLAY_SHOWN | BHL_DISPLAY_LOCKED, 1.0f, isRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Show(c.flags, c.timer);
        const uint64_t hash = Overlay();
        if (c.timer < 0.55f) {
            // Only the pointers, still far out and large, and the bars already in place.
            EXPECT_EQ(Drawn(icon), 0);
            EXPECT_GT(DrawnBeyond(320, 224, 150), 200);
            EXPECT_GT(Count({280, 184, 360, 264}, isGreen), 0);
        } else {
            // The icon (with the glow over an active one's green), and the bar straight below
            // in the state's colour.
            EXPECT_GT(Drawn(icon), 100);
            EXPECT_GT(Count(bar, c.hue), 10);
            EXPECT_EQ(DrawnBeyond(320, 224, 50), 0);
        }
        if (c.hue != isGreen) {
            // Neither green nor the glow.
            EXPECT_EQ(Count({270, 174, 370, 274}, isGreen), 0);
            EXPECT_GT(Count(icon, c.hue), 20);
        }
        EXPECT_EQ(Overlay(), hash);
    }
    // The icon is centred on the point: as much of it left of the point as right, above as
    // below.
    Show(BHL_DISPLAY_SHOWN, 1.0f);
    Overlay();
    EXPECT_NEAR(Drawn({300, 209, 320, 240}), Drawn({320, 209, 340, 240}), 40);
    EXPECT_NEAR(Drawn({305, 204, 336, 224}), Drawn({305, 224, 336, 244}), 40);
}

// --- The reticle ------------------------------------------------------------------------------

TEST_F(HudTargetFrameTest, TheReticleClosesInWithItsDotOnceTheViewRests) {
    GM::TimeElapse = 1.0f / 3.0f; // the spread follows in one frame
    t_.ReticleSpread = 1.0f;
    t_.Current.DisplayFlags = BHL_DISPLAY_CROSSHAIR;
    // The pointers' middles, 58 and 18 pixels from the reticle's middle (319, 225).
    const std::vector<std::pair<int, int>> out = {{319, 167}, {369, 254}, {269, 253}};
    const std::vector<std::pair<int, int>> in = {{319, 207}, {334, 234}, {304, 234}};
    const auto around = [](const std::pair<int, int>& p) {
        return Box{p.first - 4, p.second - 4, p.first + 5, p.second + 5};
    };
    const Box dot{319, 223, 322, 226};
    Overlay(); // the first view is new: turning
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_GT(Count(around(out[i]), isRed), 10) << i;
        EXPECT_EQ(Drawn(around(in[i])), 0) << i;
    }
    EXPECT_EQ(Drawn(dot), 0);
    const uint64_t still = Overlay();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Drawn(around(out[i])), 0) << i;
        EXPECT_GT(Count(around(in[i]), isRed), 10) << i;
    }
    EXPECT_EQ(Count(dot, isRed), 9);
    EXPECT_EQ(Overlay(), still);

    // Green on a target with the aiming aid; black under infrared.
    struct Case {
        uint32_t flags;
        bool infrared;
        bool (*hue)(uint32_t);
    } cases[] = {{BHL_DISPLAY_ONTARGET, false, isGreen}, {BHL_DISPLAY_ONTARGET, true, isBlack}};
    for (const Case& c : cases) {
        t_.Current.DisplayFlags = c.flags;
        player_->Gear.DeviceState = c.infrared ? ZVBHV_PLR_GEAR_DS_USE : ZVBHV_PLR_GEAR_DS_NONE;
        player_->Gear.CurrentDeviceType = ZVBHV_PLR_GEAR_DEVICE_VISION;
        Overlay();
        for (size_t i = 0; i < 3; ++i) {
            const Box b{in[i].first - 8, in[i].second - 8, in[i].first + 9, in[i].second + 9};
            EXPECT_GT(Count(b, c.hue), 10) << i;
            EXPECT_EQ(Count(b, isRed), 0) << i;
        }
    }
}

// --- The infrared and scope views -------------------------------------------------------------

TEST_F(HudTargetFrameTest, TheInfraredViewGreensTheScreenUnderItsBandsVignetteAndMeter) {
    ZVBhv_PlayerGear::WeaponHit.BestParam = 250.0f; // half the meter's range
    t_.Flags = HUDTARGET_VISION;
    const uint64_t hash = Overlay();
    // The screen turned green, the bands black across its top and bottom; between them only
    // the vignette's corners go dark.
    EXPECT_EQ(Count({96, 100, 544, 101}, isGreen), 448);
    EXPECT_EQ(Count({0, 0, 640, 40}, isBlack), 640 * 40);
    EXPECT_EQ(Count({0, 441, 640, 448}, isBlack), 640 * 7);
    EXPECT_EQ(Count({160, 41, 480, 42}, isBlack), 0);
    EXPECT_EQ(Count({160, 438, 480, 439}, isBlack), 0);
    // The vignette: its four mirrored quarters darken each corner of the view alike, down to
    // well under half the middle's green, and leave the middle as it was.
    const int middle = brightness(At(320, 200));
    EXPECT_GT(middle, 0);
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{2, 42}, {637, 42}, {2, 437}, {637, 437}}) {
        EXPECT_LT(brightness(At(x, y)) * 3, middle) << x << "," << y;
    }
    EXPECT_EQ(Count({0, 42, 8, 50}, isBlack), Count({632, 42, 640, 50}, isBlack));
    EXPECT_LE(std::abs(brightness(At(40, 240)) - brightness(At(599, 240))), 12);
    EXPECT_LT(brightness(At(40, 240)), middle);
    // The meter, mirrored, its slider below the bar and halfway along it.
    const auto plain = [](uint32_t c) { return !isGreen(c); };
    EXPECT_GT(Count({272, 320, 368, 334}, plain), 400);
    EXPECT_GT(Count({320, 336, 326, 343}, plain), 20);
    EXPECT_EQ(Count({272, 336, 316, 343}, plain), 0);
    EXPECT_EQ(Count({330, 336, 368, 343}, plain), 0);
    EXPECT_EQ(Overlay(), hash);
}

TEST_F(HudTargetFrameTest, TheScopeMovesItsBracketsAndMagnificationWithTheZoom) {
    t_.Flags = HUDTARGET_SNIPER;
    struct Shot {
        float zoom;
        uint64_t hash;
        int lastWhite; // of the magnification's row, right of the scope
        int at290, at274;
    };
    std::vector<Shot> shots;
    for (float zoom : {0.0f, 0.5f, 1.0f}) {
        player_->Gear.FPZoom = zoom;
        Shot s{zoom, Overlay(), -1, 0, 0};
        for (int x = 436; x < 640; ++x) {
            s.lastWhite = isWhite(At(x, 224)) ? x : s.lastWhite;
        }
        // The brackets' left sides: at zoom 0 the second pair's lies at x 290, at zoom 0.5
        // the first pair's at 274.
        for (int y = 212; y <= 220; ++y) {
            s.at290 += brightness(At(290, y));
            s.at274 += brightness(At(274, y));
        }
        shots.push_back(s);
        EXPECT_EQ(Overlay(), s.hash) << zoom;
    }
    EXPECT_GT(shots[0].at290, shots[1].at290 + 9 * 60);
    EXPECT_GT(shots[1].at274, shots[0].at274 + 9 * 60);
    // "1.00x" and "5.50x" are as long; "10.00x" a glyph longer, half of it on either side.
    EXPECT_EQ(shots[0].lastWhite, shots[1].lastWhite);
    EXPECT_NEAR(shots[2].lastWhite - shots[0].lastWhite, (kGlyph + 1) / 2.0, 1.0);
    EXPECT_NEAR(shots[0].lastWhite, 448 + (5 * (kGlyph + 1) - 1) / 2, 1);
    EXPECT_NE(shots[0].hash, shots[1].hash);
}

// The scope's frame: each piece of its table shows the rim where its quarter puts it, mirrored
// into the other three; the centre mark shows green only over a targetable object.
TEST_F(HudTargetFrameTest, TheScopeFramesItsViewWithItsPiecesAndCentreMark) {
    t_.Flags = HUDTARGET_SNIPER;
    player_->Gear.FPZoom = 0.0f;
    const auto isCyan = [](uint32_t c) { return green(c) > red(c) + 60 && blue(c) > red(c) + 60; };
    // A point of the rim or the inner bracket in each piece of the top-left quarter, and the
    // same point in the other quarters.
    struct Piece {
        int region, x, y;
    } pieces[] = {
        {1, 280, 52},  // the rim's top
        {6, 185, 93},  // its slant
        {0, 140, 180}, // its side
        {5, 176, 200}, // the bracket inside it, left of the middle
    };
    const uint64_t hash = Overlay();
    for (const Piece& p : pieces) {
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{
                 {p.x, p.y}, {639 - p.x, p.y}, {p.x, 444 - p.y}, {639 - p.x, 444 - p.y}}) {
            EXPECT_GE(Count({x - 3, y - 3, x + 4, y + 4}, isCyan), 6)
                << p.region << " at " << x << "," << y;
        }
    }
    // Outside the rim only the mask's dark.
    EXPECT_EQ(Count({0, kNoteRows, 120, 448}, isCyan), 0);
    EXPECT_EQ(Count({520, kNoteRows, 640, 448}, isCyan), 0);
    // The centre mark's ring, clear of the frame's cross arm: white, then green on a target.
    const Box ring{305, 209, 313, 217};
    EXPECT_EQ(Count(ring, isGreen), 0);
    EXPECT_GT(Drawn(ring), 6);
    t_.Current.DisplayFlags = BHL_DISPLAY_ONTARGET;
    EXPECT_NE(Overlay(), hash);
    EXPECT_GT(Count(ring, isGreen), 6);
}

// --- Every view, twice --------------------------------------------------------------------------

TEST_F(HudTargetFrameTest, EachViewDrawsTheSameFrameOnEveryRun) {
    ZVBhv_PlayerGear& g = player_->Gear;
    g.WeaponCount = 3;
    g.DeviceCount = 1;
    for (int i = 0; i < 3; ++i) {
        g.Weapons[i].Type = ZVBHV_PLR_GEAR_WEAPON_GUN;
        g.Weapons[i].Ammo = 4;
    }
    g.Devices[0].Type = ZVBHV_PLR_GEAR_DEVICE_HEALTH;
    g.Devices[0].Refills = 1;
    const auto overlay = [this](uint32_t flags, float timer, uint32_t views, float zoom) {
        return [=, this] {
            Show(flags, timer);
            t_.Flags = views;
            player_->Gear.FPZoom = zoom;
            return Overlay();
        };
    };
    const auto panel = [this](ZVBhv_HUDEx_Element& e) {
        return [&e, this] {
            e.OnStartGame(&GM::HUDEx);
            e.Alpha = 1.0f;
            return screen_.Frame([&e] {
                pGfxContext->SetMode2D(1);
                e.OnAfterDraw();
                pGfxContext->SetMode2D(0);
            });
        };
    };
    const std::vector<std::function<uint64_t()>> views = {
        overlay(BHL_DISPLAY_SHOWN, 0.3f, 0, 0),
        overlay(BHL_DISPLAY_SHOWN, 0.6f, 0, 0),
        overlay(BHL_DISPLAY_SHOWN, 1.0f, 0, 0),
        overlay(BHL_DISPLAY_SHOWN | BHL_DISPLAY_DIMMED, 1.0f, 0, 0),
        overlay(BHL_DISPLAY_SHOWN | BHL_DISPLAY_LOCKED, 1.0f, 0, 0),
        overlay(BHL_DISPLAY_CROSSHAIR, 0, 0, 0),
        overlay(0, 0, HUDTARGET_SNIPER, 0.0f),
        overlay(0, 0, HUDTARGET_SNIPER, 0.5f),
        overlay(0, 0, HUDTARGET_VISION, 0),
        panel(GM::HUDEx.Weapons),
        panel(GM::HUDEx.Devices),
    };
    std::vector<uint64_t> first;
    for (int run = 0; run < 2; ++run) {
        if (run == 1) {
            screen_.Close();
            OpenScreen();
            ASSERT_FALSE(HasFatalFailure());
        }
        ZVBhv_HUDTarget::PreviousView = {};
        ZVBhv_HUDTarget::SpotNormal = {};
        t_.ReticleSpread = 1.0f;
        for (size_t i = 0; i < views.size(); ++i) {
            const uint64_t hash = views[i]();
            if (run == 0) {
                // Each view its own frame.
                EXPECT_EQ(std::count(first.begin(), first.end(), hash), 0) << i;
                first.push_back(hash);
            } else {
                EXPECT_EQ(hash, first[i]) << i;
            }
        }
    }
    GM::HUDEx.Weapons.Init();
    GM::HUDEx.Devices.Init();
}

// --- The gear panels --------------------------------------------------------------------------

TEST_F(HudTargetFrameTest, ThePanelsShowTheirFramesSlotsAndCounts) {
    ZVBhv_PlayerGear& g = player_->Gear;
    ZVBhv_HUDEx_Element_Weapons& weapons = GM::HUDEx.Weapons;
    ZVBhv_HUDEx_Element_Devices& devices = GM::HUDEx.Devices;
    weapons.OnStartGame(&GM::HUDEx);
    devices.OnStartGame(&GM::HUDEx);
    weapons.Alpha = devices.Alpha = 1.0f;
    const auto draw = [](ZVBhv_HUDEx_Element& e) {
        return [&e] {
            pGfxContext->SetMode2D(1);
            e.OnAfterDraw();
            pGfxContext->SetMode2D(0);
        };
    };
    // The weapons bottom left: the frame, the count right of it, the next slot's small frame
    // above, the previous one's below.
    const Box weaponFrame{46, 330, 62, 409}, weaponNext{65, 315, 82, 329},
        weaponPrevious{73, 410, 90, 423}, weaponCount{88, 384, 110, 404};
    // The slot's icon, fitted to 55 pixels round (81, 372): inside its plate's frame.
    const Box weaponIcon{58, 357, 105, 388};
    struct Case {
        int slots, ammo;
    } cases[] = {{1, 5}, {3, 5}, {3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slots);
        g.WeaponCount = uint16_t(c.slots);
        for (int i = 0; i < c.slots; ++i) {
            g.Weapons[i].Type = ZVBHV_PLR_GEAR_WEAPON_GUN;
            g.Weapons[i].Ammo = c.ammo;
        }
        g.HUDWeapon = 0;
        const uint64_t hash = screen_.Frame(draw(weapons));
        EXPECT_GT(Drawn(weaponFrame), 200);
        EXPECT_EQ(Drawn(weaponNext) > 0, c.slots >= 2);
        EXPECT_EQ(Drawn(weaponPrevious) > 0, c.slots >= 3);
        // An empty firearm's count and icon in red, else white.
        EXPECT_EQ(Count(weaponCount, isRed) > 40, c.ammo == 0);
        EXPECT_EQ(Count(weaponCount, isWhite) > 40, c.ammo != 0);
        EXPECT_GT(Count(weaponIcon, c.ammo == 0 ? isRed : isWhite), 60);
        EXPECT_EQ(Count(weaponIcon, c.ammo == 0 ? isWhite : isRed), 0);
        EXPECT_EQ(Drawn({200, kNoteRows, 640, 448}), 0); // nothing on the devices' side
        EXPECT_EQ(screen_.Frame(draw(weapons)), hash);
    }
    // The devices bottom right, their frame turned: the next slot right and up, the previous
    // one left and down.
    const Box deviceFrame{488, 340, 567, 356}, deviceNext{569, 347, 582, 363},
        devicePrevious{466, 364, 483, 381}, deviceCount{536, 389, 560, 407};
    // The slot's round icon, fitted to 55 pixels round (531, 375), below the frame.
    const Box deviceIcon{508, 360, 555, 387};
    struct DeviceCase {
        int slots, refills;
    } deviceCases[] = {{1, 2}, {3, 2}, {3, 0}};
    for (const DeviceCase& c : deviceCases) {
        SCOPED_TRACE(c.slots);
        g.DeviceCount = uint16_t(c.slots);
        for (int i = 0; i < c.slots; ++i) {
            g.Devices[i].Type = ZVBHV_PLR_GEAR_DEVICE_HEALTH;
            g.Devices[i].Refills = c.refills;
        }
        g.HUDDevice = 0;
        const uint64_t hash = screen_.Frame(draw(devices));
        EXPECT_GT(Drawn(deviceFrame), 400);
        EXPECT_EQ(Drawn(deviceNext) > 0, c.slots >= 2);
        EXPECT_EQ(Drawn(devicePrevious) > 0, c.slots >= 3);
        // A device that cannot be used counts and shows its icon in red.
        EXPECT_EQ(Count(deviceCount, isRed) > 40, c.refills == 0);
        EXPECT_EQ(Count(deviceCount, isWhite) > 40, c.refills != 0);
        EXPECT_GT(Count(deviceIcon, c.refills == 0 ? isRed : isWhite), 60);
        EXPECT_EQ(Count(deviceIcon, c.refills == 0 ? isWhite : isRed), 0);
        EXPECT_EQ(Drawn({0, kNoteRows, 440, 448}), 0);
        EXPECT_EQ(screen_.Frame(draw(devices)), hash);
    }
    weapons.Init();
    devices.Init();
}

} // namespace
