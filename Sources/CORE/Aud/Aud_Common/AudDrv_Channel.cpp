/*
 * Ties one sound to one hardware voice and turns its volume, pan, position and pitch into sound
 * kit calls. LoadSound comes first: it binds the owner and decides whether the sample is streamed,
 * resident or given a dynamic slot at each start. Setters used before Play store their values and
 * raise waiting flags; Play then claims a voice, sends the values and estimates the playing time.
 * Update runs that time down and refreshes volume and early pitch, while Release returns the voice
 * and tells the owner. Voices and stream slots are shared between channels through channel_used
 * and stream_flag, so each exit path must hand them back.
 */
#include <cmath>
#include <cstring>

#include "CORE/Aud/Aud_Common/AudContextHW.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Sat.h"
#include "CORE/Gdb/Gdb.h"
#include "Host/SoundKit/SoundKit.h"

namespace {
constexpr const char* kTraceFile = "Sources/CORE/Aud/Aud_Common/AudDrv_Channel";
// Ceiling for making another sample resident in LoadSound; it lies 0x5010 bytes below
// AUD_STATIC_END.
constexpr uint32_t kStaticRoomEnd = 0x1BAFF0;
constexpr int kStreamNameOffset = 7;
constexpr int kStreamNameMax = 64;

// Null until a context exists and has its data, so callers test the result.
AudDrv_CntxtData* drv() {
    return pAudCntxt ? pAudCntxt->data : nullptr;
}

// Float to int with NaN and infinities clamped first.
int clampToInt(float v, int lo, int hi) {
    if (!(v == v)) {
        return lo;
    }
    // The bounds are compared as floats because casting an out-of-range float to int is undefined.
    if (v <= static_cast<float>(lo)) {
        return lo;
    }
    if (v >= static_cast<float>(hi)) {
        return hi;
    }
    return static_cast<int>(v);
}

bool positioned(const MTH_VECTOR3& p) {
    return std::fabs(p.x) >= 0.0001f && std::fabs(p.y) >= 0.0001f && std::fabs(p.z) >= 0.0001f;
}
} // namespace

// Indexed by a channel's medium in CalculateSpeedOfSound; entry 3, 344.0, also stands in for
// indices of 9 or more.
const float g_fPropogationSpeeds[9] = {258.0f, 274.0f,  331.5f,  344.0f, 402.0f,
                                       927.0f, 1270.0f, 1437.0f, 5000.0f};
uint32_t channel_used[AUD_MAX_CHANNELS];
// Bit k is set while stream slot k is taken; Play hands out slot 1 first, then 2 to 7.
uint32_t stream_flag = 0;
uint64_t reverb_flag = 0;

// Squares both inputs, keeping the sign of pan, and clamps each side to 0..16383. Volume 0.5 with
// pan 0 gives 4095 on both sides. Volume 1 with pan 0.5 gives p = 0.25: right would be 20478 and
// is cut to 16383, left becomes 12287.
void ConvertVolAndPan(float volume, float pan, int* left, int* right) {
    if (volume == 0.0f && pan == 0.0f) {
        *left = *right = 0;
        return;
    }
    float p = pan * std::fabs(pan);
    p = p < -1.0f ? -1.0f : (p > 1.0f ? 1.0f : p);
    float v = volume * volume;
    v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    // NaN passes through the clamps above, since each comparison with it is false, so it is
    // replaced here.
    if (!(p == p)) {
        p = 0.0f;
    }
    if (!(v == v)) {
        v = 0.0f;
    }
    if (p != 0.0f) {
        *right = clampToInt((16383.0f * p + 16383.0f) * v, 0, 16383);
        *left = clampToInt((16383.0f - 16383.0f * p) * v, 0, 16383);
    } else {
        *left = *right = clampToInt(16383.0f * v, 0, 16383);
    }
}

// Because this is noexcept, a null return makes the new expression yield null without running the
// constructor.
void* AudDrv_Channel::operator new(size_t) noexcept {
    AudDrv_CntxtData* d = drv();
    return d ? satALLOC(d->GetSatPtr(AUD_SAT_CHANNEL)) : nullptr;
}

void AudDrv_Channel::operator delete(void* p) noexcept {
    if (p && drv()) {
        satFREE(drv()->GetSatPtr(AUD_SAT_CHANNEL), p);
    }
}

AudDrv_Channel::~AudDrv_Channel() = default;

