/*
 * Turns what the player does into sound: footsteps read from animation events, one pending voice
 * line, one-shot cues and looping hums. Requests take one of two paths: PushSFX calls wait in a
 * queue that Update plays, while PushISFX calls start at once and return a handle for stopping or
 * retuning. Both end in PlayCake, which fills the engine's sound struct; PushISFXNo3D fills a
 * plainer one itself. Create must run first, since it fills the surface table and sets the player
 * the cues rely on. Update then goes through listener, footsteps, queue and voice in that order.
 */
#include "BHVLIB/Player/ZVBhv_PlayerSound.h"

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_Entity.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_GL.h"

// Shared by all instances and filled by Create. An entry is the first of two consecutive sound
// types, so a lookup before Create gives 0.
uint32_t ZVBhv_PlayerSound::SurfToSound[PLR_SND_SURFACES];

namespace {

constexpr float kNearDistance = 20.0f;
constexpr float kFarDistance = 40.0f;
constexpr AUD_CAKE_SOUND_EFFECTS kEffects = {0, 0, -1500, -1500, 0.0f, 0, 0.0f, 0, 0.0f};

constexpr int kStepFoot1Event = 1;
constexpr int kStepFoot0Event = 2;
// Climbing has no floor to probe, so ladders and pipes borrow this surface's pair: its entry is
// 14, which plays sound 14 or 15.
constexpr int kLadderSurface = 23;
constexpr float kStepPitchSpread = 0.05f;
constexpr float kNoiseRunning = 1.0f;
constexpr float kNoiseWalking = 0.4f;
constexpr float kNoiseLife = 0.35f;
constexpr float kNoiseHeight = 0.5f;
constexpr uint8_t kNoiseGroup = 1;
constexpr unsigned kNoiseFollowsOwner = 2;
constexpr float kFootprintSize = 2.0f;
constexpr float kRayBack = 3.0f;
constexpr float kStopFade = 0.2f;
constexpr float kShortFade = 0.1f;

// The first sound of each surface's footstep pair; surface 40 is left 0.
constexpr struct {
    // Used by Create as an unchecked index into SurfToSound, so it must stay below
    // PLR_SND_SURFACES.
    int surface;
    // The second sound of the pair is this plus 1: surface 4 plays type 2 or 3.
    uint32_t sound;
} kSurfaces[] = {
    {0, 12},  {1, 12},  {2, 12},  {3, 12},  {4, 2},   {5, 12},  {6, 2},   {7, 4},   {8, 4},
    {9, 8},   {10, 6},  {11, 6},  {12, 10}, {13, 12}, {14, 22}, {15, 16}, {16, 26}, {17, 28},
    {18, 26}, {19, 26}, {20, 26}, {21, 28}, {22, 0},  {23, 14}, {24, 14}, {25, 6},  {26, 20},
    {27, 22}, {28, 12}, {29, 12}, {30, 12}, {31, 12}, {32, 24}, {33, 30}, {34, 32}, {35, 32},
    {36, 34}, {37, 34}, {38, 12}, {39, 32}, {41, 36},
};

// Gives an offset from 0 to count - 1 that callers add to a first sound type, so the variants of a
// cue must have consecutive types. The cast to unsigned keeps the remainder from going negative.
unsigned Pick(unsigned count) {
    const unsigned k = unsigned(mthIRand());
    // A count of 0 would divide by zero: the first sound stands for it.
    return count ? k % count : 0;
}

float StepPitch() {
    return 1.0f + kStepPitchSpread * (2.0f * mthRand() - 1.0f);
}

// The guns draw and holster with a sound; the throwables and the rest do not.
bool IsGun(int weapon) {
    return weapon == 6 || weapon == 7 || weapon == 9 || weapon == 10;
}

} // namespace

// --- Set-up and frame --------------------------------------------------------------------------

