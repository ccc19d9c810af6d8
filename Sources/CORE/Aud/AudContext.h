#pragma once
// The audio context: every sound of the game is played through the one context reached by
// pAudContext. A caller fills a parameter block with InitSoundStruct's defaults, changes what
// it needs and creates or quick-plays the sound; it gets a handle (0 for none).

#include "Host/Memory/ConsolePtr.h"
#include <cstdint>

#include "CORE/BLib/MthTypes.h"

struct sGDBSND;
struct sMEMX;
struct sQENOBJECT;

using AUD_PRIORITY = int32_t;        // 0 to 3
using AUD_SPOKEN_LANGUAGE = int32_t; // 0, 1, 2
using AUD_CALLBACK_REASON = int32_t;
using AUD_CAKE_CURVE_TYPE = int32_t;
using AUD_I3DL2_ENVIRONMENT_PRESET = int32_t; // 0 to 24
using GDB_MLT_LANGUAGE = uint32_t;

enum : int32_t { AUD_PRIORITY_MAX = 3, AUD_PRIORITY_DEFAULT = 1 };
enum : AUD_CALLBACK_REASON {
    AUD_CALLBACK_ATTENUATION = 0,
    AUD_CALLBACK_FINISHED = 1,
    AUD_CALLBACK_TIMECODE = 2,
};
// Reason mask bits.
enum : uint32_t {
    AUD_CALLBACK_MASK_ATTENUATION = 0x1,
    AUD_CALLBACK_MASK_FINISHED = 0x2,
    AUD_CALLBACK_MASK_TIMECODE = 0x8,
};

// Operation results.
enum : uint32_t { AUD_OK = 0x8000, AUD_BAD_HANDLE = 0x8001, AUD_BAD_ARGUMENT = 0x8002 };

// Sound flags.
enum : uint32_t {
    AUD_FLAG_FINISHED = 0x1,
    AUD_FLAG_PRIMARY = 0x2,
    AUD_FLAG_END_CALLBACK_DUE = 0x8,
    AUD_FLAG_STATIC = 0x10000,
    AUD_FLAG_HEAD_RELATIVE = 0x40000,
    AUD_FLAG_BOUNDED = 0x80000,
    AUD_FLAG_CYLINDER = 0x100000,
    AUD_FLAG_NO_ROOMS = 0x200000,
    AUD_FLAG_OCCLUSION = 0x400000,
    AUD_FLAG_PAUSE_AT_START = 0x4000000,
    AUD_FLAG_VOICE = 0x8000000,
    AUD_FLAG_KEEP_CHANNEL = 0x10000000,
    AUD_FLAG_SELF_DESTROY = 0x40000000,
    AUD_FLAG_MUSIC = 0x80000000,
};
// Junction creation flags.
enum : uint32_t { AUD_JUNCTION_CLOSED_AT_START = 0x20000 };

using AUD_CALLBACK = unsigned int (*)(AUD_CALLBACK_REASON reason, unsigned int value, void* user);

// Shape parameters of an attenuation volume: a sphere's front and back scale of its outer
// radius, or a cylinder's inner and outer half-length.
struct AUD_CAKE_PARAM {
    float a;
    float b;
};

// Nine values copied into a positioned sound and handed back by GetEffect.
struct AUD_CAKE_SOUND_EFFECTS {
    int32_t v0, v1, v2, v3;
    float v4;
    int32_t v5;
    float v6;
    int32_t v7;
    float v8;
};

struct AUD_BASIC_SOUND {
    ConsolePtr<sGDBSND> sound;
    AUD_PRIORITY priority;
    float volume;
    float pitch;
    float pan;
    uint32_t flags;
    ConsoleFn<AUD_CALLBACK> callback;
    ConsolePtr<void> callbackUser;
    uint32_t callbackMask;
};

