// The sample disc of the run command. With DV_SAMPLE_DISC set, the disc is written there
// and kept (scripts/run uses this); otherwise it is written to a temporary folder and
// checked.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/DiscBuilder.h"

namespace {

void writeSampleDisc(DiscBuilder& disc) {
    disc.edition("SLUS_999.03").standardModules();
    for (const char* level : {"FRONTEND", "KORVEL", "TRAIN1", "SILO2"}) {
        disc.level(level);
    }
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
    EXPECT_TRUE(fs::exists(disc.path("LEVELS/KORVEL/IMAGE.BIN")));
    EXPECT_TRUE(fs::exists(disc.path("lvlName.ini")));
}

} // namespace
