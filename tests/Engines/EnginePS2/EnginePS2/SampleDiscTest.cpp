// The sample disc of the run command. With DV_SAMPLE_DISC set, the disc is written there
// and kept (scripts/run uses this); otherwise it is written to a temporary folder and
// checked.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/DiscBuilder.h"
#include "support/LauncherImage.h"
#include "support/LevelImage.h"
#include "support/SampleSound.h"

namespace {

void writeSampleDisc(DiscBuilder& disc) {
    writeSampleStreamBank(disc);
    disc.edition("SLUS_999.03").standardModules();
    for (const char* level : {"FRONTEND", "TRAIN1", "SILO2"}) {
        disc.level(level);
    }
    // The demo level, loadable; placeholder movies, the controls movie ten seconds long so a
    // person can press START (Return) in it.
    writeLevelFolder(disc, "KORVEL", sampleLevel());
    disc.file("MOVIES/FRONTEND/Attract.PSS", "FRAMES 300")
        .file("MOVIES/FRONTEND/Legal.PSS", "FRAMES 60")
        .file("MOVIES/FRONTEND/Logos.PSS", "FRAMES 60")
        .file("MOVIES/FRONTEND/control.PSS", "FRAMES 600")
        .file("MOVIES/KORVEL/soon.PSS", "FRAMES 120");
    // The development launcher (scripts/run HOST).
    disc.file("launcher.bin", sampleLauncherImage());
    disc.file("lvlName.ini", "# display names of the level launcher\n"
                             "Default=Unnamed\n"
                             "KORVEL=Korvel (demo)\n"
                             "MISSILESILO2=Missile silo 2\n");
}

TEST(SampleDisc, HoldsTheEditionModulesLevelsAndNames) {
    if (const char* out = std::getenv("DV_SAMPLE_DISC")) {
        DiscBuilder disc{std::string(out)};
        writeSampleDisc(disc);
        return;
    }
    DiscBuilder disc;
    writeSampleDisc(disc);
    namespace fs = std::filesystem;
    EXPECT_TRUE(fs::exists(disc.path("SLUS_999.03")));
    EXPECT_TRUE(fs::exists(disc.path("MODULES/IOPRP253.IMG")));
    EXPECT_TRUE(fs::exists(disc.path("MODULES/MCSERV.IRX")));
    EXPECT_TRUE(fs::exists(disc.path("MODULES/SNIOPPS2.IRX")));
    EXPECT_TRUE(fs::exists(disc.path("MODULES/SIO2MAN.IRX")));
    EXPECT_TRUE(fs::exists(disc.path("MODULES/PADMAN.IRX")));
    for (const char* file : {"IMAGE.BIN", "TEXTURES.BIN", "LOADSCR.TGA"}) {
        EXPECT_TRUE(fs::exists(disc.path(std::string("LEVELS/KORVEL/") + file))) << file;
    }
    EXPECT_TRUE(fs::exists(disc.path("lvlName.ini")));
    EXPECT_TRUE(fs::exists(disc.path("launcher.bin")));
    EXPECT_TRUE(fs::exists(disc.path("MOVIES/FRONTEND/control.PSS")));
    EXPECT_EQ(fs::file_size(disc.path("STRVAG.HDR")), 20u);
    EXPECT_EQ(fs::file_size(disc.path("STRVAG.DAT")), 48u + sampleChimeBlocks().size());
}

} // namespace
