// The player's per-frame managers beside the states: the automatic radio message, the
// close-up, the static camera, the custom state and the mounted gun.

#include <cmath>
#include <iterator>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/Player/PlayerManagersPending.h"
#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_PlayMessage.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/Anm/AnmLipSync.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_SD.h"
#include "CORE/ScriptVM/Vse.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"

namespace {

// A and B double as slot numbers in the heads window and as values of MessageWork::Head, so they
// must stay 0 and 1. The order also matches the voice and callback arrays.
enum { kSpeakerA, kSpeakerB, kSpeakerPlayer, kSpeakers };

// The values of PlayMessageStep, passed through in rising order; a skip jumps from opening or
// playing straight to closing.
enum : int32_t {
    kStepIdle = 0,
    kStepStart = 1,
    kStepOpening = 4,
    kStepPlaying = 5,
    kStepTrailing = 6,
    kStepClosing = 7,
    kStepWaitClosed = 8,
    kStepEnd = 9,
};

constexpr int kWindowHeads = 1;  // speakers A and B, slots 0 and 1
constexpr int kWindowPlayer = 2; // the player's own figure, slot 0
constexpr int kFilterMessage = 8;
constexpr float kFilterFade = 1.0f;
constexpr float kOpenDelay = 0.4f;
constexpr float kTrailingPause = 1.0f;
constexpr float kSkipFade = 0.2f;
constexpr float kSilent = 0.0001f;
constexpr float kAnimAfter = 0.3f;
constexpr float kHeadSwitchNoise = 0.3f;
// Voices are pushed paused, so that none is heard before all of them are ready.
constexpr unsigned kVoiceFlags = PLR_SND_VOICE | PLR_SND_PAUSED;
constexpr unsigned kHeadAnimFlags = 0x10001;
constexpr int kAnimListen = 1;
constexpr int kAnimTalk = 2;
constexpr int kMouthMorph = 2;
constexpr uint32_t kStatusPlaying = 1;
constexpr uint32_t kStatusWaiting = 2;
constexpr uint32_t kStatusIdle = 0;

// The gun model's sight node, where the camera sits behind the barrel.
constexpr uint32_t kGunSightNode = 0x0629A79B;
constexpr float kGunEyeBack = -1.63f;
constexpr float kGunShake = 0.2f;

// State of one voice during a message. Handle means something only when Sound is set. TalkTime and
// ListenTime gather frame time above and below the silence level, and are cleared together once
// either passes kAnimAfter.
struct MessageSpeaker {
    uint32_t Handle;
    sGDBSND* Sound;
    bool HasLipSync;
    bool LipSyncStarted;
    sAnmLipSync LipSync;
    float TalkTime;
    float ListenTime;
    bool Paused;
    // Also set for a speaker without a voice, so that it never holds up the others.
    bool Over;
};

// One message plays at a time in the whole program.
struct MessageWork {
    // True while a press that began before the message is still held; such a press does not skip.
    bool SkipLatch;
    int Head; // 0: speaker A shown, 1: speaker B
    float Countdown;
    MessageSpeaker Speakers[kSpeakers];
    // Set once all voices are ready, and kept for the rest of the message.
    bool MayPlay;
    bool HudWasShown;
    int SavedFilterMode;
    uint32_t CallbackFunc;
};
// Cleared when a message starts, except for the skip latch.
MessageWork gMessage{};

const AUD_CALLBACK kVoiceCallbacks[kSpeakers] = {ZVBhv_PlayerState_PlayMessage::OrroCB,
                                                 ZVBhv_PlayerState_PlayMessage::TavrienCB,
                                                 ZVBhv_PlayerState_PlayMessage::PlayerCB};

// The classes that keep running while a message pauses the world.
const eBHVCLASS kKeptClasses[] = {BHVCLASS_GameManager, BHVCLASS_Player, BHVCLASS_WeatherBox,
                                  BHVCLASS_WeatherFX, BHVCLASS_BreakableWindow};

// Tells the script of the start (phase 0) and the end (phase 1). A value of -1 means that no call
// is wanted, and a zero function offset also makes none.
void CallPlayMessage(int32_t value, int phase) {
    if (gMessage.CallbackFunc && value != -1) {
        vseThreadCall(gMessage.CallbackFunc, "vii", 2, uint32_t(value), uint32_t(phase));
    }
}

// Null for no object or one that is not a model, so the cast is only done on model data.
struct QEN_OBJECT_DELMORMESH* FigureOf(sQENOBJECT* object) {
    return object && object->Type == QEN_OBJECT_DELMORMESH
               ? static_cast<struct QEN_OBJECT_DELMORMESH*>(object->pTypeData)
               : nullptr;
}

} // namespace