// Binds the channel to its owner, which must not be null, and resets the playback state. The
// storage choice is written to the owner's flags too, because Play reads AUD_FLAG_STATIC from
// there. Nothing sounds yet.
int AudDrv_Channel::LoadSound(void* ownerSound, AudDrv_Channel_Source, unsigned int primary) {
    owner = static_cast<AudDrv_Sound*>(ownerSound);
    const int cls = owner->GetClassType();
    const bool plain = cls == AUD_CLASS_SOUND || cls == AUD_CLASS_ROOM;
    voice = -1;
    volume = 0.0f;
    pan = 0.0f;
    timeLeft = 0.0f;
    position = velocity = MTH_VECTOR3{};
    // With these defaults any distance below 1000000 counts as inside the minimum, so Play does
    // not attenuate until a minimum is set.
    minDistance = 1000000.0f;
    maxDistance = -1000000.0f;
    repeats = 1;
    sGDBSND* s = owner->sample;
    // baseRate stays the sample's own rate as the reference for pitch, while SetPitch overwrites
    // rate.
    baseRate = rate = s ? s->info.sampleRate : 0;
    flags &= ~(AUD_CH_STREAMED | AUD_CH_STATIC | AUD_CH_DYNAMIC);
    AudDrv_CntxtData* d = drv();
    if (s && (s->flags & GDB_SND_FLAG_STREAMED)) {
        flags |= AUD_CH_STREAMED;
        owner->flags &= ~AUD_FLAG_STATIC;
    } else if (s && d && d->UploadedStaticSampleIndex(reinterpret_cast<unsigned char*>(s)) >= 0) {
        // Resident already: the table comes before the room test.
        flags |= AUD_CH_STATIC;
        owner->flags |= AUD_FLAG_STATIC;
        // Table index 4, for example, becomes kit id 42.
        owner->kitId =
            AUD_FIRST_STATIC_ID + d->UploadedStaticSampleIndex(reinterpret_cast<unsigned char*>(s));
    } else if (s && d && s->rawDataSize >= 16385 &&
               SOUND_GetSPUAddress() + static_cast<uint64_t>(s->rawDataSize) < kStaticRoomEnd) {
        // Samples of 16385 bytes or more exceed one 16384-byte dynamic slot, so they are uploaded
        // as resident while there is room below the ceiling.
        flags |= AUD_CH_STATIC;
        owner->flags |= AUD_FLAG_STATIC;
        owner->kitId = d->UploadADPCMData(s, true, nullptr, 0);
    } else {
        // No kit id is assigned here; Play registers the sample at each start and takes the id of
        // the slot it gets.
        flags |= AUD_CH_DYNAMIC;
        owner->flags &= ~AUD_FLAG_STATIC;
    }
    flags |= AUD_CH_LOADED;
    if (plain) {
        flags |= AUD_CH_PLAIN;
        if (primary) {
            flags |= AUD_CH_PRIMARY;
        }
    }
    // Voice wins when both flags are set. SetVolume uses the category to pick a volume, and a
    // sound with neither flag gets the effects volume.
    if (owner->flags & AUD_FLAG_VOICE) {
        flags |= AUD_CH_VOICE;
    } else if (owner->flags & AUD_FLAG_MUSIC) {
        flags |= AUD_CH_MUSIC;
    }
    if (owner->flags & AUD_FLAG_PAUSE_AT_START) {
        flags |= AUD_CH_PAUSE_AT_START;
    }
    // A placeholder until Play works out the real time. A sample without a usable rate or format
    // keeps it, so its end is found from the voice's key status rather than by time.
    timeLeft = 3.4e37f;
    return 1;
}

