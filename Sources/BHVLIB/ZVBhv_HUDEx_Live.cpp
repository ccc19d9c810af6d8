// The radio conversation's monitor and the incoming-call icon. The monitor plays both heads'
// voice lines in step, animates the speaking face and tells the level script when the
// conversation starts and ends.

// The animation header names the model type that the engine header also names as a type code.
#include "CORE/Anm/DelMorAnm.h"

#include "BHVLIB/ZVBhv_HUDEx.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/BLib/Hash.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_SD.h"
#include "CORE/ScriptVM/Vse.h"

// Plays a two-headed radio conversation on a small monitor and shows the incoming-call icon.
// zvbhlPlayMessageCB opens the feed at once or stores the message with the player. The feed then
// moves through Phase: 1 waits for the fade-in, 2 starts the voices paused, 3 releases them
// together and animates the heads, 4 holds the picture briefly, 5 fades out and 0 is idle. Heads,
// voices, pause flags and callbacks share the index 0 or 1, and a VoiceIndex of -1 marks an absent
// head. Report tells the level script about the start and the end.
int32_t ZVBhv_HUDEx_Element_OrroLive::bPaused[2] = {};
// Held at 0 through phase 2 and set by Converse once both heads count as ready; until then the
// voices stay paused.
int32_t ZVBhv_HUDEx_Element_OrroLive::bCanPlay = 0;
// A callback is not told which head it serves, so each head has its own, and that picks the
// subtitle colour.
AUD_CALLBACK ZVBhv_HUDEx_Element_OrroLive::pCallBack[2] = {
    &ZVBhv_HUDEx_Element_OrroLive::OrroCB, &ZVBhv_HUDEx_Element_OrroLive::TavrienCB};
float ZVBhv_HUDEx_Element_OrroLive::fade = 0.0f;
float ZVBhv_HUDEx_Element_OrroLive::BarraLine = 0.0f;
float ZVBhv_HUDEx_Element_Comm::FlickTimer = 0.0f;

namespace {

using GM = ZVBhv_GameManager;

constexpr uint32_t kActive = 0x1;      // incoming call
constexpr uint32_t kEndReported = 0x1; // live feed
constexpr uint32_t kLipSyncStarted = 0x1;

// The monitor's rectangle.
constexpr int kX = 64, kY = 49, kW = 83, kH = 85;
constexpr uint32_t kLightBlue = 0x4DA9FF00u;
constexpr uint32_t kWhite = 0xFFFFFF00u;

// A voice so flagged waits, unheard, for its resume; its time codes come back.
constexpr uint32_t kVoiceFlags = AUD_FLAG_PAUSE_AT_START | AUD_FLAG_VOICE | AUD_FLAG_NO_ROOMS;

constexpr float kPi = 3.14159265f;
constexpr int kMouthMorph = 2;
// Added per update whatever dt is, so the silence and talking times count updates: kTurn is passed
// after about 18 of them.
constexpr float kStep = 1.0f / 60.0f;
constexpr float kTurn = 0.3f;
// Large enough to keep SwitchGlow above zero, and the monitor in its bright tint, during the fades
// of phases 1 and 5, which assign it on each update.
constexpr float kGlowFading = 3.4e37f;
constexpr int kAnimIdle = 1;
constexpr int kAnimTalking = 2;

// The time-code record a voice hands its callback: a text id and, in the fourth word, seconds.
constexpr int kTimeCodeTextWord = 0;
constexpr int kTimeCodeTimeWord = 3;
constexpr int kHeadColour[2] = {4, 5};
constexpr int kSubtitlePriority = 4;
// How long an announced message waits before it may play: automatic, and for the button.
constexpr float kAutomaticDelay = 0.75f;
constexpr float kWaitingDelay = 15.0f;

const MTH_VECTOR3 kCameraPosition = {9.6f, 2.0f, 16.12f};
const MTH_VECTOR3 kCameraTarget = {0.0f, -0.6f, 17.12f};
constexpr float kCameraFov = 0.4f;

ZVBhv_Player* player() {
    return ZVBhv_Player::pZVPlayers[0].get();
}

struct QEN_OBJECT_DELMORMESH* modelData(sQENOBJECT* object) {
    // Null for a missing object as well as for one of another type, so callers need a single test.
    return object && object->Type == QEN_OBJECT_DELMORMESH
               ? static_cast<struct QEN_OBJECT_DELMORMESH*>(object->pTypeData)
               : nullptr;
}

int fxSlot(int word) {
    return int(GM::GetFXWord(word) & 0xFF);
}

void rect(int word, int region, int x, int y, int w, int h, signed char flags = 0) {
    pGfxContext->Draw2DTextRectReg(fxSlot(word), region, x, y, w, h, flags, 0.0f);
}

unsigned showTimeCode(unsigned value, int head) {
    if (value) {
        const uint32_t* record = hostPtr<const uint32_t>(value);
        float time;
        static_assert(sizeof time == sizeof record[kTimeCodeTimeWord]);
        // The word holds the bits of a float; copying them avoids reading an integer object
        // through a float pointer.
        std::memcpy(&time, &record[kTimeCodeTimeWord], sizeof time);
        GM::DisplaySubtitleBar(GM::pLevelCOMMlt, record[kTimeCodeTextWord], time,
                               gSubtitleColor[kHeadColour[head]], 255, kSubtitlePriority);
    }
    return 1;
}

} // namespace

