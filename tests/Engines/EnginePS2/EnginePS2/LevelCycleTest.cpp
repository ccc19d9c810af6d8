// The demo flow, the level cycle and the frame loop, run whole in child processes over a
// disc of placeholder movies and a generated level image, with scripted pads.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CORE/BLib/Memx.h"
#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/NativeMaps.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GL.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_Levels.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Host/DemoLauncher/DemoLauncher.h"
#include "Host/Kernel/Vblank.h"
#include "MainRun.h"
#include "support/DiscBuilder.h"
#include "support/GdbBuilder.h"
#include "support/LevelImage.h"
#include "support/PadScript.h"

namespace {

// What the shell asked of the graphics side, as lines for the test.
class RecordingServices : public cSHELLSERVICES {
public:
    int BlitAndFlip() override {
        ++flips;
        return cSHELLSERVICES::BlitAndFlip();
    }
    int ScreenDump(const char* path) override {
        childLine(std::string("DUMP ") + path);
        return 1;
    }
    void UpdateLoadingBar(int percent) override { childLine("BAR " + std::to_string(percent)); }
    // Whether frames still flip at the vertical blank once a level is let go.
    void LevelReleased(sMEMX*) override {
        childLine("RELEASED flip " + std::to_string(bVBlankFlipActive) + " " +
                  std::to_string(bVBlankFlipPending));
    }
    bool LoadTextureBank(const char* imagePath, uint32_t frontSize, sMEMX* pool) override {
        const bool loaded = cSHELLSERVICES::LoadTextureBank(imagePath, frontSize, pool);
        childLine(std::string("BANK ") + (loaded && pTextureBank ? "read" : "none"));
        return loaded;
    }
    int flips = 0;
};
RecordingServices* g_services = nullptr;

void recordServices() {
    static RecordingServices services;
    g_services = &services;
    shellSetServices(&services);
}

void reportLevelFacts() {
    fact("frames", sncglobalframecount);
    fact("levelFree", memxGetFreeMem(&KELT.levelPool));
    fact("flips", g_services ? g_services->flips : -1);
    fact("started", gbGameStarted);
    fact("vblanks", hostVblankCount());
}

TEST(LevelCycle, DemoFlowTable) {
    enum Level { kSample, kNoImage, kNoEngine, kCut };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        uint16_t tapped;          // tapped from field 1 to 150
        int switchToKorvelAt;     // level frame that asks for "korvel" (0: none)
        int loads;                // levels loaded
        int minFields, maxFields; // fields shown before the end (movies only)
        Level level = kSample;    // what the disc holds for KORVEL
        int dropCameraAt = 0;     // level frame after which no camera is current (0: none)
        const char* error = nullptr;
        int status = 0;
    };
    // Start-up shows three fields; each movie then waits 25 for the audio and one or two for the
    // even field, and shows two a frame: the attract movie 20 frames, or legal 5, logos 5,
    // controls 30.
    const Case cases[] = {
        {"attract", {"0", "0", "1", "60", "900"}, 0, 0, 0, 72, 72},
        {"attract, directions tapped", {"0", "0", "1", "60", "900"}, PAD_LEFT, 0, 0, 72, 72},
        {"attract, CROSS tapped", {"0", "0", "1", "60", "900"}, PAD_CROSS, 0, 0, 31, 37},
        {"no START", {}, 0, 0, 0, 172, 172},
        {"CROSS cuts only the logos", {}, PAD_CROSS, 0, 0, 161, 167},
        {"START", {}, PAD_START, 0, 1, 0, 0},
        {"START, then korvel", {}, PAD_START, 20, 2, 0, 0},
        {"START, the camera goes", {}, PAD_START, 0, 1, 0, 0, kSample, 30},
        // A level that cannot be loaded ends the demo instead of trying again for ever, with a
        // failure's status and the file it came from named.
        {"START, no image",
         {},
         PAD_START,
         0,
         0,
         0,
         0,
         kNoImage,
         0,
         "Level \"KORVEL\" cannot be loaded from "
         "\"cdrom0:\\DUSKVANE\\LEVELS\\KORVEL\\IMAGE.BIN;1\"",
         1},
        {"START, no level engine",
         {},
         PAD_START,
         0,
         0,
         0,
         0,
         kNoEngine,
         0,
         "No level engine could be built",
         1},
        {"START, level cut short",
         {},
         PAD_START,
         0,
         0,
         0,
         0,
         kCut,
         0,
         "Level \"KORVEL\" cannot be loaded from",
         1},
    };
    DiscBuilder discs[4];
    for (DiscBuilder& disc : discs) {
        demoDisc(disc);
    }
    discs[kNoImage].remove("LEVELS/KORVEL/IMAGE.BIN");
    GdbBuilder index;
    index.index(std::vector<GdbIndexEntry>{});
    discs[kNoEngine].remove("LEVELS/KORVEL");
    writeLevelFolder(discs[kNoEngine], "KORVEL", {levelImageFile(index, {}, GdbBuilder()), "", ""});
    LevelFolder cut = sampleLevel();
    // Well inside the level file's reads, ahead of the level start's loads.
    cut.image.resize(cut.image.size() / 16);
    discs[kCut].remove("LEVELS/KORVEL");
    writeLevelFolder(discs[kCut], "KORVEL", cut);
    for (const Case& c : cases) {
        static int switchAt, dropAt;
        switchAt = c.switchToKorvelAt;
        dropAt = c.dropCameraAt;
        StartupRun run = runMain(
            c.args, discs[c.level],
            [&c] {
                drivenClock();
                recordServices();
                PadScript pads;
                pads.at(0).plug(0);
                if (c.tapped) {
                    tapEvery(pads, 1, 150, c.tapped);
                }
                // START and SELECT together, long after the movies.
                pads.at(400).press(0, PAD_START | PAD_SELECT);
                pads.install();
                g_onVblank = [] {
                    static bool asked = false;
                    if (switchAt && !asked && gbGameStarted &&
                        sncglobalframecount == static_cast<uint32_t>(switchAt)) {
                        asked = true;
                        qenGL_LevelSwitch("korvel");
                    }
                    if (dropAt && gbGameStarted &&
                        sncglobalframecount >= static_cast<uint32_t>(dropAt)) {
                        qenGL_SetCurrentCamera(nullptr);
                    }
                };
            },
            reportLevelFacts);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.fact("demoEnd"), 1) << c.name;
        EXPECT_EQ(run.count("Re enable audio hack"), c.loads) << c.name;
        // A cut image fails after its bank was read.
        EXPECT_EQ(run.count("BANK read"), c.loads + (c.level == kCut)) << c.name;
        EXPECT_FALSE(run.mentions("skipped")) << c.name;
        if (c.error) {
            EXPECT_TRUE(run.mentions(c.error)) << c.name;
        } else {
            EXPECT_FALSE(run.mentions("ERROR")) << c.name;
        }
        if (c.maxFields) {
            EXPECT_GE(run.fact("vblanks"), c.minFields) << c.name;
            EXPECT_LE(run.fact("vblanks"), c.maxFields) << c.name;
        }
        if (c.loads) {
            // The level ran until START and SELECT were held, then was released with the flips
            // back in the caller's hands.
            EXPECT_GT(run.fact("frames"), 250) << c.name;
            EXPECT_EQ(run.fact("started"), 0) << c.name;
            EXPECT_EQ(run.count("RELEASED flip 0 0"), c.loads) << c.name;
        }
    }
}

