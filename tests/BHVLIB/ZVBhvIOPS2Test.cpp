// The file layer's stat record first: the system's stat header names some of its fields.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_IO_PS2.h"
#include "CORE/BLib/Hash.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Cdvd/CdClock.h"
#include "Host/Libmc/Libmc.h"
#include "support/CardBuilder.h"
#include "support/DiscBuilder.h"
#include "support/TraceRecorder.h"

namespace {

// This is the folder the driver uses while DV_Version_Type is 0, which SetUp sets; a test that
// changes the edition must spell out its own paths.
constexpr const char* kFolder = "BASLUS-99903DUSKVANE";
const std::string kDir = std::string(kFolder) + "/";

// The step of 13 alone would repeat every 256 bytes, so i >> 8 is added to tell one 256-byte
// stretch from the next. With seed 3, byte 0 is 3, byte 1 is 16 and byte 256 is 4, not 3 again.
// Data copied to the wrong offset therefore shows up in a comparison.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = uint8_t(seed + i * 13 + (i >> 8));
    }
    return v;
}

// Copies the bytes out instead of casting the pointer, so any offset works whatever its alignment.
// The caller must leave four readable bytes at that offset.
uint32_t U32(const uint8_t* p, size_t at) {
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}

// A settings record with a good stamp, made apart from the driver.
std::vector<uint8_t> SettingsRecord(uint8_t seed) {
    std::vector<uint8_t> r = Bytes(IO_GAMESTATE_SIZE, seed);
    const uint32_t one = 1, zero = 0;
    std::memcpy(r.data(), &one, 4);
    // The sum covers its own field, so that field must be zero while CreateCRC runs; the pattern
    // bytes left there would give another stamp.
    std::memcpy(r.data() + 4, &zero, 4);
    const uint32_t crc = uint32_t(CreateCRC(r.data(), IO_GAMESTATE_SIZE));
    std::memcpy(r.data() + 4, &crc, 4);
    return r;
}

// Builds a profile with two stamps: bytes 4 to 7 hold the sum of the first IO_PLAYERSTATE_SIZE
// bytes, bytes 8 to 11 the sum of the whole record. Both sums are taken while both fields are
// zero, and only then stored. Storing the first before taking the second would change the second.
std::vector<uint8_t> ProfileRecord(uint8_t seed) {
    std::vector<uint8_t> r = Bytes(IO_PROFILE_SIZE, seed);
    const uint32_t one = 1, zero = 0;
    std::memcpy(r.data(), &one, 4);
    std::memcpy(r.data() + 4, &zero, 4);
    std::memcpy(r.data() + 8, &zero, 4);
    const uint32_t header = uint32_t(CreateCRC(r.data(), IO_PLAYERSTATE_SIZE));
    const uint32_t data = uint32_t(CreateCRC(r.data(), IO_PROFILE_SIZE));
    std::memcpy(r.data() + 4, &header, 4);
    std::memcpy(r.data() + 8, &data, 4);
    return r;
}

// The icon description as the save screen expects it, written out field by field.
std::vector<uint8_t> ExpectedIconSys() {
    // The zero fill is part of the expectation: tests compare all 964 bytes, so padding, reserved
    // fields and the ends of the names must be zero on the card as well.
    std::vector<uint8_t> s(964, 0);
    auto put = [&](size_t at, const void* p, size_t n) { std::memcpy(s.data() + at, p, n); };
    put(0, "PS2D", 4);
    // The line break position is counted in bytes of the title. Nine characters of two bytes each
    // make 18, so the break falls just after the last one; a longer title needs a new value here.
    const uint16_t line = 18;
    put(6, &line, 2);
    const int32_t opacity = 128;
    put(12, &opacity, 4);
    const int32_t colours[16] = {9,  27, 20,  255, 64,  120, 82,  255,
                                 65, 81, 110, 0,   100, 120, 112, 255};
    put(16, colours, sizeof colours);
    const float lights[12] = {0.577f, -0.577f, 0.577f, 0, -0.577f, -0.577f, 0.577f, 0, 1, 0, 0, 0};
    put(80, lights, sizeof lights);
    const float lightColours[12] = {1, 0.7f, 0.12f, 0, 1, 0.75f, 0.12f, 0, 0, 0, 0, 0};
    put(128, lightColours, sizeof lightColours);
    const float ambient[4] = {1, 1, 1, 0};
    put(176, ambient, sizeof ambient);
    // "Dusk Vane" in Shift-JIS: D u s k space V a n e.
    const uint8_t title[] = {0x82, 0x63, 0x82, 0x95, 0x82, 0x93, 0x82, 0x8B, 0x81,
                             0x40, 0x82, 0x75, 0x82, 0x81, 0x82, 0x8E, 0x82, 0x85};
    put(192, title, sizeof title);
    // The three icon names sit 64 bytes apart and all name the same file. Only eight characters
    // are copied each time, as the zero fill ends the string.
    put(260, "LIST.ICO", 8);
    put(324, "LIST.ICO", 8);
    put(388, "LIST.ICO", 8);
    return s;
}

// Gives each test its own card, disc folder and driver. The driver's data buffers are static and
// outlive the fixture, so a test must fill or wipe them itself before it draws conclusions from
// them.
class CardDriver : public ::testing::Test {
protected:
    void SetUp() override {
        // The old roots are read before they are replaced, and kept as strings, so that TearDown
        // can put them back for tests outside this fixture.
        previousDisc_ = hostGetDiscRoot();
        previousHost_ = hostGetHostRoot();
        hostSetDiscRoot(disc_.root().c_str());
        hostSetHostRoot(disc_.root().c_str());
        disc_.file("ICONS/LIST.ICO", icon_);
        // A standing clock makes the time stamped into a saved profile the same on each save, so
        // whole buffers can be compared between saves.
        hostCdSetClock(1700000000);
        DV_Version_Type = 0;
    }
    void TearDown() override {
        hostSetDiscRoot(previousDisc_.c_str());
        hostSetHostRoot(previousHost_.c_str());
        hostCdSetClock(-1);
        DV_Version_Type = 0;
    }