void ZVBhv_PlayerSound::Create(ZVBhv_Player* player) {
    for (const auto& e : kSurfaces) {
        SurfToSound[e.surface] = e.sound;
    }
    pPlayer = player;
    pObject = player ? player->GetObject() : nullptr;
    nQueued = 0;
    VoicePending = 0;
    pVoice = nullptr;
    VoicePitch = 1.0f;
    // A negative timer means that no footprint is due for that foot.
    FootprintTimer[0] = FootprintTimer[1] = -1.0f;
    FootprintDelay = 0.0f;
    // A handle of 0 means nothing was started through it, which is what the stop and retune cues
    // test.
    hLastVoice = hSVHum = hRSHum = hSCHum = hSCProx = hTaserCharge = 0;
    SurfaceRefused = 0;
}

// The hums are started with a loop count of -1, so they are ended here by handle. Each stop zeroes
// its handle, which makes a second Destroy harmless.
void ZVBhv_PlayerSound::Destroy() {
    utlStopRS();
    utlStopSC();
    utlStopSV();
}

// Footsteps runs before the queue is played, so a step is heard in the same update as its
// animation event.
void ZVBhv_PlayerSound::Update(float dt) {
    Listener();
    Footsteps(dt);
    for (int i = 0; i < nQueued; ++i) {
        const sZVBHVPLRSNDREQUEST& q = Queue[i];
        PlayCake(q.sound, q.pitch, q.volume, q.loops, q.flags, nullptr);
    }
    nQueued = 0;
    if (VoicePending) {
        // A status of 1 to 3 means the last voice still occupies the channel. With no handle or no
        // audio context the status counts as 0 and the new voice goes ahead.
        const uint32_t status = hLastVoice && pAudContext ? pAudContext->GetStatus(hLastVoice) : 0;
        if (!(status >= 1 && status <= 3)) {
            hLastVoice = PlayCake(pVoice, VoicePitch, 1.0f, 1, 0, nullptr, true);
        }
        // Cleared whether or not the voice was played: a line that arrives during another is
        // dropped, not held back until the first one ends.
        VoicePending = 0;
    }
}

// Moves the listener only while the player's own camera is the current one; under another camera
// it stays where it was last put. Position comes from the head, but orientation from the player's
// transform: row 1 is passed as forward and row 2 as up.
void ZVBhv_PlayerSound::Listener() {
    ZVBhv_Player* p = pPlayer;
    sQENOBJECT* camera = p ? p->Camera.GetCameraObj() : nullptr;
    if (!camera || qenGL_GetCurrentCamera() != camera || !pAudContext) {
        return;
    }
    MTH_VECTOR3 head;
    p->GetHeadPos(&head); // node 5's cached position in the world
    const sMTHMATRIX43& world = p->VtGetXFormPtr()->Ref;
    MTH_VECTOR3 forward{world.m[1][0], world.m[1][1], world.m[1][2]};
    MTH_VECTOR3 up{world.m[2][0], world.m[2][1], world.m[2][2]};
    pAudContext->SetListener(head, &forward, &up);
}

// Maps a floor surface to the first sound of its pair and falls back to PLR_SND_NO_SURFACE outside
// the table. The warning is given once per Create, as a bad floor would otherwise log at each
// step.
int ZVBhv_PlayerSound::StepPair(int surface) {
    if (surface >= 0 && surface < PLR_SND_SURFACES) {
        return int(SurfToSound[surface]);
    }
    if (!SurfaceRefused) {
        SurfaceRefused = 1;
        hlpWARNING("\"ZVBhv_PlayerSound\": floor surface %d has no footsteps, surface %d's "
                   "played",
                   surface, PLR_SND_NO_SURFACE);
    }
    return int(SurfToSound[PLR_SND_NO_SURFACE]);
}

