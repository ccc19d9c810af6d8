/*
 * Decides which music track sounds and how loud it is. OnStartGame creates a sound for each slot
 * the level script names; OnUpdate then moves the master volume towards its target and switches
 * between the calm, warning and alert tracks as the alert level changes. Scripts and voices steer
 * it through shared state: the mute count, the volume target, the flags and the pending index.
 * Start plays nothing unless the ON flag is set, so StartMusic has to come first. Voices add a
 * mute request before they play, and their finish callback gives it back.
 */
#include "BHVLIB/ZVBhv_Music.h"

#include <algorithm>
#include <cstring>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_SD.h"
#include "CORE/ScriptVM/Vse.h"

// Master volume while at least one mute request is held, master volume with none, and the change
// per second between them. Ducking from 0.75 to 0.1 at 0.5 a second takes 1.3 seconds.
float ZVBhv_Music::m_MusicMinVolume = 0.1f;
float ZVBhv_Music::m_MusicMaxVolume = 0.75f;
float ZVBhv_Music::m_MusicSpeedVolume = 0.5f;
uint32_t ZVBhv_Music::m_SFlags = 0;

namespace {

constexpr uint32_t kSFlagNoMusic = 0x1;
// Seconds a whole track fade lasts: each update moves the fade by dt / 3, so 0.3 seconds moves it
// by 0.1.
constexpr float kFadeTime = 3.0f;
constexpr int kNameSize = 64;
constexpr int kTimeCodeTextWord = 0;
constexpr int kTimeCodeTimeWord = 3;
constexpr unsigned kSubtitleColour = 0xFFFFFFFFu;
constexpr unsigned kSubtitleColour2 = 255;
constexpr int kSubtitlePriority = 3;

// Track indexes reach the slots from scripts and saved records.
bool TrackOk(uint32_t track, const char* what) {
    // The index is unsigned, so a negative number from a script arrives as a huge one and is
    // refused by this single test.
    if (track < ZVBHV_MUSIC_COUNT) {
        return true;
    }
    hlpERROR("\"ZVBhv_Music\": %s track %u outside 0..%d, ignored", what, track,
             ZVBHV_MUSIC_COUNT - 1);
    return false;
}

} // namespace

void ZVBhv_Music::SSetNoMusic() {
    // Read by OnStartGame alone, so a level already running keeps its music.
    m_SFlags |= kSFlagNoMusic;
}

void ZVBhv_Music::OnStartGame() {
    // A plain assignment, so the previous level's ON and fade flags are dropped here.
    Flags = (m_SFlags & kSFlagNoMusic) ? uint32_t(ZVBHV_MUSIC_FLAG_NOMUSIC) : 0u;
    Flags |= ZVBHV_MUSIC_FLAG_FIRSTUPDATE;
    AUD_BASIC_SOUND block{};
    if (pAudContext) {
        pAudContext->InitSoundStruct(&block);
    }
    block.volume = 1.0f;
    // The handles are kept in TrackSound and played again and again, so a sound must not destroy
    // itself when it ends; OnEndGame destroys them.
    block.flags = (block.flags | AUD_FLAG_MUSIC) & ~AUD_FLAG_SELF_DESTROY;
    if (const uint32_t fn = gmExportOffset("GetMusicData")) {
        // Slots 11 down to 1; slot 0 is never asked for. A slot whose name the script does not
        // give is skipped, and Start later ignores it because its handle is 0.
        for (int slot = ZVBHV_MUSIC_COUNT - 1; slot >= 1; --slot) {
            const uint32_t* r = vseThreadCall(fn, "pi", 1, slot);
            char name[kNameSize];
            if (!r || !gmScriptText(*r, name, sizeof name)) {
                continue;
            }
            block.sound = qenSD_JitLoadSND(name);
            if (!(Flags & ZVBHV_MUSIC_FLAG_NOMUSIC) && pAudContext) {
                TrackSound[slot] = pAudContext->CreateSound(&block);
            }
        }
    }
    TrackSound[ZVBHV_MUSIC_NONE] = 0;
    MusicIndex = ZVBHV_MUSIC_DEFAULT;
    PendingIndex = ZVBHV_MUSIC_COUNT;
    AlertLevel = ZVBhv_SecurityManager::GetGlobalAlertLevel();
    State = 2;
    TrackVolume = 1.0f;
    // The level begins with one mute request held and the master volume at 0. StartMusic(1) gives
    // that request back, and the music then rises from silence.
    MuteCount = 1;
    AlertFade = 0.0f;
    TargetMasterVolume = 0.0f;
    MasterVolume = 0.0f;
}