    // Polls a status until it stops answering 1; each call starts at most one card command.
    int Poll(const std::function<int()>& status, const std::function<void()>& between = {}) {
        int log[64];
        // Empties the command log first. Otherwise the commands issued by the Begin call would be
        // counted against the first status call and break the limit of one.
        hostMcTakeLog(log, 64);
        // The limit turns an operation that stays busy into a test failure instead of a hang. The
        // hook runs only after a busy answer, so it can change the card between two steps but not
        // after the final result.
        for (int i = 0; i < 1000; ++i) {
            const int r = status();
            const int started = hostMcTakeLog(log, 64);
            EXPECT_LE(started, 1) << "one status call started " << started << " commands";
            if (r != IO_RESULT_BUSY) {
                return r;
            }
            if (between) {
                between();
            }
        }
        ADD_FAILURE() << "the operation never ended";
        return -1;
    }

    // The driver saves from its static buffer, so the record goes there first. Begin can end the
    // operation at once, for instance with no card; its answer is then returned as it is, because
    // a status call with no command running gives a general error and would hide the real reason.
    // The other helpers follow the same pattern.
    int SaveSettings(const std::vector<uint8_t>& record) {
        std::memcpy(ZVBhv_IO::GameStateBuffer, record.data(), IO_GAMESTATE_SIZE);
        const int r = io_.SaveGameState_BeginAsync();
        return r == IO_RESULT_BUSY ? Poll([&] { return io_.SaveGameState_GetStatus(); }) : r;
    }
    int LoadSettings() {
        const int r = io_.LoadGameState_BeginAsync();
        return r == IO_RESULT_BUSY ? Poll([&] { return io_.LoadGameState_GetStatus(); }) : r;
    }
    int SaveProfile(const char* name, const std::vector<uint8_t>& record) {
        // The driver writes the time into this buffer when it saves, so afterwards the buffer and
        // the file differ from the record passed in. Compare with ProfileBuffer or with the bytes
        // on the card.
        std::memcpy(ZVBhv_IO::PlayerGroupLevelStateBuffer, record.data(), IO_PROFILE_SIZE);
        const int r = io_.SavePlayerState_BeginAsync(const_cast<char*>(name));
        return r == IO_RESULT_BUSY ? Poll([&] { return io_.SavePlayerState_GetStatus(); }) : r;
    }
    int LoadProfile(const char* name) {
        const int r = io_.LoadPlayerState_BeginAsync(const_cast<char*>(name));
        return r == IO_RESULT_BUSY ? Poll([&] { return io_.LoadPlayerState_GetStatus(); }) : r;
    }
    std::vector<uint8_t> GameBuffer() const {
        return {ZVBhv_IO::GameStateBuffer, ZVBhv_IO::GameStateBuffer + IO_GAMESTATE_SIZE};
    }
    std::vector<uint8_t> ProfileBuffer() const {
        return {ZVBhv_IO::PlayerGroupLevelStateBuffer,
                ZVBhv_IO::PlayerGroupLevelStateBuffer + IO_PROFILE_SIZE};
    }
    // Fills the card so that `free` clusters stay free.
    void LeaveFree(int free) {
        // The old filler has to go before the free clusters are counted, or its own size would be
        // missing from the count. With 8000 clusters free and 115 wanted, the new filler takes
        // 7885. The wanted number must not exceed what is free, because the difference becomes an
        // unsigned size.
        cards_.remove(0, "filler");
        int now = 0;
        io_.CheckMC(0, &now);
        cards_.file(0, "filler", std::vector<uint8_t>(size_t(now - free) * kMcClusterSize));
    }

    CardBuilder cards_;
    DiscBuilder disc_;
    // SetUp copies this text to the disc, so a test that changes it must write the disc file
    // again. Its length also enters the byte counts of the cut tests.
    std::string icon_ = std::string(1500, 'I');
    std::string previousDisc_;
    std::string previousHost_;
    CZVBhv_IO_PS2 io_;
};

// Errors -1 and -5 map to 20 just as unlisted ones do, so the code alone cannot tell a known error
// from an unknown one; the trace message does. Zero counts as unknown too, so a caller has to deal
// with success before it asks for a mapping.
TEST(CardDriverTables, CardErrorsMapToResultCodes) {
    TraceRecorder trace;
    const struct {
        int error;
        int code;
        bool unknown;
    } cases[] = {{-1, 20, false}, {-2, 19, false},  {-3, 9, false}, {-4, 4, false}, {-5, 20, false},
                 {-10, 3, false}, {-200, 3, false}, {-6, 20, true}, {-9, 20, true}, {0, 20, true}};
    for (const auto& c : cases) {
        // Without this, the message left by the row for -6 would let the rows for -9 and 0 pass
        // even if they wrote none.
        trace.clear();
        EXPECT_EQ(CZVBhv_IO_PS2::PS2ErrToIOErr(c.error), c.code) << c.error;
        EXPECT_EQ(trace.contains("MC Unknown Error"), c.unknown) << c.error;
    }
}