// Steps are taken from events on the body animation stack, not from distance walked, so they stay
// in time with the feet. One call can handle both feet.
void ZVBhv_PlayerSound::Footsteps(float dt) {
    ZVBhv_Player* p = pPlayer;
    if (!p) {
        return;
    }
    ZVBhv_PlayerAnim& anim = p->Anim;
    const ZVBHV_PLR_SETTINGS& s = p->Settings;
    const float walk = s.Float(PLRSET_FOOTSTEP_WALK);
    if (p->CondCurrentState.IsTrue(&p->StateLadder) || p->CondCurrentState.IsTrue(&p->StatePipe)) {
        for (int event : {kStepFoot1Event, kStepFoot0Event}) {
            if (anim.EventChanged(uint32_t(event), nullptr, ZVBHV_PLR_ANM_STACK_BODY)) {
                PushSFXRandom(ZVBHV_PLR_SND_TYPE(SurfToSound[kLadderSurface]), StepPitch(), walk, 2,
                              1, PLR_SND_ROOMS);
            }
        }
        // Leaving here skips Footprint as well, so a pending print keeps its remaining time during
        // a climb, and climbing makes no noise for the HUD or other entities.
        return;
    }
    if (p->CondCurrentState.IsTrue(&p->StateCustom)) {
        return;
    }
    // Running is speed band 1 when moving backward but band 3 when moving forward; other moves
    // count as walking.
    const bool running = (p->CondCurrentState.IsTrue(&p->StateMoveB) && p->SpeedBand == 1) ||
                         (p->CondCurrentState.IsTrue(&p->StateMoveF) && p->SpeedBand == 3);
    const float volume = running ? s.Float(PLRSET_FOOTSTEP_RUN) : walk;
    int steps = 0;
    // Event 1 is a step of foot node 1, event 2 of foot node 0.
    for (int foot : {1, 0}) {
        const int event = foot == 1 ? kStepFoot1Event : kStepFoot0Event;
        if (!anim.EventChanged(uint32_t(event), nullptr, ZVBHV_PLR_ANM_STACK_BODY)) {
            continue;
        }
        sQENHITRAY ray;
        const int pair = StepPair(GetNodeToFloorSurface(foot, ray));
        PushSFXRandom(ZVBHV_PLR_SND_TYPE(pair), StepPitch(), volume, 2, 1, PLR_SND_ROOMS);
        // Starts the countdown that Footprint runs below. With the delay of 0 set by Create, the
        // print is handled in this same call.
        FootprintTimer[foot] = FootprintDelay;
        ++steps;
    }
    // Called in updates without a step too, because the countdowns have to go on between steps.
    Footprint(1, dt);
    Footprint(0, dt);
    // In god mode the steps are still heard, but they neither reach the HUD's sound level nor
    // spawn a noise entity.
    if (!steps || (p->ControlFlags & PLR_CONTROL_GODMODE)) {
        return;
    }
    plrHudSetSound(running ? kNoiseRunning : kNoiseWalking);
    // Only running spawns a noise entity, half a unit above the player's position. It is spawned
    // once per update even if both feet landed.
    if (running) {
        MTH_VECTOR3 at = p->Position;
        at.z += kNoiseHeight;
        zvbuSpawnEntity(pObject, ZVBHV_ENTITY_TYPE(0), &at, kNoiseLife, 0, 255, 0, 0, kNoiseGroup,
                        kNoiseFollowsOwner);
    }
}

// Counts one foot's delay down and then leaves a print if that foot is over snow. With a delay of
// 0.1 and a dt of 0.016 the print comes on the seventh call, when the timer first drops to 0 or
// below.
void ZVBhv_PlayerSound::Footprint(int foot, float dt) {
    float& timer = FootprintTimer[foot];
    if (timer < 0.0f) {
        return;
    }
    timer -= dt;
    if (timer > 0.0f) {
        return;
    }
    // Disarmed before the surface test, so a foot that is not over snow isn't probed again until
    // its next step.
    timer = -1.0f;
    sQENHITRAY ray;
    // The floor is looked up afresh instead of being kept from the step, because the foot may have
    // moved during the delay. This call also fills the ray that the print is placed with.
    if (GetNodeToFloorSurface(foot, ray) == PLR_SND_SNOW) {
        ZVBhv_GameManager::AddSnowFootStep(pObject, &ray.HitPoint, &ray.HitNormal, &ray.Direction,
                                           kFootprintSize, 1);
    }
}

