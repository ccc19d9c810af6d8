#pragma once
// The player's sound component: the listener on the player's head, footsteps chosen by the
// floor under each foot, the effects and the one voice that states and gear ask for, and the
// named cues of hits, gear and devices. Sounds are named by their index in the player's sound
// table (the first words of the settings block, filled by the level script).

#include <cstdint>

#include "CORE/Aud/AudContext.h"
#include "Host/Memory/ConsolePtr.h"

class ZVBhv_Player;
struct sGDBSND;
struct sQENHITRAY;
struct sQENOBJECT;

enum ZVBHV_PLR_SND_TYPE : int {
    PLR_SND_FOOTSTEP_LADDER = 14,
    PLR_SND_THROW = 38,
    PLR_SND_NEXT_WEAPON = 40,
    PLR_SND_NEXT_DEVICE = 41,
    PLR_SND_HEALTH = 42,
    PLR_SND_DODGE_ON = 44,
    PLR_SND_DODGE_OFF = 45,
    PLR_SND_TOC_ON = 46,
    PLR_SND_TOC_OFF = 47,
    PLR_SND_FIRST_PERSON = 48,
    PLR_SND_MAP_ZOOM = 49,
    PLR_SND_FLASH0 = 50,
    PLR_SND_FLASH1 = 51,
    PLR_SND_RS_FINISH = 52,
    PLR_SND_RS_BOX = 53,
    PLR_SND_RS_HUM = 54,
    PLR_SND_SV_HUM = 55,
    PLR_SND_SC_PROX = 56,
    PLR_SND_SC_HUM = 57,
    PLR_SND_SC_ZAP = 58,
    PLR_SND_UNHOLSTER = 60,
    PLR_SND_HOLSTER = 61,
    PLR_SND_M60 = 62,
    PLR_SND_TASER_CHARGE = 63,
    PLR_SND_TASER_STRONG = 64,
    PLR_SND_TASER_WEAK = 65,
    PLR_SND_HIT = 66,
    PLR_SND_DIE = 70,
    PLR_SND_GRAB_HURT = 72,
    PLR_SND_KICK = 74,
    PLR_SND_COUNT = 77,
};

// Play flags of a request.
enum : uint32_t {
    PLR_SND_ROOMS = 0x1,  // the sound takes part in the audio rooms
    PLR_SND_VOICE = 0x2,  // audio flag 0x8000000
    PLR_SND_PAUSED = 0x4, // audio flag 0x4000000, plain sounds only
};

constexpr int PLR_SND_QUEUE = 5;
constexpr int PLR_SND_SURFACES = 42;
constexpr int PLR_SND_SNOW = 41;
// What a foot reports with no floor or an untextured one.
constexpr int PLR_SND_NO_SURFACE = 1;

struct sZVBHVPLRSNDREQUEST {
    ConsolePtr<sGDBSND> sound;
    float pitch;
    int32_t loops;
    float volume;
    uint32_t flags;
};
static_assert(sizeof(sZVBHVPLRSNDREQUEST) == 20);

class ZVBhv_PlayerSound {
public:
    void Create(ZVBhv_Player* player);
    void Destroy();
    void Update(float dt);
    // The floor's surface type under a skeleton node; the probe's result stays in the ray.
    int GetNodeToFloorSurface(int node, sQENHITRAY& ray);
    // The walking states lay their footprints this long after the step.
    void SetFootprintDelay(float seconds) { FootprintDelay = seconds; }

    // The first float is the pitch, the second the volume.
    int PushSFX(ZVBHV_PLR_SND_TYPE type, float pitch, float volume, int loops, unsigned flags);
    int PushSFX(sGDBSND* sound, float pitch, float volume, int loops, unsigned flags);
    int PushSFXRandom(ZVBHV_PLR_SND_TYPE first, float pitch, float volume, unsigned count,
                      int loops, unsigned flags);
    unsigned PushISFX(ZVBHV_PLR_SND_TYPE type, float pitch, float volume, int loops, unsigned flags,
                      MTH_VECTOR3* position);
    unsigned PushISFX(sGDBSND* sound, float pitch, float volume, int loops, unsigned flags,
                      MTH_VECTOR3* position);
    unsigned PushISFXRandom(ZVBHV_PLR_SND_TYPE first, float pitch, float volume, unsigned count,
                            int loops, unsigned flags, MTH_VECTOR3* position);
    unsigned PushISFXNo3D(sGDBSND* sound, float pitch, float volume, int loops, unsigned flags,
                          AUD_CALLBACK callback);
    int PushVoice(sGDBSND* sound, float pitch);
    int PushVoice(ZVBHV_PLR_SND_TYPE type, float pitch);
    int PushVoiceRandom(ZVBHV_PLR_SND_TYPE first, float pitch, unsigned count);
    void StopISFX(unsigned handle, float fade);
    void SetPitchISFX(unsigned handle, float pitch);

    void utlPushHit();
    void utlPushDie();
    void utlPushGrabHurt();
    void utlPushKick();
    void utlPushThrow();
    void utlPushUnholster(int weapon);
    void utlPushHolster(int weapon);
    void utlPushM60Activate();
    void utlPushNextDevice();
    void utlPushNextWeapon();
    void utlPushHealth();
    void utlPushFlash(int n);
    void utlPushTakeOff();
    void utlPushDodgeMode(int on);
    void utlPushTOC(int on);
    void utlPushRSFinish(int ok);
    void utlPushRSBox();
    void utlPushRSHum();
    void utlStopRS();
    void utlPushSVHum();
    void utlStopSV();
    void utlPushSCHum(float v);
    void utlPushSCProx(float v);
    void utlPushSCZap();
    void utlStopSC();
    void utlPushMapZoom();
    void utlPushTaserCharge();
    void utlPushTaserFire(float charge);
    void utlStopTaser();

    // Filled by every Create; indexed by the floor's surface type.
    static uint32_t SurfToSound[PLR_SND_SURFACES];

    // Until Create runs nothing is queued or held, so an end without a start stops nothing.
    uint16_t nQueued = 0;
    uint16_t VoicePending = 0;
    sZVBHVPLRSNDREQUEST Queue[PLR_SND_QUEUE] = {};
    ConsolePtr<sGDBSND> pVoice{};
    float VoicePitch = 1.0f;
    uint32_t hLastVoice = 0;
    uint32_t hSVHum = 0;
    uint32_t hRSHum = 0;
    uint32_t hSCHum = 0;
    uint32_t hSCProx = 0;
    uint32_t hTaserCharge = 0;
    ConsolePtr<sQENOBJECT> pObject{};
    ConsolePtr<ZVBhv_Player> pPlayer{};
    float FootprintDelay = 0.0f;
    float FootprintTimer[2] = {-1.0f, -1.0f};
    // A surface type past the table was traced this level.
    uint32_t SurfaceRefused = 0;

private:
    sGDBSND* Table(int type);
    unsigned PlayCake(sGDBSND* sound, float pitch, float volume, int loops, unsigned flags,
                      MTH_VECTOR3* position, bool muteMusic = false);
    // A now-cue: played at once without position.
    unsigned Now(int type, int loops = 1, unsigned flags = 0, float pitch = 1.0f,
                 float volume = 1.0f);
    void Listener();
    void Footsteps(float dt);
    // The footstep pair of a surface, the surface-1 pair for a type past the table.
    int StepPair(int surface);
    void Footprint(int foot, float dt);
};
