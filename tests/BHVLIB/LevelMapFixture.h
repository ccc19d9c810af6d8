/*
 * Sets up the global state the level map reads and lets a test place its data in script memory.
 * SetUp resets the shared map, its slot words and colours, and registers one player. Load then
 * assembles the data into a script, names that script as the current level and initialises the
 * map, so it has to run before Data, Vertex or Sign, which reach into the same script through the
 * recorded offsets. Volume adds check points by building an object, feeding it a setup stream and
 * starting it. TearDown clears the globals that point into the fixture.
 */
#pragma once
// A level engine with a level script exporting map data, the player, check-point volumes and a
// graphics context that keeps the shapes the map hands over.

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_CheckPoint.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVLevelMap.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Qen/Qen_XGone.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "support/BhvFixture.h"
#include "support/LevelMapGfx.h"
#include "support/LevelMapData.h"
#include "support/ScriptAssembler.h"

class LevelMapFixture : public BhvTest {
protected:
    // The test framework constructs the fixture before it calls SetUp, so both values are in place
    // when BhvTest::SetUp runs.
    LevelMapFixture() {
        staticDataSize_ = 64 * 1024;
        xgoneCount_ = 16;
    }
    void SetUp() override {
        BhvTest::SetUp();
        mthInitializeModule(); // the turns use the sine table
        map_ = &ZVBhv_GameManager::LevelMap;
        *map_ = ZVLevelMap{};
        // Every word starts as all ones, so only the five entries set below name a slot and
        // nothing is left from an earlier test.
        std::fill(std::begin(ZVBhv_GameManager::FX), std::end(ZVBhv_GameManager::FX), 0xFFFFFFFFu);
        ZVBhv_GameManager::FX[0] = kSlot0;
        ZVBhv_GameManager::FX[2] = kSlot2;
        ZVBhv_GameManager::FX[10] = kSlot10;
        ZVBhv_GameManager::FX[14] = kSlot14;
        ZVBhv_GameManager::FX[3] = kSlot3;
        ZVBhv_GameManager::DifficultySetting[13] = 1.0f;
        ZVBhv_GameManager::TimeElapsed = 0.0f;
        std::fill(std::begin(colours_), std::end(colours_), 0u);
        // The table is 13 rows of six colours; index 72 is the first colour of the last row. The
        // others stay 0, which sets the player's colour apart.
        colours_[12 * 6] = kPlayerColour;
        ZVBhv_GameManager::DrawMapColor = colours_;
        ZVBhv_GameManager::DrawMapSize = 13;
        ZVBhv_CheckPoint::pFirstCheckPoint = nullptr;
        player_ = Attach<ZVBhv_Player>(Object(1), ZVBhv_Player::UCID);
        player_->GetObject()->UID = 1;
        ZVBhv_Player::pZVPlayers[0] = player_;
        player_->RegisterDrawInMap();
        MovePlayer({0, 0, 0});
    }
    void TearDown() override {
        ZVBhv_CheckPoint::pFirstCheckPoint = nullptr;
        ZVBehaviour::pFirstDrawInMapBhv = nullptr;
        ZVBhv_Player::pZVPlayers[0] = nullptr;
        ZVBhv_GameManager::DrawMapColor = nullptr;
        ZVBhv_GameManager::DrawMapSize = 0;
        ZVBhv_GameManager::DifficultySetting[13] = 0.0f;
        std::fill(std::begin(ZVBhv_GameManager::FX), std::end(ZVBhv_GameManager::FX), 0xFFFFFFFFu);
        *map_ = ZVLevelMap{};
        // The level refers to the rig's engine and thread, so it is emptied before the rig is
        // destroyed.
        qenVSSvc_SetLevel({});
        rig_.reset();
        BhvTest::TearDown();
    }

    // Builds the module and binds the map to it.
    void Load(const LevelMapData& data) {
        ScriptAssembler a;
        offsets_ = writeLevelMap(a, data);
        a.label("idle").enter().leave();
        rig_.reset();
        rig_ = std::make_unique<ScriptRig>(a.build());
        qenVSSvc_SetLevel(
            {rig_->engine, rig_->thread, nullptr, nullptr, nullptr, nullptr, nullptr});
        // Initialise needs the level set above. Zoom is written afterwards so that each test
        // starts from 2 whatever Initialise leaves there.
        map_->Initialise();
        map_->Zoom = 2.0f;
    }
    // Valid only after Load, and the offset is not checked against the data's size.
    uint8_t* Data(uint32_t offset) const { return rig_->thread->dataBase + offset; }
    LEVELMAP_VERTEX& Vertex(int i) const {
        return reinterpret_cast<LEVELMAP_VERTEX*>(Data(offset().vertices))[i];
    }
    const LevelMapOffsets& offset() const { return offsets_; }
    void Sign(int i, const LEVELMAP_SIGN& sign) {
        std::memcpy(Data(offsets_.signs) + i * sizeof(LEVELMAP_SIGN), &sign, sizeof sign);
    }

