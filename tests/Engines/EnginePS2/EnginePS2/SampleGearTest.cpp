// The sample level's gear, played headless: the level script gives the player the gun and its
// rounds as the level starts, and its after-draw shows them on a line of their own under its
// other lines, legibly; two runs draw the same frames. Scripted pads draw the gun, fire it twice
// and holster it again.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/ScriptVM/QenVS.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "Host/SoundKit/SoundKit.h"
#include "MainRun.h"
#include "SamplePlayer.h"
#include "support/DiscBuilder.h"
#include "support/PadScript.h"
#include "support/PixelFont.h"
#include "support/SampleGameManager.h"

namespace {

// The level has faded in well before the last frame, which is read back.
constexpr long kFrames = 100;

// The level's font on screen: each glyph pixel two pixels wide and three high (the glyphs'
// eight rows stretched to the 24 the game manager draws), the glyphs a cell apart, the ink
// starting a pixel below the line's place.
constexpr int kGlyphPixelWidth = 2, kGlyphPixelHeight = 3;
constexpr int kGlyphColumns = 5, kGlyphRows = 8;
constexpr int kReadCells = 24;

HostGs* g_gs = nullptr;
long g_played = 0;

// The text colour's pale yellow, filtered at the glyphs' edges, against the dark floor behind
// the line.
bool ink(uint32_t rgb) {
    return (rgb >> 16 & 0xFF) >= 0x80 && (rgb >> 8 & 0xFF) >= 0x70;
}

// A line as the picture shows it at `at`: each cell read as the printable code whose glyph has
// ink at the middle of exactly the glyph pixels that are inked on screen ('?' for none), trailing
// blanks dropped.
std::string readLine(const GsFrame& f, const int (&at)[2]) {
    std::string text;
    for (int cell = 0; cell < kReadCells; ++cell) {
        bool seen[kGlyphRows][kGlyphColumns];
        for (int gy = 0; gy < kGlyphRows; ++gy) {
            for (int gx = 0; gx < kGlyphColumns; ++gx) {
                seen[gy][gx] = ink(f.at(at[0] + cell * kPixelFontCell + gx * kGlyphPixelWidth + 1,
                                        at[1] + 1 + gy * kGlyphPixelHeight + 1));
            }
        }
        char read = '?';
        for (int code = ' '; code <= '~' && read == '?'; ++code) {
            bool same = true;
            for (int gy = 0; gy < kGlyphRows && same; ++gy) {
                for (int gx = 0; gx < kGlyphColumns && same; ++gx) {
                    same = seen[gy][gx] == pixelFontInk(code, gx, gy);
                }
            }
            read = same ? char(code) : read;
        }
        text += read;
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Each frame: its hash and the script's gear line; the last one also read from the picture.
class GearWatcher : public cSHELLSERVICES {
public:
    int BlitAndFlip() override {
        const int shown = cSHELLSERVICES::BlitAndFlip();
        if (gbGameStarted && ++g_played <= kFrames) {
            HostHeapScope heap;
            const GsFrame f = g_gs->readOut();
            const auto* line =
                static_cast<const char*>(qenVS_GetDataExportPtr(kSampleGearLineExport));
            char report[160];
            std::snprintf(report, sizeof report, "FRAME %ld %016llx line %s", g_played,
                          static_cast<unsigned long long>(gsFrameHash(f)), line ? line : "-");
            childLine(report);
            if (g_played == kFrames) {
                childLine("PICTURE " + readLine(f, kSampleGearAt));
                const auto* collected =
                    static_cast<const char*>(qenVS_GetDataExportPtr(kSampleCollectedLineExport));
                childLine(std::string("COLLECTED ") + (collected ? collected : "-") + " / " +
                          readLine(f, kSampleCollectedAt));
                const ZVBhv_Player* p = levelPlayer();
                std::string gear = "GEAR";
                for (int i = 0; p && i < int(p->Gear.WeaponCount); ++i) {
                    gear += " " + std::to_string(p->Gear.Weapons[i].Type) + "x" +
                            std::to_string(p->Gear.Weapons[i].Ammo);
                }
                std::snprintf(report, sizeof report, "%s", gear.c_str());
                childLine(report);
            }
        }
        return shown;
    }
};

void levelFrame() {
    quietPadsOnceStarted();
    if (g_played >= kFrames) {
        qenGL_LevelSwitch("FRONTEND");
    }
}

MainChild playGear(const DiscBuilder& disc) {
    return startMain({}, disc, [] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
        }
        hostGsSetSink(g_gs);
        drivenClock();
        static GearWatcher watcher;
        shellSetServices(&watcher);
        PadScript pads;
        pads.at(0).plug(0);
        tapEvery(pads, 1, 150, PAD_START);
        pads.install();
        g_onVblank = levelFrame;
    });
}

TEST(SampleGear, TheScriptGivesTheGunAndItsRoundsAndShowsThem) {
    DiscBuilder disc;
    demoDisc(disc);
    const std::vector<StartupRun> runs = finishMains({playGear(disc), playGear(disc)});
    const StartupRun& run = runs[0];
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.mentions("ERROR"));
    // The gun (type 10) and the row's 24 rounds, and three frag grenades (type 4), given before
    // the first frame is drawn, in the gear's order; the gun stays holstered.
    EXPECT_EQ(linesStarting(run, "GEAR "), std::vector<std::string>{"GEAR 4x3 10x24"});
    const std::vector<std::string> frames = linesStarting(run, "FRAME ");
    ASSERT_EQ(long(frames.size()), kFrames);
    for (const std::string& f : frames) {
        EXPECT_EQ(f.substr(f.find(" line ")), " line Rounds 24  Gun out 0") << f;
    }
    EXPECT_EQ(linesStarting(run, "PICTURE "),
              std::vector<std::string>{"PICTURE Rounds 24  Gun out 0"});
    // The script collects the figure's scene at the start and shows the count legibly under the
    // gear line. A collected scene is held as a swap object, which no spawner makes yet, so
    // the count stays 0 until the swap objects come.
    EXPECT_EQ(linesStarting(run, "COLLECTED "),
              std::vector<std::string>{"COLLECTED Collected 0 / Collected 0"});
    EXPECT_EQ(linesStarting(runs[1], "FRAME "), frames);
    EXPECT_EQ(linesStarting(runs[1], "PICTURE "), linesStarting(run, "PICTURE "));
}