// --- Live feed -------------------------------------------------------------------------------

void ZVBhv_HUDEx_Element_OrroLive::Open(_GDB_DELMOR_SCENE* scene0, int voice0,
                                        _GDB_DELMOR_SCENE* scene1, int voice1) {
    // A feed still in progress is ended first: Init stops its voices and can report its end, which
    // must happen while MessageId still holds the old id.
    if (Phase != 0) {
        Init();
    }
    FeedFlags &= ~kEndReported;
    ZVBhv_Player* p = player();
    // Taken from the player, so MsgCallback has to be set before the feed is opened. An id of -1
    // silences Report.
    MessageId = p ? p->MsgCallback : -1;
    _GDB_DELMOR_SCENE* scenes[2] = {scene0, scene1};
    const int voices[2] = {voice0, voice1};
    for (int h = 0; h < 2; ++h) {
        sHUDEXLIVEHEAD& head = Heads[h];
        head.VoiceIndex = voices[h];
        if (voices[h] == -1) {
            continue;
        }
        // A head the script left without a scene only speaks.
        if (scenes[h]) {
            head.Viewer.SetObject(scenes[h], 1.0f);
        } else if (head.Viewer.pObject) {
            zvbuDestroyObject(head.Viewer.pObject);
            head.Viewer.pObject = nullptr;
        }
        head.Viewer.Open(0.0f);
        head.Viewer.SetRotateSpeed(0.0f);
        head.Viewer.SetCamera(kCameraPosition, kCameraTarget, kCameraFov);
        // The animation system was created for the previous mesh, so it is destroyed and built
        // anew. A head without such a mesh keeps a null pAnim, which its users test for.
        if (head.pAnim) {
            delmoranmSysDestroy(head.pAnim);
            head.pAnim = nullptr;
        }
        if (struct QEN_OBJECT_DELMORMESH* mesh =
                scenes[h] ? modelData(head.Viewer.pObject) : nullptr) {
            sQENENGINE* engine = qenEN_GetCurrent();
            head.pAnim =
                delmoranmSysCreate(mesh, GM::ANIM[0].get(), engine ? engine->pMemx : nullptr);
        }
        // Matches neither the idle nor the talking animation, so the first choice in Converse is
        // sure to start one.
        head.CurrentAnim = -1;
        head.SilentTime = 0.0f;
        head.TalkingTime = 0.0f;
    }
    MouthLevel = 0.0f;
    Phase = 1;
    BlinkDuration = 0.0f;
    // With no wait left, the first Blink with a positive dt picks a new blink at once.
    BlinkWait = 0.0f;
    BlinkLeft = 0.0f;
    SwitchGlow = 0.0f;
    // Must follow the loop, because Open sets the open flag just when a head has a voice index.
    Open();
    Report(0);
}

void ZVBhv_HUDEx_Element_OrroLive::Report(int ended) const {
    if (MessageFunction && MessageId != -1) {
        vseThreadCall(MessageFunction, "vii", 2, uint32_t(MessageId), uint32_t(ended));
    }
}

