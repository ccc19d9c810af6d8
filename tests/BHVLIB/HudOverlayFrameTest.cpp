// The subtitle bar, the message box and the radio monitor drawn by the platform context on the
// software GS: the band holds its page's lines, each page shows its own; the pause box shows its
// frame, its text and its pulsing prompt inside its rectangle; the monitor fills its screen with
// its scan line where its timer says and shows the speaking head in it, and nothing shows
// outside either.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "BHVLIB/GUI_Manager.h"
#include "BHVLIB/MsgBox.h"
#include "BHVLIB/SubtitleBar.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_HUDEx.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/Gfx_PS2_DelMor.h"
#include "CORE/Gfx/PS2/MapSlot.h"
#include "CORE/Gfx/PS2/VuPrograms.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_SD.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "HudScreen.h"
#include "support/BhvFixture.h"
#include "support/FontBuilder.h"
#include "support/GdbBuilder.h"
#include "support/GdbFixture.h"
#include "support/MltTable.h"
#include "support/RandomState.h"
#include "support/SampleLive.h"

namespace {

using GM = ZVBhv_GameManager;

constexpr int kFontSlot = 1;
constexpr int kGlyph = 8;
constexpr int kLine = 16;

int red(uint32_t rgb) {
    return int(rgb >> 16 & 0xFF);
}
int green(uint32_t rgb) {
    return int(rgb >> 8 & 0xFF);
}
int blue(uint32_t rgb) {
    return int(rgb & 0xFF);
}
// The text's white, also where the box blends it at three quarters over its fill.
bool isWhite(uint32_t rgb) {
    return red(rgb) >= 0xB0 && green(rgb) >= 0xB0 && blue(rgb) >= 0xB0;
}
// The backdrop is a dark brown; the band a dark neutral grey.
bool isBackdrop(uint32_t rgb) {
    return red(rgb) < 0x30 && red(rgb) >= blue(rgb) + 8;
}
bool isBand(uint32_t rgb) {
    return red(rgb) >= 0x20 && red(rgb) < 0x40 && std::abs(red(rgb) - blue(rgb)) <= 2 &&
           std::abs(red(rgb) - green(rgb)) <= 2;
}
// n glyphs of the block font, one column apart (the context's character spacing).
int lineLength(int n) {
    return n * (kGlyph + 1) - 1;
}

class HudOverlayFrameTest : public BhvTest {
protected:
    void SetUp() override {
        BhvTest::SetUp();
        mthInitializeModule();
        edition_ = DV_Version_Type;
        DV_Version_Type = 0;
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        for (int word : hudArtWords()) {
            GM::FX[word] = uint32_t(HudScreen::SlotOf(word));
        }
        GM::FX[3] = HudScreen::kPlainSlot;
        GM::Flags = 0;
        savedGeneral_ = GM::pSysGeneralMlt;
        GM::pSysGeneralMlt = general_;
        GM::Input.OnStartGame();
        OpenScreen();
    }
    // The screen with the HUD's art, the plain map and the block font.
    void OpenScreen() {
        screen_.Open();
        ASSERT_FALSE(HasFatalFailure());
        // The plain map with every region its whole picture, as the band reads region 67.
        static std::vector<uint8_t> pixels(256, 1), palette(1024, 0xFF);
        static std::vector<sGDBMAP_REGION> regions(68, sGDBMAP_REGION{0, 0, 15, 15});
        sGDBMAP plain = palettedMap16(pixels.data(), palette.data());
        plain.regionCount = uint8_t(regions.size());
        plain.regions = regions.data();
        ASSERT_EQ(ps2_sys_BuildMapSlot(&pPS2Context->MapSlots[HudScreen::kPlainSlot], &plain, 1,
                                       int16_t(HudScreen::kPlainSlot)),
                  1);
        InstallBlockFont();
    }
    void TearDown() override {
        screen_.context().SetFontSlot(nullptr, kFontSlot);
        screen_.Close();
        GM::pSysGeneralMlt = savedGeneral_;
        DV_Version_Type = edition_;
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        BhvTest::TearDown();
        // The engine's end gives back the shared data loaded from it.
        database_.reset();
    }
    // Every code a solid white block kGlyph wide and kLine high, so that lines show as bars
    // whose ends say how long they are.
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
        ASSERT_EQ(screen_.context().SetFontSlot(&record, kFontSlot), 1);
    }
    uint64_t Frame(const std::function<void()>& draw) {
        return screen_.Frame([&] {
            screen_.context().SetMode2D(1);
            draw();
            screen_.context().SetMode2D(0);
        });
    }
    // The first and last white columns of a row between two columns, or {-1, -1}.
    std::pair<int, int> WhiteRun(int y, int from = 0, int to = 640) const {
        int first = -1, last = -1;
        for (int x = from; x < to; ++x) {
            if (isWhite(screen_.frame.at(x, y))) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        return {first, last};
    }
    uint32_t At(int x, int y) const { return screen_.frame.at(x, y); }

    static std::vector<std::string> General() {
        std::vector<std::string> t(15, "unused");
        t[10] = "Continue";
        return t;
    }

    HudScreen screen_;
    FontBuilder font_;
    uint32_t edition_ = 0;
    sGDBMLT* savedGeneral_ = nullptr;
    MltTable general_{General()};
    std::unique_ptr<TestDatabase> database_;
};

// Four lines make two pages of two; the band under each is as tall as its lines and each
// page's bars are as long as its own lines, centred on the bar's middle.
TEST_F(HudOverlayFrameTest, EachPageOfALineShowsItsOwnLinesOverTheBand) {
    SubtitleBar bar;
    MltTable text({"AAAAAAAA\nBBBB\nCCCCCCCCCCCC\nDD"});
    ASSERT_EQ(bar.Display(text, 0, 2.0f, 0xFFFFFFFF, 255, 1, kFontSlot, 0), 1);
    ASSERT_EQ(bar.PageCount, 2);
    bar.Update(0.1f);
    ASSERT_EQ(bar.CurrentPage, 0);
    const uint64_t first = Frame([&] { bar.Draw(0); });
    struct Row {
        int y, length;
    };
    auto check = [&](const std::vector<Row>& rows) {
        for (const Row& r : rows) {
            const auto [from, to] = WhiteRun(r.y);
            EXPECT_NEAR(to - from + 1, lineLength(r.length), 1) << r.y;
            EXPECT_NEAR((from + to + 1) / 2, 320, 1) << r.y;
        }
        // The band, 320 wide around the middle, from two pixels above the lines to two below.
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{
                 {162, 349}, {478, 349}, {162, 385}, {478, 385}, {200, 360}, {440, 380}}) {
            EXPECT_TRUE(isBand(At(x, y))) << x << "," << y;
        }
        for (const auto& [x, y] :
             std::vector<std::pair<int, int>>{{170, 346}, {470, 388}, {157, 360}, {483, 360}}) {
            EXPECT_TRUE(isBackdrop(At(x, y))) << x << "," << y;
        }
    };
    check({{350 + kLine / 2, 8}, {350 + kLine + kLine / 2, 4}});
    EXPECT_EQ(Frame([&] { bar.Draw(0); }), first);