// Casts a ray along the node's own row 0 axis and returns the surface type of the map slot it
// hits. A bad node, a miss or a hit without a slot gives PLR_SND_NO_SURFACE. The caller's ray is
// filled on the way, and Footprint reads the hit point and normal from it.
int ZVBhv_PlayerSound::GetNodeToFloorSurface(int node, sQENHITRAY& ray) {
    ZVBhv_Player* p = pPlayer;
    if (!p || node < 0 || node >= PLR_NODE_COUNT) {
        hlpERROR("\"ZVBhv_PlayerSound\": no skeleton node %d", node);
        return PLR_SND_NO_SURFACE;
    }
    sMTHMATRIX43 m;
    p->GetNodeMatrix(node, &m);
    const MTH_VECTOR3 a{m.m[0][0], m.m[0][1], m.m[0][2]};
    // The ray starts 3 units back along the axis, so a node that has sunk slightly into the floor
    // still begins on the near side of it.
    MTH_VECTOR3 from{m.m[3][0] - kRayBack * a.x, m.m[3][1] - kRayBack * a.y,
                     m.m[3][2] - kRayBack * a.z};
    MTH_VECTOR3 to{from.x + a.x, from.y + a.y, from.z + a.z};
    p->MotionSolver.InitHitRay(&ray, &from, &to, 0xFFFFFFFFu, 0);
    qenGC_FindHitRay(&ray);
    if (!(ray.HitFlags & QEN_HITRAY_HIT)) {
        return PLR_SND_NO_SURFACE;
    }
    // Replaces the cast direction with the node's negated row 1, which Footprint hands on as the
    // direction of the print.
    ray.Direction = {-m.m[1][0], -m.m[1][1], -m.m[1][2]};
    if (ray.MapSlot == 255 || !pGfxContext) {
        return PLR_SND_NO_SURFACE;
    }
    // This value is not limited to the footstep table, so StepPair does the range check.
    return pGfxContext->GetMapSlotSurfaceType(ray.MapSlot);
}

// --- Playing -----------------------------------------------------------------------------------

sGDBSND* ZVBhv_PlayerSound::Table(int type) {
    ZVBhv_Player* p = pPlayer;
    if (type < 0 || type >= PLR_SND_COUNT || !p) {
        hlpERROR("\"ZVBhv_PlayerSound\": no sound type %d", type);
        return nullptr;
    }
    return hostPtr<sGDBSND>(p->Settings.Word(PLRSET_SOUNDS + type));
}

// Common end of the queued, immediate and voice paths. Without a position the sound is
// head-relative; with one it is placed there and told to follow the player's object. Returns the
// engine's handle, or 0 if nothing started.
unsigned ZVBhv_PlayerSound::PlayCake(sGDBSND* sound, float pitch, float volume, int loops,
                                     unsigned flags, MTH_VECTOR3* position, bool muteMusic) {
    if (!pAudContext) {
        return 0;
    }
    AUD_CAKE_SOUND b;
    pAudContext->InitSoundStruct(&b);
    b.sound = sound;
    b.volume = volume;
    b.pitch = pitch;
    b.outerRadius = kFarDistance;
    b.innerRadius = kNearDistance;
    b.effects.v0 = kEffects.v0;
    b.effects.v1 = kEffects.v1;
    b.effects.v2 = kEffects.v2;
    b.effects.v3 = kEffects.v3;
    b.effects.v4 = kEffects.v4;
    if (position) {
        b.position = *position;
        b.follow = pObject;
    } else {
        b.flags |= AUD_FLAG_HEAD_RELATIVE;
    }
    // The sense is inverted: callers opt in to rooms with PLR_SND_ROOMS, while the engine's flag
    // opts out.
    if (!(flags & PLR_SND_ROOMS)) {
        b.flags |= AUD_FLAG_NO_ROOMS;
    }
    if (flags & PLR_SND_VOICE) {
        b.flags |= AUD_FLAG_VOICE;
    }
    // The mute and the finish callback belong together: the callback is what gives the music back
    // when the voice ends.
    if (muteMusic) {
        ZVBhv_GameManager::Music.SetMusicMute(1);
        b.callback = &ZVBhv_Music::MuteCallBack;
        b.callbackMask = AUD_CALLBACK_MASK_FINISHED;
    }
    const unsigned handle = pAudContext->QuickPlaySound(&b, loops);
    if (muteMusic && !handle) {
        // A voice that never starts never ends: its callback would not give the music back.
        ZVBhv_GameManager::Music.SetMusicMute(0);
    }
    return handle;
}