// The pads' script for the gun, in level frames: E draws, F fires twice, E holsters.
constexpr long kDrawAt = 20, kFireAt = 100, kFireAgainAt = 120, kHolsterAt = 180, kGunFrames = 300;
long g_gunPlayed = 0;

class GunWatcher : public cSHELLSERVICES {
public:
    int BlitAndFlip() override {
        const int shown = cSHELLSERVICES::BlitAndFlip();
        if (gbGameStarted && ++g_gunPlayed <= kGunFrames) {
            HostHeapScope heap;
            const GsFrame f = g_gs->readOut();
            const auto* line =
                static_cast<const char*>(qenVS_GetDataExportPtr(kSampleGearLineExport));
            const ZVBhv_Player* p = levelPlayer();
            char report[200];
            std::snprintf(report, sizeof report, "FRAME %ld %016llx state %d line %s", g_gunPlayed,
                          static_cast<unsigned long long>(gsFrameHash(f)),
                          p ? int(p->Gear.WeaponState) : -9, line ? line : "-");
            childLine(report);
            // Out, once the shots' smoke has drifted from behind the line; and put away.
            if (g_gunPlayed == kHolsterAt - 2 || g_gunPlayed == kGunFrames) {
                childLine("PICTURE " + readLine(f, kSampleGearAt));
            }
        }
        return shown;
    }
};