    bar.Update(1.0f);
    ASSERT_EQ(bar.CurrentPage, 1);
    const uint64_t second = Frame([&] { bar.Draw(0); });
    check({{350 + kLine / 2, 12}, {350 + kLine + kLine / 2, 2}});
    EXPECT_NE(second, first);

    // Run out: nothing over the backdrop.
    bar.Update(1.0f);
    Frame([&] { bar.Draw(0); });
    EXPECT_EQ(WhiteRun(358), std::make_pair(-1, -1));
    EXPECT_TRUE(isBackdrop(At(200, 360)));
}

// The pause box: framed and filled inside its rectangle, its text in white, the prompt in the
// pulsing yellow and the exit button's picture, with the backdrop all around.
TEST_F(HudOverlayFrameTest, ThePauseBoxShowsInsideItsFrameOnly) {
    MsgBox box;
    ASSERT_EQ(box.Prepare("PAUSED", ZVBHV_INPUT_BUTTON_MESSAGE, 0, nullptr), 1);
    box.SwitchOn();
    GUI_Manager::Update(0.01f);
    const uint64_t hash = Frame([&] { box.Draw(); });
    const int x = box.X, y = box.Y, w = box.Width, h = box.Height;
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    for (const auto& [px, py] : std::vector<std::pair<int, int>>{{x - 4, y + h / 2},
                                                                 {x + w / 2, y - 4},
                                                                 {x + w + 4, y + h / 2},
                                                                 {x + w / 2, y + h + 4}}) {
        EXPECT_TRUE(isBackdrop(At(px, py))) << px << "," << py;
    }
    // Every column of the middle row inside the frame is drawn over.
    int covered = 0;
    for (int px = x + 2; px < x + w - 2; ++px) {
        covered += isBackdrop(At(px, y + h / 2)) ? 0 : 1;
    }
    EXPECT_EQ(covered, w - 4);
    // The text: six white blocks from the text's corner, inside the frame's edge.
    const auto [from, to] = WhiteRun(y + 22 + kLine / 2, x + 8, x + w - 8);
    EXPECT_NEAR(from, x + 14, 1);
    EXPECT_NEAR(to - from + 1, lineLength(6), 1);
    // The prompt: yellow, red and green alike and well above blue.
    int yellow = 0;
    for (int py = y + h / 2; py < y + h; ++py) {
        for (int px = x; px < x + w; ++px) {
            const uint32_t c = At(px, py);
            yellow += (red(c) > 120 && std::abs(red(c) - green(c)) < 16 && blue(c) < 60) ? 1 : 0;
        }
    }
    EXPECT_GE(yellow, lineLength(8) * kLine / 2);
    EXPECT_EQ(Frame([&] { box.Draw(); }), hash);
    // The pulse moves the prompt's colour: another frame.
    GUI_Manager::Update(0.3f);
    EXPECT_NE(Frame([&] { box.Draw(); }), hash);
}