// The first row takes both ends of the digit, capital and small letter ranges, and the other rows
// take every printable ASCII mark and the space. Each character becomes two bytes, lead byte
// first: "0" gives 0x82 0x4F and "9" gives 0x82 0x58, nine further on.
TEST(CardDriverTables, AsciiToShiftJis) {
    const struct {
        const char* text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"09AZaz", {0x82, 0x4F, 0x82, 0x58, 0x82, 0x60, 0x82, 0x79, 0x82, 0x81, 0x82, 0x9A}},
        {" !\"#$%&'",
         {0x81, 0x40, 0x81, 0x49, 0x81, 0x68, 0x81, 0x94, 0x81, 0x90, 0x81, 0x93, 0x81, 0x95, 0x81,
          0x66}},
        {"()*+,-./",
         {0x81, 0x69, 0x81, 0x6A, 0x81, 0x96, 0x81, 0x7B, 0x81, 0x43, 0x81, 0x7C, 0x81, 0x44, 0x81,
          0x5E}},
        {":;<=>?@",
         {0x81, 0x46, 0x81, 0x47, 0x81, 0x71, 0x81, 0x81, 0x81, 0x72, 0x81, 0x48, 0x81, 0x97}},
        {"[\\]^_`{|}~", {0x81, 0x6D, 0x81, 0x8F, 0x81, 0x6E, 0x81, 0x4F, 0x81, 0x51,
                         0x81, 0x65, 0x81, 0x6F, 0x81, 0x62, 0x81, 0x70, 0x81, 0x50}},
    };
    for (const auto& c : cases) {
        uint8_t out[64];
        // The 0xEE fill shows that the conversion itself clears the rest of the output. For
        // "09AZaz" 12 bytes are text and the other 52 must turn to zero, so a caller has to hand
        // over at least 64 bytes.
        std::memset(out, 0xEE, sizeof out);
        CZVBhv_IO_PS2::strtosjis(c.text, out);
        std::vector<uint8_t> expect = c.bytes;
        expect.resize(64, 0);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 64), expect) << c.text;
    }
    TraceRecorder trace;
    uint8_t out[64];
    // The tab ends the conversion after "A", whose two bytes are 0x82 0x60. The "B" behind it is
    // dropped, not moved up.
    CZVBhv_IO_PS2::strtosjis("A\tB", out);
    EXPECT_TRUE(trace.contains("bad ASCII code 0x9"));
    EXPECT_EQ(out[1], 0x60);
    EXPECT_EQ(out[2], 0) << "the conversion ends at the bad character";
}

TEST_F(CardDriver, CardCheckAcrossChangesAndTypes) {
    int free = -1;
    EXPECT_EQ(io_.CheckMC(0, &free), IO_RESULT_NOCARD) << "empty port";
    cards_.card(0, false);
    // The free count is optional: a caller that wants only the state passes null.
    EXPECT_EQ(io_.CheckMC(0, nullptr), IO_RESULT_UNFORMATTED);
    cards_.card(0);
    // The last answer for this port was "unformatted". The swap marks the card as a new one, and
    // the driver must not go on giving the old answer.
    hostMcSwap(0);
    EXPECT_EQ(io_.CheckMC(0, &free), IO_RESULT_OK) << "a new card is asked about again";
    EXPECT_EQ(free, kMcClusters);
    hostMcSetType(0, 1);
    EXPECT_EQ(io_.GetStatus(), IO_RESULT_NOCARD) << "not a console card";
    hostMcSetType(0, sceMcTypePS2);
    EXPECT_EQ(io_.GetStatus(), IO_RESULT_OK);
    // HasCardChanged uses up the change it reports: one swap gives 1 once and then 0. Code that
    // polls it in two places would see each swap in only one of them.
    EXPECT_EQ(io_.HasCardChanged(), 0);
    hostMcSwap(0);
    EXPECT_EQ(io_.HasCardChanged(), 1);
    EXPECT_EQ(io_.HasCardChanged(), 0);
    io_.SetCurrentCardSlot(1);
    EXPECT_EQ(io_.GetStatus(), IO_RESULT_NOCARD);
    // A command left registered keeps the card check from starting.
    io_.SetCurrentCardSlot(0);
    ASSERT_EQ(sceMcGetDir(0, 0, "*", 0, -1, nullptr), 0);
    EXPECT_EQ(io_.GetStatus(), IO_RESULT_GEN_ERROR);
    EXPECT_EQ(io_.HasCardChanged(), 0) << "a refused request is no change";
}

TEST_F(CardDriver, TimeFromTheConsoleClock) {
    const struct { int64_t when; } cases[] = {{1700000000}, {946684800}, {1234567890}};
    for (const auto& c : cases) {
        hostCdSetClock(c.when);
        const std::time_t t = std::time_t(c.when);
        std::tm tm{};
        gmtime_r(&t, &tm);
        // Packs the date as a number with mixed bases, using the year within the century and
        // counting month and day from 1. For 946684800, the start of 2000, the year is 0, so the
        // value is (0 * 12 + 1) * 31 + 1 = 32 days, times 86400, which is 2764800.
        const uint32_t expect =
            ((((uint32_t(tm.tm_year % 100) * 12 + uint32_t(tm.tm_mon + 1)) * 31 +
               uint32_t(tm.tm_mday)) *
                  24 +
              uint32_t(tm.tm_hour)) *
                 60 +
             uint32_t(tm.tm_min)) *
                60 +
            uint32_t(tm.tm_sec);
        EXPECT_EQ(io_.GetTime(), expect) << c.when;
    }
    hostCdSetClockFault(1);
    EXPECT_EQ(io_.GetTime(), 0u);
    hostCdSetClockFault(2);
    EXPECT_EQ(io_.GetTime(), 0u);
    // TearDown does not clear the clock fault, so it has to be cleared here or later tests would
    // read time 0.
    hostCdSetClockFault(0);
}

TEST_F(CardDriver, CardIdentityFromTheFolderCopyOrTheFreeSpace) {
    EXPECT_EQ(io_.GetCardID(), 0) << "no card";
    cards_.card(0);
    EXPECT_EQ(io_.GetCardID(), 0) << "no folder";
    cards_.folder(0, kFolder);
    // The one cluster missing is the folder's own. Identity taken this way changes with each file
    // that takes or frees space, unlike the one taken from the file below.
    EXPECT_EQ(io_.GetCardID(), kMcClusters - 1) << "folder without its copy: free clusters";
    // The file bearing the folder's own name supplies the identity through its modification time,
    // not its contents, so zeros will do.
    cards_.file(0, kDir + kFolder, std::vector<uint8_t>(964), 946782245); // 2000-01-02 03:04:05
    // The year goes in whole here, while GetTime uses the year within the century. The product
    // passes 32 bits and wraps: 64284462245 becomes 4154920101, which as an int is -140047195. A
    // negative identity is therefore a normal value.
    EXPECT_EQ(io_.GetCardID(), int(((((2000u * 12 + 1) * 31 + 2) * 24 + 3) * 60 + 4) * 60 + 5));
}

