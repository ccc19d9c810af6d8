/*
 * Plays a spoken message between two heads in a window and the player while the rest of the world
 * is paused. Update60 drives SubState from placing the camera and pausing, through opening the
 * window, speaking and holding, to closing and resuming. StartVoices queues the voices paused, and
 * Speak releases them together, then drives mouths, heads and body from their lip data. The done
 * bits in Flags tell when every voice is over. Shut can come at any stage, so it undoes whatever
 * the current SubState still holds.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_PlayMessage.h"

#include <cstring>
#include <iterator>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_SD.h"
#include "CORE/ScriptVM/Vse.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Memory/HostMemory.h"

// These are static, so one message runs at a time; kPaused below points at three of them by
// speaker index. Init sets the first two, and kStart clears the pause marks and bCanPlay before
// any voice is queued.
int32_t ZVBhv_PlayerState_PlayMessage::bFirstFrame = 0;
int32_t ZVBhv_PlayerState_PlayMessage::ActionPressed = 0;
int32_t ZVBhv_PlayerState_PlayMessage::Character = 0;
int32_t ZVBhv_PlayerState_PlayMessage::bOrroPaused = 0;
int32_t ZVBhv_PlayerState_PlayMessage::bTavrienPaused = 0;
int32_t ZVBhv_PlayerState_PlayMessage::bPlayerPaused = 0;
int32_t ZVBhv_PlayerState_PlayMessage::bCanPlay = 0;

namespace {

using State = ZVBhv_PlayerState_PlayMessage;
using GM = ZVBhv_GameManager;

// The numeric order matters: Shut treats kSettle to kClosing as the span in which the world is
// paused, and Update60 keeps the message camera on from kSettle upwards.
enum : int32_t {
    kStart = 0,
    kSettle = 1,
    kHeads = 2,
    kOpening = 3,
    kSpeaking = 4,
    kHold = 5,
    kClosing = 6,
    kResumed = 7,
    kLeave = 8,
};

enum : uint32_t {
    kAnimCommStand = 293,
    kAnimCommCrouch = 37,
    kAnimTalkStand = 292,
    kAnimTalkCrouch = 38,
};

constexpr int kHeadAnimListen = 1;
constexpr int kHeadAnimTalk = 2;
constexpr unsigned kHeadAnimFlags = 0x10001;
constexpr unsigned kHeadAnimLoop = 1;
constexpr float kHeadBlend = 0.5f;
constexpr int kMouthMorph = 2;
constexpr float kOpenWait = 0.4f;
constexpr float kHoldAfter = 1.0f;
constexpr float kSkipFade = 0.2f;
constexpr float kFilterFade = 1.0f;
constexpr char kFilterNormal = 0;
constexpr char kFilterLetterbox = 3;
constexpr float kSilent = 0.0001f;
constexpr float kSilenceBeforeListen = 0.2f;
constexpr float kSpeechBeforeTalk = 0.3f;
constexpr float kHeadSwitchNoise = 0.3f;
constexpr float kNoiseGain = 1.5f;
constexpr uint32_t kPlayerAnimFlags = ZVBHV_ANM_PUSH_LOOP | ZVBHV_ANM_PUSH_ONCE;
constexpr float kPlayerBlendStand = 0.8f;
constexpr float kPlayerBlendCrouch = 0.4f;
constexpr uint32_t kCameraViewPressed = 0x1000;
constexpr unsigned kVoiceFlags = PLR_SND_VOICE | PLR_SND_PAUSED;
constexpr uint32_t kStatusStopped = 0;
constexpr uint32_t kStatusPlaying = 1;
constexpr uint32_t kStatusWaiting = 2;
// The cue record a voice hands its callback: text id, a word, 0, duration.
constexpr int kCueText = 0;
constexpr int kCueDuration = 3;
constexpr int kSubtitleAlpha = 255;
constexpr int kSubtitlePriority = 4;
constexpr int kColourA = 4, kColourB = 5, kColourPlayer = 1;

// The tables from here on share one speaker order, A, B, player, which is also the order of the
// voices array in StartVoices. Reordering one alone would mix up flags, pause marks and callbacks.
const uint32_t kDone[State::Speakers] = {ZVBHV_PLR_MSG_DONE_A, ZVBHV_PLR_MSG_DONE_B,
                                         ZVBHV_PLR_MSG_DONE_PLAYER};
const uint32_t kLipStarted[State::Speakers] = {
    ZVBHV_PLR_MSG_LIPSTARTED_A, ZVBHV_PLR_MSG_LIPSTARTED_B, ZVBHV_PLR_MSG_LIPSTARTED_PLAYER};
const uint32_t kLipData[State::Speakers] = {ZVBHV_PLR_MSG_LIPDATA_A, ZVBHV_PLR_MSG_LIPDATA_B,
                                            ZVBHV_PLR_MSG_LIPDATA_PLAYER};
int32_t* const kPaused[State::Speakers] = {&State::bOrroPaused, &State::bTavrienPaused,
                                           &State::bPlayerPaused};
const AUD_CALLBACK kCallbacks[State::Speakers] = {State::OrroCB, State::TavrienCB, State::PlayerCB};

// The classes that keep running while a message pauses the world.
const eBHVCLASS kKeptClasses[] = {BHVCLASS_GameManager, BHVCLASS_Player, BHVCLASS_WeatherBox,
                                  BHVCLASS_WeatherFX, BHVCLASS_BreakableWindow};

struct QEN_OBJECT_DELMORMESH* MeshOf(sQENOBJECT* object) {
    return object && object->Type == QEN_OBJECT_DELMORMESH
               ? static_cast<struct QEN_OBJECT_DELMORMESH*>(object->pTypeData)
               : nullptr;
}

// A zero value carries no cue and shows nothing. The cue is an array of 32-bit words, so the
// duration's bits are copied into a float rather than converted as an integer.
unsigned ShowCue(unsigned value, int colour) {
    if (value) {
        const uint32_t* cue = hostPtr<const uint32_t>(value);
        float duration;
        std::memcpy(&duration, &cue[kCueDuration], sizeof duration);
        GM::DisplaySubtitleBar(GM::pLevelCOMMlt, cue[kCueText], duration, gSubtitleColor[colour],
                               kSubtitleAlpha, kSubtitlePriority);
    }
    return 1;
}

} // namespace

// An index of -1 means the speaker has no voice and is passed over quietly; any other index that
// is not a sound is logged. Both give null, which StartVoices takes as a speaker already done.
sGDBSND* plrMessageVoice(int index) {
    if (index == -1) {
        return nullptr;
    }
    sGDBENTRIE* entry = qenSD_GetEntrieAt(index);
    if (!entry || entry->type != GDB_TYPE_SND) {
        hlpERROR("message voice %d is not a sound of the level, left silent", index);
        return nullptr;
    }
    return static_cast<sGDBSND*>(qenSD_GetSndAt(index));
}

bool plrVoiceHasLipSync(const sGDBSND* sound) {
    return sound && sound->lipSyncBytes && sound->lipSyncSize > 0 && sound->lipSyncRate > 0;
}

unsigned ZVBhv_PlayerState_PlayMessage::OrroCB(AUD_CALLBACK_REASON reason, unsigned value, void*) {
    return reason == AUD_CALLBACK_TIMECODE ? ShowCue(value, kColourA) : 1;
}

unsigned ZVBhv_PlayerState_PlayMessage::TavrienCB(AUD_CALLBACK_REASON reason, unsigned value,
                                                  void*) {
    return reason == AUD_CALLBACK_TIMECODE ? ShowCue(value, kColourB) : 1;
}

unsigned ZVBhv_PlayerState_PlayMessage::PlayerCB(AUD_CALLBACK_REASON reason, unsigned value,
                                                 void*) {
    return reason == AUD_CALLBACK_TIMECODE ? ShowCue(value, kColourPlayer) : 1;
}

// Returns 0 when the state may be entered. With MsgAvailable at 1 the player has to press the
// message button; at 2 the message starts by itself once MsgTimer has run down to 0.
int ZVBhv_PlayerState_PlayMessage::CheckConditions() {
    ZVBhv_Player* p = player;
    if (p->MsgAvailable == 1 && p->CondMessagePressed.IsTrue()) {
        return 0;
    }
    return p->MsgAvailable == 2 && p->MsgTimer <= 0.0f ? 0 : 1;
}

// Phase 0 is sent from Init and phase 1 from Shut. A callback id of -1, or a level without the
// exported function, makes this do nothing.
void ZVBhv_PlayerState_PlayMessage::CallScript(int phase) {
    const int32_t id = player->MsgCallback;
    if (ScriptFunc && id != -1) {
        vseThreadCall(ScriptFunc, "vii", 2, uint32_t(id), uint32_t(phase));
    }
}

int ZVBhv_PlayerState_PlayMessage::Init() {
    ZVBhv_Player* p = player;
    if (!ScriptFunc) {
        ScriptFunc = gmExportOffset("PlayerPlayMessage");
    }
    p->Gear.WeaponInstantUnequip();
    p->MsgTimer = 0.0f;
    LoadSettings(ZVBHV_PLR_SETTING_PLAYMESSAGE);
    p->Target.Flags |= ZVBHV_PLR_TARGET_DISABLED;
    SetFocus(0);
    p->Camera.Flags &= ~kCameraViewPressed;
    SubState = kStart;
    for (int i = 0; i < Speakers; ++i) {
        Silence[i] = Speech[i] = 0.0f;
        Sounds[i] = nullptr;
    }
    Timer = 0.0f;
    Flags = 0;
    GM::Music.SetMusicMute(1);
    GM::ClearSubTitleBar();
    CallScript(0);
    ZVBhv_Player::LightsActivate(1);
    bFirstFrame = 1;
    // Starts as if the button were down, so the press that opened the message cannot skip it;
    // Update60 clears this on the first tick that finds the button up.
    ActionPressed = 1;
    return 0;
}

int ZVBhv_PlayerState_PlayMessage::Shut() {
    ZVBhv_Player* p = player;
    // Left before its end (a script's switch): the world, the HUD and the voices are given back,
    // or the level would stay frozen.
    if (SubState >= kSettle && SubState <= kClosing) {
        for (int i = 0; i < Speakers; ++i) {
            // Handles[i] is only set along with a non-null Sounds[i], so a message left before
            // StartVoices stops nothing, and voices already marked done are passed over.
            if (Sounds[i] && !(Flags & kDone[i])) {
                sound->StopISFX(Handles[i], kSkipFade);
            }
        }
        Flags |= ZVBHV_PLR_MSG_ALLDONE;
        p->ShowObject[0].Close();
        GM::HUDEx.Show();
        GM::ScreenFilter.SetMode(kFilterNormal, kFilterFade);
        zvbuSetPause(0);
        SubState = kResumed;
    }
    RestoreSettings();
    p->Camera.Flags &= ~kCameraViewPressed;
    // CheckConditions refuses the state until a new message sets this again.
    p->MsgAvailable = 0;
    SetFocus(1);
    p->Target.Flags &= ~ZVBHV_PLR_TARGET_DISABLED;
    GM::Music.SetMusicMute(0);
    GM::ClearSubTitleBar();
    CallScript(1);
    GM::ClearSubTitleBar();
    ZVBhv_Player::LightsActivate(0);
    return 0;
}

// Marks every voice done so that a Shut during the closing does not stop them a second time. It
// stops no sound itself: a caller with voices running must stop them first. The world stays paused
// until the window reports itself closed.
void ZVBhv_PlayerState_PlayMessage::Close() {
    Flags |= ZVBHV_PLR_MSG_ALLDONE;
    player->ShowObject[0].Close();
    SubState = kClosing;
}

void ZVBhv_PlayerState_PlayMessage::StartVoices() {
    ZVBhv_Player* p = player;
    const int32_t voices[Speakers] = {p->MsgVoiceA, p->MsgVoiceB, p->MsgVoicePlayer};
    for (int i = 0; i < Speakers; ++i) {
        Sounds[i] = plrMessageVoice(voices[i]);
        if (!Sounds[i]) {
            // A speaker without a sound counts as finished from the start; otherwise the all-done
            // test in kSpeaking could not succeed for a message with fewer voices.
            Flags |= kDone[i];
            continue;
        }
        if (plrVoiceHasLipSync(Sounds[i])) {
            Flags |= kLipData[i];
        } else {
            Flags &= ~kLipData[i];
        }
        // The voice is queued paused and marked so in kPaused; Speak lifts the pause once all the
        // voices are ready.
        Handles[i] = sound->PushISFXNo3D(Sounds[i], 1.0f, 1.0f, 1, kVoiceFlags, kCallbacks[i]);
        Flags &= ~(kDone[i] | kLipStarted[i]);
        *kPaused[i] = 1;
    }
}

// Runs one tick of the conversation and returns true only when a skip is asked for and no
// unfinished voice is still waiting to start. Kept apart from stopping the voices, which the
// caller does.
bool ZVBhv_PlayerState_PlayMessage::Speak(bool skip) {
    ZVBhv_Player* p = player;
    ZVBhv_PlayerShowObject& window = p->ShowObject[0];
    const bool crouched = (Flags & ZVBHV_PLR_MSG_CROUCHED) != 0;
    bool allReady = true;
    bool allPlaying = true;
    for (int i = 0; i < Speakers; ++i) {
        if (!Sounds[i] || (Flags & kDone[i])) {
            continue;
        }
        const uint32_t status =
            pAudContext ? pAudContext->GetStatus(Handles[i]) : uint32_t(AUD_BAD_HANDLE);
        // A bad handle counts as ready so that a voice that failed to start does not hold back the
        // others; it is marked done at the end of this same pass.
        const bool ready =
            status == kStatusPlaying || status == kStatusWaiting || status == AUD_BAD_HANDLE;
        allReady = allReady && ready;
        allPlaying = allPlaying && ready && bCanPlay;
        // bCanPlay is raised after the loop, so if all voices become ready in one tick, they are
        // all released in the next one. That keeps the speakers in step with each other.
        if (ready && bCanPlay) {
            if (*kPaused[i]) {
                if (pAudContext) {
                    pAudContext->PauseSound(Handles[i], 0);
                }
                *kPaused[i] = 0;
            }
            float m = 0.0f;
            if (Flags & kLipData[i]) {
                struct QEN_OBJECT_DELMORMESH* mesh =
                    i == SpeakerPlayer ? MeshOf(p->GetObject()) : window.GetObject(unsigned(i));
                if (!(Flags & kLipStarted[i])) {
                    anmLipSyncStart(&LipSync[i], Sounds[i], mesh, 0, kMouthMorph);
                    Flags |= kLipStarted[i];
                }
                // Without lip data m stays 0, so that speaker's mouth stays shut and its time
                // counts as silence.
                m = 2.0f * anmLipSyncUpdate(&LipSync[i], PLR_TICK);
            }
            if (i == SpeakerPlayer) {
                p->SetMouthOpen(m);
            } else {
                // The first audible sound from a head that is not the current one makes it the
                // current one, with a burst of noise; only the current head feeds the window's
                // sound level.
                if (m > kSilent && Character != i) {
                    Character = i;
                    window.DrawNoise(kHeadSwitchNoise);
                }
                if (Character == i) {
                    window.SetSoundSystem(kNoiseGain * m);
                }
            }
            // Both sums grow side by side and neither resets the other; they restart together once
            // a pose is decided. With 0.15 s of silence and a little over 0.3 s of speech the
            // speaker talks, while silence passing 0.2 s first makes it listen. Short gaps between
            // words therefore do not flip the pose at once.
            if (m <= kSilent) {
                Silence[i] += PLR_TICK;
            } else {
                Speech[i] += PLR_TICK;
            }
            const bool listen = Silence[i] > kSilenceBeforeListen;
            const bool talk = !listen && Speech[i] > kSpeechBeforeTalk;
            if (i != SpeakerPlayer) {
                const unsigned slot = unsigned(i);
                if (listen && window.GetCurrentAnimID(slot) != kHeadAnimListen) {
                    window.PlayAnim(kHeadAnimListen, -1.0f, kHeadBlend, kHeadAnimLoop, slot);
                } else if (talk) {
                    window.SelectDraw(slot);
                    if (window.GetCurrentAnimID(slot) != kHeadAnimTalk) {
                        window.PlayAnim(kHeadAnimTalk, 4.0f + 4.0f * mthRand(), kHeadBlend,
                                        kHeadAnimLoop, slot);
                    }
                }
            } else if (listen || talk) {
                const uint32_t id = talk ? (crouched ? kAnimTalkCrouch : kAnimTalkStand)
                                         : (crouched ? kAnimCommCrouch : kAnimCommStand);
                const float duration = talk ? 8.0f + 4.0f * mthRand() : -1.0f;
                // Pushes only on a change, or the animation would restart each time the sums reach
                // a decision.
                if (HeadAnimId() != int(id)) {
                    sZVBHVPLRANMANIM_DATA* e =
                        PushAnim(id, crouched ? kPlayerBlendCrouch : kPlayerBlendStand,
                                 kPlayerAnimFlags, duration);
                    if (e) {
                        // Enters the clip at a random point, so repeated poses do not all begin
                        // alike. PushAnim's result is checked for null first.
                        e->Time = e->Duration * mthRand();
                    }
                }
            }
            if (listen || talk) {
                Silence[i] = Speech[i] = 0.0f;
            }
        }
        // The done bit takes this voice out of later passes. With no audio context every handle
        // reads as bad, so all the voices end here on the first pass and the message moves on to
        // its hold.
        if (status == kStatusStopped || status == AUD_BAD_HANDLE) {
            Flags |= kDone[i];
        }
    }
    // Voices that are absent or done were passed over above, so they do not hold this back.
    if (allReady) {
        bCanPlay = 1;
    }
    return skip && allPlaying;
}

int ZVBhv_PlayerState_PlayMessage::Update60() {
    ZVBhv_Player* p = player;
    ZVBhv_PlayerShowObject& window = p->ShowObject[0];

    sMTHMATRIX43 head = p->VtGetXFormPtr()->Ref;
    if (struct QEN_OBJECT_DELMORMESH* mesh = MeshOf(p->GetObject())) {
        // For an object that is not this kind of mesh, head keeps the player's own transform and
        // the lights follow that instead.
        mesh->GetNodeWorldMatrix(p->Settings.Word(PLRSET_NODEIDS + 5), &head);
    }
    ZVBhv_Player::LightsTransform(head);
    if (SubState >= kSettle) {
        p->Camera.SetState(ZVBHV_PLR_CAM_MESSAGE, nullptr);
    }
    // A button held since before the message must be released before it skips.
    const ZVBHV_INPUT_BUTTON_TYPE skipButton =
        ZVBHV_INPUT_BUTTON_TYPE(DV_Version_Type == 2 ? 2 : 0);
    const bool held = GM::Input.IsButtonPressed(0, skipButton) != 0;
    if (!held) {
        ActionPressed = 0;
    }
    const bool skip = held && !ActionPressed;

    switch (SubState) {
        case kStart: {
            // The first update only clears the mark; the pose, the camera and the pause are set up
            // one tick later.
            if (bFirstFrame) {
                bFirstFrame = 0;
                break;
            }
            SetCrouchState();
            if (p->CondCrouchPressed.IsTrue()) {
                PushAnim(kAnimCommCrouch, 0.0f, 0);
                p->Volume.Set(ZVBHV_PLR_VOLUME_CROUCH);
                Flags |= ZVBHV_PLR_MSG_CROUCHED;
            } else {
                PushAnim(kAnimCommStand, 0.0f, 0);
                p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
                Flags &= ~ZVBHV_PLR_MSG_CROUCHED;
            }
            KeptFacing = p->GetXYAngle();
            GM::HUDEx.Hide();
            // With every direction blocked the camera keeps this one: the player's own.
            float angle = KeptFacing - PLR_PI / 2.0f;
            // The camera may change angle through the pointer. Left as it is, a facing of 2.0 goes
            // in as about 0.43 and comes back as 2.0 when the quarter turn is added below.
            p->Camera.SetState(ZVBHV_PLR_CAM_MESSAGE, &angle);
            // Placing the camera behind takes the facing as the world's and makes it relative.
            p->SetXYAngle(angle + PLR_PI / 2.0f);
            p->Camera.SetBehind();
            p->Camera.SetState(ZVBHV_PLR_CAM_MESSAGE, nullptr);
            GM::ScreenFilter.SetMode(kFilterLetterbox, kFilterFade);
            SubState = kSettle;
            zvbuSetPause(1);
            // The player's class has to be in this list, as this state must go on ticking to end
            // the pause.
            zvbuKeepRunning(kKeptClasses, int(std::size(kKeptClasses)));
            bOrroPaused = bTavrienPaused = bPlayerPaused = bCanPlay = 0;
            break;
        }
        case kSettle:
            SubState = kHeads;
            break;
        case kHeads:
            for (unsigned slot = 0; slot < 2; ++slot) {
                window.SetObject(GM::OBJECT[ZVBHV_GM_OBJECT_HEAD0 + int(slot)], 1, slot);
                window.PlayAnim(kHeadAnimListen, -1.0f, 0.0f, kHeadAnimFlags, slot);
                window.Open();
            }
            // Bit 0 of MsgFlags picks the head shown first: set gives head 0, clear gives head 1.
            Character = (p->MsgFlags & 1) ? 0 : 1;
            window.SelectDraw(unsigned(Character));
            Timer = kOpenWait;
            SubState = kOpening;
            break;
        case kOpening:
            // No voice has been queued yet at this stage, so closing the window is enough.
            if (skip) {
                Close();
                break;
            }
            if (!window.IsOpened()) {
                break;
            }
            // The wait of 0.4 s starts counting only after the window is fully open.
            Timer -= PLR_TICK;
            if (Timer > 0.0f) {
                break;
            }
            StartVoices();
            SubState = kSpeaking;
            break;
        case kSpeaking:
            // A skip stops the voices before Close, which marks them all done. Without a skip, the
            // phase ends when the last done bit is set, and the window is held for another second.
            if (Speak(skip)) {
                for (int i = 0; i < Speakers; ++i) {
                    if (Sounds[i]) {
                        sound->StopISFX(Handles[i], kSkipFade);
                    }
                }
                Close();
            } else if ((Flags & ZVBHV_PLR_MSG_ALLDONE) == ZVBHV_PLR_MSG_ALLDONE) {
                Timer = kHoldAfter;
                SubState = kHold;
            }
            break;
        case kHold:
            Timer -= PLR_TICK;
            if (Timer <= 0.0f) {
                Close();
            }
            break;
        case kClosing:
            // The HUD, the filter and the world come back only after the window has closed. Moving
            // to kResumed also tells Shut that this is already done.
            if (window.IsClosed()) {
                SubState = kResumed;
                GM::HUDEx.Show();
                GM::ScreenFilter.SetMode(kFilterNormal, kFilterFade);
                zvbuSetPause(0);
            }
            break;
        // Gives the resumed world one tick before the player changes state.
        case kResumed:
            SubState = kLeave;
            break;
        case kLeave:
            // The facing saved at the start goes back before SetBehind, which places the camera
            // from it.
            p->SetXYAngle(KeptFacing);
            p->Camera.SetBehind();
            // The pose noted in kStart decides the state to return to, not the crouch button as it
            // is now.
            if (Flags & ZVBHV_PLR_MSG_CROUCHED) {
                ClearMovesForStayC();
                p->SetState(&p->StateStayC, 0);
            } else {
                ClearMovesForStay();
                p->SetState(&p->StateStay, 0);
            }
            break;
        default:
            break;
    }
    return 0;
}