// The monitor's static: two pictures of grey noise of two kinds in words 7 and 8.
void InstallStatic() {
    static std::vector<uint8_t> noiseA(256), noiseB(256), palette(1024);
    for (int i = 0; i < 256; ++i) {
        noiseA[size_t(i)] = uint8_t(1 + (i * 7 + i / 16) % 3);
        noiseB[size_t(i)] = uint8_t(1 + (i * 5 + i / 16) % 3);
        palette[size_t(4 * i)] = palette[size_t(4 * i + 1)] = palette[size_t(4 * i + 2)] =
            uint8_t(i * 40);
        palette[size_t(4 * i + 3)] = 0x40;
    }
    static std::vector<sGDBMAP_REGION> whole(1, sGDBMAP_REGION{0, 0, 15, 15});
    for (const auto& [word, pixels] :
         std::vector<std::pair<int, std::vector<uint8_t>*>>{{7, &noiseA}, {8, &noiseB}}) {
        sGDBMAP map = palettedMap16(pixels->data(), palette.data());
        map.regionCount = 1;
        map.regions = whole.data();
        GM::FX[word] = uint32_t(HudScreen::SlotOf(word));
        ASSERT_EQ(ps2_sys_BuildMapSlot(&pPS2Context->MapSlots[HudScreen::SlotOf(word)], &map, 1,
                                       int16_t(HudScreen::SlotOf(word))),
                  1);
    }
}

// The monitor open without a head: its screen dark inside its rectangle, the static and the
// bands over it, the scan line a brighter blue row band that moves with its timer, and the same
// frame again from the same random draws.
TEST_F(HudOverlayFrameTest, TheMonitorFillsItsScreenAndRunsItsScanLine) {
    InstallStatic();
    ASSERT_FALSE(HasFatalFailure());
    GM::HUDEx.OnStartGame();
    ZVBhv_HUDEx_Element_OrroLive& live = GM::HUDEx.OrroLive;
    live.Init();
    live.Alpha = 1.0f;
    GM::TimeElapse = 0.0f;
    const RandomState random = RandomState::Now();
    auto draw = [&](float line) {
        ZVBhv_HUDEx_Element_OrroLive::BarraLine = line;
        ZVBhv_HUDEx_Element_OrroLive::fade = 0.0f;
        random.Restore();
        return Frame([&] { live.OnAfterDraw(); });
    };
    // Blue over red along a column through the screen, row by row.
    auto blueness = [&](int y) {
        int sum = 0;
        for (int x = 84; x < 126; ++x) {
            sum += blue(At(x, y)) - red(At(x, y));
        }
        return sum / 42;
    };
    const uint64_t high = draw(0.2f); // the line's rows 48 to 62
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{60, 90}, {152, 90}, {100, 44}, {100, 139}, {300, 90}}) {
        EXPECT_TRUE(isBackdrop(At(x, y))) << x << "," << y;
    }
    int drawn = 0;
    for (int y = 52; y < 132; y += 4) {
        for (int x = 68; x < 144; x += 4) {
            drawn += isBackdrop(At(x, y)) ? 0 : 1;
        }
    }
    EXPECT_EQ(drawn, 20 * 19);
    const int highOnLine = blueness(55), highBelow = blueness(100);
    EXPECT_EQ(draw(0.2f), high);

    const uint64_t low = draw(0.5f); // rows 91 to 105
    EXPECT_NE(low, high);
    const int lowOnLine = blueness(100), lowAbove = blueness(55);
    EXPECT_GT(highOnLine, lowAbove + 8);
    EXPECT_GT(lowOnLine, highBelow + 8);
    live.Init();
    GM::HUDEx.Hide();
}