    // Move takes a displacement, so the object's present position is subtracted: from x = 3 to x =
    // 10 it moves by 7. The behaviour keeps a Position of its own, which is set as well.
    void MovePlayer(const MTH_VECTOR3& at) {
        player_->Position = at;
        Move(player_->GetObject(),
             {at.x - Position(player_->GetObject()).x, at.y - Position(player_->GetObject()).y,
              at.z - Position(player_->GetObject()).z});
    }

    // A check point over the box (x0, y0, z0) to (x1, y1, z0 + h) with its setup (flags, map
    // zoom, respawn object), started; reached when asked (its updates stopped).
    ZVBhv_CheckPoint* Volume(uint32_t uid, float x0, float y0, float x1, float y1, float z0,
                             float h, bool reached = true, uint32_t flags = CHECKPOINT_REVEALMAP,
                             float zoom = 1.0f, uint32_t respawn = 0) {
        sQENOBJECT* o = qenOB_Create(QEN_OBJECT_XGONE, 1, 0);
        EXPECT_NE(o, nullptr);
        o->UID = uid;
        // The corners run round the box at z = 0; the base height comes from SetPosition and the
        // extent from Height.
        const MTH_VECTOR3 outline[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
        qenOB_XGONE_Record(o)->Height = h;
        qenOB_XGONE_SetVectors(o, outline, 4);
        MTH_VECTOR3 at{0, 0, z0};
        o->pVTable->SetPosition(o, &at);
        o->pVTable->UpdateXForm(o);
        o->pVTable->UpdateWBound(o);
        auto* cp = Attach<ZVBhv_CheckPoint>(o, ZVBhv_CheckPoint::UCID);
        std::vector<uint8_t> setup;
        // Appends 12 bytes: the id, a payload size of 4 and the word itself. The three calls below
        // give 36 bytes.
        auto chunk = [&setup](uint32_t id, uint32_t word) {
            const uint32_t head[3] = {id, 4, word};
            setup.insert(setup.end(), reinterpret_cast<const uint8_t*>(head),
                         reinterpret_cast<const uint8_t*>(head) + sizeof head);
        };
        uint32_t zoomBits;
        std::memcpy(&zoomBits, &zoom, 4);
        chunk(2, respawn);
        chunk(3, flags);
        chunk(4, zoomBits);
        LoadSetup(o, setup);
        Start(o);
        if (reached) {
            cp->OnDeactivate();
        }
        return cp;
    }
    // Puts an 8-byte master header before the chunks, so 36 bytes become 44, and reads that header
    // back so SetupLoad starts at the first chunk. A failed ASSERT leaves only this function; the
    // caller carries on.
    static void LoadSetup(sQENOBJECT* o, const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> buffer(8 + bytes.size());
        const uint32_t head[2] = {UFO_MASTER_BIT, uint32_t(bytes.size())};
        std::memcpy(buffer.data(), head, sizeof head);
        std::memcpy(buffer.data() + 8, bytes.data(), bytes.size());
        sUFO reader;
        ASSERT_EQ(ufoMemoryOpen(buffer.data(), int(buffer.size()), &reader), 1);
        sUFO_ChunkHeader h;
        ASSERT_EQ(ufoGetChunkHeader(&reader, &h), 1);
        ZVBhv_CheckPoint::UCID.SetupLoad(o, &reader);
        ufoClose(&reader);
    }

public:
    static constexpr int kSlot0 = 40, kSlot2 = 42, kSlot3 = 43, kSlot10 = 50, kSlot14 = 54;

protected:
    static constexpr uint32_t kPlayerColour = 0x11223344u;

    ZVLevelMap* map_ = nullptr;
    ZVBhv_Player* player_ = nullptr;
    uint32_t colours_[13 * 6] = {};
    std::unique_ptr<ScriptRig> rig_;
    LevelMapOffsets offsets_;
    MapGfx gfx_;
};