// Holds a request until the next Update and returns the new queue length, or 0 when the queue is
// full and the request is dropped. The sound pointer is kept until then, so it must stay valid.
int ZVBhv_PlayerSound::PushSFX(sGDBSND* sound, float pitch, float volume, int loops,
                               unsigned flags) {
    if (nQueued >= PLR_SND_QUEUE) {
        return 0;
    }
    // The request's fields run pitch, loops, volume, not in the order of the parameters.
    Queue[nQueued] = {sound, pitch, loops, volume, flags};
    return ++nQueued;
}

int ZVBhv_PlayerSound::PushSFX(ZVBHV_PLR_SND_TYPE type, float pitch, float volume, int loops,
                               unsigned flags) {
    return PushSFX(Table(type), pitch, volume, loops, flags);
}

int ZVBhv_PlayerSound::PushSFXRandom(ZVBHV_PLR_SND_TYPE first, float pitch, float volume,
                                     unsigned count, int loops, unsigned flags) {
    return PushSFX(ZVBHV_PLR_SND_TYPE(first + int(Pick(count))), pitch, volume, loops, flags);
}

unsigned ZVBhv_PlayerSound::PushISFX(sGDBSND* sound, float pitch, float volume, int loops,
                                     unsigned flags, MTH_VECTOR3* position) {
    return PlayCake(sound, pitch, volume, loops, flags, position);
}

unsigned ZVBhv_PlayerSound::PushISFX(ZVBHV_PLR_SND_TYPE type, float pitch, float volume, int loops,
                                     unsigned flags, MTH_VECTOR3* position) {
    return PlayCake(Table(type), pitch, volume, loops, flags, position);
}

unsigned ZVBhv_PlayerSound::PushISFXRandom(ZVBHV_PLR_SND_TYPE first, float pitch, float volume,
                                           unsigned count, int loops, unsigned flags,
                                           MTH_VECTOR3* position) {
    return PushISFX(ZVBHV_PLR_SND_TYPE(first + int(Pick(count))), pitch, volume, loops, flags,
                    position);
}

// Plays a sound with no position or radii. The callback is hooked to timecodes, not to the end of
// the sound as in PlayCake, and PLR_SND_ROOMS has no effect here.
unsigned ZVBhv_PlayerSound::PushISFXNo3D(sGDBSND* sound, float pitch, float volume, int loops,
                                         unsigned flags, AUD_CALLBACK callback) {
    if (!pAudContext) {
        return 0;
    }
    AUD_BASIC_SOUND b;
    pAudContext->InitSoundStruct(&b);
    b.sound = sound;
    b.volume = volume;
    b.pitch = pitch;
    if (callback) {
        b.callback = callback;
        b.callbackMask = AUD_CALLBACK_MASK_TIMECODE;
    }
    if (flags & PLR_SND_VOICE) {
        b.flags |= AUD_FLAG_VOICE;
    }
    if (flags & PLR_SND_PAUSED) {
        b.flags |= AUD_FLAG_PAUSE_AT_START;
    }
    return pAudContext->QuickPlaySound(&b, loops);
}

// The first voice asked for between two updates wins and later ones are ignored. The result is 1
// in both cases, so it doesn't tell whether the line will be heard.
int ZVBhv_PlayerSound::PushVoice(sGDBSND* sound, float pitch) {
    if (!VoicePending) {
        pVoice = sound;
        VoicePitch = pitch;
        VoicePending = 1;
    }
    return 1;
}

int ZVBhv_PlayerSound::PushVoice(ZVBHV_PLR_SND_TYPE type, float pitch) {
    return PushVoice(Table(type), pitch);
}

int ZVBhv_PlayerSound::PushVoiceRandom(ZVBHV_PLR_SND_TYPE first, float pitch, unsigned count) {
    return PushVoice(ZVBHV_PLR_SND_TYPE(first + int(Pick(count))), pitch);
}