// The sample level's own image cut short anywhere (in its graphics database, its level file or
// the loads of its start) is refused before it plays: the demo ends with a failure's status and
// a line naming the file.
TEST(LevelCycle, ACutImageEndsTheDemoNamingItsFile) {
    const LevelFolder whole = sampleLevel();
    for (int quarter = 1; quarter <= 3; ++quarter) {
        SCOPED_TRACE(quarter);
        DiscBuilder disc;
        demoDisc(disc);
        LevelFolder cut = whole;
        cut.image.resize(cut.image.size() * size_t(quarter) / 4);
        disc.remove("LEVELS/KORVEL");
        writeLevelFolder(disc, "KORVEL", cut);
        StartupRun run = runMain(
            {}, disc,
            [] {
                drivenClock();
                recordServices();
                PadScript pads;
                pads.at(0).plug(0);
                tapEvery(pads, 1, 150, PAD_START);
                pads.at(400).press(0, PAD_START | PAD_SELECT);
                pads.install();
            },
            reportLevelFacts);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.fact("demoEnd"), 1);
        EXPECT_TRUE(run.mentions("Level \"KORVEL\" cannot be loaded from "
                                 "\"cdrom0:\\DUSKVANE\\LEVELS\\KORVEL\\IMAGE.BIN;1\""));
        EXPECT_TRUE(run.mentions("Image \"cdrom0:\\DUSKVANE\\LEVELS\\KORVEL\\IMAGE.BIN;1\" "
                                 "ends"));
        EXPECT_EQ(run.count("RELEASED flip"), 0);
    }
}

