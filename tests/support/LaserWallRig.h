#pragma once
// Laser walls with their panels on the laser range: panel sprites standing across the x axis
// with their corners stored in any order and either in-plane axis upright, walls naming them
// from their setup chunks, a level start that runs after-load, start and post-start phase by
// phase over everything made (as the level's start does, so the panels find their started
// wall), a recording audio context with a hum to hand out, and the game clock the drawing
// reads.

#include <array>
#include <cstdint>
#include <vector>

#include "BHVLIB/ZVBhv_LaserWall.h"
#include "BHVLIB/ZVBhv_LaserWallUnit.h"
#include "CORE/Gdb/Gdb.h"
#include "support/LaserRange.h"
#include "support/RecordingAudContext.h"

class LaserWallRig : public LaserRange {
protected:
    static constexpr uint32_t kManager = 80;
    static constexpr uint32_t kOutput = 82;
    // Panel colours with their opacities in the low byte, as the script sets them.
    static constexpr uint32_t kDamage = 0xC0102080u, kBarDamage = 0xFF000040u;
    static constexpr uint32_t kSensor = 0x00FFFF80u, kBarSensor = 0x00FFFF20u;
    static constexpr uint32_t kBlock = 0xFFA000C0u, kBarBlock = 0x10203040u;

    // Which of the panel's own axes stands upright.
    enum class Upright { Y, X };
    struct Panel {
        MTH_VECTOR3 at;
        float halfWidth = 20.0f;
        float halfHeight = 40.0f;
        Upright up = Upright::Y;
        bool flipped = false; // the upright axis points down
        // Where each of the corners (-w,-h), (w,-h), (w,h), (-w,h) is stored.
        std::array<int, 4> slots{0, 1, 2, 3};
        uint32_t flags = 0;
    };

    void TearDown() override;

    ZVBhv_LaserWallUnit* Unit(uint32_t uid, const Panel& panel);
    // A wall of the kind (the payload of its chunk 1) with the units named, managed by
    // kManager; the colours are set again after it is built, as the script does.
    ZVBhv_LaserWall* Wall(uint32_t uid, uint32_t power, const std::vector<uint8_t>& kind = {2},
                          const std::vector<uint32_t>& units = {}, bool output = false);
    // A row of n panels 50 apart along y at x = 50, uids from `first`.
    std::vector<ZVBhv_LaserWallUnit*> Row(uint32_t first, int n);
    // After-load, start, post-start for everything made since the last start, phase by phase.
    void StartLevel();
    // Every drawn object's draw entry, then the updates, with the game clock moved on.
    void Tick(float dt, bool draw = true);
    static sQENOBJ_SPRITE* SpriteOf(ZVBehaviour* bhv);
    static bool Collides(ZVBehaviour* bhv);

    RecordingAudContext aud_;
    sGDBSND hum_{};
};
