#pragma once
// The particle pool on a test level: started for each test and ended after it, the effect map
// entries 0 to 3 on slots of their own, the random table at a known place, palette tables in a
// script's data, a stand-in for the player and, when asked, a one-room world.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "support/BhvFixture.h"
#include "support/FakeGfxContext.h"
#include "support/ParticleProbe.h"
#include "support/RandomState.h"
#include "support/ScriptAssembler.h"
#include "support/WorldBuilder.h"

#define EXPECT_VEC3(v, ex, ey, ez)                                                                 \
    do {                                                                                           \
        EXPECT_NEAR((v).x, ex, 1e-4f);                                                             \
        EXPECT_NEAR((v).y, ey, 1e-4f);                                                             \
        EXPECT_NEAR((v).z, ez, 1e-4f);                                                             \
    } while (0)

inline MTH_VECTOR3 Row(const sMTHMATRIX43& m, int row) {
    return {m.m[row][0], m.m[row][1], m.m[row][2]};
}

// The map slots the effect entries 0 to 3 name in these tests.
constexpr uint8_t kParticleSlot[4] = {40, 41, 42, 43};

class ParticleTest : public BhvTest {
protected:
    void SetUp() override {
        BhvTest::SetUp();
        saved_ = RandomState::Now();
        // The turns read the sine table.
        mthInitializeModule();
        SetTable(5);
        std::memcpy(fx_, ZVBhv_GameManager::FX, sizeof fx_);
        for (uint32_t& w : ZVBhv_GameManager::FX) {
            w = 0xFFFFFFFFu;
        }
        for (int i = 0; i < 4; ++i) {
            ZVBhv_GameManager::FX[i] = 0xFFFFFF00u | kParticleSlot[i];
        }
        palette_ = {ZVBhv_GameManager::pPaletteSize, ZVBhv_GameManager::pPalette.word()};
        ZVBhv_Player::pZVPlayers[0] = nullptr;
        probe_.emplace();
    }
    void TearDown() override {
        probe_.reset();
        ZVBhv_Player::pZVPlayers[0] = nullptr;
        rig_.reset();
        ZVBhv_GameManager::pPaletteSize = palette_[0];
        ZVBhv_GameManager::pPalette = ConsolePtr<void>::fromWord(palette_[1]);
        std::memcpy(ZVBhv_GameManager::FX, fx_, sizeof fx_);
        if (world_) {
            qenISP_BVT_EndGame();
        }
        saved_.Restore();
        BhvTest::TearDown();
    }

    // The random table from a start of its four counters.
    static void SetTable(unsigned start) {
        for (unsigned i = 0; i < 4; ++i) {
            __mthrndseed[i] = start + 97 * i;
        }
        __mthrndseedidx = 0;
    }

    // Palette tables as a level script holds them: the entry counts, then the colours, in its
    // data; the game manager's two words name them. Answers the tables' script addresses.
    std::pair<uint32_t, uint32_t> Palettes(const std::vector<uint32_t>& counts,
                                           const std::vector<uint32_t>& colours) {
        ScriptAssembler a;
        a.dataAlign(4);
        uint32_t c = 0, p = 0;
        for (size_t i = 0; i < counts.size(); ++i) {
            const uint32_t at = a.dataWord(counts[i]);
            c = i == 0 ? at : c;
        }
        for (size_t i = 0; i < colours.size(); ++i) {
            const uint32_t at = a.dataWord(colours[i]);
            p = i == 0 ? at : p;
        }
        a.label("none").op(vsm::RET);
        rig_ = std::make_unique<ScriptRig>(a.build());
        const uint32_t counted = hostAddr(rig_->thread->dataBase.get() + c);
        const uint32_t coloured = hostAddr(rig_->thread->dataBase.get() + p);
        ZVBhv_GameManager::pPaletteSize = counted;
        ZVBhv_GameManager::pPalette = ConsolePtr<void>::fromWord(coloured);
        return {counted, coloured};
    }

    // The player, its position as given and its skeleton nodes where the test puts them.
    ZVBhv_Player* Player(const MTH_VECTOR3& at) {
        sQENOBJECT* o = Object(1, {0, 0, 0});
        player_ = Attach<ZVBhv_Player>(o, ZVBhv_Player::UCID);
        player_->Position = at;
        ZVBhv_Player::pZVPlayers[0] = player_;
        return player_;
    }
    void Node(int node, const MTH_VECTOR3& at) {
        player_->NodeMatrix[node] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {at.x, at.y, at.z}}};
    }

    // A room from (-50, -50, 0) to (50, 50, 40), closed on the chosen sides, with whatever
    // faces `more` adds.
    void Room(void (*more)(WorldBuilder&) = nullptr, uint32_t sides = WorldBuilder::kAllSides) {
        WorldBuilder w;
        const float mn[3] = {-50, -50, 0}, mx[3] = {50, 50, 40};
        w.Zone(mn, mx, ISP_ZONE_PORTAL, sides);
        w.CellPerZone();
        if (more) {
            more(w);
        }
        w.Install(&pool_);
        qenISP_StartLevel();
        world_ = true;
    }

    // One update of the whole pool.
    static void Frame(float dt = 1.0f / 60) { ParticleSystem.OnUpdate(dt); }

    FakeGfxContext gfx_;
    ZVBhv_Player* player_ = nullptr;
    std::optional<ParticleProbe> probe_;
    std::unique_ptr<ScriptRig> rig_;

private:
    RandomState saved_{};
    uint32_t fx_[ZVBHV_GM_FX_COUNT] = {};
    std::array<uint32_t, 2> palette_{};
    bool world_ = false;
};