void ZVBhv_Music::OnEndGame() {
    for (int slot = ZVBHV_MUSIC_COUNT - 1; slot >= 0; --slot) {
        if (TrackSound[slot]) {
            if (pAudContext) {
                pAudContext->DestroySound(TrackSound[slot]);
            }
            // Cleared even without an audio context, so no handle of this level is left for the
            // next one.
            TrackSound[slot] = 0;
        }
    }
}

void ZVBhv_Music::Start(ZVBHV_MUSIC_DATA track, float volume) {
    if (!TrackOk(track, "started")) {
        return;
    }
    // A refused start returns before CurrentTrack changes, so the track that was current stays the
    // one that later fades and stops act on.
    if (!ZVBhv_FrontEndManager::bPlayedLegalMovie || !TrackSound[track] ||
        !(Flags & ZVBHV_MUSIC_FLAG_ON) || !pAudContext) {
        return;
    }
    CurrentTrack = track;
    // The volume is set before playing, so a track started at 0 for a fade-in is not heard at its
    // old volume first.
    pAudContext->SetSoundVolume(TrackSound[track], volume * MasterVolume);
    pAudContext->PlaySound(TrackSound[track], 0.0f, track == ZVBHV_MUSIC_WARNING ? 0 : -1);
}

void ZVBhv_Music::Stop(ZVBHV_MUSIC_DATA track) {
    if (TrackOk(track, "stopped") && TrackSound[track] && pAudContext) {
        pAudContext->StopSound(TrackSound[track], 0.0f);
    }
}

void ZVBhv_Music::SetVolume(ZVBHV_MUSIC_DATA track, float volume) {
    if (!TrackOk(track, "volume of") || !TrackSound[track]) {
        return;
    }
    if (pAudContext) {
        // The sound gets the product, while TrackVolume keeps the unscaled value: volume 0.5 under
        // a master of 0.75 plays at 0.375.
        pAudContext->SetSoundVolume(TrackSound[track], volume * MasterVolume);
    }
    TrackVolume = volume;
}

void ZVBhv_Music::SetMusicIndex(unsigned index) {
    // 12 stays the pending index's "none": a script cannot make it a track.
    if (!TrackOk(index, "index")) {
        return;
    }
    if (index == MusicIndex || index == PendingIndex) {
        return;
    }
    // During a warning or an alarm the calm track is not the one playing, so the choice is
    // replaced without a fade.
    if (AlertLevel != 0) {
        MusicIndex = index;
        return;
    }
    // In calm the old track fades out first; OnUpdate moves the pending index into MusicIndex once
    // the fade reaches 0.
    PendingIndex = index;
    Flags = (Flags | ZVBHV_MUSIC_FLAG_FADEOUT) & ~ZVBHV_MUSIC_FLAG_FADEIN;
}

// Requests are counted so that overlapping voices work: two voices take the count from 0 to 2, and
// the music comes back when the second one ends. A release at 0 is ignored, since the unsigned
// count would otherwise wrap and hold the music down.
void ZVBhv_Music::SetMusicMute(unsigned on) {
    if (on) {
        ++MuteCount;
        TargetMasterVolume = m_MusicMinVolume;
        return;
    }
    if (MuteCount > 0 && --MuteCount == 0) {
        TargetMasterVolume = m_MusicMaxVolume;
    }
}