void ZVBhv_HUDEx_Element_OrroLive::Skip() {
    for (int h = 0; h < 2; ++h) {
        if (VoicePlaying[h] && pAudContext) {
            pAudContext->StopSound(Heads[h].VoiceHandle, 0.0f);
        }
        // With both heads marked absent, a feed in phase 3 counts as finished on its next update
        // and closes by the normal path.
        VoicePlaying[h] = 0;
        Heads[h].VoiceIndex = -1;
    }
    if (Phase != 0 && !(FeedFlags & kEndReported)) {
        FeedFlags |= kEndReported;
        Report(1);
    }
}

void ZVBhv_HUDEx_Element_OrroLive::Init() {
    ZVBhv_HUDEx_Element::Init();
    // Has to run before Phase is cleared, because Skip reports the end of a message just while
    // Phase is not 0.
    Skip();
    Phase = 0;
}

void ZVBhv_HUDEx_Element_OrroLive::Open() {
    // Hides the base Open, so that a feed with no voice at all does not appear.
    if (Heads[0].VoiceIndex != -1 || Heads[1].VoiceIndex != -1) {
        Flags |= HUDEX_ELEMENT_OPEN;
    }
}

void ZVBhv_HUDEx_Element_OrroLive::Close() {
    Flags &= ~HUDEX_ELEMENT_OPEN;
    if (pOwner && pOwner->Comm.IsOpen()) {
        // The call icon belongs to the conversation and goes away with the monitor.
        pOwner->Comm.Close();
    }
}

void ZVBhv_HUDEx_Element_OrroLive::OnStartGame(ZVBhv_HUDEx* owner) {
    pOwner = owner;
    // Cleared ahead of Init so that the Skip inside it does not report the end of a message.
    Phase = 0;
    Init();
    MessageFunction = 0;
    for (sHUDEXLIVEHEAD& head : Heads) {
        head.Viewer.Init();
    }
    MessageId = -1;
    for (int h = 0; h < 2; ++h) {
        // Overwritten without being destroyed, which relies on OnEndGame having released the
        // animation systems before.
        Heads[h].pAnim = nullptr;
        Heads[h].VoiceIndex = -1;
        VoicePlaying[h] = 0;
    }
    MessageFunction = gmExportOffset("PlayerPlayMessage");
}

void ZVBhv_HUDEx_Element_OrroLive::OnEndGame() {
    for (sHUDEXLIVEHEAD& head : Heads) {
        head.Viewer.EndGame();
        if (head.pAnim) {
            delmoranmSysDestroy(head.pAnim);
            head.pAnim = nullptr;
        }
        head.pVoice = nullptr;
    }
    Phase = 0;
}

void ZVBhv_HUDEx_Element_OrroLive::PlayAnim(int anim, float duration, float blend, unsigned flags,
                                            unsigned head) {
    if (head >= 2) {
        return;
    }
    if (Heads[head].pAnim) {
        delmoranmSysPushAnim(Heads[head].pAnim, uint32_t(anim), duration, blend, flags, nullptr);
    }
    // Recorded even when there is no animation system, so Converse does not ask for the same
    // animation again.
    Heads[head].CurrentAnim = anim;
}

unsigned ZVBhv_HUDEx_Element_OrroLive::OrroCB(AUD_CALLBACK_REASON reason, unsigned value, void*) {
    return reason == AUD_CALLBACK_TIMECODE ? showTimeCode(value, 0) : 1;
}

unsigned ZVBhv_HUDEx_Element_OrroLive::TavrienCB(AUD_CALLBACK_REASON reason, unsigned value,
                                                 void*) {
    return reason == AUD_CALLBACK_TIMECODE ? showTimeCode(value, 1) : 1;
}