// Runs the message one step per frame and answers 1 while it is busy, 0 when idle with nothing to
// start. The path is: pause and open the windows, load the voices paused, play them together, wait
// a moment, close, then put back what the start changed.
int ZVBhv_Player::ManagePlayMessage(float dt) {
    MessageWork& m = gMessage;
    ZVBhv_PlayerShowObject& heads = ShowObject[kWindowHeads];
    ZVBhv_PlayerShowObject& own = ShowObject[kWindowPlayer];
    const int32_t* voices[kSpeakers] = {&MsgVoiceA, &MsgVoiceB, &MsgVoicePlayer};

    if (PlayMessageStep == kStepIdle) {
        // All three must hold: automatic radio on, a message in state 2, and its timer run out.
        // The windows open only on the next call.
        if ((ControlFlags & PLR_CONTROL_AUTORADIO) && MsgAvailable == 2 && MsgTimer <= 0.0f) {
            ZVBhv_GameManager::ClearSubTitleBar();
            m.SkipLatch = true;
            PlayMessageStep = kStepStart;
            return 1;
        }
        return 0;
    }

    // A button held since before the message must be released before it skips.
    const ZVBHV_INPUT_BUTTON_TYPE skipButton =
        DV_Version_Type == 2 ? ZVBHV_INPUT_BUTTON_TYPE(2) : ZVBHV_INPUT_BUTTON_TYPE(0);
    const bool held = ZVBhv_GameManager::Input.IsButtonPressed(0, skipButton) != 0;
    if (!held) {
        m.SkipLatch = false;
    }
    const bool skip = held && !m.SkipLatch;

    switch (PlayMessageStep) {
        case kStepStart: {
            plrGearDeviceInstantUnequip(this);
            // The world is paused first and the kept classes are then named; the player is one of
            // them, as this function must go on being called.
            zvbuSetPause(1);
            zvbuKeepRunning(kKeptClasses, int(std::size(kKeptClasses)));
            for (int slot = 0; slot < 2; ++slot) {
                heads.SetObject(ZVBhv_GameManager::OBJECT[ZVBHV_GM_OBJECT_HEAD0 + slot], 1,
                                unsigned(slot));
                heads.PlayAnim(kAnimListen, -1.0f, 0.0f, kHeadAnimFlags, unsigned(slot));
            }
            heads.Open();
            struct QEN_OBJECT_DELMORMESH* figure = FigureOf(pObject);
            own.SetObject(figure ? figure->pScene.get() : nullptr, 2, 0);
            own.PlayAnim(kAnimListen, -1.0f, 0.0f, kHeadAnimFlags, 0);
            own.Open();
            own.SelectDraw(0);
            // Clearing the work would also clear the latch, and a button still held from before
            // would then skip the message at once.
            const bool latch = m.SkipLatch;
            m = MessageWork{};
            m.SkipLatch = latch;
            m.Countdown = kOpenDelay;
            // Bit 0 of the message flags picks speaker A for the first picture, otherwise B.
            m.Head = (MsgFlags & 1) ? 0 : 1;
            heads.SelectDraw(unsigned(m.Head));
            // Remembered so that the end does not show a HUD that was already hidden before the
            // message.
            m.HudWasShown = ZVBhv_GameManager::HUDEx.GetShow() != 0;
            if (m.HudWasShown) {
                ZVBhv_GameManager::HUDEx.Hide();
            }
            // Must be read before the message's own filter replaces it, as the end restores this
            // value.
            m.SavedFilterMode = ZVBhv_GameManager::ScreenFilter.GetMode();
            ZVBhv_GameManager::ScreenFilter.SetMode(char(kFilterMessage), kFilterFade);
            ZVBhv_GameManager::Music.SetMusicMute(1);
            MsgTimer = 0.0f;
            // Looked up after the work was cleared, which would have wiped it, and before the
            // first call that uses it.
            m.CallbackFunc = gmExportOffset("PlayerPlayMessage");
            CallPlayMessage(MsgCallback, 0);
            PlayMessageStep = kStepOpening;
            break;
        }
        case kStepOpening:
            // No voice has been pushed yet, so there is nothing to stop and the windows can close
            // at once.
            if (skip) {
                for (MessageSpeaker& s : m.Speakers) {
                    s.Over = true;
                }
                PlayMessageStep = kStepClosing;
                break;
            }
            // The delay starts counting only when the heads window is fully open.
            if (!heads.IsOpened()) {
                break;
            }
            m.Countdown -= dt;
            if (m.Countdown > 0.0f) {
                break;
            }
            for (int i = 0; i < kSpeakers; ++i) {
                MessageSpeaker& s = m.Speakers[i];
                s.Sound = plrMessageVoice(*voices[i]);
                // With no voice at all, every speaker is over and the playing step moves on by
                // itself in its first frame.
                if (!s.Sound) {
                    s.Over = true;
                    continue;
                }
                s.HasLipSync = plrVoiceHasLipSync(s.Sound);
                s.Handle =
                    Sound.PushISFXNo3D(s.Sound, 1.0f, 1.0f, 1, kVoiceFlags, kVoiceCallbacks[i]);
                s.Paused = true;
                s.Over = false;
                s.LipSyncStarted = false;
            }
            PlayMessageStep = kStepPlaying;
            break;
        case kStepPlaying: {
            // Each starts true and is and-ed over the speakers, so one speaker that lags turns it
            // false.
            bool allFinished = true;
            bool allReady = true;
            bool allOver = true;
            for (int i = 0; i < kSpeakers; ++i) {
                MessageSpeaker& s = m.Speakers[i];
                bool finished = false;
                bool ready = false;
                if (!s.Sound || s.Over) {
                    finished = ready = true;
                } else {
                    const uint32_t status =
                        pAudContext ? pAudContext->GetStatus(s.Handle) : uint32_t(AUD_BAD_HANDLE);
                    // A bad handle counts as ready, so a voice that could not be started does not
                    // block the others; it is marked over further down.
                    if (status == kStatusPlaying || status == kStatusWaiting ||
                        status == AUD_BAD_HANDLE) {
                        ready = true;
                        // Here "finished" means that the voice has been released to play, or needs
                        // no playing, not that it has ended. It is what allows a skip.
                        if (m.MayPlay) {
                            finished = true;
                            if (s.Paused && pAudContext) {
                                pAudContext->PauseSound(s.Handle, 0);
                            }
                            s.Paused = false;
                            ZVBhv_PlayerShowObject& window = i == kSpeakerPlayer ? own : heads;
                            const unsigned slot = i == kSpeakerPlayer ? 0u : unsigned(i);
                            float level = 0.0f;
                            if (s.HasLipSync) {
                                // Started in the same pass that releases the sound, so mouth and
                                // voice begin together.
                                if (!s.LipSyncStarted) {
                                    anmLipSyncStart(&s.LipSync, s.Sound, window.GetObject(slot), 0,
                                                    kMouthMorph);
                                    s.LipSyncStarted = true;
                                }
                                level = 2.0f * anmLipSyncUpdate(&s.LipSync, dt);
                            }
                            // A and B share one window, so only the one shown drives its mouth and
                            // sound display. A lip-sync value of 0.4 gives a mouth level of 0.8
                            // and a sound level of 1.2.
                            if (i == kSpeakerPlayer || m.Head == i) {
                                window.SetSoundSystem(level * 1.5f);
                                window.SetMouthOpen(level);
                            }
                            // A voice without lip sync has level 0 and so always counts as
                            // listening.
                            if (level <= kSilent) {
                                s.ListenTime += dt;
                            } else {
                                s.TalkTime += dt;
                                // The noise starts as soon as the other speaker is heard; the
                                // picture itself changes below, once enough talk time has
                                // gathered.
                                if (i != kSpeakerPlayer && m.Head != i) {
                                    m.Head = i;
                                    heads.DrawNoise(kHeadSwitchNoise);
                                }
                            }
                            // The times add up over frames and need not be unbroken, so short gaps
                            // between words do not flip the animation. At 0.125 a frame, the third
                            // frame reaches 0.375 and passes the limit of 0.3.
                            if (s.ListenTime > kAnimAfter) {
                                // An animation that is already running is left alone, otherwise it
                                // would restart each time the limit is passed.
                                if (window.GetCurrentAnimID(slot) != kAnimListen) {
                                    window.PlayAnim(kAnimListen, -1.0f, 0.5f, 1, slot);
                                }
                                s.ListenTime = s.TalkTime = 0.0f;
                            } else if (s.TalkTime > kAnimAfter) {
                                if (window.GetCurrentAnimID(slot) != kAnimTalk) {
                                    window.PlayAnim(kAnimTalk, 4.0f + 4.0f * mthRand(), 0.5f, 1,
                                                    slot);
                                }
                                if (i != kSpeakerPlayer) {
                                    heads.SelectDraw(unsigned(m.Head));
                                }
                                s.ListenTime = s.TalkTime = 0.0f;
                            }
                        }
                    }
                    // Takes effect as ready and finished from the next frame, through the test at
                    // the top of the loop.
                    if (status == kStatusIdle || status == AUD_BAD_HANDLE) {
                        s.Over = true;
                    }
                }
                allFinished = allFinished && finished;
                allReady = allReady && ready;
                allOver = allOver && s.Over;
            }
            // A skip waits until every voice has been released or is over; a button still held
            // then works as soon as that is so.
            if (allFinished && skip) {
                for (MessageSpeaker& s : m.Speakers) {
                    if (s.Sound) {
                        Sound.StopISFX(s.Handle, kSkipFade);
                    }
                    s.Over = true;
                }
                PlayMessageStep = kStepClosing;
            } else if (allOver) {
                m.Countdown = kTrailingPause;
                PlayMessageStep = kStepTrailing;
            }
            // Set after the loop, so that all speakers see the same value within a frame and are
            // released together in the next one.
            if (allReady) {
                m.MayPlay = true;
            }
            break;
        }
        // Leaves the windows up for a moment after the last voice. The skip button has no effect
        // here.
        case kStepTrailing:
            m.Countdown -= dt;
            if (m.Countdown <= 0.0f) {
                PlayMessageStep = kStepClosing;
            }
            break;
        case kStepClosing:
            heads.Close();
            own.Close();
            PlayMessageStep = kStepWaitClosed;
            break;
        // Only the heads window is waited for, not the player's own.
        case kStepWaitClosed:
            if (heads.IsClosed()) {
                PlayMessageStep = kStepEnd;
            }
            break;
        // Undoes the start: pause, HUD, filter and music mute. Clearing MsgAvailable keeps the
        // idle step from starting the same message again.
        case kStepEnd:
            ZVBhv_GameManager::ClearSubTitleBar();
            zvbuSetPause(0);
            MsgAvailable = 0;
            if (m.HudWasShown) {
                ZVBhv_GameManager::HUDEx.Show();
            }
            ZVBhv_GameManager::ScreenFilter.SetMode(char(m.SavedFilterMode), kFilterFade);
            ZVBhv_GameManager::ClearSubTitleBar();
            ZVBhv_GameManager::Music.SetMusicMute(0);
            PlayMessageStep = kStepIdle;
            // Called after the step is idle and MsgAvailable is cleared, so the script is told of
            // the end with the message state already released.
            CallPlayMessage(MsgCallback, 1);
            m.Countdown = 0.0f;
            break;
        default:
            break;
    }
    // Reached in every step but idle, so the windows also move on while opening and closing.
    heads.Update(dt);
    own.Update(dt);
    return 1;
}

