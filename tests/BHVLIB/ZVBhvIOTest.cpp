/*
 * Checks how save data is laid out, checksummed and passed around, by comparing raw bytes at fixed
 * offsets with records built here by hand. The first group stamps and verifies the settings and
 * profile buffers. The later groups attach recorder behaviours to tagged objects, run a save or
 * load broadcast over them, then read the shared buffers and the recorders' log. Buffers, log,
 * spawned-object registry and music are static, so a fixture or test has to reset what it relies
 * on before it runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "CORE/BLib/Hash.h"
#include "CORE/Qen/Qen.h"
#include "support/BhvFixture.h"
#include "support/StateRecorder.h"
#include "support/TraceRecorder.h"

using GM = ZVBhv_GameManager;
using Kind = StateRecorderBhv::Kind;

namespace {

// Copies through memcpy because records are packed and a word may start at an unaligned offset.
// The value comes out in the machine's own byte order, which PutU32 uses as well.
uint32_t U32(const uint8_t* p, size_t at) {
    uint32_t v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
}

void PutU32(uint8_t* p, size_t at, uint32_t v) {
    std::memcpy(p + at, &v, sizeof v);
}

// The checksum of a record with the listed words zero, computed apart from the code under test.
uint32_t Crc(const uint8_t* record, size_t size, std::vector<int> zeroWords) {
    // Works on a copy, so computing the expected checksum leaves the record under test unchanged.
    // Entries are word indexes, not byte offsets: {1, 2} clears bytes 4 to 11.
    std::vector<uint8_t> copy(record, record + size);
    for (int w : zeroWords) {
        PutU32(copy.data(), size_t(4 * w), 0);
    }
    return uint32_t(CreateCRC(copy.data(), unsigned(size)));
}

// The byte arithmetic wraps at 256, and since 7 is odd a run goes through 256 different values
// before it repeats. Pattern(4, 3) gives 3, 10, 17, 24, so a record shifted by one byte does not
// compare equal.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i) {
        v[i] = uint8_t(seed + i * 7);
    }
    return v;
}

// Chooses the last four bytes of a record so that its checksum (the checksum words zero: word 1,
// or words 1 and 2) is the failure mark: the checksum runs four independent byte chains, so two
// bytes forward and two bytes back meet in the middle.
bool ForgeMarkChecksum(uint8_t* record, size_t size, int checksumWords = 1) {
    // Undoes one table step, which works only while HashBase holds each byte value exactly once.
    // With a repeated value the backward half of the search would compute wrong middle states.
    uint8_t inverse[256];
    for (int i = 0; i < 256; ++i) {
        inverse[HashBase[i]] = uint8_t(i);
    }
    std::vector<uint8_t> copy(record, record + size);
    for (int w = 1; w <= checksumWords; ++w) {
        PutU32(copy.data(), size_t(4 * w), 0);
    }
    // The state of the four chains just before the last four bytes. Those bytes are the unknowns,
    // so the hash stops at size - 4.
    uint8_t state[4];
    for (int k = 0; k < 4; ++k) {
        state[k] = ByteHash(reinterpret_cast<const char*>(copy.data()), int(size - 4), k);
    }
    // The value wanted from each chain at the end, chain 0 first, in the same order in which the
    // keys below are packed.
    const uint8_t target[4] = {0x43, 0x52, 0x50, 0x54};
    std::map<uint32_t, uint16_t> forward;
    // Forward half: c holds two candidate bytes, the high one hashed first. The four chain states
    // after both are packed into one 32-bit key, so a single lookup compares the four chains
    // together.
    for (int c = 0; c < 65536; ++c) {
        uint32_t key = 0;
        for (int k = 0; k < 4; ++k) {
            key = key << 8 | HashBase[HashBase[state[k] ^ (c >> 8)] ^ (c & 0xFF)];
        }
        // When two byte pairs reach the same key, emplace keeps the first. Either would do, since
        // the rest of the calculation depends on the key alone.
        forward.emplace(key, uint16_t(c));
    }
    for (int c = 0; c < 65536; ++c) {
        uint32_t key = 0;
        for (int k = 0; k < 4; ++k) {
            // Backward half: a chain ends as H[H[m ^ hi] ^ lo], so applying the inverse to the
            // target, removing lo, applying the inverse again and removing hi gives the middle
            // state m that the forward half must have reached.
            key = key << 8 | uint8_t(inverse[uint8_t(inverse[target[k]] ^ (c & 0xFF))] ^ (c >> 8));
        }
        if (auto it = forward.find(key); it != forward.end()) {
            // The order in which the chains consume the bytes: the forward pair, then the backward
            // pair, high byte first in both.
            const uint8_t tail[4] = {uint8_t(it->second >> 8), uint8_t(it->second), uint8_t(c >> 8),
                                     uint8_t(c)};
            // The tail goes into the caller's record while its checksum words stay as they were.
            // The caller must still store the checksum itself. When no pair meets, the record is
            // left unchanged.
            std::memcpy(record + size - 4, tail, 4);
            return true;
        }
    }
    return false;
}

// Forges the mark into a record, trying the byte at `vary` for values 0 to 15: two bytes each
// way meet about once, and another middle byte gives another chance.
bool ForgeMark(std::vector<uint8_t>& record, size_t vary, int checksumWords) {
    // With 65536 pairs on either side there are about 2^32 combinations for 2^32 keys, so if they
    // spread like random values roughly one try in three finds nothing. Sixteen tries make a
    // complete miss very unlikely. The varied byte must lie outside the checksum words and the
    // last four bytes, and it keeps its last value on failure.
    for (int tries = 0; tries < 16; ++tries) {
        record[vary] = uint8_t(tries);
        if (ForgeMarkChecksum(record.data(), record.size(), checksumWords)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Stamping writes word 0 and the checksum in word 1 and leaves the rest alone. A failed
// verification overwrites word 1 with the mark, which is why the loop restores the start pattern
// and stamps again for the next offset. Offset 8 is the first byte behind those two words.
TEST(SaveRecords, AStampedSettingsRecordVerifiesAndAnyLaterChangedByteFails) {
    ZVBhv_IO io;
    uint8_t* b = ZVBhv_IO::GetGameStateBuffer();
    const std::vector<uint8_t> start = Pattern(IO_GAMESTATE_SIZE, 3);
    for (size_t at : {size_t(8), size_t(9), size_t(200), size_t(332), size_t(371)}) {
        SCOPED_TRACE(at);
        std::memcpy(b, start.data(), start.size());
        EXPECT_EQ(io.StampGAMEDATA(), 0);
        EXPECT_EQ(U32(b, 0), 1u);
        EXPECT_EQ(U32(b, 4), Crc(b, IO_GAMESTATE_SIZE, {1}));
        EXPECT_TRUE(std::equal(b + 8, b + IO_GAMESTATE_SIZE, start.begin() + 8));
        EXPECT_EQ(io.VerifyGAMEDATA(), IO_RESULT_OK);
        // Flips a single bit, the smallest damage the checksum has to notice.
        b[at] ^= 0x10;
        EXPECT_EQ(io.VerifyGAMEDATA(), IO_RESULT_CORRUPT_SETTINGS);
        EXPECT_EQ(U32(b, 4), IO_CORRUPT_MARK);
    }
    // A record of another version fails even with its checksum right.
    std::memcpy(b, start.data(), start.size());
    io.StampGAMEDATA();
    // The checksum is remade after the version word is changed, because it covers that word.
    // Otherwise the failure would come from the checksum and say nothing about the version check.
    PutU32(b, 0, 2);
    PutU32(b, 4, Crc(b, IO_GAMESTATE_SIZE, {1}));
    EXPECT_EQ(io.VerifyGAMEDATA(), IO_RESULT_CORRUPT_SETTINGS);
}

// A stored mark normally means that verification failed. When the real checksum happens to have
// that value, the record is accepted and word 1 is replaced by another value, so the mark found
// after a verification still has one meaning.
TEST(SaveRecords, AGoodChecksumEqualToTheMarkVerifiesUnderItsStandIn) {
    ZVBhv_IO io;
    uint8_t* b = ZVBhv_IO::GetGameStateBuffer();
    std::vector<uint8_t> record = Pattern(IO_GAMESTATE_SIZE, 11);
    // Set before forging, since the checksum covers word 0 and a later change would spoil the
    // forged tail.
    PutU32(record.data(), 0, 1);
    ASSERT_TRUE(ForgeMark(record, 100, 1));
    // Confirms the forgery with the separate calculation, so that a pass below cannot come from a
    // record that never had the special checksum.
    ASSERT_EQ(Crc(record.data(), record.size(), {1}), IO_CORRUPT_MARK);
    PutU32(record.data(), 4, IO_CORRUPT_MARK);
    std::memcpy(b, record.data(), record.size());
    EXPECT_EQ(io.VerifyGAMEDATA(), IO_RESULT_OK);
    EXPECT_EQ(U32(b, 4), IO_CORRUPT_MARK_VALID);
}

// The same for the profile's checksum of the whole record (word 2): the header's (word 1) is
// left as it is.
TEST(SaveRecords, AProfileWhoseWholeChecksumIsTheMarkVerifiesUnderItsStandIn) {
    ZVBhv_IO io;
    uint8_t* b = ZVBhv_IO::GetPlayerStateBuffer();
    std::vector<uint8_t> record = Pattern(IO_PROFILE_SIZE, 13);
    PutU32(record.data(), 0, 1);
    // Both the varied byte and the forged tail lie behind the header part, so the header's
    // checksum does not depend on the search.
    ASSERT_TRUE(ForgeMark(record, IO_PLAYERSTATE_SIZE + 100, 2));
    ASSERT_EQ(Crc(record.data(), record.size(), {1, 2}), IO_CORRUPT_MARK);
    const uint32_t header = Crc(record.data(), IO_PLAYERSTATE_SIZE, {1, 2});
    // Keeps the case to one replaced word: with a header checksum that also equals the mark, the
    // expectation that word 1 stays unchanged would no longer isolate the second checksum.
    ASSERT_NE(header, IO_CORRUPT_MARK);
    PutU32(record.data(), 4, header);
    PutU32(record.data(), 8, IO_CORRUPT_MARK);
    std::memcpy(b, record.data(), record.size());
    EXPECT_EQ(io.VerifyPLAYERDATA(), IO_RESULT_OK);
    EXPECT_EQ(U32(b, 4), header);
    EXPECT_EQ(U32(b, 8), IO_CORRUPT_MARK_VALID);
}

// Both checksums are taken with words 1 and 2 zero, so neither depends on the other. They do cover
// the time in word 3, which therefore has to be in place before they are computed.
TEST(SaveRecords, AProfileVerifiesOnlyWithBothChecksumsAndItsHeaderOnItsOwn) {
    struct Stamped : ZVBhv_IO {
        // A fixed time makes word 3 predictable; the base class would answer 0.
        uint32_t GetTime() override { return 0x1234; }
    } io;
    uint8_t* b = ZVBhv_IO::GetPlayerStateBuffer();
    const std::vector<uint8_t> start = Pattern(IO_PROFILE_SIZE, 5);
    std::memcpy(b, start.data(), start.size());
    EXPECT_EQ(io.StampPLAYERDATA(), 0);
    EXPECT_EQ(U32(b, 0), 1u);
    EXPECT_EQ(U32(b, 12), 0x1234u);
    EXPECT_EQ(U32(b, 4), Crc(b, IO_PLAYERSTATE_SIZE, {1, 2}));
    EXPECT_EQ(U32(b, 8), Crc(b, IO_PROFILE_SIZE, {1, 2}));
    // A snapshot of the good record. It shows that a successful verification changes nothing here,
    // and it is the starting point for the damaged cases.
    const std::vector<uint8_t> stamped(b, b + IO_PROFILE_SIZE);
    EXPECT_EQ(io.VerifyPLAYERDATA(), IO_RESULT_OK);
    EXPECT_TRUE(std::equal(stamped.begin(), stamped.end(), b));

    // Flipping a bit at offset 4 breaks the stored header checksum alone, as that word counts as
    // zero in both sums. Behind the header part only the whole-record sum notices a change. In the
    // last case the header sum is right again but the whole-record sum is stale.
    struct Case {
        const char* name;
        size_t at; // byte changed; the header checksum is recomputed when fixHeader
        bool fixHeader;
    } cases[] = {
        {"bad header, good data", 4, false},
        {"good header, changed group part", IO_PLAYERSTATE_SIZE + 10, false},
        {"changed last byte of the level part", IO_PROFILE_SIZE - 1, false},
        {"changed name, header checksum remade", 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memcpy(b, stamped.data(), stamped.size());
        b[c.at] ^= 1;
        if (c.fixHeader) {
            PutU32(b, 4, Crc(b, IO_PLAYERSTATE_SIZE, {1, 2}));
        }
        EXPECT_EQ(io.VerifyPLAYERDATA(), IO_RESULT_CORRUPT_PROFILE);
        // Both words receive the mark whichever of the two checks failed, so a later look at the
        // header alone also finds the profile bad.
        EXPECT_EQ(U32(b, 4), IO_CORRUPT_MARK);
        EXPECT_EQ(U32(b, 8), IO_CORRUPT_MARK);
    }

    // The header alone: word 1 only, whatever the data checksum says.
    std::vector<uint8_t> header(stamped.begin(), stamped.begin() + IO_PLAYERSTATE_SIZE);
    // The header's checksum is computed with word 2 as zero, so an arbitrary value there must
    // neither fail the check nor be altered by it.
    PutU32(header.data(), 8, 0xDEADBEEF);
    EXPECT_EQ(io.VerifyPLAYERDATAHEADER(header.data()), IO_RESULT_OK);
    EXPECT_EQ(U32(header.data(), 8), 0xDEADBEEFu);
    header[30] ^= 1;
    EXPECT_EQ(io.VerifyPLAYERDATAHEADER(header.data()), IO_RESULT_CORRUPT_PROFILE);
    EXPECT_EQ(U32(header.data(), 4), IO_CORRUPT_MARK);
    EXPECT_EQ(U32(header.data(), 8), IO_CORRUPT_MARK);
}

// The front end and the card driver compare results by number: the codes of the text's table.
TEST(SaveRecords, ResultCodesKeepTheirNumbers) {
    // Written as plain numbers on purpose: an enumerator inserted in the middle would shift the
    // ones behind it, and this table would catch that. The numbers have gaps, such as 2, 5 and 6.
    const std::pair<IO_RESULT, int> codes[] = {
        {IO_RESULT_OK, 0},
        {IO_RESULT_BUSY, 1},
        {IO_RESULT_NOCARD, 3},
        {IO_RESULT_NOTFOUND, 4},
        {IO_RESULT_EXIST, 7},
        {IO_RESULT_NOSPACE, 9},
        {IO_RESULT_NOPERM, 10},
        {IO_RESULT_LIMIT, 11},
        {IO_RESULT_NAMETOOLONG, 12},
        {IO_RESULT_CANCELED, 14},
        {IO_RESULT_CORRUPT_PROFILE, 16},
        {IO_RESULT_CORRUPT_SETTINGS, 17},
        {IO_RESULT_WRONGCARDID, 18},
        {IO_RESULT_UNFORMATTED, 19},
        {IO_RESULT_GEN_ERROR, 20},
    };
    for (const auto& [code, number] : codes) {
        EXPECT_EQ(int(code), number);
    }
}

TEST(SaveRecords, TheDriverBaseKeepsItsFlagAndNameAndAnswersZero) {
    ZVBhv_IO io;
    EXPECT_EQ(io.IsBeingAccessed(), 0);
    EXPECT_EQ(io.Begin_Write(), 1);
    EXPECT_EQ(io.IsBeingAccessed(), 1);
    io.End_Write();
    EXPECT_EQ(io.IsBeingAccessed(), 0);
    EXPECT_STREQ(io.GetLastLoadName(), "");
    char longName[64];
    // 63 characters go in and 31 come back, so the stored name is cut rather than refused, and the
    // call still answers 0.
    std::memset(longName, 'n', sizeof longName - 1);
    longName[63] = '\0';
    EXPECT_EQ(io.SetLastLoadName(longName), 0);
    EXPECT_EQ(std::strlen(io.GetLastLoadName()), 31u);
    EXPECT_EQ(io.GetTime(), 0u);
    EXPECT_EQ(io.SaveGameState_BeginAsync(), 0);
    // Callers poll a status until it is no longer busy (1): without a card driver, every one
    // answers done at once.
    using Status = int (ZVBhv_IO::*)();
    for (Status status :
         {&ZVBhv_IO::GetStatus, &ZVBhv_IO::Format_GetStatus, &ZVBhv_IO::CreateFiles_GetStatus,
          &ZVBhv_IO::SaveGameState_GetStatus, &ZVBhv_IO::LoadGameState_GetStatus,
          &ZVBhv_IO::DeleteGameState_GetStatus, &ZVBhv_IO::SavePlayerState_GetStatus,
          &ZVBhv_IO::LoadPlayerState_GetStatus, &ZVBhv_IO::DeletePlayer_GetStatus,
          &ZVBhv_IO::LoadPlayerHeaderStateFirst_GetStatus,
          &ZVBhv_IO::LoadPlayerHeaderStateNext_GetStatus}) {
        EXPECT_EQ((io.*status)(), IO_RESULT_OK);
    }
}

TEST(SaveRecords, TheDefaultsMatchRecordsBuiltFromTheirOffsets) {
    // Start from bytes that show which fields the defaults leave alone.
    std::vector<uint8_t> game = Pattern(IO_GAMESTATE_SIZE, 1);
    // The structure and the expected bytes start from the same pattern. The comparison at the end
    // therefore catches a default that is missing, one at the wrong offset, and a write to a field
    // that should be left alone.
    std::memcpy(&GM::GameData, game.data(), game.size());
    EXPECT_EQ(GM::InitGameData(), 2); // the console's language is English
    // Gives the bit pattern of a float, because the expected record is filled word by word.
    auto f32 = [](float v) {
        uint32_t w;
        std::memcpy(&w, &v, sizeof w);
        return w;
    };
    PutU32(game.data(), 332, 0);
    for (size_t at : {336, 340, 344, 348}) {
        PutU32(game.data(), at, f32(1.0f));
    }
    PutU32(game.data(), 352, f32(0.5f));
    PutU32(game.data(), 356, f32(0.5f));
    for (size_t at : {360, 364, 368}) {
        PutU32(game.data(), at, 0);
    }
    EXPECT_EQ(std::memcmp(&GM::GameData, game.data(), game.size()), 0);

    std::vector<uint8_t> player = Pattern(IO_PLAYERSTATE_SIZE, 2);
    // The flags start as 0x29 and must end as 0x32: bits 0x8 and 0x1 are cleared, 0x12 is set and
    // 0x20 survives.
    PutU32(player.data(), 72, 0x20 | 0x8 | 0x1); // a bit of no meaning is kept
    std::memcpy(&GM::PlayerData, player.data(), player.size());
    GM::InitPlayerData();
    // The whole 32-byte name field has to be cleared, not just terminated. Pattern bytes left
    // behind the five letters would fail the comparison.
    std::memset(player.data() + 16, 0, 32);
    std::memcpy(player.data() + 16, "Kessa", 5);
    PutU32(player.data(), 48, 1);
    for (size_t at : {52, 56, 60, 64, 68}) {
        PutU32(player.data(), at, 0);
    }
    PutU32(player.data(), 72, 0x20 | 0x12);
    PutU32(player.data(), 76, 0xFFFFFFFF);
    PutU32(player.data(), 80, 0xFFFFFFFF);
    EXPECT_EQ(std::memcmp(&GM::PlayerData, player.data(), player.size()), 0);
}

// --- The broadcast ----------------------------------------------------------------------------

class BroadcastTest : public BhvTest {
protected:
    // The recorder's log and the spawned-object registry are static and outlive a test, so they
    // are emptied here. A derived fixture must call this before it registers classes, since the
    // count of registered classes is set to zero as well.
    void SetUp() override {
        BhvTest::SetUp();
        StateRecorderBhv::log.clear();
        StateRecorderBhv::spawnedRecord.clear();
        std::fill(std::begin(GM::pSpawnedObject), std::end(GM::pSpawnedObject), nullptr);
        GM::SpawnedObjectNum = 0;
        GM::SpawnedObjectUCIDNum = 0;
    }
    // Sizes are given in the order of Kind, so {0, 0, 0, 4} means a four-byte level record. The
    // seed is the name's first letter plus the kind: the level record of "after" is Pattern(4, 'a'
    // + 3). Kinds beyond the given sizes keep what they had.
    StateRecorderBhv* Recorder(int16_t tag, const std::string& name,
                               std::vector<size_t> sizes = {}) {
        auto* r = Attach<StateRecorderBhv>(Object(tag), StateRecorderBhv::UCID);
        r->name = name;
        for (size_t k = 0; k < sizes.size(); ++k) {
            r->records[k] = Pattern(sizes[k], uint8_t(name[0] + k));
        }
        return r;
    }
    // Objects in tags 0, 1 and 3; each writes records of its own sizes.
    inline static const std::map<std::string, std::vector<size_t>> kSizes = {{"d", {1, 2, 3, 4}},
                                                                             {"a", {4, 8, 12, 16}},
                                                                             {"zero", {4, 4, 4, 4}},
                                                                             {"b", {0, 0, 5, 7}},
                                                                             {"c", {2, 6, 2, 6}}};
    void Level() {
        // Objects are created out of tag order, so a walk that followed creation order would give
        // a different log. The one in tag 0 has records too and would show up if it were visited.
        for (auto [tag, name] : {std::pair{3, "d"}, {1, "a"}, {0, "zero"}, {1, "b"}, {3, "c"}}) {
            Recorder(int16_t(tag), name, kSizes.at(name));
        }
    }
};

TEST_F(BroadcastTest, EveryKindWalksTagsInOrderSkipsTagZeroAndReadsBackWhatWasWritten) {
    Level();
    struct Case {
        int (*save)();
        int (*load)();
        Kind kind;
        const char* save_event;
        uint8_t* part;
        uint32_t size;
    } cases[] = {
        {IoExSaveGameState, IoExLoadGameState, StateRecorderBhv::GAME, "game",
         ZVBhv_IO::GetGameStateBuffer(), IO_GAMESTATE_SIZE},
        {IoExSavePlayerState, IoExLoadPlayerState, StateRecorderBhv::PLAYER, "player",
         ZVBhv_IO::GetPlayerStateBuffer(), IO_PLAYERSTATE_SIZE},
        {IoExSaveGroupState, IoExLoadGroupState, StateRecorderBhv::GROUP, "group",
         ZVBhv_IO::GetGroupStateBuffer(), IO_GROUPSTATE_SIZE},
        {IoExSaveLevelState, IoExLoadLevelState, StateRecorderBhv::LEVEL, "level",
         ZVBhv_IO::GetLevelStateBuffer(), IO_LEVELSTATE_SIZE},
    };
    // A new object goes to the front of its tag's list.
    const std::vector<std::string> order = {"b", "a", "c", "d"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.save_event);
        // The fill shows where the saved data ends. For the game kind the sizes are 0 + 4 + 2 + 1
        // = 7 bytes, so byte 7 must still be 0xAA.
        std::memset(c.part, 0xAA, c.size);
        StateRecorderBhv::log.clear();
        EXPECT_EQ(c.save(), -1);
        std::vector<std::string> expected;
        for (const std::string& n : order) {
            expected.push_back(n + ": save " + c.save_event);
        }
        EXPECT_EQ(StateRecorderBhv::log, expected);
        // The cursor exists only while a broadcast runs; afterwards it is null and both sizes are
        // -1.
        EXPECT_EQ(IoExCursor(), nullptr);
        EXPECT_EQ(IoExBufferSizeMax(), -1);
        EXPECT_EQ(IoExBufferSizeCur(), -1);

        // The part holds the records end to end in the walk's order.
        std::vector<uint8_t> concat;
        for (const std::string& n : order) {
            const std::vector<uint8_t> r = Pattern(kSizes.at(n)[c.kind], uint8_t(n[0] + c.kind));
            concat.insert(concat.end(), r.begin(), r.end());
        }
        EXPECT_TRUE(std::equal(concat.begin(), concat.end(), c.part));
        EXPECT_EQ(c.part[concat.size()], 0xAA);

        StateRecorderBhv::log.clear();
        c.load();
        EXPECT_EQ(StateRecorderBhv::log.size(), order.size());
    }
    // Each object read back its own bytes.
    for (sQENOBJECT* o = qenEngine->pTags[3].pFirst; o; o = o->pNext) {
        auto* r = static_cast<StateRecorderBhv*>(bhvInstance(o));
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(r->read[k], r->records[k]) << r->name << " kind " << k;
        }
    }
}

TEST_F(BroadcastTest, HandlersSeeTheCursorOfTheirPart) {
    Recorder(1, "b", {0, 0, 20});
    StateRecorderBhv* a = Recorder(1, "a", {0, 0, 12});
    // Static so that the lambda can reach it without a capture. It is cleared below because its
    // contents would survive a repeated run of the test.
    static std::vector<std::pair<int32_t, int32_t>> seen;
    seen.clear();
    a->during = [](StateRecorderBhv*, Kind) {
        seen.push_back({IoExBufferSizeMax(), IoExBufferSizeCur()});
        EXPECT_EQ(IoExCursor(), ZVBhv_IO::GetGroupStateBuffer() + 12);
    };
    IoExSaveGroupState();
    // "a" was attached last and so goes first. Its hook sees 12 bytes used, which means that it
    // runs after the object's own record was moved and before "b" gets its turn.
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{2048, 12}}));
}

// "a" takes 2000 bytes and "b" asks for 49, one more than the 48 left of 2048. The transfer is
// refused whole rather than cut short, so byte 2000 keeps its fill, and "c" is not called even
// though its record is empty.
TEST_F(BroadcastTest, ATransferPastThePartsEndMovesNothingAndEndsTheBroadcastThere) {
    Recorder(1, "b", {0, 0, 49});
    Recorder(1, "a", {0, 0, 2000});
    Recorder(3, "c", {0, 0, 0});
    uint8_t* part = ZVBhv_IO::GetGroupStateBuffer();
    std::memset(part, 0xAA, IO_GROUPSTATE_SIZE);
    TraceRecorder trace;
    IoExSaveGroupState();
    EXPECT_EQ(StateRecorderBhv::log, (std::vector<std::string>{"a: save group", "b: save group"}));
    EXPECT_EQ(part[2000], 0xAA);
    EXPECT_TRUE(IoExFailed());
    EXPECT_TRUE(trace.contains("passes the part's 2048 bytes"));
    EXPECT_EQ(IoExCursor(), nullptr);

    // A refused read clears its destination; exactly the part's size still fits.
    StateRecorderBhv::log.clear();
    IoExLoadGroupState();
    // "b" is second in its tag because "a" was attached after it.
    sQENOBJECT* b = qenEngine->pTags[1].pFirst->pNext;
    EXPECT_EQ(static_cast<StateRecorderBhv*>(bhvInstance(b))->read[StateRecorderBhv::GROUP],
              std::vector<uint8_t>(49, 0));
    // 2000 + 48 = 2048 fills the part exactly. The failure flag from the earlier broadcast must be
    // clear again after this one, and the three objects are called.
    static_cast<StateRecorderBhv*>(bhvInstance(b))->records[StateRecorderBhv::GROUP].resize(48);
    StateRecorderBhv::log.clear();
    IoExSaveGroupState();
    EXPECT_FALSE(IoExFailed());
    EXPECT_EQ(StateRecorderBhv::log.size(), 3u);
}

TEST_F(BroadcastTest, OutsideABroadcastTransfersAreRefused) {
    TraceRecorder trace;
    uint32_t v = 7;
    EXPECT_EQ(IoExWrite(&v, 4), 0u);
    EXPECT_EQ(IoExRead(&v, 4), 0u);
    // The refused read replaces the old 7 with 0, so a handler that ignores the returned count
    // works with zero and not with stale data.
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(trace.contains("outside a save or load"));
}

// There is one cursor, so a nested broadcast would disturb the one in progress. The inner level
// save is dropped with a trace and no object logs it, while the outer group save carries on to "b"
// and does not count as failed.
TEST_F(BroadcastTest, ABroadcastStartedFromAHandlerIsRefused) {
    Recorder(1, "b", {0, 0, 4, 4});
    StateRecorderBhv* a = Recorder(1, "a", {0, 0, 4, 4});
    a->during = [](StateRecorderBhv*, Kind kind) {
        if (kind == StateRecorderBhv::GROUP) {
            IoExSaveLevelState();
        }
    };
    TraceRecorder trace;
    IoExSaveGroupState();
    EXPECT_EQ(StateRecorderBhv::log, (std::vector<std::string>{"a: save group", "b: save group"}));
    EXPECT_TRUE(trace.contains("another one is running"));
    EXPECT_FALSE(IoExFailed());
}

TEST_F(BroadcastTest, TheSettingsCopyAndTheGameStateLoadKeepTheConsoleLanguage) {
    GM::InitGameData();
    GM::GameData.MusicVolume = 0.25f;
    IOExSaveGameState_FromOldFrontEnd();
    EXPECT_EQ(std::memcmp(ZVBhv_IO::GetGameStateBuffer(), &GM::GameData, IO_GAMESTATE_SIZE), 0);
    EXPECT_EQ(IoExCursor(), nullptr);

    // The load reaches the settings through a game manager attached to an object, so without this
    // one the volume would stay at 1.0.
    Attach<GM>(Object(1), GM::UCID);
    // Puts a foreign language into the saved record. After the load the volume is back at the
    // saved 0.25, while the language is still the 0 set by InitGameData, which shows that the load
    // skips that one field.
    PutU32(ZVBhv_IO::GetGameStateBuffer(), 332, 5);
    GM::GameData.MusicVolume = 1.0f;
    IoExLoadGameState();
    EXPECT_EQ(GM::GameData.Language, 0);
    EXPECT_EQ(GM::GameData.MusicVolume, 0.25f);
}

// --- Spawned objects --------------------------------------------------------------------------

class SpawnedStateTest : public BroadcastTest {
protected:
    // The game manager sits in tag 1 and "after" in tag 3, so the manager's variable-length record
    // comes first. If it used too many or too few bytes, "after" would read the wrong ones. The
    // recorder's class is registered because a load finds the class of a spawned object through
    // that registry.
    void SetUp() override {
        BroadcastTest::SetUp();
        gm_ = Attach<GM>(Object(1), GM::UCID);
        GM::RegisterSpawnedObjectUCID(&StateRecorderBhv::UCID);
        after_ = Recorder(3, "after", {0, 0, 0, 4});
    }
    static int Objects(int16_t tag) {
        int n = 0;
        for (sQENOBJECT* o = qenEngine->pTags[tag].pFirst; o; o = o->pNext) {
            ++n;
        }
        return n;
    }
    // A spawned recorder in tag 5 at a place, registered as the game does.
    StateRecorderBhv* Spawned(const MTH_VECTOR3& at) {
        sQENOBJECT* o = Object(5, at);
        auto* r = Attach<StateRecorderBhv>(o, StateRecorderBhv::UCID);
        r->name = "spawned";
        r->SetSpawned(1);
        return r;
    }
    // The registry holds plain pointers, so the entry is removed before the object is destroyed;
    // in the other order it would point to an object that is gone.
    static void Forget(StateRecorderBhv* r) {
        GM::UnRegisterSpawnedObject(r);
        qenOB_Destroy(r->GetObject());
    }
    GM* gm_ = nullptr;
    StateRecorderBhv* after_ = nullptr;
};

// With no spawned objects the manager's record is three words: the count at 0, the music index at
// 4 and the on word at 8. The record of "after" therefore starts at 12.
TEST_F(SpawnedStateTest, NoSpawnedObjectWritesACountOfZeroThenTheMusicRecord) {
    // The music's index (the pending one while a switch waits, even once the music was
    // stopped at once) and its switch.
    struct Case {
        const char* name;
        void (*set)(ZVBhv_Music&);
        uint32_t index, on;
    } cases[] = {
        {"level start", [](ZVBhv_Music&) {}, 4, 0},
        {"playing",
         [](ZVBhv_Music& m) {
             m.MusicIndex = 5;
             // The fade flag is set as well to show that it is not saved: the on word must be 16
             // alone.
             m.Flags = ZVBHV_MUSIC_FLAG_ON | ZVBHV_MUSIC_FLAG_FADEIN;
         },
         5, 16},
        {"stopped with a switch waiting",
         [](ZVBhv_Music& m) {
             m.MuteCount = 0;
             m.Flags = ZVBHV_MUSIC_FLAG_ON;
             // The switch to 7 is waiting when the music is stopped. The saved index must be the
             // waiting 7, or the switch would be lost with the save.
             m.SetMusicIndex(7);
             m.StopMusic(1);
         },
         7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVBhv_GameManager::Music = ZVBhv_Music{};
        c.set(ZVBhv_GameManager::Music);
        uint8_t* part = ZVBhv_IO::GetLevelStateBuffer();
        std::memset(part, 0xAA, 64);
        IoExSaveLevelState();
        EXPECT_EQ(U32(part, 0), 0u);
        EXPECT_EQ(U32(part, 4), c.index);
        EXPECT_EQ(U32(part, 8), c.on);
        // The next object's record follows at once.
        EXPECT_EQ(std::vector<uint8_t>(part + 12, part + 16), Pattern(4, uint8_t('a' + 3)));
    }
    ZVBhv_GameManager::Music = ZVBhv_Music{};
}

// The music's record read back: the index through SetMusicIndex, then the music started or,
// with no mute request left, stopped; an index past the track slots changes nothing.
TEST_F(SpawnedStateTest, TheMusicRecordComesBackThroughTheMusicsOwnOperations) {
    struct Case {
        const char* name;
        uint32_t index, on, muteCount;
        uint32_t pending, flags, muteAfter;
    } cases[] = {
        {"on", 7, 16, 1, 7,
         ZVBHV_MUSIC_FLAG_FADEOUT | ZVBHV_MUSIC_FLAG_ON | ZVBHV_MUSIC_FLAG_FIRSTUPDATE |
             ZVBHV_MUSIC_FLAG_STARTREQUESTED,
         0},
        {"off", 7, 0, 0, 7, ZVBHV_MUSIC_FLAG_FADEOUT | ZVBHV_MUSIC_FLAG_FIRSTUPDATE, 1},
        {"off while muted", 7, 0, 1, 7, ZVBHV_MUSIC_FLAG_FADEOUT | ZVBHV_MUSIC_FLAG_FIRSTUPDATE, 1},
        {"index past the slots", 12, 16, 1, 12, ZVBHV_MUSIC_FLAG_FIRSTUPDATE, 1},
        {"index far past", 0x80000000u, 16, 1, 12, ZVBHV_MUSIC_FLAG_FIRSTUPDATE, 1},
        // The on word alone names a track here: the index must be the word checked.
        {"index past the slots, on word 1", 12, 1, 1, 12, ZVBHV_MUSIC_FLAG_FIRSTUPDATE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVBhv_Music& music = ZVBhv_GameManager::Music;
        music = ZVBhv_Music{};
        music.Flags = ZVBHV_MUSIC_FLAG_FIRSTUPDATE;
        music.MuteCount = c.muteCount;
        uint8_t* part = ZVBhv_IO::GetLevelStateBuffer();
        const uint32_t words[3] = {0, c.index, c.on};
        std::memcpy(part, words, sizeof words);
        std::memcpy(part + 12, Pattern(4, uint8_t('a' + 3)).data(), 4);
        IoExLoadLevelState();
        // The loaded index is only pending, and the current one stays at 4 with a fade-out
        // requested.
        EXPECT_EQ(music.MusicIndex, 4u);
        EXPECT_EQ(music.PendingIndex, c.pending);
        EXPECT_EQ(music.Flags, c.flags);
        EXPECT_EQ(music.MuteCount, c.muteAfter);
        // The next object still reads its own record.
        EXPECT_EQ(after_->read[StateRecorderBhv::LEVEL], Pattern(4, uint8_t('a' + 3)));
    }
    ZVBhv_GameManager::Music = ZVBhv_Music{};
}

TEST_F(SpawnedStateTest, ASpawnedObjectComesBackWithItsPlaceClassAndStateBeforeItStarts) {
    StateRecorderBhv::spawnedRecord = Pattern(10, 0x30);
    StateRecorderBhv* r = Spawned({7, 8, 9});
    // Copied by value, because the object is destroyed before the loaded transform is compared
    // with it.
    const sMTHXFORM xform = *r->GetObject()->pVTable->GetXFormPtr(r->GetObject());
    IoExSaveLevelState();

    // count, type, tag, transform, class identifier, own record
    const uint8_t* part = ZVBhv_IO::GetLevelStateBuffer();
    EXPECT_EQ(U32(part, 0), 1u);
    EXPECT_EQ(U32(part, 4), uint32_t(QEN_OBJECT_XNODE));
    int16_t tag;
    std::memcpy(&tag, part + 8, 2);
    EXPECT_EQ(tag, 5);
    EXPECT_EQ(std::memcmp(part + 10, &xform, 96), 0);
    EXPECT_EQ(std::memcmp(part + 106, StateRecorderBhv::UCID.ClassId, 16), 0);
    EXPECT_EQ(std::vector<uint8_t>(part + 122, part + 132), StateRecorderBhv::spawnedRecord);

    // The original has to go first, otherwise tag 5 would hold two objects after the load and the
    // lookup could find the wrong one.
    Forget(r);
    ASSERT_EQ(Objects(5), 0);
    SetRunning(true);
    StateRecorderBhv::log.clear();
    IoExLoadLevelState();
    ASSERT_EQ(Objects(5), 1);
    sQENOBJECT* o = qenEngine->pTags[5].pFirst;
    auto* back = static_cast<StateRecorderBhv*>(bhvInstance(o));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(&back->GetUCID(), &StateRecorderBhv::UCID);
    EXPECT_TRUE(back->IsSpawned());
    EXPECT_EQ(back->read[StateRecorderBhv::SPAWNED], StateRecorderBhv::spawnedRecord);
    EXPECT_EQ(std::memcmp(o->pVTable->GetXFormPtr(o), &xform, 96), 0);
    EXPECT_EQ(GM::SpawnedObjectNum, 1u);
    // Its own state is in before it starts; the broadcast then goes on to the later objects.
    const auto& log = StateRecorderBhv::log;
    // The entries begin with an empty name because the name is not part of the saved record, and
    // the load creates a new recorder.
    const auto loaded = std::find(log.begin(), log.end(), ": load spawned");
    const auto started = std::find(log.begin(), log.end(), ": start");
    EXPECT_LT(loaded - log.begin(), started - log.begin());
    EXPECT_NE(std::find(log.begin(), log.end(), "after: load level"), log.end());
}

// A saved transform that is not a number would place the object nowhere for the rest of the
// level: the record is refused as the other bad fields are, wherever the bad value lies.
TEST_F(SpawnedStateTest, ANonFiniteSpawnedTransformStopsTheLoad) {
    StateRecorderBhv::spawnedRecord = Pattern(8, 1);
    StateRecorderBhv* r = Spawned({7, 8, 9});
    IoExSaveLevelState();
    Forget(r);
    std::vector<uint8_t> saved(ZVBhv_IO::GetLevelStateBuffer(),
                               ZVBhv_IO::GetLevelStateBuffer() + IO_LEVELSTATE_SIZE);
    const float nan = std::nanf("");
    // Word n of the transform lies at byte 10 + 4 * n. Word 9 is at 46, and word 23 is at 102, the
    // last one before the class identifier at 106. Words 14 and 23 fall into the inverse, so
    // checking the first matrix alone is not enough.
    const struct {
        int word; // of the 24 in the transform (the matrix, then its inverse)
        float value;
    } cases[] = {{9, nan}, {0, INFINITY}, {23, -INFINITY}, {14, nan}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        uint8_t* part = ZVBhv_IO::GetLevelStateBuffer();
        // Restores the good record first, so that a case contains exactly one bad value.
        std::memcpy(part, saved.data(), saved.size());
        std::memcpy(part + 10 + 4 * c.word, &c.value, 4);
        StateRecorderBhv::log.clear();
        TraceRecorder trace;
        IoExLoadLevelState();
        EXPECT_TRUE(trace.contains("spawned transform is not a number"));
        EXPECT_EQ(Objects(5), 0);
        EXPECT_EQ(GM::SpawnedObjectNum, 0u);
        EXPECT_TRUE(IoExFailed());
    }
}

TEST_F(SpawnedStateTest, ARecordTheLevelCannotRemakeStopsTheLoadWithNothingLeftBehind) {
    // The level part as the saving code lays it out, broken in one place per case.
    auto record = [](uint32_t count, uint32_t type, int16_t tag, const uint8_t* classId,
                     size_t ownBytes) {
        // The fixed fields take 4 + 4 + 2 + 96 + 16 = 122 bytes. The transform stays zero, which
        // is finite, so it passes the number check and does not hide the fault a case is about.
        std::vector<uint8_t> v(4 + 4 + 2 + 96 + 16 + ownBytes, 0);
        PutU32(v.data(), 0, count);
        PutU32(v.data(), 4, type);
        std::memcpy(v.data() + 8, &tag, 2);
        std::memcpy(v.data() + 106, classId, 16);
        return v;
    };
    const uint8_t* good = StateRecorderBhv::UCID.ClassId;
    // Read as one little-endian word the first four bytes are 0x04030201, which is the number
    // looked for in the trace below.
    const uint8_t unknown[16] = {1, 2, 3, 4};
    StateRecorderBhv::spawnedRecord = Pattern(8, 1);
    struct Case {
        const char* name;
        std::vector<uint8_t> part;
        const char* trace;
    } cases[] = {
        {"count above the registry", record(129, QEN_OBJECT_XNODE, 5, good, 8), "at most 128"},
        {"class not registered", record(1, QEN_OBJECT_XNODE, 5, unknown, 8),
         "Object Bhv UID : 0x 4030201"},
        {"type of no object", record(1, 3, 5, good, 8), "no object of type 3"},
        {"tag outside the engine", record(1, QEN_OBJECT_XNODE, 4000, good, 8), "no object"},
        {"own state past the part", record(1, QEN_OBJECT_XNODE, 5, good, 8), "passes the part"},
        {"model that names no entry", record(1, QEN_OBJECT_DELMORMESH, 5, good, 8),
         "spawned model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t* part = ZVBhv_IO::GetLevelStateBuffer();
        std::memset(part, 0, IO_LEVELSTATE_SIZE);
        std::memcpy(part, c.part.data(), c.part.size());
        // The recorder takes the length of its own record from this static vector. A record as
        // long as the whole part cannot fit behind the 122 bytes already used, so this case fails
        // while the object is reading its own state.
        StateRecorderBhv::spawnedRecord.assign(
            std::string(c.name) == "own state past the part" ? IO_LEVELSTATE_SIZE : 8, 1);
        StateRecorderBhv::log.clear();
        TraceRecorder trace;
        IoExLoadLevelState();
        EXPECT_TRUE(trace.contains(c.trace));
        // Holds for the own-state case too, where the failure comes late: the object made so far
        // must be removed again along with its registry entry.
        EXPECT_EQ(Objects(5), 0);
        EXPECT_EQ(GM::SpawnedObjectNum, 0u);
        EXPECT_TRUE(IoExFailed());
        // The later objects must not be asked to load, because after a broken record the position
        // of the next one is unknown.
        EXPECT_EQ(std::find(StateRecorderBhv::log.begin(), StateRecorderBhv::log.end(),
                            "after: load level"),
                  StateRecorderBhv::log.end());
    }
}