void ZVBhv_Music::StartMusic(unsigned release) {
    // A non-zero release gives back a mute request; 0 adds one.
    SetMusicMute(release ? 0 : 1);
    // Already on: re-aiming the target is enough, and it also turns round a StopMusic fade that
    // has not reached 0 yet.
    if (Flags & ZVBHV_MUSIC_FLAG_ON) {
        TargetMasterVolume = MuteCount ? m_MusicMinVolume : m_MusicMaxVolume;
        return;
    }
    if (MuteCount != 0) {
        return;
    }
    Flags |= ZVBHV_MUSIC_FLAG_ON;
    // Before the first update the start is only noted, and OnUpdate carries it out.
    if (Flags & ZVBHV_MUSIC_FLAG_FIRSTUPDATE) {
        Flags |= ZVBHV_MUSIC_FLAG_STARTREQUESTED;
    } else {
        Start(ZVBHV_MUSIC_DATA(MusicIndex), TrackVolume);
    }
}

void ZVBhv_Music::StopMusic(unsigned now) {
    // Must come before the target is set to 0, because SetMusicMute sets it to the minimum volume.
    // The request stays held until StartMusic(1) gives it back.
    SetMusicMute(1);
    TargetMasterVolume = 0.0f;
    // Without now, OnUpdate lowers the volume and stops the track when it reaches 0.
    if (now) {
        MasterVolume = 0.0f;
        SetVolume(ZVBHV_MUSIC_DATA(CurrentTrack), 0.0f);
        Stop(ZVBHV_MUSIC_DATA(CurrentTrack));
        Flags = 0;
    }
}

void ZVBhv_Music::OnUpdate(float dt) {
    if (Flags & ZVBHV_MUSIC_FLAG_NOMUSIC) {
        return;
    }
    if (Flags & ZVBHV_MUSIC_FLAG_FIRSTUPDATE) {
        if (Flags & ZVBHV_MUSIC_FLAG_STARTREQUESTED) {
            Start(ZVBHV_MUSIC_DATA(MusicIndex), TrackVolume);
        }
        Flags &= ~(ZVBHV_MUSIC_FLAG_FIRSTUPDATE | ZVBHV_MUSIC_FLAG_STARTREQUESTED);
    }
    AlertLevel = ZVBhv_SecurityManager::GetGlobalAlertLevelEx();
    // Taken after a deferred start but before any switch below: Start changes CurrentTrack, and
    // Stop needs the outgoing track.
    const auto current = ZVBHV_MUSIC_DATA(CurrentTrack);

    if (TargetMasterVolume != MasterVolume) {
        const float step = dt * m_MusicSpeedVolume;
        // Clamping lands exactly on the target, so the equality tests hold: with a step of 0.05,
        // 0.72 becomes 0.75 and not 0.77.
        MasterVolume = MasterVolume < TargetMasterVolume
                           ? std::min(MasterVolume + step, TargetMasterVolume)
                           : std::max(MasterVolume - step, TargetMasterVolume);
        // Faded to silence by StopMusic. With ON cleared, Start refuses to play until StartMusic
        // sets it again.
        if (MasterVolume == TargetMasterVolume && TargetMasterVolume == 0.0f) {
            Flags = 0;
            Stop(current);
        }
        // Applies the new master volume at full track volume; a fade running below overwrites it
        // in the same update.
        SetVolume(current, 1.0f);
    }

    if (AlertLevel != PrevAlertLevel) {
        TrackFade = 0.0f;
        Flags &= ~(ZVBHV_MUSIC_FLAG_FADEIN | ZVBHV_MUSIC_FLAG_FADEOUT);
        // A calm track chosen while calm plays after the alarm instead of the old one.
        const auto takePending = [this] {
            if (PendingIndex != ZVBHV_MUSIC_COUNT) {
                MusicIndex = PendingIndex;
                PendingIndex = ZVBHV_MUSIC_COUNT;
            }
        };
        // Below 0 is a warning, above 0 an alarm, 0 calm. A change from one alarm level to another
        // leaves the alert track playing without a restart.
        if (AlertLevel < 0) {
            takePending();
            Stop(current);
            Start(ZVBHV_MUSIC_WARNING, 1.0f);
        } else if (AlertLevel > 0) {
            if (PrevAlertLevel <= 0) {
                takePending();
                Stop(current);
                Start(ZVBHV_MUSIC_ALERT, 1.0f);
                State = 3;
            }
        } else if (PrevAlertLevel < 0) {
            // After a warning the calm track starts silent and fades in at once; after an alarm,
            // in the next branch, the alert track first fades out over three seconds.
            Stop(current);
            Start(ZVBHV_MUSIC_DATA(MusicIndex), 0.0f);
            TrackFade = 0.0f;
            Flags |= ZVBHV_MUSIC_FLAG_FADEIN;
        } else {
            AlertFade = 1.0f;
            SetVolume(current, 1.0f);
            Flags |= ZVBHV_MUSIC_FLAG_ALERTFADEOUT;
        }
    } else if (AlertLevel == 0) {
        if (Flags & ZVBHV_MUSIC_FLAG_ALERTFADEOUT) {
            AlertFade -= dt / kFadeTime;
            if (AlertFade <= 0.0f) {
                Stop(current);
                Start(ZVBHV_MUSIC_DATA(MusicIndex), 0.0f);
                Flags &= ~ZVBHV_MUSIC_FLAG_ALERTFADEOUT;
                TrackFade = 0.0f;
                Flags |= ZVBHV_MUSIC_FLAG_FADEIN;
            } else {
                SetVolume(current, AlertFade);
            }
        } else if (Flags & ZVBHV_MUSIC_FLAG_FADEIN) {
            TrackFade += dt / kFadeTime;
            if (TrackFade >= 1.0f) {
                AlertFade = TrackFade = 1.0f;
                Flags &= ~ZVBHV_MUSIC_FLAG_FADEIN;
            }
            SetVolume(current, TrackFade);
        } else if (Flags & ZVBHV_MUSIC_FLAG_FADEOUT) {
            TrackFade -= dt / kFadeTime;
            // The old track is silent: the pending track becomes the chosen one, the slot returns
            // to its "none" value 12, and the new track starts at 0 to fade in.
            if (TrackFade <= 0.0f) {
                MusicIndex = PendingIndex;
                PendingIndex = ZVBHV_MUSIC_COUNT;
                Flags = (Flags & ~ZVBHV_MUSIC_FLAG_FADEOUT) | ZVBHV_MUSIC_FLAG_FADEIN;
                TrackFade = 0.0f;
                Stop(current);
                Start(ZVBHV_MUSIC_DATA(MusicIndex), 0.0f);
            } else {
                SetVolume(current, TrackFade);
            }
        }
    }
    PrevAlertLevel = AlertLevel;
}