// The monitor with the sample disc's first head, loaded from its database entry as the level
// loads it, talking: the face shows in the monitor's screen in its warm colours under the
// static and the bands, where the empty monitor shows none, and the same frame comes again.
TEST_F(HudOverlayFrameTest, TheMonitorShowsTheSpeakingHeadInItsScreen) {
    // The engine's own model type, which measures the head and keeps its node matrices.
    const sQENOBTYPEINFO fixtureType =
        qenOB_SetTypeInfo({QEN_OBJECT_DELMORMESH, int(sizeof(struct QEN_OBJECT_DELMORMESH)),
                           qenOB_DELMORMESH_Initialize, -1});
    // The static, and the renderer's pool the deformed head's vertices go to, two frames' worth,
    // on each screen opened.
    auto* vertices = static_cast<uint8_t*>(
        memxAllocate(2 * int(kDelMorPoolHalfBytes), "vertices", __FILE__, __LINE__, &pool_));
    ASSERT_NE(vertices, nullptr);
    const auto prepare = [vertices] {
        InstallStatic();
        vuRegisterPrograms();
        gpDelMor->VertexPool[0] = vertices;
        gpDelMor->VertexPool[1] = vertices + kDelMorPoolHalfBytes;
    };
    prepare();
    ASSERT_FALSE(HasFatalFailure());
    GdbBuilder db;
    db.index({{kSampleHeadNames[0], GDB_TYPE_MBR}});
    db.load(kSampleHeadNames[0], sampleHeadScene(0));
    database_ = std::make_unique<TestDatabase>(db, &pool_);
    ASSERT_TRUE(database_->opened());
    const int index = qenSD_LoadData(kSampleHeadNames[0], GDB_TYPE_MBR, 0);
    ASSERT_GE(index, 0);
    auto* head = static_cast<_GDB_DELMOR_SCENE*>(qenSD_GetDelMorMeshAt(index));
    ASSERT_NE(head, nullptr);

    GM::HUDEx.OnStartGame();
    ZVBhv_HUDEx_Element_OrroLive& live = GM::HUDEx.OrroLive;
    GM::TimeElapse = 0.0f;
    const RandomState random = RandomState::Now();
    auto draw = [&] {
        live.Alpha = 1.0f;
        ZVBhv_HUDEx_Element_OrroLive::BarraLine = 0.9f; // the scan line below the screen
        ZVBhv_HUDEx_Element_OrroLive::fade = 0.0f;
        random.Restore();
        return Frame([&] {
            ps2_sys_DelMorOnBeginScene();
            live.OnAfterDraw();
        });
    };
    // Warm pixels: the face's skin and the mouth, which the monitor's blue glow and grey static
    // never make.
    const auto warm = [this] {
        int n = 0;
        for (int y = 49; y < 49 + 85; ++y) {
            for (int x = 64; x < 64 + 83; ++x) {
                const uint32_t c = At(x, y);
                n += red(c) > blue(c) + 24 && red(c) > 48 ? 1 : 0;
            }
        }
        return n;
    };
    const uint64_t empty = draw();
    EXPECT_EQ(warm(), 0);
    const GsFrame monitor = screen_.frame;

    // Only the first head has a voice; the second is left out.
    live.Open(head, 0, nullptr, -1);
    ASSERT_NE(live.Heads[0].Viewer.pObject, nullptr);
    EXPECT_EQ(live.Speaker, 0);
    const uint64_t talking = draw();
    EXPECT_NE(talking, empty);
    EXPECT_GT(warm(), 200);
    // The face stays inside the monitor: outside it the frame is the empty monitor's.
    int outside = 0;
    for (int y = 0; y < 448; ++y) {
        for (int x = 160; x < 640; ++x) {
            outside += screen_.frame.at(x, y) != monitor.at(x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(draw(), talking);
    // A second run, on a screen opened anew, draws the same frame.
    screen_.context().SetFontSlot(nullptr, kFontSlot);
    screen_.Close();
    OpenScreen();
    ASSERT_FALSE(HasFatalFailure());
    prepare();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(draw(), talking);

    live.OnEndGame();
    live.Init();
    GM::HUDEx.Hide();
    qenOB_SetTypeInfo(fixtureType);
}

} // namespace
