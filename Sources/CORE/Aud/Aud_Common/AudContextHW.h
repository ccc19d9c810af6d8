#pragma once
// The console's audio context: the audio kit's start-up, the sound-memory map, the registry
// of resident samples, the streamed-sound bank, and the context's operations on handles.

#include <cstdint>

#include "CORE/Aud/AudContext.h"
#include "CORE/Aud/Aud_Common/Aud_Sound.h"
#include "CORE/BLib/Sat.h"

// Sound memory.
constexpr uint32_t AUD_STREAM_BUFFER_BASE = 0x5010;
constexpr uint32_t AUD_STREAM_BUFFER_SIZE = 0x10000;
constexpr int AUD_STREAM_BUFFERS = 8;
constexpr uint32_t AUD_DYNAMIC_BASE = 0x85010;
constexpr uint32_t AUD_DYNAMIC_SLOT_SIZE = 0x4000;
constexpr int AUD_DYNAMIC_SLOTS = 29;
constexpr uint32_t AUD_STATIC_BASE = 0xF9010;
constexpr uint32_t AUD_STATIC_END = 0x1C0000;
constexpr int AUD_STATIC_SLOTS = 371;
constexpr int AUD_FIRST_DYNAMIC_ID = 9;
constexpr int AUD_FIRST_STATIC_ID = 38;
constexpr int AUD_STREAM_FILE_ID = 0xDEAD00;
constexpr int AUD_MAX_CHANNELS = 48;
constexpr int AUD_SOUND_SLOTS = 1024;
constexpr int AUD_JUNCTION_SLOTS = 128;
constexpr uint32_t AUD_BANK_MAX_RECORDS = 4096;

// Driver flags.
enum : uint32_t {
    AUD_DRV_CHANNEL_REFUSED = 0x1,
    AUD_DRV_PITCH_CHANGED = 0x2,
    AUD_DRV_LISTENER_PLACED = 0x8,
};

enum AudDrv_SatType { AUD_SAT_SOUND, AUD_SAT_CHANNEL, AUD_SAT_JUNCTION };

class AudDrv_CntxtData {
public:
    int RegisterStaticSamplePtr(unsigned char* sample);
    int UploadedStaticSampleIndex(unsigned char* sample);
    // The dynamic slot now holding the sample, or -1 when its upload failed.
    int RegisterDynamicSamplePtr(unsigned char* sample);
    int UnRegisterDynamicSamplePtr(unsigned char* sample);
    void ClearUploadArrays();
    int UploadADPCMData(sGDBSND* sample, bool isStatic, const char* name, unsigned int slot);
    sSAT* GetSatPtr(AudDrv_SatType type) { return pools[type]; }

    int32_t staticCount = 0;
    sGDBSND* staticSamples[AUD_STATIC_SLOTS];
    uint32_t dynamicStamps[AUD_DYNAMIC_SLOTS];
    sGDBSND* dynamicSamples[AUD_DYNAMIC_SLOTS];
    uint32_t nextHandle = 1;
    AudDrv_Basic* sounds[4];
    int32_t soundCount = 0;
    AudDrv_Channel* channels[4];
    int32_t channelCount = 0;
    AudDrv_Basic* junctions = nullptr;
    int32_t junctionCount = 0;
    AudDrv_Basic* rooms = nullptr;
    int32_t roomCount = 0;
    void* blocks[3] = {};
    sSAT* pools[3] = {};
    AUD_I3DL2_ENVIRONMENT_PRESET environment = 0;
    uint32_t flags = 0;
    MTH_VECTOR3 listener{};
    MTH_VECTOR3 previousListener{};
    MTH_VECTOR3 listenerFront{};
    MTH_VECTOR3 listenerTop{};
    float musicVolume = 0.9f;
    float fxVolume = 1.0f;
    float voiceVolume = 1.0f;
    float globalPitch = 1.0f;
    float globalVolume = 1.0f;
    uint32_t frequency = 44100;
    int32_t language = -1;
    float scaledFrameTime = 0.0f;
    uint32_t useCounter = 0;
};