TEST(LevelCycle, TimeOutsPlayTheTeaserAndEndTheDemo) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int minFrames, maxFrames;
    };
    // The clock moves a second per field; START is tapped until field 150, the last activity.
    const Case cases[] = {
        {"play time-out", {"0", "0", "0", "65535", "900"}, 901, 901},
        // The level's load takes its share of the minute, a larger one as the level grows.
        {"idle time-out", {}, 60, 107},
    };
    DiscBuilder disc;
    demoDisc(disc);
    disc.file("MOVIES/KORVEL/soon.PSS", demoMovie(4));
    for (const Case& c : cases) {
        StartupRun run = runMain(
            c.args, disc,
            [] {
                drivenClock(295000000); // the tick clock counts 295 cycles a microsecond
                PadScript pads;
                pads.at(0).plug(0);
                tapEvery(pads, 1, 150, PAD_START);
                pads.install();
            },
            reportLevelFacts);
        EXPECT_EQ(run.fact("demoEnd"), 1) << c.name;
        EXPECT_EQ(run.count("Re enable audio hack"), 1) << c.name;
        EXPECT_GE(run.fact("frames"), c.minFrames) << c.name;
        EXPECT_LE(run.fact("frames"), c.maxFrames) << c.name;
        // The teaser plays from inside the level loop, after the legal, logo and controls movies.
        EXPECT_FALSE(run.mentions("skipped")) << c.name;
        EXPECT_EQ(run.count("Movie Memx from"), 4) << c.name;
    }
}

// CIRCLE held at the start of a host run makes it a test run: it goes down the level table
// past the levels the disc does not hold and plays each level it loads for five frames.
TEST(LevelCycle, ATestRunPlaysFiveFramesOfEachLevelItLoads) {
    DiscBuilder disc;
    demoDisc(disc);
    StartupRun run = runMain(
        {"HOST"}, disc,
        [] {
            drivenClock();
            recordServices();
            PadScript pads;
            pads.at(0).plug(0).at(2).press(0, PAD_CIRCLE).at(130).release(0, PAD_CIRCLE);
            pads.install();
        },
        reportLevelFacts);
    EXPECT_EQ(run.count("Re enable audio hack"), 1);
    EXPECT_EQ(run.count("RELEASED flip 0 0"), 1);
    EXPECT_EQ(run.fact("frames"), 5);
}

TEST(LevelCycle, OneScreenDumpPerL3PressAcrossLevels) {
    DiscBuilder disc;
    demoDisc(disc);
    StartupRun run = runMain(
        {"HOST"}, disc,
        [] {
            drivenClock();
            recordServices();
            PadScript pads;
            pads.at(0).plug(0);
            tapEvery(pads, 121, 240, PAD_START);
            pads.at(300).press(0, PAD_L3).at(306).release(0, PAD_L3);
            pads.at(320).press(0, PAD_L3).at(321).release(0, PAD_L3);
            pads.at(450).press(0, PAD_L3).at(460).release(0, PAD_L3);
            pads.at(520).press(0, PAD_START | PAD_SELECT);
            pads.install();
            g_onVblank = [] {
                if (gbGameStarted && hostVblankCount() == 400) {
                    qenGL_LevelSwitch("KORVEL");
                }
            };
        },
        reportLevelFacts);
    EXPECT_EQ(run.count("Re enable audio hack"), 2);
    std::vector<std::string> dumps;
    for (const auto& l : run.lines) {
        if (l.rfind("DUMP ", 0) == 0) {
            dumps.push_back(l.substr(5));
        }
    }
    EXPECT_EQ(dumps, (std::vector<std::string>{"host0:ScreenDump000.tga", "host0:ScreenDump001.tga",
                                               "host0:ScreenDump002.tga"}));
    EXPECT_EQ(run.fact("demoEnd"), 1);
}

} // namespace