TEST_F(CardDriver, SpaceNeededForANewProfile) {
    int a = -1, b = -1;
    cards_.card(0);
    EXPECT_EQ(io_.GetNewProfileSize(&a, &b), 0);
    EXPECT_EQ(a, 0);
    // In clusters of 1024 bytes this is 116, the figure CalcRequiredMCClusters gives. Once the
    // folder exists the need falls to 36864 bytes, or 36 clusters, so 80 of them belong to the
    // first save alone. Each limit is tried with one cluster too few and then with just enough.
    EXPECT_EQ(b, 118784);
    EXPECT_EQ(io_.CalcRequiredMCClusters(), 116);
    LeaveFree(115);
    EXPECT_EQ(io_.CanCreateProfile(), IO_RESULT_NOSPACE);
    LeaveFree(116);
    EXPECT_EQ(io_.CanCreateProfile(), IO_RESULT_OK);
    cards_.folder(0, kFolder);
    io_.GetNewProfileSize(&a, &b);
    EXPECT_EQ(b, 36864);
    LeaveFree(35);
    EXPECT_EQ(io_.CanCreateProfile(), IO_RESULT_NOSPACE);
    LeaveFree(36);
    TraceRecorder trace;
    EXPECT_EQ(io_.CanCreateProfile(), IO_RESULT_OK);
    EXPECT_TRUE(trace.contains("todo CZVBhv_IO_PS2::CanCreateProfile"));
    cards_.card(0, false);
    EXPECT_EQ(io_.CanCreateProfile(), IO_RESULT_UNFORMATTED);
}

TEST_F(CardDriver, FirstSettingsSaveMakesTheFolderAndItsIconFiles) {
    cards_.card(0);
    TraceRecorder trace;
    const std::vector<uint8_t> record = SettingsRecord(3);
    EXPECT_EQ(SaveSettings(record), IO_RESULT_OK);
    // A settings save leaves its buffer as the caller filled it, byte for byte.
    EXPECT_EQ(GameBuffer(), record);
    // The whole listing is compared, so a side file "~Settings" left behind would fail here as
    // well. The file named like the folder is the second copy of the icon description.
    EXPECT_EQ(cards_.list(0, kFolder),
              (std::vector<std::string>{kFolder, "LIST.ICO", "Settings", "icon.sys"}));
    EXPECT_EQ(cards_.read(0, kDir + "LIST.ICO"), std::vector<uint8_t>(icon_.begin(), icon_.end()));
    EXPECT_EQ(cards_.read(0, kDir + "icon.sys"), ExpectedIconSys());
    EXPECT_EQ(cards_.read(0, kDir + kFolder), ExpectedIconSys());
    EXPECT_EQ(cards_.read(0, kDir + "Settings"), record);
    // Gathers the step numbers from the trace in the order they were written. Comparing the full
    // list catches a step that is skipped, repeated or out of turn; on this path step 4 is
    // followed by 16.
    std::vector<int> steps;
    for (const std::string& line : trace.lines()) {
        int step = 0;
        if (const size_t at = line.find("MC Step ");
            at != std::string::npos && std::sscanf(line.c_str() + at, "MC Step %d", &step) == 1) {
            steps.push_back(step);
        }
    }
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 16, 17, 18, 19, 20, 21, 22}));
    EXPECT_TRUE(trace.contains("Making Icon.sys"));

    // Wipes the buffer so that the record can only come back from the card.
    std::memset(ZVBhv_IO::GameStateBuffer, 0xAB, IO_GAMESTATE_SIZE);
    EXPECT_EQ(LoadSettings(), IO_RESULT_OK);
    EXPECT_EQ(GameBuffer(), record);
    EXPECT_STREQ(io_.GetLastLoadName(), "Settings");
}

TEST_F(CardDriver, MissingOrOversizedIconStillWritesBothDescriptions) {
    for (const bool oversized : {false, true}) {
        // Starts each pass with no folder, because the icon files are written when a save makes
        // it.
        cards_.remove(0, "").card(0);
        if (oversized) {
            // One byte above kBackupSize is enough for the icon to be treated as missing: the same
            // message is written, LIST.ICO is left out and the save still succeeds.
            disc_.file("ICONS/LIST.ICO", std::string(CZVBhv_IO_PS2::kBackupSize + 1, 'x'));
        } else {
            disc_.remove("ICONS/LIST.ICO");
        }
        TraceRecorder trace;
        EXPECT_EQ(SaveSettings(SettingsRecord(4)), IO_RESULT_OK) << oversized;
        EXPECT_TRUE(trace.contains("MC: Missing ListIconFile"));
        EXPECT_EQ(cards_.list(0, kFolder),
                  (std::vector<std::string>{kFolder, "Settings", "icon.sys"}));
        EXPECT_EQ(cards_.read(0, kDir + "icon.sys"), ExpectedIconSys());
        EXPECT_EQ(cards_.read(0, kDir + kFolder), ExpectedIconSys());
    }
}

// Editions 1 and 2 have folders of their own. Any other value, such as 7, falls back to the folder
// of edition 0.
TEST_F(CardDriver, EditionsChooseTheirFolders) {
    const struct {
        uint32_t edition;
        const char* folder;
    } cases[] = {{1, "BESLES-99901DUSKVANE"},
                 {2, "BISLPS-99902DUSKVANE"},
                 {0, "BASLUS-99903DUSKVANE"},
                 {7, "BASLUS-99903DUSKVANE"}};
    for (const auto& c : cases) {
        DV_Version_Type = c.edition;
        EXPECT_STREQ(CZVBhv_IO_PS2::FolderName(), c.folder);
    }
}