void ZVBhv_HUDEx_Element_OrroLive::StartVoices() {
    for (int h = 0; h < 2; ++h) {
        sHUDEXLIVEHEAD& head = Heads[h];
        // Matches the pause-at-start flag given to the voice below; Converse clears it when it
        // resumes the voice.
        bPaused[h] = 1;
        if (head.VoiceIndex == -1) {
            continue;
        }
        // The index comes from the level script: without an entry the head stays silent.
        head.pVoice = static_cast<sGDBSND*>(qenSD_GetSndAt(head.VoiceIndex));
        head.VoiceHandle = 0;
        // VoicePlaying stays 0 for a missing voice, so Converse counts this head as both ready and
        // finished and the other one can go on alone.
        if (!head.pVoice) {
            hlpWARNING("No voice at %d for the live feed", head.VoiceIndex);
        } else if (pAudContext) {
            AUD_BASIC_SOUND block;
            pAudContext->InitSoundStruct(&block);
            block.sound = head.pVoice;
            block.flags |= kVoiceFlags;
            block.callback = pCallBack[h];
            block.callbackMask |= AUD_CALLBACK_MASK_TIMECODE;
            block.volume = 1.0f;
            block.pitch = 1.0f;
            head.VoiceHandle = pAudContext->QuickPlaySound(&block, 1);
            VoicePlaying[h] = 1;
        }
        head.HeadFlags &= ~kLipSyncStarted;
        head.SilentTime = 0.0f;
        head.TalkingTime = 0.0f;
        Phase = 3;
    }
}

void ZVBhv_HUDEx_Element_OrroLive::Converse(float dt) {
    SwitchGlow -= dt;
    // Both counts must reach 2, so an absent or silent head adds to each. With one speaking head,
    // the absent one gives 1 and the waiting voice makes ready 2.
    int finished = 0;
    int ready = 0;
    for (int h = 0; h < 2; ++h) {
        sHUDEXLIVEHEAD& head = Heads[h];
        if (head.VoiceIndex == -1) {
            ++finished;
            ++ready;
            continue;
        }
        if (head.pAnim) {
            delmoranmSysIntegrateTime(head.pAnim, nullptr, dt);
        }
        if (!VoicePlaying[h]) {
            ++finished;
            ++ready;
            continue;
        }
        const uint32_t status =
            pAudContext ? pAudContext->GetStatus(head.VoiceHandle) : uint32_t(AUD_BAD_HANDLE);
        // With any other status the head is neither ready nor finished; it holds the conversation
        // where it is and is asked again on the next update.
        if (status != 1 && status != 2 && status != AUD_BAD_HANDLE) {
            continue;
        }
        // bCanPlay is set after the loop, so the release comes on the following update, where one
        // pass resumes both voices and keeps them in step.
        if (!bCanPlay) {
            ++ready;
            continue;
        }
        // The flag limits the resume to once per voice.
        if (bPaused[h] && pAudContext) {
            bPaused[h] = 0;
            pAudContext->PauseSound(head.VoiceHandle, 0);
        }
        sQENOBJECT* model = head.Viewer.pObject;
        if (!(head.HeadFlags & kLipSyncStarted)) {
            // Without a model the mesh is null, and the lip sync still starts on the voice alone.
            struct QEN_OBJECT_DELMORMESH* mesh = modelData(model);
            anmLipSyncStart(&head.LipSync, head.pVoice, mesh, mesh ? mesh->ActiveModel : 0, 0);
            head.HeadFlags |= kLipSyncStarted;
        }
        MouthLevel = 2.0f * anmLipSyncUpdate(&head.LipSync, dt);
        if (model) {
            qenOB_DELMORMESH_SetMorphCoef(model, kMouthMorph, MouthLevel);
        }
        if (MouthLevel <= 0.0001f) {
            head.SilentTime += kStep;
        } else {
            // The picture turns to a head as soon as its mouth moves, with a bright tint for 0.3
            // seconds; its animation changes later, when one of the two times passes kTurn.
            if (Speaker != h) {
                Speaker = h;
                SwitchGlow = kTurn;
            }
            head.TalkingTime += kStep;
        }
        // The updates need not follow one another: 10 silent, 5 talking and 9 more silent ones add
        // up to 19/60, over 0.3, and select idle. Clearing both times then starts a new count.
        if (head.SilentTime > kTurn) {
            if (head.CurrentAnim != kAnimIdle) {
                PlayAnim(kAnimIdle, -1.0f, 0.5f, 1, unsigned(h));
            }
            head.SilentTime = 0.0f;
            head.TalkingTime = 0.0f;
        } else if (head.TalkingTime > kTurn) {
            Speaker = h;
            if (head.CurrentAnim != kAnimTalking) {
                PlayAnim(kAnimTalking, 4.0f + 4.0f * mthRand(), 0.5f, 1, unsigned(h));
            }
            head.SilentTime = 0.0f;
            head.TalkingTime = 0.0f;
        }
        if (status == AUD_BAD_HANDLE) {
            head.HeadFlags &= ~kLipSyncStarted;
            ++finished;
        }
    }
    // Tested before ready, since finished heads can count as ready too. Phase 4 then counts the
    // one second of Delay down before closing.
    if (finished == 2) {
        Phase = 4;
        Delay = 1.0f;
        MouthLevel = 0.0f;
    } else if (ready == 2) {
        bCanPlay = 1;
    }
}

