#pragma once
// A level's three radio voices, an animation in the next sound slot (a slot that is no sound)
// and one talking head with a mouth morph shown in both window slots: what the radio message
// and its manager need to play, pause and lip-sync a message.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Qen/Qen_SD.h"
#include "support/DelMorRig.h"
#include "support/GdbBuilder.h"
#include "support/GdbFixture.h"

class PlayerVoices {
public:
    static constexpr int kVoiceA = 0, kVoiceB = 1, kVoicePlayer = 2, kNotASound = 3;

    // Call through ASSERT_NO_FATAL_FAILURE: the level database must open.
    void Load(sMEMX* pool) {
        GdbBuilder db;
        db.index({{"VA", GDB_TYPE_SND},
                  {"VB", GDB_TYPE_SND},
                  {"VP", GDB_TYPE_SND},
                  {"WALK", GDB_TYPE_MBA}});
        db.load("VA", gdbSoundEntry(8)).load("VB", gdbSoundEntry(8));
        db.load("VP", gdbSoundEntry(8)).load("WALK", gdbAnimationEntry(1));
        db_ = std::make_unique<TestDatabase>(db, pool);
        ASSERT_TRUE(db_->opened());
        ASSERT_EQ(qenSD_LoadData("VA", GDB_TYPE_SND, kVoiceA), kVoiceA);
        ASSERT_EQ(qenSD_LoadData("VB", GDB_TYPE_SND, kVoiceB), kVoiceB);
        ASSERT_EQ(qenSD_LoadData("VP", GDB_TYPE_SND, kVoicePlayer), kVoicePlayer);
        ASSERT_EQ(qenSD_LoadData("WALK", GDB_TYPE_MBA, kNotASound), kNotASound);
        const int root = head_.node(0x10, -1, {0, 0, 0});
        head_.nodeAt(root).MorphTargetCount = 3;
        head_.model(0x90, root);
        head_.finish();
        ZVBhv_GameManager::OBJECT[ZVBHV_GM_OBJECT_HEAD0] = head_.scene();
        ZVBhv_GameManager::OBJECT[ZVBHV_GM_OBJECT_HEAD1] = head_.scene();
    }
    // Takes the heads out of the window slots; the database closes last, after the level.
    void Unshow() {
        ZVBhv_GameManager::OBJECT[ZVBHV_GM_OBJECT_HEAD0] = nullptr;
        ZVBhv_GameManager::OBJECT[ZVBHV_GM_OBJECT_HEAD1] = nullptr;
    }
    void Close() { db_.reset(); }
    _GDB_DELMOR_SCENE* Head() { return head_.scene(); }

    static sGDBSND* Voice(int index) { return static_cast<sGDBSND*>(qenSD_GetSndAt(index)); }
    // A curve at its top for two seconds: a talk level of 2.0.
    static void GiveLipSync(int index) {
        alignas(16) static uint8_t curve[20] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                                255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
        sGDBSND* s = Voice(index);
        s->lipSyncBytes = curve;
        s->lipSyncRate = 10;
        s->lipSyncSize = sizeof curve;
    }

private:
    std::unique_ptr<TestDatabase> db_;
    DelMorRig head_;
};
