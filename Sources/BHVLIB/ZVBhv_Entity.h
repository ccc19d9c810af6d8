#pragma once
// A perception stimulus: an invisible node object that detectors perceive through four channel
// levels while it is active. Only what its callers use so far is declared here; its bodies are
// minimal until the class itself is built.

#include <cstdint>

#include "BHVLIB/ZVBhv_Basic.h"

enum ZVBHV_ENTITY_TYPE : int {
    ZVBHV_ENTITY_PLAYER = 0,
};

// The channels, in the order the levels lie in memory.
enum : int {
    ZVBHV_ENTITY_HEAT = 0,
    ZVBHV_ENTITY_VELOCITY = 1,
    ZVBHV_ENTITY_VISIBILITY = 2,
    ZVBHV_ENTITY_SOUND = 3,
    ZVBHV_ENTITY_CHANNELS = 4,
};

// Bits of the entity's flag word.
enum : uint32_t {
    ZVBHV_ENTITY_ACTIVE = 0x1,
    ZVBHV_ENTITY_STAYS = 0x2, // placed by its owner rather than following it
};

class ZVBhv_Entity : public ZVBhv_Basic {
public:
    explicit ZVBhv_Entity(sQENOBJECT* object) : ZVBhv_Basic(object) {}

    int ClassSize() override { return int(sizeof(ZVBhv_Entity)); }
    int OnActivate() override;
    int OnDeactivate() override;
    // Detectors scale their range by the coefficient, which stays 1.0 whatever is asked.
    void SetVisibilityCoef(float coef);
    int IsActive() const { return (EntityFlags & ZVBHV_ENTITY_ACTIVE) ? 1 : 0; }

    ConsolePtr<sQENOBJECT> pOwner;
    sMTHMATRIX43 Relative{};
    uint8_t Levels[ZVBHV_ENTITY_CHANNELS] = {};
    uint8_t Group = 0;
    float LifeTime = 0.0f;
    float LifeLeft = 0.0f;
    float VisibilityCoef = 1.0f;
    uint32_t EntityFlags = 0;
    ZVBHV_ENTITY_TYPE Kind = ZVBHV_ENTITY_PLAYER;
};
