#pragma once
// One layer of the player's animation: a short stack of animations, newest on top, that
// cross-fade into one another on one model. Every push blends the new animation in while the
// older ones freeze and blend out; each frame the stack is evaluated from the oldest entry to
// the newest onto the model's nodes.

#include <cstdint>

#include "Host/Memory/ConsolePtr.h"

struct DELMORANM_SYSTEM;
struct QEN_OBJECT_DELMORMESH;
struct sGDBMBA;
struct sMEMX;

// The stacks of the player's animation component.
enum ZVBHV_PLR_ANM_ANIM_STACK_TYPE : int {
    ZVBHV_PLR_ANM_STACK_BODY = 0,
    ZVBHV_PLR_ANM_STACK_OVERLAY = 1,
    ZVBHV_PLR_ANM_STACK_CUSTOM = 2,
    ZVBHV_PLR_ANM_STACK_COUNT = 3,
};

// Flags of an entry (above its 16-bit id).
enum : uint32_t {
    ZVBHV_ANM_ID_MASK = 0xFFFF,
    ZVBHV_ANM_LOOP = 0x10000,
    ZVBHV_ANM_FROZEN = 0x20000,
    ZVBHV_ANM_FADE = 0x40000, // fade out, then empty the stack
    ZVBHV_ANM_BLENDOUT = 0x80000,
};

// Flags of a push.
enum : uint32_t {
    ZVBHV_ANM_PUSH_LOOP = 0x1000,
    ZVBHV_ANM_PUSH_FROZEN = 0x2000,
    ZVBHV_ANM_PUSH_ONCE = 0x4000, // nothing when the newest entry already plays the id
    ZVBHV_ANM_PUSH_KEEP = 0x8000, // the older entries go on as they are
};

// One animation of a stack.
struct sZVBHVPLRANMANIM_DATA {
    uint32_t IdFlags;
    float Time; // seconds into the animation
    float Speed;
    float BlendInElapsed;
    float Duration;
    float FadeTime; // 0 or less: no fade
    float FadeElapsed;
    float BlendIn;
    float BlendOutLeft; // meaningful while blending out
    // The push's four values, kept for the states: the play-rate and movement-speed bounds.
    float RateMin;
    float RateMax;
    float SpeedMin;
    float SpeedMax;
    uint32_t LoopCount;           // completed passes
    ConsolePtr<sGDBMBA> pPackage; // null: the system's own
    ConsolePtr<sZVBHVPLRANMANIM_DATA> pOlder;
    ConsolePtr<sZVBHVPLRANMANIM_DATA> pNewer;
    ConsolePtr<sZVBHVPLRANMANIM_DATA> pNextFree;

    int Id() const { return int16_t(IdFlags & ZVBHV_ANM_ID_MASK); }
};
static_assert(sizeof(sZVBHVPLRANMANIM_DATA) == 72);

constexpr int ZVBHV_ANM_STACK_SIZE = 5;
constexpr int ZVBHV_ANM_EVENT_STATES = 3424;

class ZVBhv_AnimStack {
public:
    ZVBhv_AnimStack();

    // With a mesh the stack gets a system of its own on it; without one it stays empty.
    void Create(struct QEN_OBJECT_DELMORMESH* mesh, sGDBMBA* package, sMEMX* pool);
    void Destroy();
    // Adopts the system and frees every entry; the event states are kept.
    void Reset(DELMORANM_SYSTEM* system);

    // The new entry, or null when nothing was pushed (also on a stack without a system).
    sZVBHVPLRANMANIM_DATA* PushAnimStack(uint32_t id, float blendIn, uint32_t flags, float duration,
                                         float p1, float p2, float p3, float p4, float fadeTime,
                                         sGDBMBA* package);
    // Every entry fades out over t seconds, then the stack empties.
    void SetBlendDestroyDuration(float t);
    void UpdateAnimStack(float dt, int overlay, int morphs);

    sZVBHVPLRANMANIM_DATA* AddAnim();
    // Returns the entry's newer neighbour (null for the newest).
    sZVBHVPLRANMANIM_DATA* DeleteAnim(sZVBHVPLRANMANIM_DATA* entry);
    sZVBHVPLRANMANIM_DATA* FindFreeAnimStack();
    static uint32_t GetFlags(const sZVBHVPLRANMANIM_DATA* entry);

    // The system is made to play the entry, as the update evaluates it.
    void PointSystemAt(const sZVBHVPLRANMANIM_DATA* entry);

    bool IsEmpty() const { return !pNewest; }
    // The id the newest entry plays, -1 when the stack is empty.
    int PlayingId() const { return pNewest ? pNewest->Id() : -1; }
    // Empty, or the newest entry has completed a pass and does not fade.
    bool HasEnded() const {
        return !pNewest || (pNewest->LoopCount != 0 && !(pNewest->FadeTime > 0.0f));
    }
    uint8_t* EventStateOf(uint32_t eventId) {
        return eventId < ZVBHV_ANM_EVENT_STATES ? &EventStates[eventId] : nullptr;
    }

    ConsolePtr<DELMORANM_SYSTEM> pSystem;
    ConsolePtr<sGDBMBA> pPackage;
    sZVBHVPLRANMANIM_DATA Pool[ZVBHV_ANM_STACK_SIZE];
    ConsolePtr<sZVBHVPLRANMANIM_DATA> pNewest;
    ConsolePtr<sZVBHVPLRANMANIM_DATA> pFree;
    ConsolePtr<sZVBHVPLRANMANIM_DATA> pOldest;
    uint8_t EventStates[ZVBHV_ANM_EVENT_STATES];

private:
    void ClearEventStates();
    void DeleteAll();
    // Applies or blends the entry as the system now plays it.
    void Evaluate(const sZVBHVPLRANMANIM_DATA* entry, bool outright, int morphs, float weight);
};
static_assert(sizeof(ZVBhv_AnimStack) == 3804);