void ZVBhv_PlayerSound::StopISFX(unsigned handle, float fade) {
    if (pAudContext) {
        pAudContext->StopSound(handle, fade);
    }
}

void ZVBhv_PlayerSound::SetPitchISFX(unsigned handle, float pitch) {
    if (pAudContext) {
        pAudContext->SetSoundPitch(handle, pitch);
    }
}

// --- Cues --------------------------------------------------------------------------------------

unsigned ZVBhv_PlayerSound::Now(int type, int loops, unsigned flags, float pitch, float volume) {
    // Shorthand for an immediate, head-relative cue. Mind the order: loops and flags come before
    // pitch and volume, unlike in PushISFX.
    return PushISFX(ZVBHV_PLR_SND_TYPE(type), pitch, volume, loops, flags, nullptr);
}

// Shakes the screen and queues one of four consecutive hit sounds. Like the other cues that shake,
// it needs a player to have been set by Create.
void ZVBhv_PlayerSound::utlPushHit() {
    pPlayer->ScreenShake(0.6f, 0.25f);
    PushSFXRandom(PLR_SND_HIT, 1.0f, 1.0f, 4, 1, PLR_SND_ROOMS);
}

void ZVBhv_PlayerSound::utlPushDie() {
    pPlayer->ScreenShake(1.0f, 0.35f);
    PushSFXRandom(PLR_SND_DIE, 1.0f, 1.0f, 2, 1, PLR_SND_ROOMS | PLR_SND_VOICE);
}

void ZVBhv_PlayerSound::utlPushGrabHurt() {
    pPlayer->ScreenShake(0.6f, 0.25f);
    PushSFXRandom(PLR_SND_GRAB_HURT, 1.0f, 1.0f, 2, 1, PLR_SND_ROOMS | PLR_SND_VOICE);
}

void ZVBhv_PlayerSound::utlPushKick() {
    pPlayer->ScreenShake(1.0f, 0.35f);
    PushSFXRandom(PLR_SND_KICK, 1.0f, 1.0f, 2, 1, PLR_SND_ROOMS | PLR_SND_VOICE);
}

void ZVBhv_PlayerSound::utlPushThrow() {
    PushISFXRandom(PLR_SND_THROW, 1.0f, 1.0f, 2, 1, PLR_SND_ROOMS, nullptr);
}

void ZVBhv_PlayerSound::utlPushUnholster(int weapon) {
    if (IsGun(weapon)) {
        Now(PLR_SND_UNHOLSTER, 1, PLR_SND_ROOMS);
    }
}

void ZVBhv_PlayerSound::utlPushHolster(int weapon) {
    if (IsGun(weapon)) {
        Now(PLR_SND_HOLSTER, 1, PLR_SND_ROOMS);
    }
}

void ZVBhv_PlayerSound::utlPushM60Activate() {
    Now(PLR_SND_M60);
}

void ZVBhv_PlayerSound::utlPushNextDevice() {
    Now(PLR_SND_NEXT_DEVICE);
}

void ZVBhv_PlayerSound::utlPushNextWeapon() {
    Now(PLR_SND_NEXT_WEAPON);
}

void ZVBhv_PlayerSound::utlPushHealth() {
    Now(PLR_SND_HEALTH);
}

// The second flash sound is reached by adding n, so it must directly follow PLR_SND_FLASH0. The
// box sound is played for any n, even a rejected one.
void ZVBhv_PlayerSound::utlPushFlash(int n) {
    if (n == 0 || n == 1) {
        Now(PLR_SND_FLASH0 + n);
    } else {
        hlpERROR("\"Unknown Sound ID!!\"");
    }
    Now(PLR_SND_RS_BOX);
}

void ZVBhv_PlayerSound::utlPushTakeOff() {
    PushISFX(plrGrappleActivateSound(), 1.0f, 1.0f, 1, 0, nullptr);
}

void ZVBhv_PlayerSound::utlPushDodgeMode(int on) {
    Now(on ? PLR_SND_DODGE_ON : PLR_SND_DODGE_OFF);
}

void ZVBhv_PlayerSound::utlPushTOC(int on) {
    Now(on ? PLR_SND_TOC_ON : PLR_SND_TOC_OFF);
}