struct AUD_CAKE_SOUND {
    ConsolePtr<sGDBSND> sound;
    AUD_PRIORITY priority;
    float volume;
    float pitch;
    float outerRadius;
    float outerVolume;
    float innerRadius;
    float innerVolume;
    MTH_VECTOR3 direction;
    AUD_CAKE_PARAM param;
    ConsolePtr<sQENOBJECT> follow;
    MTH_VECTOR3 position;
    ConsoleFn<AUD_CALLBACK> callback;
    ConsolePtr<void> callbackUser;
    uint32_t callbackMask;
    uint32_t flags;
    ConsolePtr<sQENOBJECT> bounds;
    AUD_CAKE_SOUND_EFFECTS effects;
};

struct AUD_ROOM {
    uint32_t roomId;
    ConsolePtr<sGDBSND> sound;
    AUD_PRIORITY priority;
    float volume;
    float pitch;
    ConsolePtr<sQENOBJECT> volumeObject;
    ConsoleFn<AUD_CALLBACK> callback;
    ConsolePtr<void> callbackUser;
    uint32_t callbackMask;
    AUD_I3DL2_ENVIRONMENT_PRESET environment;
};

struct AUD_JUNCTION {
    uint32_t room1;
    uint32_t room2;
    float opening;
    float outerRadius;
    float outerVolume;
    float innerRadius;
    float innerVolume;
    AUD_CAKE_PARAM param;
    MTH_VECTOR3 position;
    MTH_VECTOR3 direction;
    uint32_t flags;
};

// One environment: the twelve I3DL2 listener reverb properties.
struct AUD_I3DL2_ENVIRONMENT {
    int32_t room;
    int32_t roomHF;
    float roomRolloff;
    float decayTime;
    float decayHFRatio;
    int32_t reflections;
    float reflectionsDelay;
    int32_t reverb;
    float reverbDelay;
    float diffusion;
    float density;
    float hfReference;
};

extern float Aud_Volume2dBTable[256];
extern const AUD_I3DL2_ENVIRONMENT Aud_EnvironmentEffects[25];