// The close-up lives on repeated requests: each one enters the state, and a call without one ends
// it once its phase is 1.
void ZVBhv_Player::ManageCloseUpState() {
    if (CloseUpRequest != 0) {
        SetState(&StateCloseUp, 0);
        // The close-up's entry has taken the request.
        CloseUpRequest = 0;
        return;
    }
    if (CondCurrentState.IsTrue(&StateCloseUp) && StateCloseUp.Phase == 1) {
        // Cleared so that a direction held during the close-up is not taken as a move by the state
        // that follows.
        CondMovePressed.Set(ZVBHV_CONDITION_FALSE);
        CondMoveForwardPressed.Set(ZVBHV_CONDITION_FALSE);
        CondMoveBackwardPressed.Set(ZVBHV_CONDITION_FALSE);
        CondMoveLeftPressed.Set(ZVBHV_CONDITION_FALSE);
        CondMoveRightPressed.Set(ZVBHV_CONDITION_FALSE);
        // StateStayC is chosen when its own check answers 0, otherwise StateStay.
        SetState(StateStayC.CheckConditions() == 0 ? static_cast<ZVBhv_PlayerState*>(&StateStayC)
                                                   : &StateStay,
                 0);
    }
}

void ZVBhv_Player::ManageStaticCam() {
    if (StaticCamRequests == 0) {
        return;
    }
    // Cleared before the device test, so a request refused because of device 0 or 1 is dropped and
    // does not take effect later.
    StaticCamRequests = 0;
    // The scanning and infrared views keep their own camera.
    const int device = plrGearActiveDeviceType(this);
    if (device == 0 || device == 1) {
        return;
    }
    Camera.SetState(ZVBHV_PLR_CAM_STATE(StaticCamState), &StaticCam);
}