class cAUDCONTEXT_HW : public cAUDCONTEXT {
public:
    cAUDCONTEXT_HW();
    ~cAUDCONTEXT_HW() override;

    uint32_t CreateSound(AUD_BASIC_SOUND* block) override;
    uint32_t CreateSound(AUD_CAKE_SOUND* block) override;
    uint32_t CreateJunction(AUD_JUNCTION* block) override;
    uint32_t SetOpenedJunction(unsigned int handle, unsigned int opened) override;
    uint32_t CreateSound(AUD_ROOM* block) override;
    uint32_t GetRoom(unsigned int roomId) override;
    using cAUDCONTEXT::InitSoundStruct;
    using cAUDCONTEXT::SetLanguage;
    int SetLanguage(AUD_SPOKEN_LANGUAGE language) override;
    AUD_SPOKEN_LANGUAGE GetLanguage() override;
    int Create(sMEMX* pool, int, int) override;
    void Destroy() override;
    void Update(float seconds) override;
    void RemapWaveTable(sGDBSND*) override {}
    int KillAllSounds() override;
    void KillSoundsByGDB(sGDBSND* sample) override;
    uint64_t Pause(unsigned int pause) override;
    void Draw() override {}
    void DrawEnable(unsigned int) override {}
    void GetListener(MTH_VECTOR3* position, MTH_VECTOR3* front, MTH_VECTOR3* top) override;
    void SetListener(MTH_VECTOR3 const& position, MTH_VECTOR3* front, MTH_VECTOR3* top) override;
    void SetGlobalVolume(float v) override;
    void SetGlobalPitch(float p) override;
    void SetFXVolume(float v) override;
    void SetMusicVolume(float v) override;
    void SetVoiceVolume(float v) override;
    void SetGrooveLevel(unsigned char) override {}
    float GetGlobalVolume() override;
    float GetGlobalPitch() override;
    float GetFXVolume() override;
    float GetVoiceVolume() override;
    float GetMusicVolume() override;
    uint32_t SetSoundVolume(unsigned int handle, float volume) override;
    uint32_t SetSoundPitch(unsigned int handle, float pitch) override;
    float GetSoundVolume(unsigned int handle) override;
    float GetSoundPitch(unsigned int handle) override;
    uint32_t SetPrimarySound(unsigned int handle) override;
    uint32_t SetSoundFadeOffTime(unsigned int handle, float seconds) override;
    float GetSoundPan(unsigned int handle) override;
    uint32_t SetSoundPan(unsigned int handle, float pan) override;
    uint32_t SetSoundPosition(unsigned int handle, MTH_VECTOR3* position, MTH_VECTOR3* velocity,
                              short zone) override;
    uint32_t GetSoundPosition(unsigned int handle, MTH_VECTOR3* out) override;
    uint32_t SetSoundCake(unsigned int handle, float innerRadius, float innerVolume,
                          float outerRadius, float outerVolume, AUD_CAKE_PARAM* param,
                          MTH_VECTOR3* position, MTH_VECTOR3* direction,
                          sQENOBJECT* bounds) override;
    uint32_t GetSoundCake(unsigned int handle, float* innerRadius, float* innerVolume,
                          float* outerRadius, float* outerVolume, AUD_CAKE_PARAM* param,
                          MTH_VECTOR3* position, MTH_VECTOR3* direction,
                          sQENOBJECT** bounds) override;
    uint32_t SetSoundCakeCurve(unsigned int handle, AUD_CAKE_CURVE_TYPE kind, float a,
                               float b) override;
    uint32_t GetStatus(unsigned int handle) override;
    uint32_t QuickPlaySound(AUD_BASIC_SOUND* block, int loops) override;
    uint32_t QuickPlaySound(AUD_CAKE_SOUND* block, int loops) override;
    uint32_t PlaySound(unsigned int handle, float delay, int loops) override;
    uint32_t StopSound(unsigned int handle, float fade) override;
    uint32_t DestroySound(unsigned int handle) override;
    uint32_t PauseSound(unsigned int handle, int pause) override;
    virtual float GetInternalGlobalVolume();
    virtual void SetListenerEffect(AUD_I3DL2_ENVIRONMENT_PRESET preset);

