// The sample disc of the run command. With DV_SAMPLE_DISC set, the disc is written there
// and kept (scripts/run uses this); otherwise it is written to a temporary folder and
// checked.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/DiscBuilder.h"
#include "support/LauncherImage.h"
#include "support/LevelImage.h"
#include "support/SampleMovies.h"
#include "support/SampleSound.h"

namespace {

// The movies are written at a tenth of their length when only the layout is checked.
void writeSampleDisc(DiscBuilder& disc, int movieDivisor) {
    writeSampleStreamBank(disc);
    disc.edition("SLUS_999.03").standardModules();
    for (const char* level : {"FRONTEND", "TRAIN1", "SILO2"}) {
        disc.level(level);
    }
    // The demo level, loadable; the movies, the controls movie ten seconds long so a person can
    // press START (Return) in it.
    writeLevelFolder(disc, "KORVEL", sampleLevel());
    writeSampleMovies(disc, movieDivisor);
    // The development launcher (scripts/run HOST).
    disc.file("launcher.bin", sampleLauncherImage());
    disc.file("lvlName.ini", "# display names of the level launcher\n"
                             "Default=Unnamed\n"
                             "KORVEL=Korvel (demo)\n"
                             "MISSILESILO2=Missile silo 2\n");
    // The save icon that the card driver copies to a card (a placeholder of our own).
    disc.file("ICONS/LIST.ICO", std::string(256, '\x5A'));
}

TEST(SampleDisc, HoldsTheEditionModulesLevelsAndNames) {
    if (const char* out = std::getenv("DV_SAMPLE_DISC")) {
        DiscBuilder disc{std::string(out)};
        writeSampleDisc(disc, 1);
        return;
    }
    DiscBuilder disc;
    writeSampleDisc(disc, 10);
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
    EXPECT_TRUE(fs::exists(disc.path("ICONS/LIST.ICO")));
    for (const SampleMovie& m : sampleMovies()) {
        EXPECT_GT(fs::file_size(disc.path(m.path)), 0u) << m.path;
    }
    EXPECT_TRUE(fs::exists(disc.path("MOVIES/KORVEL/intro.TXT")));
    EXPECT_EQ(fs::file_size(disc.path("STRVAG.HDR")), 36u);
    EXPECT_EQ(fs::file_size(disc.path("STRVAG.DAT")),
              96u + sampleChimeBlocks().size() + sampleSirenBlocks().size());
}

} // namespace