void ZVBhv_HUDEx_Element_OrroLive::Blink(sHUDEXLIVEHEAD& head, float dt) {
    sQENOBJECT* model = head.Viewer.pObject;
    if (model) {
        // Morphs 0 and 1 are cleared first, so they do not stay partly set after the last step of
        // a blink.
        qenOB_DELMORMESH_SetMorphCoef(model, 0, 0.0f);
        qenOB_DELMORMESH_SetMorphCoef(model, 1, 0.0f);
    }
    BlinkWait -= dt;
    if (BlinkWait < 0.0f) {
        BlinkDuration = mthRand() * 0.5f + 0.1f;
        BlinkLeft = BlinkDuration;
        // The wait starts from the blink's own length, so a new blink does not cut off the current
        // one.
        BlinkWait = BlinkLeft + mthRand() * (5.0f - BlinkLeft);
    }
    if (BlinkLeft > 0.0f) {
        // Runs through half a sine wave: for a blink of 0.4 seconds the value is 0 at the start, 1
        // with 0.2 left and back near 0 at the end.
        const float s = std::sin((1.0f - BlinkLeft / BlinkDuration) * kPi);
        if (model) {
            qenOB_DELMORMESH_SetMorphCoef(model, 0, s);
            qenOB_DELMORMESH_SetMorphCoef(model, 1, s);
        }
        BlinkLeft -= dt;
    }
    head.Viewer.Update(dt);
}

void ZVBhv_HUDEx_Element_OrroLive::OnUpdate(float dt) {
    ZVBhv_HUDEx_Element::OnUpdate(dt);
    switch (Phase) {
        case 0:
            return;
        case 1: {
            GM::m_SubtitleBar.Clear();
            SwitchGlow = kGlowFading;
            ZVBhv_Player* p = player();
            // Bit 0 of the message flags chooses the face shown before anyone has spoken.
            Speaker = (p && (p->MsgFlags & 1)) ? 0 : 1;
            for (sHUDEXLIVEHEAD& head : Heads) {
                if (head.VoiceIndex != -1 && head.pAnim) {
                    delmoranmSysIntegrateTime(head.pAnim, nullptr, dt);
                }
            }
            // The exact comparison relies on the fade ending at precisely 1; the voices wait until
            // the picture is fully open.
            if (Alpha == 1.0f) {
                MouthLevel = 0.0f;
                Phase = 2;
                Delay = 0.0f;
                SwitchGlow = 0.0f;
            }
            break;
        }
        case 2:
            Delay -= dt;
            SwitchGlow = 0.0f;
            // Cleared ahead of StartVoices, which sets them again for the voices it actually
            // starts.
            VoicePlaying[0] = 0;
            VoicePlaying[1] = 0;
            if (Delay <= 0.0f) {
                StartVoices();
            }
            bCanPlay = 0;
            break;
        case 3:
            Converse(dt);
            break;
        case 4:
            Delay -= dt;
            if (Delay <= 0.0f) {
                Close();
                Phase = 5;
                for (int h = 0; h < 2; ++h) {
                    sHUDEXLIVEHEAD& head = Heads[h];
                    if (head.VoiceIndex == -1) {
                        continue;
                    }
                    if (VoicePlaying[h] && pAudContext) {
                        pAudContext->StopSound(head.VoiceHandle, 0.0f);
                    }
                    head.Viewer.Close(0.0f);
                    // Marks the head absent, so the fade-out shows the monitor without a face and
                    // Blink is no longer called for it.
                    head.VoiceIndex = -1;
                }
            }
            break;
        case 5:
            SwitchGlow = kGlowFading;
            // The script hears of the end once the picture is gone, and the subtitles are cleared
            // at the same moment.
            if (Alpha == 0.0f) {
                SwitchGlow = 0.0f;
                Phase = 0;
                Report(1);
                GM::m_SubtitleBar.Clear();
            }
            break;
        default:
            break;
    }
    // Phase 5 may just have gone back to 0.
    if (Phase == 0) {
        return;
    }
    for (sHUDEXLIVEHEAD& head : Heads) {
        if (head.VoiceIndex != -1) {
            Blink(head, dt);
        }
    }
}