// Success repeats the cue with a loop count of 3; failure plays the same sound once, lowered to
// pitch 0.3.
void ZVBhv_PlayerSound::utlPushRSFinish(int ok) {
    if (ok) {
        Now(PLR_SND_RS_FINISH, 3);
    } else {
        Now(PLR_SND_RS_FINISH, 1, 0, 0.3f);
    }
}

void ZVBhv_PlayerSound::utlPushRSBox() {
    Now(PLR_SND_RS_BOX);
}

// One handle is kept for this loop, so a start should be matched by utlStopRS before the next one.
void ZVBhv_PlayerSound::utlPushRSHum() {
    hRSHum = Now(PLR_SND_RS_HUM, -1);
}

void ZVBhv_PlayerSound::utlStopRS() {
    if (hRSHum) {
        StopISFX(hRSHum, kStopFade);
        hRSHum = 0;
    }
}

void ZVBhv_PlayerSound::utlPushSVHum() {
    hSVHum = Now(PLR_SND_SV_HUM, -1);
}

void ZVBhv_PlayerSound::utlStopSV() {
    if (hSVHum) {
        StopISFX(hSVHum, kStopFade);
        hSVHum = 0;
    }
}

// The first call only starts the hum and ignores v; later calls retune it. For v = 0.5 the pitch
// becomes 1.5 and the volume 0.9. If the start failed, the handle is still 0 and the next call
// tries again.
void ZVBhv_PlayerSound::utlPushSCHum(float v) {
    if (!hSCHum) {
        hSCHum = Now(PLR_SND_SC_HUM, -1);
        return;
    }
    SetPitchISFX(hSCHum, 1.0f + v);
    if (pAudContext) {
        pAudContext->SetSoundVolume(hSCHum, 0.8f + 0.2f * v);
    }
}

// Starts, retunes or ends the proximity loop from one value: 0.25 gives pitch 1.25, and 0 or less
// fades it out. The negated test sends a NaN to the stopping branch too.
void ZVBhv_PlayerSound::utlPushSCProx(float v) {
    if (!(v > 0.0f)) {
        if (hSCProx) {
            StopISFX(hSCProx, kShortFade);
            hSCProx = 0;
        }
        return;
    }
    if (!hSCProx) {
        hSCProx = Now(PLR_SND_SC_PROX, -1, 0, 1.0f + v);
    } else {
        SetPitchISFX(hSCProx, 1.0f + v);
    }
}

void ZVBhv_PlayerSound::utlPushSCZap() {
    Now(PLR_SND_SC_ZAP);
}

// The hum fades over 0.2 while the proximity loop is cut with no fade.
void ZVBhv_PlayerSound::utlStopSC() {
    if (hSCHum) {
        StopISFX(hSCHum, kStopFade);
        hSCHum = 0;
    }
    if (hSCProx) {
        StopISFX(hSCProx, 0.0f);
        hSCProx = 0;
    }
}

void ZVBhv_PlayerSound::utlPushMapZoom() {
    // The map panel opening, or still fading out.
    const ZVBhv_HUDEx_Element_Map& map = ZVBhv_GameManager::HUDEx.Map;
    if ((map.Flags & HUDEX_ELEMENT_OPEN) || map.IsOpen()) {
        Now(PLR_SND_MAP_ZOOM);
    }
}

void ZVBhv_PlayerSound::utlPushTaserCharge() {
    hTaserCharge = Now(PLR_SND_TASER_CHARGE, -1);
}

// Ends the charging loop before the shot is heard. A charge of exactly 0.8 still counts as weak.
void ZVBhv_PlayerSound::utlPushTaserFire(float charge) {
    if (hTaserCharge) {
        StopISFX(hTaserCharge, kShortFade);
        hTaserCharge = 0;
    }
    Now(charge > 0.8f ? PLR_SND_TASER_STRONG : PLR_SND_TASER_WEAK);
}

void ZVBhv_PlayerSound::utlStopTaser() {
    if (hTaserCharge) {
        StopISFX(hTaserCharge, kShortFade);
    }
}