int ZVBhv_Music::OnSaveLevelState() {
    // A track still waiting for its fade is the latest choice, so it is saved in place of the one
    // fading out.
    const uint32_t record[2] = {PendingIndex != ZVBHV_MUSIC_COUNT ? PendingIndex : MusicIndex,
                                Flags & ZVBHV_MUSIC_FLAG_ON};
    IoExWrite(record, sizeof record);
    return 1;
}

int ZVBhv_Music::OnLoadLevelState() {
    uint32_t record[2] = {};
    // A short read or a bad index returns 0 before anything changes, so the music stays as it was.
    if (IoExRead(record, sizeof record) != sizeof record) {
        return 0;
    }
    if (!TrackOk(record[0], "saved")) {
        return 0;
    }
    SetMusicIndex(record[0]);
    // StartMusic(1) also gives back the mute request OnStartGame left. For music saved as off,
    // StopMusic runs only when no request is held, so no second one piles up.
    if (record[1]) {
        StartMusic(1);
    } else if (MuteCount == 0) {
        StopMusic(0);
    }
    return 1;
}

unsigned ZVBhv_Music::MuteCallBack(AUD_CALLBACK_REASON reason, unsigned value, void* object) {
    using GM = ZVBhv_GameManager;
    if (reason == AUD_CALLBACK_TIMECODE) {
        if (value) {
            // For a time code, value is the address of a record; its fourth word holds the bits of
            // a float, so they are copied and not converted.
            const uint32_t* record = hostPtr<const uint32_t>(value);
            float time;
            static_assert(sizeof time == sizeof record[kTimeCodeTimeWord]);
            std::memcpy(&time, &record[kTimeCodeTimeWord], sizeof time);
            GM::DisplaySubtitleBar(GM::pLevelIGMlt, record[kTimeCodeTextWord], time,
                                   kSubtitleColour, kSubtitleColour2, kSubtitlePriority);
        }
    } else if (reason == AUD_CALLBACK_FINISHED) {
        // The event needs an object, but the mute request is given back either way, as each voice
        // added one before it played.
        if (object) {
            qenEV_Send(static_cast<sQENOBJECT*>(object), QEN_EVENT_SOUNDFINISHED, nullptr, value,
                       0);
        }
        GM::Music.SetMusicMute(0);
    }
    return 0;
}

