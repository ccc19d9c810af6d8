#pragma once
// A radio message the player answers: the world pauses, the player raises the communicator, the
// first show-object window shows the two talking heads, up to three voices play together with
// subtitles and moving mouths, and the player returns standing or crouched.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"
#include "CORE/Anm/AnmLipSync.h"
#include "CORE/Aud/AudContext.h"

struct sGDBSND;

// A voice index written by a script: only a sound entry of the level's shared data is a voice
// (null otherwise, traced, and for -1).
sGDBSND* plrMessageVoice(int index);
bool plrVoiceHasLipSync(const sGDBSND* sound);

// The flag word: voices done, crouched at the start, lip-sync started and lip-sync data held.
enum : uint32_t {
    ZVBHV_PLR_MSG_DONE_A = 0x1,
    ZVBHV_PLR_MSG_DONE_B = 0x2,
    ZVBHV_PLR_MSG_CROUCHED = 0x4,
    ZVBHV_PLR_MSG_DONE_PLAYER = 0x8,
    ZVBHV_PLR_MSG_LIPSTARTED_PLAYER = 0x10,
    ZVBHV_PLR_MSG_LIPSTARTED_A = 0x20,
    ZVBHV_PLR_MSG_LIPSTARTED_B = 0x40,
    ZVBHV_PLR_MSG_LIPDATA_PLAYER = 0x80,
    ZVBHV_PLR_MSG_LIPDATA_A = 0x100,
    ZVBHV_PLR_MSG_LIPDATA_B = 0x200,
    ZVBHV_PLR_MSG_ALLDONE = ZVBHV_PLR_MSG_DONE_A | ZVBHV_PLR_MSG_DONE_B | ZVBHV_PLR_MSG_DONE_PLAYER,
};

class ZVBhv_PlayerState_PlayMessage : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_PLAYMESSAGE;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_KEPT;

    // The speakers, in the order the voices are started and followed.
    enum { SpeakerA, SpeakerB, SpeakerPlayer, Speakers };

    int Init() override;
    int Shut() override;
    int CheckConditions() override;
    int Update60() override;

    // The voices' subtitle callbacks: speaker A, speaker B and the player.
    static unsigned OrroCB(AUD_CALLBACK_REASON reason, unsigned value, void* user);
    static unsigned TavrienCB(AUD_CALLBACK_REASON reason, unsigned value, void* user);
    static unsigned PlayerCB(AUD_CALLBACK_REASON reason, unsigned value, void* user);

    int32_t SubState = 0;
    uint32_t Handles[Speakers] = {};
    sAnmLipSync LipSync[Speakers] = {};
    sGDBSND* Sounds[Speakers] = {};
    float Timer = 0.0f;
    float Silence[Speakers] = {};
    float Speech[Speakers] = {};
    float KeptFacing = 0.0f;
    uint32_t Flags = 0;
    uint32_t ScriptFunc = 0;

    // Shared with no other state, one player at a time.
    static int32_t bFirstFrame;
    static int32_t ActionPressed;
    static int32_t Character; // the talking head: 0 speaker A, 1 speaker B
    static int32_t bOrroPaused;
    static int32_t bTavrienPaused;
    static int32_t bPlayerPaused;
    static int32_t bCanPlay;

private:
    void StartVoices();
    // One tick of the voices; answers whether a skip may be honoured now.
    bool Speak(bool skip);
    void CallScript(int phase);
    void Close();
};
