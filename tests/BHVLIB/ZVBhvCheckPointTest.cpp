// Check points: reached once by the player standing in the volume, counted, uncovering the
// level map inside it, flashing the HUD's sign, telling the player; their list and their
// level state.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "BHVLIB/ZVBhv_IO.h"
#include "LevelMapFixture.h"
#include "support/TraceRecorder.h"

namespace {

using GM = ZVBhv_GameManager;

// One report as the player's slot received it. The respawn field is the event's hi word: the host
// address of the respawn object, or 0 when no object has the point's UID.
struct Cleared {
    sQENOBJECT* sender;
    uint32_t respawn;
};
std::vector<Cleared> gCleared;
// The handler found in the player's slot at SetUp. RecordPlayerEvent forwards to it and TearDown
// puts it back.
QEN_EVENTFNC gPlayerEvents = nullptr;

// The player's events, the check point's report kept.
int RecordPlayerEvent(QEN_EVENT event, sQENOBJECT* object, sQENOBJECT* sender, uint32_t hi,
                      uint32_t lo) {
    if (event == QEN_EVENT(QEN_ZVBHVEVENT_CHECKPOINTCLEARED)) {
        gCleared.push_back({sender, hi});
    }
    // Passed on in every case, so the player still handles the events that are recorded here.
    return gPlayerEvents(event, object, sender, hi, lo);
}

class CheckPointTest : public LevelMapFixture {
protected:
    void SetUp() override {
        LevelMapFixture::SetUp();
        gCleared.clear();
        // The statistics are static and outlive a test. Entry 2 counts the points reached, entry 3
        // the points started.
        std::fill(std::begin(GM::LevelStats), std::end(GM::LevelStats), 0u);
        sQENBHVSLOT* slot = player_->GetObject()->pBehaviour;
        gPlayerEvents = slot->pEventFnc;
        slot->pEventFnc = RecordPlayerEvent;
        GM::HUDEx.Checkpoint.Init();
        // A map of four vertices: two inside the volume used below, one above, one beside.
        LevelMapData d;
        d.vertex(0, 0, 0);
        d.vertex(5, 5, 10);
        d.vertex(0, 0, 30);
        d.vertex(50, 0, 0);
        Load(d);
        // UID 77 is the default respawn of Point, so the lookup succeeds unless a case asks for
        // another UID.
        respawn_ = Object(4, {7, 8, 9});
        respawn_->UID = 77;
    }
    void TearDown() override {
        // Comes before the base teardown because it still needs player_ and its behaviour slot.
        player_->GetObject()->pBehaviour->pEventFnc = gPlayerEvents;
        GM::HUDEx.Checkpoint.Init();
        std::fill(std::begin(GM::LevelStats), std::end(GM::LevelStats), 0u);
        LevelMapFixture::TearDown();
    }
    // The volume (-10, -10, 0) to (10, 10, 20), waiting for the player.
    ZVBhv_CheckPoint* Point(uint32_t uid, uint32_t flags = CHECKPOINT_REVEALMAP,
                            uint32_t respawn = 77) {
        // The last two bounds are the floor and the height above it, not two levels: a floor of 5
        // with a height of 30 has its top at 35.
        return Volume(uid, -10, -10, 10, 10, 0, 20, false, flags, 1.0f, respawn);
    }
    std::vector<int> Revealed() const {
        std::vector<int> out;
        // In the order SetUp added the vertices, so {1, 1, 0, 0} means that just the two inside
        // the volume are uncovered.
        for (int i = 0; i < 4; ++i) {
            out.push_back(Vertex(i).Revealed);
        }
        return out;
    }
    sQENOBJECT* respawn_ = nullptr;
};

TEST_F(CheckPointTest, ThePlayerInTheVolumeReachesItOnce) {
    struct Case {
        const char* name;
        float z;          // of the player's feet; the volume's floor is at 0
        uint32_t flags;   // setup flags
        uint32_t respawn; // UID
        // They differ for UID 78: the point is still reached and reported, but without a respawn
        // object no sign flashes.
        bool reached, sign;
        std::vector<int> revealed;
    } cases[] = {
        {"standing on the floor", 0.0f, CHECKPOINT_REVEALMAP, 77, true, true, {1, 1, 0, 0}},
        {"below the floor", -0.2f, CHECKPOINT_REVEALMAP, 77, false, false, {0, 0, 0, 0}},
        {"no respawn object", 3.0f, CHECKPOINT_REVEALMAP, 78, true, false, {1, 1, 0, 0}},
        {"no map to reveal", 3.0f, 0, 77, true, true, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // SetUp runs once for the whole table, so each case clears the map, the sign, the reports
        // and the count itself.
        map_->ResetVisibility();
        GM::HUDEx.Checkpoint.HitFlags = 0;
        gCleared.clear();
        GM::LevelStats[2] = 0;
        MovePlayer({1, 1, c.z});
        ZVBhv_CheckPoint* cp = Point(10, c.flags, c.respawn);
        // The first update reaches the point; the other two must add nothing, which is why one
        // count and one report prove "once".
        for (int frame = 0; frame < 3; ++frame) {
            Update(cp->GetObject(), 0.1f);
        }
        EXPECT_EQ(GM::LevelStats[2], c.reached ? 1u : 0u) << c.name;
        EXPECT_EQ(Revealed(), c.revealed) << c.name;
        EXPECT_EQ((cp->CPFlags & CHECKPOINT_REACHED) != 0, c.reached) << c.name;
        EXPECT_EQ((cp->CPFlags & CHECKPOINT_MAPREVEALED) != 0, c.reached && c.flags) << c.name;
        EXPECT_EQ(cp->IsActivated(), !c.reached) << c.name;
        EXPECT_EQ(GM::HUDEx.Checkpoint.HitFlags != 0, c.sign) << c.name;
        // Stops the test on a mismatch, since gCleared[0] is read below.
        ASSERT_EQ(gCleared.size(), c.reached ? 1u : 0u) << c.name;
        if (c.reached) {
            EXPECT_EQ(gCleared[0].sender, cp->GetObject()) << c.name;
            EXPECT_EQ(gCleared[0].respawn, c.sign ? hostAddr(respawn_) : 0u) << c.name;
        }
        // Takes the point out before the next case makes another with the same UID.
        cp->OnEndGame();
    }
}

TEST_F(CheckPointTest, TwoOverlappingPointsAreBothReachedInTheSameFrame) {
    MovePlayer({1, 1, 1});
    ZVBhv_CheckPoint* a = Point(10);
    ZVBhv_CheckPoint* b = Point(11);
    // The second round shows that neither point counts or reports again.
    for (int frame = 0; frame < 2; ++frame) {
        Update(a->GetObject(), 0.1f);
        Update(b->GetObject(), 0.1f);
    }
    EXPECT_EQ(GM::LevelStats[2], 2u);
    EXPECT_EQ(GM::LevelStats[3], 2u);
    EXPECT_EQ(gCleared.size(), 2u);
}

TEST_F(CheckPointTest, TheLevelStateKeepsWhatWasReachedAndRevealed) {
    MovePlayer({1, 1, 1});
    ZVBhv_CheckPoint* reached = Point(10);
    ZVBhv_CheckPoint* quiet = Point(11, 0);
    Update(reached->GetObject(), 0.1f);
    // Set by hand and never updated before the save, so this point is reached while its map flag
    // stays clear.
    quiet->CPFlags |= CHECKPOINT_REACHED; // reached without revealing
    // Far from the player at (1, 1, 1), so nothing of it is reached.
    ZVBhv_CheckPoint* waiting = Volume(12, 100, 100, 110, 110, 0, 20, false);
    IoExSaveLevelState();

    // A fresh run of the level, then the saved state.
    map_->ResetVisibility();
    for (ZVBhv_CheckPoint* cp : {reached, quiet, waiting}) {
        // Keeps just the setup flag and drops all progress. Reaching a point deactivates it, hence
        // the activation that follows.
        cp->CPFlags &= CHECKPOINT_REVEALMAP;
        cp->OnActivate();
    }
    IoExLoadLevelState();
    EXPECT_EQ(reached->CPFlags, CHECKPOINT_REVEALMAP | CHECKPOINT_SAVED);
    EXPECT_EQ(quiet->CPFlags, 0u | CHECKPOINT_REACHED);
    EXPECT_EQ(waiting->CPFlags, CHECKPOINT_REVEALMAP);
    // The map was hidden again and no point has been updated since, so the load itself must
    // uncover the two vertices.
    EXPECT_EQ(Revealed(), (std::vector<int>{1, 1, 0, 0}));
    gCleared.clear();
    GM::LevelStats[2] = 0;
    // The player still stands in both volumes, yet a point loaded as reached just deactivates,
    // with no new count or report.
    Update(reached->GetObject(), 0.1f);
    Update(quiet->GetObject(), 0.1f);
    EXPECT_FALSE(reached->IsActivated());
    EXPECT_EQ(GM::LevelStats[2], 0u);
    EXPECT_TRUE(gCleared.empty());
    EXPECT_TRUE(waiting->IsActivated());
}

TEST_F(CheckPointTest, SetupStartAndEnd) {
    // A zoom must be finite and above zero; anything else becomes 1 and is traced once. 0.25 shows
    // that values below 1 are kept.
    struct Zoom {
        float zoom, kept;
        bool traced;
    } zooms[] = {{1.5f, 1.5f, false}, {0.0f, 1.0f, true},     {-2.0f, 1.0f, true},
                 {NAN, 1.0f, true},   {INFINITY, 1.0f, true}, {0.25f, 0.25f, false}};
    for (const Zoom& z : zooms) {
        TraceRecorder traces;
        ZVBhv_CheckPoint* cp =
            Volume(20, -10, -10, 10, 10, 5, 30, true, CHECKPOINT_REVEALMAP, z.zoom, 3);
        EXPECT_EQ(cp->MapZoom, z.kept) << z.zoom;
        EXPECT_EQ(traces.count("map zoom"), z.traced ? 1 : 0) << z.zoom;
        EXPECT_EQ(cp->RespawnUID, 3u);
        cp->OnEndGame();
    }
    ASSERT_EQ(ZVBhv_CheckPoint::pFirstCheckPoint, nullptr);
    {
        // A zoom chunk longer than its word: the first word is the zoom, the rest is skipped
        // and the chunks after it are still read.
        const float zoom = 2.0f;
        // Each chunk is an id, a length in bytes and its data: id 4 with 12 bytes (the zoom and
        // two filler words), then id 2 with 4 bytes, the respawn UID 9.
        uint32_t words[8] = {4, 12, 0, 0x7FC00000u, 0x7FC00000u, 2, 4, 9};
        // Copies the float's bits; a plain assignment would store the integer 2.
        std::memcpy(&words[2], &zoom, 4);
        const auto* bytes = reinterpret_cast<const uint8_t*>(words);
        sQENOBJECT* o = qenOB_Create(QEN_OBJECT_XGONE, 1, 0);
        // Set up but not started, so it never joins the list, which is found empty at the end.
        auto* cp = Attach<ZVBhv_CheckPoint>(o, ZVBhv_CheckPoint::UCID);
        LoadSetup(o, std::vector<uint8_t>(bytes, bytes + sizeof words));
        EXPECT_EQ(cp->MapZoom, 2.0f);
        EXPECT_EQ(cp->RespawnUID, 9u);
        EXPECT_EQ(cp->CPFlags, CHECKPOINT_REVEALMAP);
    }

    // Started: counted, its heights read, at the head of the list, undrawn, not moveable.
    GM::LevelStats[3] = 0;
    ZVBhv_CheckPoint* a = Volume(21, -10, -10, 10, 10, 5, 30, false);
    ZVBhv_CheckPoint* b = Volume(22, -10, -10, 10, 10, -5, 10, false);
    ZVBhv_CheckPoint* c = Volume(23, -10, -10, 10, 10, 0, 1, false);
    EXPECT_EQ(GM::LevelStats[3], 3u);
    EXPECT_EQ(a->LowestHeight, 5.0f);
    EXPECT_EQ(a->HighestHeight, 35.0f);
    // Each start inserts at the head, so starting a, b, c gives the order c, b, a.
    EXPECT_EQ(ZVBhv_CheckPoint::pFirstCheckPoint, c);
    EXPECT_EQ(c->pNext, b);
    EXPECT_EQ(b->pNext, a);
    EXPECT_EQ(a->pPrev, b);
    EXPECT_FALSE(a->GetObject()->Flags & BHV_OBFLAG_DRAWN);
    EXPECT_FALSE(a->IsMoveable());
    EXPECT_TRUE(a->IsActivated());
    // Ended: out of the list, moveable again; a destroyed one leaves it too.
    b->OnEndGame();
    EXPECT_EQ(c->pNext, a);
    EXPECT_EQ(a->pPrev, c);
    EXPECT_TRUE(b->IsMoveable());
    EXPECT_FALSE(b->IsActivated());
    c->OnEndGame();
    EXPECT_EQ(ZVBhv_CheckPoint::pFirstCheckPoint, a);
    qenOB_Destroy(a->GetObject());
    // The destroy goes through a queue, which has to be flushed before the list is checked.
    qenOB_FlushDestroyQueue();
    EXPECT_EQ(ZVBhv_CheckPoint::pFirstCheckPoint, nullptr);

    // Without setup: respawn 0, revealing, zoom 1.
    sQENOBJECT* o = qenOB_Create(QEN_OBJECT_XGONE, 1, 0);
    // No setup is loaded, so these are the values the point is created with.
    auto* bare = Attach<ZVBhv_CheckPoint>(o, ZVBhv_CheckPoint::UCID);
    EXPECT_EQ(bare->RespawnUID, 0u);
    EXPECT_EQ(bare->CPFlags, CHECKPOINT_REVEALMAP);
    EXPECT_EQ(bare->MapZoom, 1.0f);
}

} // namespace
