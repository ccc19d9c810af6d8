#pragma once
// The level's music: a calm track the level script chooses, a warning cue while the security
// holds warnings, the alert track during an alarm, with fades between them; it ducks under
// spoken lines (a count of mute requests) and its choice is saved with the level.

#include <cstdint>

#include "CORE/Aud/AudContext.h"

// Track slots: 0 stays empty, 1 is the warning cue, 3 the alert track, the others calm tracks.
enum ZVBHV_MUSIC_DATA : uint32_t {
    ZVBHV_MUSIC_NONE = 0,
    ZVBHV_MUSIC_WARNING = 1,
    ZVBHV_MUSIC_ALERT = 3,
    ZVBHV_MUSIC_DEFAULT = 4,
    ZVBHV_MUSIC_COUNT = 12,
};

// Flags bits.
enum : uint32_t {
    ZVBHV_MUSIC_FLAG_ALERTFADEOUT = 0x1,
    ZVBHV_MUSIC_FLAG_FADEIN = 0x4,
    ZVBHV_MUSIC_FLAG_FADEOUT = 0x8,
    ZVBHV_MUSIC_FLAG_ON = 0x10,
    ZVBHV_MUSIC_FLAG_NOMUSIC = 0x20,
    ZVBHV_MUSIC_FLAG_FIRSTUPDATE = 0x40,
    ZVBHV_MUSIC_FLAG_STARTREQUESTED = 0x80,
};

// Callback mask of the voices: finished and time code.
constexpr uint32_t ZVBHV_MUSIC_VOICE_CALLBACKS =
    AUD_CALLBACK_MASK_FINISHED | AUD_CALLBACK_MASK_TIMECODE;

class ZVBhv_Music {
public:
    ZVBhv_Music() = default;
    virtual ~ZVBhv_Music() = default;
    virtual void OnStartGame();
    virtual void OnEndGame();
    virtual void OnUpdate(float dt);
    virtual int OnSaveLevelState();
    virtual int OnLoadLevelState();
    // Track indexes of 12 or more (scripts, saved records) are refused with a trace.
    virtual void Stop(ZVBHV_MUSIC_DATA track);
    virtual void Start(ZVBHV_MUSIC_DATA track, float volume);
    virtual void SetMusicIndex(unsigned index);
    virtual void SetVolume(ZVBHV_MUSIC_DATA track, float volume);
    virtual void StartMusic(unsigned release);
    virtual void StopMusic(unsigned now);
    virtual void SetMusicMute(unsigned on);

    // The following levels load no music.
    static void SSetNoMusic();
    // The audio callback of the voices: the subtitle at a time code, and at the end event 33
    // to the voice's object and the mute request given back.
    static unsigned MuteCallBack(AUD_CALLBACK_REASON reason, unsigned value, void* object);

    static float m_MusicMinVolume;
    static float m_MusicMaxVolume;
    static float m_MusicSpeedVolume;
    static uint32_t m_SFlags;

    float AlertFade = 0.0f;
    float TrackFade = 0.0f;
    int32_t AlertLevel = 0;
    int32_t PrevAlertLevel = 0;
    float TrackVolume = 1.0f;
    float TargetMasterVolume = 0.0f;
    float MasterVolume = 0.0f;
    uint32_t MuteCount = 1;
    uint32_t CurrentTrack = 0;
    uint32_t TrackSound[ZVBHV_MUSIC_COUNT] = {};
    uint32_t MusicIndex = ZVBHV_MUSIC_DEFAULT;
    uint32_t PendingIndex = ZVBHV_MUSIC_COUNT;
    uint32_t State = 2;
    uint32_t Flags = 0;
};

// The script natives of the music and the voices.
void zvbhvMusicSetIndex(unsigned index);
void zvbhvMusicStart(unsigned release);
void zvbhvMusicStop(unsigned now);
void zvbhvMusicSetVolume(float minimum, float maximum);
uint32_t zvbhvVoicePlay(int snd, int priority, float volume, float pitch, int loops);
uint32_t zvbhvVoicePlayPos(int snd, MTH_VECTOR3* position, int priority, float volume, float pitch,
                           float range, int loops);
uint32_t zvbhvVoicePlayEvent(int snd, int priority, float volume, float pitch, int loops,
                             void* object);
uint32_t zvbhvVoicePlayPosEvent(int snd, MTH_VECTOR3* position, int priority, float volume,
                                float pitch, float range, int loops, void* object);
