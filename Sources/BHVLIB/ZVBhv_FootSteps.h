#pragma once
// The footprints the player and the guards leave in snow: flat quads on the ground, kept in
// order of age, that fade out and go after ten seconds.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "Host/Memory/ConsolePtr.h"

struct sQENOBJECT;
struct sSAT;

constexpr int FOOTSTEPS_MAX = 128;
constexpr float FOOTSTEPS_LIFE = 10.0f;

enum : uint32_t {
    // The guards can perceive the footprint.
    FOOTSTEPS_STIMULUS = 0x1,
};

struct sGMFOOTSTEPDATA {
    MTH_VECTOR3 Corners[4];
    float Life;
    ConsolePtr<sGMFOOTSTEPDATA> pNext;
};
static_assert(sizeof(sGMFOOTSTEPDATA) == 56);

class ZVBhv_FootSteps {
public:
    // A footprint at a point of the ground, its heel behind the point along the direction; a
    // direction that is vertical or along the normal gives no footprint.
    void Add(sQENOBJECT* object, MTH_VECTOR3* position, MTH_VECTOR3* normal, MTH_VECTOR3* direction,
             float size, uint32_t flags);
    void Update(float dt);
    void Draw();
    void Create();
    void Destroy();
    // The footprint with the least life left (the first one at 0 or below), null when none.
    sGMFOOTSTEPDATA* GetOldest();
    // Takes a footprint out of the list and gives its record back to the pool.
    void Delete(sGMFOOTSTEPDATA* footstep);

    sSAT* pPool = nullptr;
    sGMFOOTSTEPDATA* pHead = nullptr;
    sGMFOOTSTEPDATA* pTail = nullptr;

private:
    void Unlink(sGMFOOTSTEPDATA* footstep);
};