// Returns 0 when the sound cannot start. The failure paths after a voice has been claimed must
// clear channel_used and reset voice, or that voice stays marked as held.
int AudDrv_Channel::Play(float delay) {
    sGDBSND* s = owner ? owner->sample : nullptr;
    const bool streamed = flags & AUD_CH_STREAMED;
    // A resident sample may lack raw data, as it plays from sound memory; the other kinds need it.
    if (!s || (!s->rawData && !(owner->flags & AUD_FLAG_STATIC))) {
        hlpTRACE2("Play(): wanky piss data\n");
        return 0;
    }
    AudDrv_CntxtData* d = drv();
    float v = volume;
    // Distance attenuation is applied to the local level and leaves the volume member alone. With
    // limits 10 and 30 and a distance of 20, q is 0.5 and the factor 0.75; beyond the maximum it
    // is 0.
    if (flags & AUD_CH_DISTANCE_WAITING) {
        if (positioned(position) && d) {
            const float dx = position.x - d->listener.x, dy = position.y - d->listener.y,
                        dz = position.z - d->listener.z;
            const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
            float f = 0.0f;
            if (dist < minDistance) {
                f = 1.0f;
            } else if (dist <= maxDistance) {
                const float q = (dist - minDistance) / (maxDistance - minDistance);
                f = 1.0f - q * q;
            }
            v *= f;
        }
        flags &= ~AUD_CH_DISTANCE_WAITING;
    }
    if (v < 0.0f) {
        return 1;
    }
    if (!streamed && !(owner->flags & AUD_FLAG_STATIC) && d) {
        const int slot = d->RegisterDynamicSamplePtr(reinterpret_cast<unsigned char*>(s));
        // Slots 0 to 28 map to ids 9 to 37, just below the first static id.
        owner->kitId = slot < 0 ? -1 : AUD_FIRST_DYNAMIC_ID + slot;
    }
    if (!streamed && owner->kitId < 0) {
        hlpTRACE(0, kTraceFile, __LINE__, "Play(): sample 0x%08x has no sound memory",
                 s->entry ? *reinterpret_cast<uint32_t*>(s->entry.get()) : 0u);
        return 0;
    }
    // A channel started again gives up the voice it holds: an endless loop left keyed on it
    // would sound for ever.
    if (voice >= 0) {
        Stop(0.0f);
    }
    // Streams use voices 40 to 47 and other sounds 0 to 39, so neither kind can use up the other's
    // voices.
    voice = streamed ? SOUND_FindFreeSPUChannel(40, 47) : SOUND_FindFreeSPUChannel(0, 39);
    if (voice < 0) {
        hlpTRACE2("Play(): no free channels\n");
        return 0;
    }
    // The kit reports the voice free, yet another channel may still record it as its own. That
    // channel must let go now, or its later Stop would silence this sound. Stealing clears
    // channel_used, so the mark is set afterwards.
    if (channel_used[voice]) {
        steal_channel();
    }
    channel_used[voice] = 1;
    int left = 0, right = 0;
    ConvertVolAndPan(v, pan, &left, &right);
    if (flags & (AUD_CH_VOLUME_WAITING | AUD_CH_PAN_WAITING)) {
        SOUND_SetChannelVolume(voice, left, right);
        flags &= ~(AUD_CH_VOLUME_WAITING | AUD_CH_PAN_WAITING);
    }
    flags &= ~AUD_CH_PITCH_WAITING;
    if (streamed) {
        // The stream's name, bounded by the sample's data.
        char name[kStreamNameMax + 1] = {};
        // Data of 7 bytes or less leaves no name. The zeroed buffer has one byte more than the
        // longest copy, which keeps the name terminated.
        const uint32_t avail =
            s->rawDataSize > kStreamNameOffset ? s->rawDataSize - kStreamNameOffset : 0;
        const uint32_t n = avail < kStreamNameMax ? avail : kStreamNameMax;
        if (s->rawData) {
            std::memcpy(name, s->rawData + kStreamNameOffset, n);
        }
        unsigned int size = 0, offset = 0, srate = 0;
        // A size under 48 would wrap in the unsigned subtraction for timeLeft below, and a zero
        // rate would divide by zero.
        if (!pAudCntxt->SearchInDumpFile(name, &size, &offset, &srate) || size < 48 || srate == 0) {
            hlpTRACE2("Play(): can't find stream file\n");
            SOUND_FreeFileID(AUD_STREAM_FILE_ID);
            SOUND_CreateFileInfo(AUD_STREAM_FILE_ID, GetStreamFileName(), 0);
            channel_used[voice] = 0;
            voice = -1;
            return 0;
        }
        int slot = -1;
        if (!(stream_flag & 2)) {
            slot = 1;
        } else {
            for (int k = 2; k < 8; ++k) {
                if (!(stream_flag & (1u << k))) {
                    slot = k;
                    break;
                }
            }
        }
        // All slots from 1 to 7 are taken, so the voice just claimed is given back.
        if (slot < 0) {
            channel_used[voice] = 0;
            voice = -1;
            return 0;
        }
        stream_flag |= 1u << slot;
        streamSlot = slot;
        owner->kitId = slot;
        pAudCntxt->ReclaimStreamFile();
        SOUND_SetFileOffsetAndPlaySize(AUD_STREAM_FILE_ID, offset, size);
        SOUND_PlayStream(AUD_STREAM_FILE_ID, slot, voice, left, right, SOUND_HzToSPU(rate),
                         repeats == 1 ? 1 : 0, 0, 0);
        // Leaves out 48 bytes and counts 1.75 samples per byte, the ADPCM ratio of 28 samples to
        // 16 bytes. A size of 44148 at 44100 Hz gives 1.75 seconds.
        timeLeft = (size - 48) * 3.5f / (2.0f * srate);
    } else {
        SOUND_PlaySFXLoop(owner->kitId, voice, left, right, SOUND_HzToSPU(rate), 0, 0,
                          static_cast<int>(repeats));
        const uint32_t bits = s->info.bitsPerSample;
        // The division by 8 is in integers, so fewer than 8 bits per sample gives 0 and ends in
        // the trace below. For 44100 bytes of 16-bit mono at 22050 Hz, pass is 1 and the usual
        // estimate 3.5 seconds.
        const float denom = (bits / 8) * static_cast<float>(s->info.channels) * baseRate;
        if (denom > 0.0f) {
            const float pass = s->rawDataSize / denom;
            timeLeft =
                s->info.loopCount > 1 ? pass * (s->info.loopCount / 2.0f) / 65536.0f : pass * 3.5f;
        } else {
            hlpTRACE(0, kTraceFile, __LINE__, "Play(): sample without a rate or format");
        }
    }
    if (delay > 0.0f) {
        timeLeft += delay + 0.01f;
    }
    if (d && audEnvironmentHasReverb(d->environment) &&
        owner->GetClassType() == AUD_CLASS_SOUND3D) {
        SOUND_SetChannelEffectOn(voice);
        // The 64-bit one is needed because voice numbers reach 47.
        reverb_flag |= uint64_t(1) << voice;
    } else {
        // Switched off explicitly, as the voice may still have the effect from an earlier sound.
        SOUND_SetChannelEffectOff(voice);
        reverb_flag &= ~(uint64_t(1) << voice);
    }
    pauseCount = 0;
    // Zeroing this first makes UpdatePitch send the pitch even if the rate is unchanged.
    pitchRefresh = 0.0f;
    flags |= AUD_CH_PLAYING;
    UpdatePitch();
    // A sound started paused starts its channel paused.
    if (flags & AUD_CH_PAUSE_AT_START) {
        // Must follow the reset of pauseCount and the claiming of the voice, or the pause would be
        // lost.
        Pause(true);
    }
    return 1;
}