    void Release(unsigned int);
    void InitDrvData();
    int Init(int);
    AudDrv_Basic* GetFromHandle(unsigned int handle);
    AudDrv_Channel* GetFreeChannel(AUD_PRIORITY priority);
    void DeleteChannel(AudDrv_Channel* channel, AUD_PRIORITY priority);
    void ReleaseChannel();
    void ReleaseSound();
    void ReleaseRoom();
    void ReleaseJunction();
    void UpdatePitch(float);
    void UpdateListener();
    void UpdateRoom(float seconds);
    void UpdateSound(float seconds);
    void HandleMovieStart();
    // A stream about to start while a movie still keeps the stream file away takes it back at
    // once: a stream started without it would stay silent and then be released by the refresh.
    void ReclaimStreamFile();
    void AddRoom(AudDrv_Room* room);
    void DeleteRoom(AudDrv_Room* room);
    int SearchInDumpFile(const char* name, unsigned int* size, unsigned int* offset,
                         unsigned int* rate);
    int is_paused() { return pauseCount > 0; }
    AudDrv_CntxtData* Data() { return data; }
    AudDrv_Room* GetFirstRoom() { return data ? static_cast<AudDrv_Room*>(data->rooms) : nullptr; }
    MTH_VECTOR3* GetPlayerPos() { return &data->listener; }
    uint32_t IncHandle() { return ++data->nextHandle; }
    uint32_t GetFrequency() { return data ? data->frequency : 0; }
    void SetFrequency(unsigned int f) {
        if (data) {
            data->frequency = f;
        }
    }

    sMEMX* pool = nullptr;
    AudDrv_CntxtData* data = nullptr;
    uint64_t pauseCount = 0;

private:
    // A sound (or room) whose operation is running and may call its callbacks. A callback
    // that destroys it takes it off its list at once; it is freed when the operation is over.
    struct Busy {
        AudDrv_Sound* sound;
        AudDrv_Basic* next; // its successor when it was taken off
        bool destroyed;
        Busy* outer;
    };
    // Runs fn on a sound that may destroy itself through a callback; true when it did (it is
    // freed by then, and *next is where a walk of its list goes on).
    template <class Fn> bool runSound(AudDrv_Sound* sound, Fn fn, AudDrv_Basic** next = nullptr);
    // True when the sound is running an operation: it is freed once that is over.
    bool freeLater(AudDrv_Sound* sound);
    void insertSound(AudDrv_Sound* sound);
    void unlinkSound(AudDrv_Sound* sound);
    void destroySound(AudDrv_Sound* sound);
    Busy* busy_ = nullptr;
    template <class Fn> void forEachChannel(Fn fn);
    template <class Block> uint32_t quickPlay(Block* block, int loops);
};

extern cAUDCONTEXT_HW* pAudCntxt;

// The next static sample id, the voices held by channels, the stream slots in use, the voices
// with the reverb effect.
extern int g_iStaticSFXIndex;
extern uint32_t channel_used[AUD_MAX_CHANNELS];
extern uint32_t stream_flag;
extern uint64_t reverb_flag;
extern const float g_fPropogationSpeeds[9];

// Whether an environment gets reverb.
bool audEnvironmentHasReverb(AUD_I3DL2_ENVIRONMENT_PRESET preset);
// The full name of the streamed-sound bank's data file.
const char* GetStreamFileName();
// Back to the program's start: the first driver start to come, no bank header read, no voice
// or stream slot held (tests start contexts one after another).
void audResetDriverGlobals();