TEST_F(CardDriver, ProfilesSaveLoadCountAndDelete) {
    cards_.card(0);
    const std::vector<uint8_t> kessa = ProfileRecord(5);
    const std::vector<uint8_t> other = ProfileRecord(9);
    // Moves the clock away from the value set in SetUp, so the time found at offset 12 must have
    // been read during this save.
    hostCdSetClock(1234567890);
    EXPECT_EQ(SaveProfile("KESSA", kessa), IO_RESULT_OK);
    const uint32_t stampedTime = U32(ZVBhv_IO::PlayerGroupLevelStateBuffer, 12);
    EXPECT_EQ(stampedTime, io_.GetTime());
    EXPECT_EQ(SaveProfile("Other", other), IO_RESULT_OK);
    EXPECT_EQ(io_.GetProfileCount(), 2);
    EXPECT_EQ(io_.ProfileExists(const_cast<char*>("KESSA")), 1);
    EXPECT_EQ(io_.ProfileExists(const_cast<char*>("Nobody")), 0);
    // The card's bytes, not the record passed in, are the reference for the load, since the save
    // has put its time into them.
    const std::vector<uint8_t> saved = cards_.read(0, kDir + "DVProfile_KESSA");
    EXPECT_EQ(saved.size(), IO_PROFILE_SIZE);
    std::memset(ZVBhv_IO::PlayerGroupLevelStateBuffer, 0, IO_PROFILE_SIZE);
    EXPECT_EQ(LoadProfile("KESSA"), IO_RESULT_OK);
    EXPECT_EQ(ProfileBuffer(), saved);
    EXPECT_STREQ(io_.GetLastLoadName(), "KESSA");

    EXPECT_EQ(io_.DeletePlayer_BeginAsynch(const_cast<char*>("KESSA")), IO_RESULT_BUSY);
    EXPECT_EQ(Poll([&] { return io_.DeletePlayer_GetStatus(); }), IO_RESULT_OK);
    EXPECT_EQ(io_.GetProfileCount(), 1);
    EXPECT_EQ(LoadProfile("KESSA"), IO_RESULT_NOTFOUND);
    // Begin does not look for the file: deleting a missing profile starts as usual, and the
    // failure comes from the status call as a general error. A load of the same name answers "not
    // found" instead.
    EXPECT_EQ(io_.DeletePlayer_BeginAsynch(const_cast<char*>("KESSA")), IO_RESULT_BUSY);
    EXPECT_EQ(Poll([&] { return io_.DeletePlayer_GetStatus(); }), IO_RESULT_GEN_ERROR);
    EXPECT_EQ(io_.DeleteGameState_BeginAsynch(), IO_RESULT_BUSY);
    EXPECT_EQ(Poll([&] { return io_.DeleteGameState_GetStatus(); }), IO_RESULT_GEN_ERROR);
    // With no card, or with no folder on it, the delete is refused by Begin itself and there is
    // nothing to poll. Counting profiles without a card gives 0, which a caller cannot tell from
    // an empty folder.
    hostMcRemove(0);
    EXPECT_EQ(io_.DeleteGameState_BeginAsynch(), IO_RESULT_NOCARD);
    EXPECT_EQ(io_.GetProfileCount(), 0);
    hostMcInsert(0);
    cards_.remove(0, kFolder);
    EXPECT_EQ(io_.DeleteGameState_BeginAsynch(), IO_RESULT_NOTFOUND);
}

// The first answer other than busy ends the operation. Asking again finds no command and gives an
// error, not the earlier success, so a caller must keep the result it got.
TEST_F(CardDriver, DeleteStatusOfAPulledCard) {
    cards_.card(0).file(0, kDir + "Settings", SettingsRecord(1));
    EXPECT_EQ(io_.DeleteGameState_BeginAsynch(), IO_RESULT_BUSY);
    EXPECT_EQ(Poll([&] { return io_.DeleteGameState_GetStatus(); }), IO_RESULT_OK);
    EXPECT_FALSE(cards_.exists(0, kDir + "Settings"));
    TraceRecorder trace;
    EXPECT_EQ(io_.DeleteGameState_GetStatus(), IO_RESULT_GEN_ERROR) << "nothing registered";
    EXPECT_TRUE(trace.contains("MC: No command registered"));
}

TEST_F(CardDriver, ProfileNamesThatMakeNoFileNameAreRefused) {
    cards_.card(0);
    const std::vector<uint8_t> p = ProfileRecord(2);
    // The side copy is called "~DVProfile_" plus the name, so 20 characters make a file name of
    // 31. One more would make 32, and a card entry has 32 bytes for the name with its closing
    // zero.
    EXPECT_EQ(SaveProfile("ABCDEFGHIJKLMNOPQRST", p), IO_RESULT_OK) << "20 characters fit";
    EXPECT_EQ(SaveProfile("ABCDEFGHIJKLMNOPQRSTU", p), IO_RESULT_GEN_ERROR);
    EXPECT_EQ(LoadProfile("ABCDEFGHIJKLMNOPQRSTUV"), IO_RESULT_GEN_ERROR);
    // A slash would split the file name into a folder and a file.
    EXPECT_EQ(SaveProfile("A/B", p), IO_RESULT_GEN_ERROR);

    DV_Version_Type = 2;
    cards_.card(0);
    // Glyphs 10, 4, 18, 18, 0: "KESSA".
    uint16_t glyphs[16] = {5, 10, 4, 18, 18, 0};
    EXPECT_EQ(SaveProfile(reinterpret_cast<const char*>(glyphs), p), IO_RESULT_OK);
    EXPECT_TRUE(cards_.exists(0, "BISLPS-99902DUSKVANE/DVProfile_KESSA"));
    // A count of 16 is more than the 15 glyphs that fit behind it in this array, and is refused.
    glyphs[0] = 16;
    EXPECT_EQ(SaveProfile(reinterpret_cast<const char*>(glyphs), p), IO_RESULT_GEN_ERROR);
}