// The fade argument is ignored. A stream is stopped through its slot, other sounds through their
// voice; a repeated call finds both at -1 and does nothing to the kit.
int AudDrv_Channel::Stop(float) {
    if (flags & AUD_CH_STREAMED) {
        if (streamSlot >= 0) {
            SOUND_StopStream(streamSlot);
            stream_flag &= ~(1u << streamSlot);
            streamSlot = -1;
        }
    } else if (voice >= 0) {
        SOUND_StopSound(voice);
    }
    if (voice >= 0) {
        channel_used[voice] = 0;
    }
    voice = -1;
    flags &= ~AUD_CH_PLAYING;
    return 1;
}

void AudDrv_Channel::Release() {
    // Read before Stop clears the flag, because the owner is told 1 if the channel was playing and
    // 3 otherwise.
    const bool playing = flags & AUD_CH_PLAYING;
    if (playing && GetStatus() != 3) {
        Stop(0.0f);
    }
    if ((flags & AUD_CH_STREAMED) && streamSlot >= 0) {
        stream_flag &= ~(1u << streamSlot);
        streamSlot = -1;
    }
    if (owner) {
        AudDrv_Sound* o = owner;
        // Cleared before the call, so anything it triggers finds this channel already without an
        // owner.
        owner = nullptr;
        o->ChannelReleased(playing ? 1 : 3);
    }
    // Stop sets voice to -1, so a voice is left here only when Stop was not needed. Its pause is
    // lifted so that the next user does not inherit it.
    if (pauseCount > 0 && voice >= 0) {
        SOUND_ResumeSPUChannels(voice, voice);
    }
    pauseCount = 0;
    DeleteClass();
    if (voice >= 0) {
        if (SOUND_GetKeyStatus(voice)) {
            SOUND_StopSound(voice);
        }
        channel_used[voice] = 0;
    }
    voice = -1;
    flags = 0;
}