// The operations in their table order. The console context implements them; the bodies here
// do nothing (unknown handle, nothing created) so that recording fakes override what they use.
class cAUDCONTEXT {
public:
    virtual uint32_t CreateSound(AUD_BASIC_SOUND*) { return 0; }
    virtual uint32_t CreateSound(AUD_CAKE_SOUND*) { return 0; }
    virtual uint32_t CreateJunction(AUD_JUNCTION*) { return 0; }
    virtual uint32_t SetOpenedJunction(unsigned int, unsigned int) { return AUD_BAD_HANDLE; }
    virtual uint32_t CreateSound(AUD_ROOM*) { return 0; }
    virtual uint32_t GetRoom(unsigned int) { return 0; }
    virtual int InitSoundStruct(AUD_JUNCTION* block);
    virtual int InitSoundStruct(AUD_ROOM* block);
    virtual int SetLanguage(AUD_SPOKEN_LANGUAGE) { return 0; }
    virtual AUD_SPOKEN_LANGUAGE GetLanguage() { return 0; }
    virtual int Create(sMEMX*, int, int) { return 0; }
    virtual void Destroy() {}
    virtual void Update(float) {}
    virtual void RemapWaveTable(sGDBSND*) {}
    virtual int KillAllSounds() { return 1; }
    virtual void KillSoundsByGDB(sGDBSND*) {}
    virtual uint64_t Pause(unsigned int) { return 0; }
    virtual void Draw() {}
    virtual void DrawEnable(unsigned int) {}
    virtual void GetListener(MTH_VECTOR3*, MTH_VECTOR3*, MTH_VECTOR3*) {}
    virtual void SetListener(MTH_VECTOR3 const&, MTH_VECTOR3*, MTH_VECTOR3*) {}
    virtual void SetGlobalVolume(float) {}
    virtual void SetGlobalPitch(float) {}
    virtual void SetFXVolume(float) {}
    virtual void SetMusicVolume(float) {}
    virtual void SetVoiceVolume(float) {}
    virtual void SetGrooveLevel(unsigned char) {}
    virtual float GetGlobalVolume() { return 1.0f; }
    virtual float GetGlobalPitch() { return 1.0f; }
    virtual float GetFXVolume() { return 1.0f; }
    virtual float GetVoiceVolume() { return 1.0f; }
    virtual float GetMusicVolume() { return 1.0f; }
    virtual uint32_t SetSoundVolume(unsigned int, float) { return AUD_BAD_HANDLE; }
    virtual uint32_t SetSoundPitch(unsigned int, float) { return AUD_BAD_HANDLE; }
    virtual float GetSoundVolume(unsigned int) { return -1.0f; }
    virtual float GetSoundPitch(unsigned int) { return -1.0f; }
    virtual uint32_t SetPrimarySound(unsigned int) { return 0; }
    virtual uint32_t SetSoundFadeOffTime(unsigned int, float) { return AUD_BAD_HANDLE; }
    virtual float GetSoundPan(unsigned int) { return -2.0f; }
    virtual uint32_t SetSoundPan(unsigned int, float) { return AUD_BAD_HANDLE; }
    virtual uint32_t SetSoundPosition(unsigned int, MTH_VECTOR3*, MTH_VECTOR3*, short) {
        return AUD_BAD_HANDLE;
    }
    virtual uint32_t GetSoundPosition(unsigned int, MTH_VECTOR3*) { return AUD_BAD_HANDLE; }
    virtual uint32_t SetSoundCake(unsigned int, float, float, float, float, AUD_CAKE_PARAM*,
                                  MTH_VECTOR3*, MTH_VECTOR3*, sQENOBJECT*) {
        return AUD_BAD_HANDLE;
    }
    virtual uint32_t GetSoundCake(unsigned int, float*, float*, float*, float*, AUD_CAKE_PARAM*,
                                  MTH_VECTOR3*, MTH_VECTOR3*, sQENOBJECT**) {
        return AUD_BAD_HANDLE;
    }
    virtual uint32_t SetSoundCakeCurve(unsigned int, AUD_CAKE_CURVE_TYPE, float, float) {
        return AUD_BAD_HANDLE;
    }
    virtual uint32_t GetStatus(unsigned int) { return AUD_BAD_HANDLE; }
    virtual int InitSoundStruct(AUD_BASIC_SOUND* block);
    virtual int InitSoundStruct(AUD_CAKE_SOUND* block);
    virtual uint32_t QuickPlaySound(AUD_BASIC_SOUND*, int) { return 0; }
    virtual uint32_t QuickPlaySound(AUD_CAKE_SOUND*, int) { return 0; }
    virtual uint32_t PlaySound(unsigned int, float, int) { return 0; }
    virtual uint32_t StopSound(unsigned int, float) { return AUD_BAD_HANDLE; }
    virtual uint32_t DestroySound(unsigned int) { return AUD_OK; }
    virtual uint32_t PauseSound(unsigned int, int) { return AUD_BAD_HANDLE; }
    virtual float GetVolume2dB(float volume);

    virtual ~cAUDCONTEXT() = default;

    // Maps a text language to the spoken one (2 gives 1, 3 gives 2, others 0) and sets it.
    int SetLanguage(GDB_MLT_LANGUAGE language);
    // The file-name prefix of a spoken language: "", "F_", "G_"; "" past them.
    static const char* GetPrefixLanguage(AUD_SPOKEN_LANGUAGE language);
    static const AUD_I3DL2_ENVIRONMENT* GetEnvironmentData(AUD_I3DL2_ENVIRONMENT_PRESET preset);
};

// The one audio context; null while there is none.
extern cAUDCONTEXT* pAudContext;

// The console driver's sample registry, as the graphics database's sound loader uses it.
class AudDrv_CntxtData;
extern AudDrv_CntxtData* pAudDrvData;
// Uploads a sample through the current context (static, or into a dynamic slot): its kit
// id, or negative on failure or without a context.
int UploadADPCMData(sGDBSND* sample, bool isStatic, const char* name, unsigned int slot);