TEST_F(CardDriver, ReadBackThatDiffersFailsAndKeepsTheLastGoodProfile) {
    cards_.card(0);
    const std::vector<uint8_t> previous = ProfileRecord(1);
    ASSERT_EQ(SaveProfile("KESSA", previous), IO_RESULT_OK);
    const std::vector<uint8_t> onCard = cards_.read(0, kDir + "DVProfile_KESSA");

    const std::vector<uint8_t> next = ProfileRecord(2);
    std::memcpy(ZVBhv_IO::PlayerGroupLevelStateBuffer, next.data(), IO_PROFILE_SIZE);
    ASSERT_EQ(io_.SavePlayerState_BeginAsync(const_cast<char*>("KESSA")), IO_RESULT_BUSY);
    // Taken after Begin, when the driver has put the time into the buffer; the plain record would
    // not match at the end.
    const std::vector<uint8_t> toSave = ProfileBuffer();
    bool spoiled = false;
    const int r = Poll([&] { return io_.SavePlayerState_GetStatus(); },
                       [&] {
                           const std::string side = kDir + "~DVProfile_KESSA";
                           // Waits until the side file has its full size, so the damage falls
                           // between the write and the read-back. The flag limits it to one time:
                           // the change is an exclusive or, and a second one would restore the
                           // byte.
                           if (!spoiled && cards_.read(0, side).size() == IO_PROFILE_SIZE) {
                               std::vector<uint8_t> bytes = cards_.read(0, side);
                               bytes[20000] ^= 0x40;
                               cards_.file(0, side, bytes);
                               spoiled = true;
                           }
                       });
    EXPECT_TRUE(spoiled);
    EXPECT_EQ(r, IO_RESULT_CORRUPT_PROFILE);
    EXPECT_EQ(ProfileBuffer(), toSave) << "the buffer holds the data that were to be saved";
    EXPECT_EQ(cards_.read(0, kDir + "DVProfile_KESSA"), onCard);
    EXPECT_FALSE(cards_.exists(0, kDir + "~DVProfile_KESSA"));
}

// Whichever command of a save fails (the read-back's among them, which reads over the cleared
// buffer), the buffer ends holding the data that were to be saved.
TEST_F(CardDriver, AFailedCommandLeavesTheBufferHoldingTheDataToSave) {
    cards_.card(0);
    ASSERT_EQ(SaveProfile("KESSA", ProfileRecord(1)), IO_RESULT_OK);
    const std::vector<uint8_t> next = ProfileRecord(2);
    // Counts the commands of a save over an existing profile, the same path the loop then takes,
    // so each index names a command that really runs.
    const long before = hostMcCommandCount();
    ASSERT_EQ(SaveProfile("KESSA", next), IO_RESULT_OK);
    const long commands = hostMcCommandCount() - before;
    // The data as the save stamps them.
    const std::vector<uint8_t> toSave = ProfileBuffer();
    ASSERT_GT(commands, 4);
    for (long i = 0; i < commands; ++i) {
        SCOPED_TRACE(i);
        hostMcFailCommand(int(i));
        SaveProfile("KESSA", next);
        hostMcFailCommand(-1);
        // A failed command acts like a pulled card, so the card is put back before the next pass.
        hostMcInsert(0);
        EXPECT_TRUE(ProfileBuffer() == toSave);
    }
}

TEST_F(CardDriver, FullCardEndsTheSideCopyWith9AndLeavesNoSideFile) {
    cards_.card(0);
    ASSERT_EQ(SaveProfile("KESSA", ProfileRecord(1)), IO_RESULT_OK);
    const std::vector<uint8_t> onCard = cards_.read(0, kDir + "DVProfile_KESSA");
    // The old profile stays on the card until the side copy is complete, so its clusters do not
    // count as room for the new one. The copy needs 35 free clusters: with 34 the save fails and
    // leaves the old file as it was.
    LeaveFree(34);
    EXPECT_EQ(SaveProfile("KESSA", ProfileRecord(2)), IO_RESULT_NOSPACE);
    EXPECT_EQ(cards_.read(0, kDir + "DVProfile_KESSA"), onCard);
    EXPECT_FALSE(cards_.exists(0, kDir + "~DVProfile_KESSA"));
    LeaveFree(35);
    EXPECT_EQ(SaveProfile("KESSA", ProfileRecord(2)), IO_RESULT_OK);
}

// A side file is taken over only if its target is gone and its stamp holds; in the other cases it
// is deleted. So A keeps its old contents, B and Settings take their final names, and C, D and the
// unknown "~Other" vanish. Asking for the count is enough to set this off, as it enters the
// folder.
TEST_F(CardDriver, InterruptedSavesAreSettledWhenTheFolderIsEntered) {
    const std::vector<uint8_t> good = ProfileRecord(7);
    std::vector<uint8_t> bad = good;
    bad[30000] ^= 1;
    cards_.card(0)
        .file(0, kDir + "DVProfile_A", ProfileRecord(1))
        .file(0, kDir + "~DVProfile_A", good) // beside its target: never reported done
        .file(0, kDir + "~DVProfile_B", good) // alone and good: the save's last step
        .file(0, kDir + "~DVProfile_C", bad)  // alone and spoilt
        .file(0, kDir + "~DVProfile_D", std::vector<uint8_t>(good.begin(), good.begin() + 100))
        .file(0, kDir + "~Settings", SettingsRecord(3))
        .file(0, kDir + "~Other", {1, 2, 3});
    EXPECT_EQ(io_.GetProfileCount(), 2);
    EXPECT_EQ(cards_.list(0, kFolder),
              (std::vector<std::string>{"DVProfile_A", "DVProfile_B", "Settings"}));
    EXPECT_EQ(cards_.read(0, kDir + "DVProfile_A"), ProfileRecord(1));
    EXPECT_EQ(cards_.read(0, kDir + "DVProfile_B"), good);
    EXPECT_EQ(cards_.read(0, kDir + "Settings"), SettingsRecord(3));
}