// Gives 0 with nothing loaded, 1 while playing, 2 for a stream that is not yet active and 3 when
// ended. It is not a pure query: an active stream whose time has run out is stopped here, which
// frees its slot.
AudDrv_Channel_State AudDrv_Channel::GetStatus() {
    if (!owner || !(flags & AUD_CH_LOADED)) {
        return 0;
    }
    const bool streamed = flags & AUD_CH_STREAMED;
    if (timeLeft <= 0.0f) {
        if (streamed && streamSlot >= 0 && SOUND_GetStreamStatus(streamSlot) &&
            SOUND_GetStreamActive(streamSlot)) {
            Stop(0.0f);
        }
        // A repeat count of 0 means endless, so running out of time does not end it.
        return repeats == 0 ? 1 : 3;
    }
    if (streamed && streamSlot >= 0 && SOUND_GetStreamStatus(streamSlot) &&
        !SOUND_GetStreamActive(streamSlot)) {
        return 2;
    }
    if (voice < 0 || !SOUND_GetKeyStatus(voice)) {
        return 3;
    }
    return 1;
}

void AudDrv_Channel::Update(float seconds) {
    const bool streamed = flags & AUD_CH_STREAMED;
    if (!streamed && voice >= 0 && !SOUND_GetKeyStatus(voice)) {
        Stop(0.0f);
    }
    if (pauseCount > 0) {
        return;
    }
    // Reapplied on each unpaused update so that changes to the global and category volumes reach
    // the voice.
    SetVolume(requestedVolume, 0);
    if (!streamed) {
        if (timeLeft > 0.0f) {
            timeLeft -= seconds;
        }
    } else if (streamSlot >= 0 && SOUND_GetStreamStatus(streamSlot) &&
               SOUND_GetStreamActive(streamSlot)) {
        // A stream's time runs only once it is active, so waiting for data is not counted.
        if (timeLeft > 0.0f) {
            timeLeft -= seconds;
        } else if (repeats != 0 && --repeats == 0) {
            Stop(0.0f);
        }
    }
    if (pitchRefresh < 0.3f) {
        pitchRefresh += seconds;
        UpdatePitch();
    }
}

// Keeps the requested value unscaled, then applies the global volume, clamps, and applies the
// category volume. A request of 0.8 with global 0.5 and music 0.9 gives 0.36.
void AudDrv_Channel::SetVolume(float v, unsigned int) {
    requestedVolume = v;
    AudDrv_CntxtData* d = drv();
    float w = v * (pAudCntxt ? pAudCntxt->GetInternalGlobalVolume() : 1.0f);
    w = w < 0.0f ? 0.0f : (w > 1.0f ? 1.0f : w);
    if (d) {
        w *= (flags & AUD_CH_MUSIC) ? d->musicVolume
                                    : ((flags & AUD_CH_VOICE) ? d->voiceVolume : d->fxVolume);
    }
    if (w == volume) {
        return;
    }
    volume = w;
    if (voice >= 0) {
        int left = 0, right = 0;
        ConvertVolAndPan(volume, pan, &left, &right);
        SOUND_SetChannelVolume(voice, left, right);
        flags &= ~AUD_CH_VOLUME_WAITING;
    } else {
        flags |= AUD_CH_VOLUME_WAITING;
    }
}

void AudDrv_Channel::SetPan(float p) {
    if (p == pan) {
        return;
    }
    pan = p;
    if (voice >= 0) {
        int left = 0, right = 0;
        ConvertVolAndPan(volume, pan, &left, &right);
        SOUND_SetChannelVolume(voice, left, right);
        flags &= ~AUD_CH_PAN_WAITING;
    } else {
        flags |= AUD_CH_PAN_WAITING;
    }
}

// The rate sent is baseRate times p, the global pitch and the Doppler shift, held within 100 to
// 100000 Hz. Music skips the global pitch.
void AudDrv_Channel::SetPitch(float p, bool force) {
    AudDrv_CntxtData* d = drv();
    if (!(flags & AUD_CH_MUSIC) && d) {
        p *= d->globalPitch;
    }
    const float f = p * CalculateDopplerShiftedPitch(0.0f);
    const uint32_t r = static_cast<uint32_t>(clampToInt(f, 100, 100000));
    medium = 3;
    if (r != rate || force) {
        rate = r;
        if (voice >= 0) {
            SOUND_SetChannelPitch(voice, SOUND_HzToSPU(rate));
            flags &= ~AUD_CH_PITCH_WAITING;
        } else {
            flags |= AUD_CH_PITCH_WAITING;
        }
    }
}

void AudDrv_Channel::UpdatePitch() {
    if (owner) {
        SetPitch(owner->pitch, pitchRefresh < 0.3f);
    }
}