void gunFrame() {
    // The player's samples as the kit keys them, from the level's start on.
    hostSoundKitRecord(true);
    reportPlayerSoundKeys(gbGameStarted ? levelPlayer() : nullptr);
    static bool started = false;
    if (gbGameStarted && !started) {
        started = true;
        // The level frame counted by the watcher is one behind the blank that shows it.
        const uint32_t now = hostVblankCount();
        HostHeapScope heap;
        PadScript pads;
        pads.at(0).plug(0);
        for (auto [at, button] : {std::pair{kDrawAt, PAD_CIRCLE},
                                  {kFireAt, PAD_R1},
                                  {kFireAgainAt, PAD_R1},
                                  {kHolsterAt, PAD_CIRCLE}}) {
            pads.at(now + uint32_t(at)).press(0, uint16_t(button));
            pads.at(now + uint32_t(at) + 3).release(0, uint16_t(button));
        }
        pads.install();
    }
    if (g_gunPlayed >= kGunFrames) {
        qenGL_LevelSwitch("FRONTEND");
    }
}

MainChild playGun(const DiscBuilder& disc) {
    return startMain({}, disc, [] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
        }
        hostGsSetSink(g_gs);
        drivenClock();
        static GunWatcher watcher;
        shellSetServices(&watcher);
        PadScript pads;
        pads.at(0).plug(0);
        tapEvery(pads, 1, 150, PAD_START);
        pads.install();
        g_onVblank = gunFrame;
    });
}

// The line's text after " line ", frame by frame.
std::string lineOf(const std::string& frame) {
    return frame.substr(frame.find(" line ") + 6);
}

TEST(SampleGear, ThePadsDrawTheGunFireItTwiceAndHolsterIt) {
    DiscBuilder disc;
    demoDisc(disc);
    const std::vector<StartupRun> runs = finishMains({playGun(disc), playGun(disc)});
    const StartupRun& run = runs[0];
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.mentions("ERROR"));
    const std::vector<std::string> frames = linesStarting(run, "FRAME ");
    ASSERT_EQ(long(frames.size()), kGunFrames);
    // Holstered until E, out once drawn, two rounds gone after the two shots, put away after E.
    EXPECT_EQ(lineOf(frames[kDrawAt - 2]), "Rounds 24  Gun out 0");
    EXPECT_EQ(lineOf(frames[kFireAt - 2]), "Rounds 24  Gun out 1");
    EXPECT_EQ(lineOf(frames[kFireAgainAt + 28]), "Rounds 22  Gun out 1");
    EXPECT_EQ(lineOf(frames[kGunFrames - 1]), "Rounds 22  Gun out 0");
    EXPECT_EQ(
        linesStarting(run, "PICTURE "),
        (std::vector<std::string>{"PICTURE Rounds 22  Gun out 1", "PICTURE Rounds 22  Gun out 0"}));
    // The aiming pose is another picture than the holstered idle, and the gun is in the aim
    // state then; it is put away by the end.
    const auto field = [&](long frame, int n) {
        std::istringstream words(frames[size_t(frame - 1)]);
        std::string word;
        for (int i = 0; i <= n; ++i) {
            words >> word;
        }
        return word;
    };
    EXPECT_NE(field(kFireAt - 1, 2), field(kDrawAt - 1, 2));
    EXPECT_EQ(field(kFireAt - 1, 4), "2");
    EXPECT_EQ(field(kGunFrames, 4), "0");
    // The unholster slide, then the holster click.
    std::vector<std::string> cues;
    for (const std::string& key : linesStarting(run, "KEYED ")) {
        const std::string word = key.substr(6, key.find(' ', 6) - 6);
        if (word == "60" || word == "61") {
            cues.push_back(word);
        }
    }
    EXPECT_EQ(cues, (std::vector<std::string>{"60", "61"}));
    EXPECT_EQ(linesStarting(runs[1], "FRAME "), frames);
}

} // namespace