TEST_F(CardDriver, FormatOnlyAnUnformattedCard) {
    EXPECT_EQ(io_.Format_BeginAsync(), IO_RESULT_NOCARD);
    cards_.card(0);
    // On a formatted card nothing is started: the answer is OK at once and there is nothing to
    // poll.
    EXPECT_EQ(io_.Format_BeginAsync(), IO_RESULT_OK);
    // The junk file shows that the format empties the card.
    cards_.card(0, false).file(0, "junk", {1});
    ASSERT_EQ(io_.Format_BeginAsync(), IO_RESULT_BUSY);
    EXPECT_EQ(Poll([&] { return io_.Format_GetStatus(); }), IO_RESULT_OK);
    EXPECT_EQ(io_.GetStatus(), IO_RESULT_OK);
    EXPECT_TRUE(cards_.list(0, "").empty());
    // The card pulled before the format runs.
    cards_.card(0, false);
    hostMcFailCommand(1); // after the card information
    EXPECT_EQ(io_.Format_BeginAsync(), IO_RESULT_GEN_ERROR) << "the format cannot start";
    // The card pulled while the format runs: the failure asks the card again (twice, as every
    // check does after a failed answer) and reports it gone.
    cards_.card(0, false);
    hostMcInsert(0);
    // With two polls to a command, the first status call still finds the format running, which
    // leaves a moment to pull the card.
    hostMcSetPolls(2);
    ASSERT_EQ(io_.Format_BeginAsync(), IO_RESULT_BUSY);
    EXPECT_EQ(io_.Format_GetStatus(), IO_RESULT_BUSY);
    hostMcRemove(0);
    int status = IO_RESULT_BUSY;
    for (int i = 0; i < 10 && status == IO_RESULT_BUSY; ++i) {
        status = io_.Format_GetStatus();
    }
    EXPECT_EQ(status, IO_RESULT_NOCARD);
    // TearDown does not reset the number of polls, so it is put back here.
    hostMcSetPolls(1);
}

TEST_F(CardDriver, HeaderScanLooksAtTheFirstTwentyEntries) {
    cards_.card(0);
    std::vector<uint8_t> profile = ProfileRecord(4);
    cards_.file(0, kDir + "DVProfile_A", profile).file(0, kDir + "DVProfile_B", profile);
    std::vector<uint8_t> spoilt = profile;
    // Byte 20 lies within the 96 bytes that are read, so the damage can be seen without loading
    // the whole profile.
    spoilt[20] ^= 1;
    cards_.file(0, kDir + "DVProfile_C", spoilt).file(0, kDir + "Settings", SettingsRecord(1));
    uint8_t header[100];
    // The marker bytes beyond 96 show that the read stops at the size asked for.
    std::memset(header, 0xCC, sizeof header);
    auto first = [&] {
        const int r = io_.LoadPlayerHeaderStateFirst_BeginAsync(header, 96);
        return r == IO_RESULT_BUSY
                   ? Poll([&] { return io_.LoadPlayerHeaderStateFirst_GetStatus(); })
                   : r;
    };
    // Carries on from the entry where the last call stopped, so the First call has to come before
    // it.
    auto next = [&] {
        const int r = io_.LoadPlayerHeaderStateNext_BeginAsync(header, 96);
        return r == IO_RESULT_BUSY ? Poll([&] { return io_.LoadPlayerHeaderStateNext_GetStatus(); })
                                   : r;
    };
    EXPECT_EQ(first(), IO_RESULT_OK);
    EXPECT_STREQ(io_.GetLastLoadName(), "A");
    EXPECT_EQ(std::memcmp(header, profile.data(), 96), 0);
    EXPECT_EQ(header[96], 0xCC);
    EXPECT_EQ(next(), IO_RESULT_OK);
    EXPECT_STREQ(io_.GetLastLoadName(), "B");
    // A damaged header does not end the scan: its name is still set, and the next call goes on
    // past it. Settings is no profile and is passed over, so that call ends with "not found".
    EXPECT_EQ(next(), IO_RESULT_CORRUPT_PROFILE);
    EXPECT_STREQ(io_.GetLastLoadName(), "C");
    EXPECT_EQ(next(), IO_RESULT_NOTFOUND);
    // A size of 83 is refused by Begin itself, while 96 is accepted above.
    EXPECT_EQ(io_.LoadPlayerHeaderStateFirst_BeginAsync(header, 83), IO_RESULT_GEN_ERROR);
    EXPECT_EQ(io_.LoadPlayerHeaderStateFinish(), 0);

    cards_.remove(0, kFolder).folder(0, kFolder);
    // The files A00 to A19 sort ahead of the profile and use up the 20 places. The limit counts
    // entries of every kind, not just profiles.
    for (int i = 0; i < 20; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "A%02d", i);
        cards_.file(0, kDir + name, {1});
    }
    cards_.file(0, kDir + "DVProfile_Z", profile);
    EXPECT_EQ(first(), IO_RESULT_NOTFOUND) << "the profile is the 21st entry";
    cards_.remove(0, kFolder).folder(0, kFolder);
    EXPECT_EQ(first(), IO_RESULT_NOTFOUND) << "an empty folder";
}