void ZVBhv_HUDEx_Element_OrroLive::OnAfterDraw() {
    const uint32_t a = GetAlpha();
    pGfxContext->Set2DColor(a);
    pGfxContext->SetImmediateSprite(1);
    pGfxContext->Draw2DTextRect(fxSlot(3), kX, kY, kW, kH, 0, 1.0f, 1.0f);
    pGfxContext->SetImmediateSprite(0);

    fade += GM::TimeElapse;
    // The product of the three waves lies between -1 and 1, so f stays between 0 and 1. The
    // unequal rates make the flicker look irregular.
    const float f =
        (std::cos(0.186f * fade) * std::cos(0.42f * fade) * std::sin(0.12f * fade) + 1.0f) * 0.5f;

    sHUDEXLIVEHEAD& speaker = Heads[Speaker & 1];
    if (speaker.VoiceIndex != -1) {
        if (struct QEN_OBJECT_DELMORMESH* mesh = modelData(speaker.Viewer.pObject)) {
            const _GDB_DELMOR_SCENE* scene = mesh->pScene;
            const sGDBENTRIE* entry = scene ? scene->pEntry.get() : nullptr;
            // The scene with this name is held to model 0, which is set again for each draw.
            if (entry && entry->nameHash == uint32_t(hashDWordEncodeUppercase("TAVRIEN"))) {
                mesh->ActiveModel = 0;
                mesh->ModelMask = 1;
            }
        }
        speaker.Viewer.SetSizeXYWH(kX, kY, kW, kH);
        speaker.Viewer.Draw(1.0f, 1.0f);
    }

    pGfxContext->SetRenderModel(GFX_RENDERMODEL(2));
    // The strips, the moving bar and the noise below may reach past the monitor; this keeps them
    // inside it.
    pGfxContext->SetClipRect(kX, kY, kX + kW, kY + kH);
    pGfxContext->Set2DColor(kLightBlue + a / 5);
    rect(1, 25, kX, kY, 18, kH, 8);
    rect(1, 25, 130, kY, 18, kH, 4);

    BarraLine += GM::TimeElapse * 0.3f;
    if (BarraLine > 1.0f) {
        BarraLine = 0.0f;
    }
    // The bar runs from y = 19 to 164. It starts wholly above the monitor's top at 49 and ends
    // below its bottom at 134, so the clip rectangle lets it slide in and out.
    rect(1, 25, kX, 19 + mthTruncSaturate(BarraLine * 145.0f), kW, 15);

    pGfxContext->SetRenderModel(GFX_RENDERMODEL(1));
    const float alpha255 = float(a);
    if (SwitchGlow > 0.0f) {
        // The alpha is added to the colour, so a sum above 255 would carry into the blue byte: 230
        // + 50 is held at 255.
        pGfxContext->Set2DColor(kLightBlue + uint32_t(std::min(int(a) + 50, 255)));
    } else {
        // At full alpha the glow runs from 90 with f = 1 to 166 with f = 0.
        const int glow = mthTruncSaturate(((1.0f - f) * 76.5f + 90.0f) * alpha255 / 255.0f);
        pGfxContext->Set2DColor(kLightBlue + uint32_t(std::clamp(glow, 0, 255)));
    }

    const int map = mthRand() > 0.5f ? 7 : 8;
    signed char flip = 0;
    for (signed char bit : {1, 2, 8, 4}) {
        if (mthRand() > 0.5f) {
            flip = static_cast<signed char>(flip | bit);
        }
    }
    const int ox = mthIRand() % 9;
    const int oy = mthIRand() % 9;
    pGfxContext->SetImmediateSprite(1);
    // With offsets of 0 to 8 the 93 x 95 noise picture still reaches at least to 149 and 136, past
    // the monitor's 147 and 134, so no edge is left bare.
    rect(map, 0, kX - ox, kY - oy, 93, 95, flip);

    // Lifted before the borders, which would otherwise be cut at the monitor's edge, and before
    // later drawing.
    pGfxContext->ResetClipRect();
    DrawBorders(kX, kY, kW, kH, a, 1, 255);
    pGfxContext->SetMode2D(1);
    pGfxContext->SetImmediateSprite(0);
}