void AudDrv_Channel::SetRepeats(int n) {
    // Only the low 16 bits are kept, so 65536 becomes 0, which means endless just as a negative
    // count does.
    repeats = n >= 0 ? static_cast<uint32_t>(n & 0xFFFF) : 0;
}

// Without a voice the position is stored for Play to use. With one, the horizontal angle between
// the listener's front and the source sets the pan.
void AudDrv_Channel::SetPosition(MTH_VECTOR3* pos, MTH_VECTOR3* vel) {
    position = pos ? *pos : MTH_VECTOR3{};
    velocity = vel ? *vel : MTH_VECTOR3{};
    if (voice < 0) {
        flags |= AUD_CH_DISTANCE_WAITING;
        return;
    }
    float p = 0.0f;
    AudDrv_CntxtData* d = drv();
    if (positioned(position) && d) {
        float dx = position.x - d->listener.x, dy = position.y - d->listener.y;
        float fx = d->listenerFront.x, fy = d->listenerFront.y;
        const float dl = std::sqrt(dx * dx + dy * dy);
        const float fl = std::sqrt(fx * fx + fy * fy);
        // Without a horizontal length on either side there is no direction to pan to.
        if (dl > 0.0f && fl > 0.0f && dl == dl && fl == fl) {
            dx /= dl, dy /= dl, fx /= fl, fy /= fl;
            float c = dx * fx + dy * fy;
            // Rounding can push the dot product slightly past 1, where acos would return NaN.
            c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
            float a = std::acos(c);
            if (dx * fy - dy * fx > 0.0f) {
                a = -a;
            }
            // The factor is 2/pi, so 90 degrees gives 1. Angles behind the listener fold back: 135
            // degrees gives 1.5 and becomes 0.5, and directly behind becomes 0.
            p = a * 0.63661975f;
            if (p > 1.0f) {
                p = 2.0f - p;
            } else if (p < -1.0f) {
                p = -2.0f - p;
            }
        }
    }
    SetPan(p);
    flags &= ~AUD_CH_DISTANCE_WAITING;
    flags |= AUD_CH_VOLUME_WAITING;
}

void AudDrv_Channel::SetMinDistance(float v) {
    minDistance = v;
    flags |= AUD_CH_DISTANCE_WAITING;
}

void AudDrv_Channel::SetMaxDistance(float v) {
    maxDistance = v;
    flags |= AUD_CH_DISTANCE_WAITING;
}

// Pauses nest: two need two resumes, and surplus resumes are ignored. Only the first pause and the
// last resume reach the kit.
void AudDrv_Channel::Pause(bool on) {
    if (on) {
        if (pauseCount++ == 0 && voice >= 0) {
            SOUND_PauseSPUChannels(voice, voice);
        }
    } else if (pauseCount > 0 && --pauseCount == 0 && voice >= 0) {
        SOUND_ResumeSPUChannels(voice, voice);
    }
}

float AudDrv_Channel::CalculateSpeedOfSound(float x) {
    return g_fPropogationSpeeds[medium < 9 ? medium : 3] + 0.6f * x;
}

// Returns a rate in Hz, not a factor. With no relative movement it is baseRate; with c = 344, s =
// 4 and a base of 22050 it is about 22569.
float AudDrv_Channel::CalculateDopplerShiftedPitch(float x) {
    const float c = CalculateSpeedOfSound(x);
    AudDrv_CntxtData* d = drv();
    float s = 0.0f;
    if (d) {
        const float wx = (d->listener.x - d->previousListener.x - velocity.x) * 0.1f;
        const float wy = (d->listener.y - d->previousListener.y - velocity.y) * 0.1f;
        const float wz = (d->listener.z - d->previousListener.z - velocity.z) * 0.1f;
        s = std::sqrt(wx * wx + wy * wy + wz * wz) * d->scaledFrameTime;
    }
    // Keeps the divisor below from being zero.
    if (s == c) {
        s += 0.0001f;
    }
    return baseRate * (c + s) / (c - s);
}

// Play must have set voice already, as the four channel lists are searched for another channel
// holding that number. If none is found, nothing is stopped and Play simply takes the voice.
void AudDrv_Channel::steal_channel() {
    AudDrv_CntxtData* d = drv();
    if (!d) {
        return;
    }
    for (int q = 3; q >= 0; --q) {
        for (AudDrv_Basic* b = d->channels[q]; b; b = b->GetNext()) {
            auto* c = static_cast<AudDrv_Channel*>(b);
            if (c != this && c->voice == voice) {
                c->Stop(0.0f);
                return;
            }
        }
    }
}