// Every command of a settings save, and every byte it writes, is cut in turn; the card then
// comes back and the settings load as the last good record or, when the save said so, the new.
TEST_F(CardDriver, CutSettingsSaveNeverLosesTheLastGoodRecord) {
    icon_ = std::string(64, 'i'); // every byte of the icon is cut too: keep it short
    disc_.file("ICONS/LIST.ICO", icon_);
    const std::vector<uint8_t> previous = SettingsRecord(1);
    const std::vector<uint8_t> next = SettingsRecord(2);
    // Runs one save with the fault already set, clears the fault, puts the card back and loads.
    // Loading enters the folder, which settles whatever the save left behind, so the checks hold
    // for the state after that repair.
    auto check = [&](const std::string& what, bool hadPrevious) {
        const int saved = SaveSettings(next);
        hostMcCutWriteAfter(-1);
        hostMcFailCommand(-1);
        hostMcInsert(0);
        const int loaded = LoadSettings();
        if (saved == IO_RESULT_OK) {
            EXPECT_EQ(loaded, IO_RESULT_OK) << what;
            EXPECT_EQ(GameBuffer(), next) << what;
        } else if (hadPrevious) {
            EXPECT_EQ(loaded, IO_RESULT_OK) << what;
            const std::vector<uint8_t> got = GameBuffer();
            // A save that reports failure may still leave the new record: if the cut comes after
            // the old file is gone, the complete side copy is taken over. Either whole record is
            // right, but no mixture of the two.
            EXPECT_TRUE(got == previous || got == next) << what;
        } else {
            // With no earlier record there is nothing to fall back on, so "not found" is allowed
            // as well.
            EXPECT_TRUE(loaded == IO_RESULT_NOTFOUND ||
                        (loaded == IO_RESULT_OK && GameBuffer() == next))
                << what << " gave " << loaded;
        }
        EXPECT_FALSE(cards_.exists(0, kDir + "~Settings")) << what;
    };
    // Counts the commands and bytes of one uncut save.
    auto measure = [&](bool withFolder) {
        cards_.remove(0, "").card(0);
        if (withFolder) {
            cards_.file(0, kDir + "Settings", previous);
        }
        // The count must start from the same state that each pass starts from, or the command
        // indices would not match.
        hostMcReset();
        const long before = hostMcCommandCount();
        EXPECT_EQ(SaveSettings(next), IO_RESULT_OK);
        return hostMcCommandCount() - before;
    };
    for (const bool withFolder : {true, false}) {
        const long commands = measure(withFolder);
        // With the folder present only the record is written. A first save also writes the icon
        // and two descriptions of 964 bytes: 64 + 1928 = 1992 bytes before the record.
        const long bytes =
            withFolder ? long(IO_GAMESTATE_SIZE) : long(icon_.size() + 2 * 964 + IO_GAMESTATE_SIZE);
        auto fresh = [&] {
            cards_.remove(0, "").card(0);
            if (withFolder) {
                cards_.file(0, kDir + "Settings", previous);
            }
            hostMcReset();
        };
        for (long i = 0; i < commands; ++i) {
            fresh();
            hostMcFailCommand(int(i));
            check("command " + std::to_string(i) + (withFolder ? "" : " of a first save"),
                  withFolder);
        }
        // The cut lets k bytes through. As k stops one short of the total, the last pass still
        // loses the final byte.
        for (long k = 0; k < bytes; ++k) {
            fresh();
            hostMcCutWriteAfter(k);
            check("byte " + std::to_string(k) + (withFolder ? "" : " of a first save"), withFolder);
            // Ends at the first failing byte, as the passes after it would mostly repeat the same
            // message.
            if (HasFailure()) {
                return;
            }
        }
    }
}

TEST_F(CardDriver, CutProfileSaveNeverLosesTheLastGoodRecord) {
    const std::vector<uint8_t> previous = ProfileRecord(1);
    const std::vector<uint8_t> next = ProfileRecord(2);
    cards_.card(0);
    ASSERT_EQ(SaveProfile("KESSA", previous), IO_RESULT_OK);
    const std::vector<uint8_t> previousOnCard = cards_.read(0, kDir + "DVProfile_KESSA");
    const std::vector<uint8_t> iconFiles = cards_.read(0, kDir + "icon.sys");
    // The profile write follows the icon files of the same save.
    const long before = long(icon_.size() + 2 * 964);
    // Tries both ends of the profile, each cluster boundary with the byte on either side, and 200
    // scattered offsets. The constant seed gives the same offsets on each run, so a failure can be
    // repeated.
    std::vector<long> offsets = {0, 1, long(IO_PROFILE_SIZE) - 2, long(IO_PROFILE_SIZE) - 1};
    for (long c = kMcClusterSize; c < long(IO_PROFILE_SIZE); c += kMcClusterSize) {
        offsets.insert(offsets.end(), {c - 1, c, c + 1});
    }
    std::mt19937 random(56);
    for (int i = 0; i < 200; ++i) {
        offsets.push_back(long(random() % IO_PROFILE_SIZE));
    }
    // Setting this variable replaces the chosen offsets with every byte of the profile.
    if (std::getenv("DV_CARDCUT_EVERY_BYTE")) { // scripts/cardcut
        offsets.clear();
        for (long k = 0; k < long(IO_PROFILE_SIZE); ++k) {
            offsets.push_back(k);
        }
    }
    for (const long k : offsets) {
        hostMcReset();
        // Puts the old profile back before each cut, so one pass cannot affect the next.
        cards_.file(0, kDir + "DVProfile_KESSA", previousOnCard);
        hostMcCutWriteAfter(before + k);
        const int saved = SaveProfile("KESSA", next);
        hostMcInsert(0);
        // The cut always falls inside the profile's own write, so the save can never succeed and
        // the side copy is never complete. The old profile is therefore the only right result of
        // the load, unlike in the settings test, where later commands fail too.
        EXPECT_NE(saved, IO_RESULT_OK) << k;
        EXPECT_EQ(LoadProfile("KESSA"), IO_RESULT_OK) << k;
        EXPECT_EQ(ProfileBuffer(), previousOnCard) << k;
        EXPECT_FALSE(cards_.exists(0, kDir + "~DVProfile_KESSA")) << k;
        if (HasFailure()) {
            return;
        }
    }
}

} // namespace