// --- Incoming call ---------------------------------------------------------------------------

void ZVBhv_HUDEx_Element_Comm::Start(int type) {
    Type = type;
    // Set before Open, which refuses to work without it; any type but 1 and 2 takes it back at
    // once.
    CommFlags |= kActive;
    if (type == 1 || type == 2) {
        Open();
    } else {
        CommFlags &= ~kActive;
    }
}

void ZVBhv_HUDEx_Element_Comm::Init() {
    ZVBhv_HUDEx_Element::Init();
    CommFlags &= ~kActive;
    OpenSpeed = 10000.0f;
    CloseSpeed = 1.0f;
}

void ZVBhv_HUDEx_Element_Comm::Open() {
    if (CommFlags & kActive) {
        Flags |= HUDEX_ELEMENT_OPEN;
    }
}

void ZVBhv_HUDEx_Element_Comm::OnAfterDraw() {
    if (Type == 1) {
        FlickTimer += GM::TimeElapse * 20.0f;
        const float a = float(GetAlpha());
        // Swings between 0 and the current alpha: for 200 it is 100 plus or minus 100.
        const int pulse = mthTruncSaturate(std::sin(FlickTimer) * a / 2.0f + a / 2.0f);
        pGfxContext->Set2DColor(kWhite + uint32_t(std::clamp(pulse, 0, 255)));
    } else {
        // Type 2 shows steadily at full alpha, whatever the fade has reached.
        pGfxContext->Set2DColor(kWhite + 0xFFu);
    }
    rect(14, 27, 45, 112, -3, -3);
}

void ZVBhv_HUDEx_Element_Comm::OnStartGame(ZVBhv_HUDEx* owner) {
    pOwner = owner;
    Init();
    CommFlags &= ~kActive;
    pSound = qenSD_JitLoadSND("SYS_INCOMING_CALL");
}

// The sound goes with the level's database.
void ZVBhv_HUDEx_Element_Comm::OnEndGame() {
    pSound = nullptr;
}

// --- The script's message ----------------------------------------------------------------

int zvbhlPlayMessageCB(int voiceA, int voiceB, int playerVoice, int immediate, int flags, int id) {
    ZVBhv_Player* p = player();
    // The script gets 0 when there is no living player, and the stored message state is left as it
    // was.
    if (!p || p->IsDead()) {
        return 0;
    }
    // Replaces bit 0 and keeps the others; phase 1 of the feed reads it to choose the first face.
    p->MsgFlags = (p->MsgFlags & ~1u) | (uint32_t(flags) & 1u);
    // Has to be stored before the feed opens, since Open copies the id from the player.
    p->MsgCallback = id;
    ZVBhv_HUDEx& hud = GM::HUDEx;
    if (playerVoice == -1) {
        hud.Comm.Start(2);
        // Opens at once; a voice of -1 leaves that head out.
        hud.OrroLive.Open(GM::OBJECT[ZVBHV_GM_OBJECT_HEAD0].get(), voiceA,
                          GM::OBJECT[ZVBHV_GM_OBJECT_HEAD1].get(), voiceB);
        return 1;
    }
    // The player's own message: an immediate one plays on its own once its short delay has
    // run out, another waits for the message button.
    p->MsgVoiceA = voiceA;
    p->MsgVoiceB = voiceB;
    p->MsgVoicePlayer = playerVoice;
    // 2 marks a message that plays by itself and 1 one that waits for the button; MsgTimer gets
    // the delay that goes with it.
    p->MsgAvailable = immediate ? 2 : 1;
    p->MsgTimer = immediate ? kAutomaticDelay : kWaitingDelay;
    // The pulsing icon is started here for an immediate message alone.
    if (immediate) {
        hud.Comm.Start(1);
    }
    return 1;
}