// --- Script natives ---------------------------------------------------------------------------

void zvbhvMusicSetIndex(unsigned index) {
    ZVBhv_GameManager::Music.SetMusicIndex(index);
}

void zvbhvMusicStart(unsigned release) {
    ZVBhv_GameManager::Music.StartMusic(release);
}

void zvbhvMusicStop(unsigned now) {
    ZVBhv_GameManager::Music.StopMusic(now);
}

void zvbhvMusicSetVolume(float minimum, float maximum) {
    // The current target is not re-aimed: the new limits count from the next mute, release or
    // start.
    ZVBhv_Music::m_MusicMinVolume = minimum;
    ZVBhv_Music::m_MusicMaxVolume = maximum;
}

namespace {

// The voices play as the engine's sound natives do, marked as voices, with the music ducked
// before they start and given back by their callback.
template <class BLOCK>
void VoiceBlock(BLOCK& b, int snd, int priority, float volume, float pitch, void* object) {
    b.sound = static_cast<sGDBSND*>(qenSD_GetSndAt(snd));
    b.priority = priority;
    b.volume = volume;
    b.pitch = pitch;
    b.callback = &ZVBhv_Music::MuteCallBack;
    b.callbackUser = object;
    b.callbackMask = ZVBHV_MUSIC_VOICE_CALLBACKS;
}

uint32_t Voice(int snd, int priority, float volume, float pitch, int loops, void* object) {
    // Leaves before the mute request is made, since no callback would come to give it back.
    if (!pAudContext) {
        return 0;
    }
    AUD_BASIC_SOUND b;
    pAudContext->InitSoundStruct(&b);
    VoiceBlock(b, snd, priority, volume, pitch, object);
    b.flags |= AUD_FLAG_MUSIC | AUD_FLAG_VOICE | AUD_FLAG_END_CALLBACK_DUE;
    // Requested before playing: a finish arriving first would be ignored at count 0, and the music
    // would then stay ducked.
    ZVBhv_GameManager::Music.SetMusicMute(1);
    return pAudContext->QuickPlaySound(&b, loops);
}

uint32_t VoicePos(int snd, const MTH_VECTOR3* position, int priority, float volume, float pitch,
                  float range, int loops, void* object) {
    if (!pAudContext) {
        return 0;
    }
    AUD_CAKE_SOUND b;
    pAudContext->InitSoundStruct(&b);
    VoiceBlock(b, snd, priority, volume, pitch, object);
    b.outerRadius = range;
    // The inner radius is a tenth of the range: a range of 20 gives 2.
    b.innerRadius = range * 0.1f;
    // A null position keeps the one InitSoundStruct left.
    if (position) {
        b.position = *position;
    }
    b.flags |= AUD_FLAG_VOICE;
    ZVBhv_GameManager::Music.SetMusicMute(1);
    return pAudContext->QuickPlaySound(&b, loops);
}

} // namespace

uint32_t zvbhvVoicePlay(int snd, int priority, float volume, float pitch, int loops) {
    // No object: the voice still ducks the music and gives it back, but sends no finish event.
    return Voice(snd, priority, volume, pitch, loops, nullptr);
}

uint32_t zvbhvVoicePlayPos(int snd, MTH_VECTOR3* position, int priority, float volume, float pitch,
                           float range, int loops) {
    return VoicePos(snd, position, priority, volume, pitch, range, loops, nullptr);
}

uint32_t zvbhvVoicePlayEvent(int snd, int priority, float volume, float pitch, int loops,
                             void* object) {
    return Voice(snd, priority, volume, pitch, loops, object);
}

uint32_t zvbhvVoicePlayPosEvent(int snd, MTH_VECTOR3* position, int priority, float volume,
                                float pitch, float range, int loops, void* object) {
    return VoicePos(snd, position, priority, volume, pitch, range, loops, object);
}