void ZVBhv_Player::ManageCustomState() {
    // With no life left the request stays set and is not acted on. Otherwise it is cleared first,
    // so one request enters the state once.
    if ((StatusFlags & PLR_STATUS_CUSTOMREQUEST) && GetLife() > 0.0f) {
        StatusFlags &= ~uint32_t(PLR_STATUS_CUSTOMREQUEST);
        SetState(&StateCustom, 0);
    }
}

// Aims the gun along the camera's view, then seats the camera on the moved gun. It works only in
// phase 1 of the gun state and with both camera and gun present.
void ZVBhv_Player::ManageFirstPersonGun() {
    ZVBhv_PlayerState_FirstPersonGun& st = StateFirstPersonGun;
    if (!CondCurrentState.IsTrue(&st) || st.Phase != 1) {
        return;
    }
    sQENOBJ_CAMERA* view = st.pCameraData;
    ZVBhv_M60* gun = st.pGun;
    if (!view || !gun) {
        return;
    }
    // Shifts the point looked at, not the eye. With a random value from 0 to 1, each axis moves by
    // at most 0.1 a frame.
    if (st.Flags & 1) {
        view->At.x += (mthRand() - 0.5f) * kGunShake;
        view->At.y += (mthRand() - 0.5f) * kGunShake;
        view->At.z += (mthRand() - 0.5f) * kGunShake;
    }
    // Taken after the shake, so the gun follows it, and before the eye moves, so the view can be
    // rebuilt from it below.
    const MTH_VECTOR3 d{view->At.x - view->From.x, view->At.y - view->From.y,
                        view->At.z - view->From.z};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A zero length has no direction to give, so the gun keeps the one it had.
    if (len > 0.0f) {
        plrM60SetGunDirection(gun, {d.x / len, d.y / len, d.z / len});
    }
    MTH_VECTOR3 node{};
    struct QEN_OBJECT_DELMORMESH* mesh = plrM60GunMesh(gun);
    const sMTHMATRIX43* matrix = plrM60GunMatrix(gun);
    // A gun model without its sight node leaves the camera where it is this frame.
    if (mesh && matrix && mesh->GetNodeWorldPosition(kGunSightNode, &node)) {
        // Steps back from the node along row 2 of the gun's matrix: with that row at (0, 0, 1) and
        // the node at z 10, the eye lands at z 8.37.
        view->From = {node.x + kGunEyeBack * matrix->m[2][0],
                      node.y + kGunEyeBack * matrix->m[2][1],
                      node.z + kGunEyeBack * matrix->m[2][2]};
        // Moving the target by the same offset keeps the direction and distance of the view;
        // changing only the eye would turn it.
        view->At = {view->From.x + d.x, view->From.y + d.y, view->From.z + d.z};
    }
    // Passed on every frame, pressed or not, so letting go of the button also reaches the gun.
    plrM60SetActive(gun, CondShootPressed.IsTrue());
}
