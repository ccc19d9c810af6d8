/*
 * Checks that sceeDemoStart fills its five outputs only from a whole, valid set of arguments, and
 * that sceeDemoEnd raises the end count and leaves a trace.
 */
#include "Host/DemoLauncher/DemoLauncher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TraceRecorder.h"

namespace {

TEST(DemoLauncher, TakesTheFiveValuesOnlyWhenAllAreThereAndValid) {
    struct Case {
        std::vector<std::string> args;
        int taken;
        // The fifth value, 7 where nothing is taken: 65535 fits 16 bits, 65536 does not.
        uint16_t gameplay;
    };
    const Case cases[] = {
        {{}, 0, 7},
        {{"HOST"}, 0, 7},
        {{"1", "2", "3", "4"}, 0, 7},
        {{"1", "2", "3", "4", "5"}, 1, 5},
        {{"1", "2", "3", "4", "5", "6"}, 1, 5},
        {{"1", "2", "3", "4", "65535"}, 1, 65535},
        {{"1", "2", "3", "4", "65536"}, 0, 7},
        {{"1", "2", "-3", "4", "5"}, 0, 7},
        {{"1", "2", "3x", "4", "5"}, 0, 7},
    };
    for (const Case& c : cases) {
        std::vector<std::string> copy = c.args;
        copy.insert(copy.begin(), "prog");
        std::vector<char*> argv;
        // argv points into copy, so the pointers are taken only after the insert, which moves the
        // strings.
        for (auto& a : copy) {
            argv.push_back(a.data());
        }
        // No case gives 7, so a refused set that was written anyway shows.
        uint16_t v[5] = {7, 7, 7, 7, 7};
        TraceRecorder rec;
        int r = sceeDemoStart(static_cast<int>(argv.size()), argv.data(), &v[0], &v[1], &v[2],
                              &v[3], &v[4]);
        EXPECT_EQ(r, c.taken) << copy.size();
        EXPECT_EQ(v[4], c.gameplay) << copy.size();
        if (c.taken) {
            EXPECT_EQ(v[0], 1);
            EXPECT_EQ(v[2], 3);
        } else {
            EXPECT_EQ(v[0], 7) << "nothing is taken from an incomplete or bad set";
        }
    }
}

TEST(DemoLauncher, EndSaysItReturnsToTheLauncher) {
    TraceRecorder rec;
    // The count runs on across tests, so only its rise is compared.
    int before = hostDemoEndCount();
    sceeDemoEnd();
    EXPECT_EQ(hostDemoEndCount(), before + 1);
    EXPECT_TRUE(rec.contains("Returning to the demo-disc launcher"));
}

} // namespace
