/*
 * Carries a sound from Play to its end while lending it a channel. Play either waits out a delay
 * or takes a channel and starts it; after that Update must be called regularly, as it counts the
 * time down, fades, fires time codes and notices when the channel has finished. Volume, pitch and
 * pan are stored in the sound and passed on while a channel is held, so they can be set at any
 * time. Update returning 0 tells the context to destroy the sound.
 */
#include "CORE/Aud/Aud_Common/Aud_Sound.h"

#include "CORE/Aud/Aud_Common/AudContextHW.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Sat.h"
#include "CORE/Gdb/Gdb.h"

namespace {
constexpr const char* kTraceFile = "Sources/CORE/Aud/Aud_Common/Aud_Sound";

AudDrv_CntxtData* drv() {
    return pAudCntxt ? pAudCntxt->data : nullptr;
}
} // namespace

// Clearing both links makes a second call harmless, which matters because the base destructor
// calls this again. A list head kept elsewhere is not updated here.
void AudDrv_Basic::DeleteClass() {
    if (next_) {
        next_->SetPrev(prev_);
    }
    if (prev_) {
        prev_->SetNext(next_);
    }
    prev_ = next_ = nullptr;
}

void* AudDrv_Sound::operator new(size_t) noexcept {
    AudDrv_CntxtData* d = drv();
    return d ? satALLOC(d->GetSatPtr(AUD_SAT_SOUND)) : nullptr;
}

void AudDrv_Sound::operator delete(void* p) noexcept {
    if (p && drv()) {
        satFREE(drv()->GetSatPtr(AUD_SAT_SOUND), p);
    }
}

// A volume of 0 is taken as not given and becomes 1.
AudDrv_Sound::AudDrv_Sound(sGDBSND* s, float volume, AUD_PRIORITY prio, uint32_t handle, uint32_t f)
    : AudDrv_Basic(handle), initialVolume(volume == 0.0f ? 1.0f : volume), sample(s),
      priority(prio), flags(f) {}

AudDrv_Sound::~AudDrv_Sound() {
    // A sound still holding a channel gives it back first.
    if (channel) {
        ReleaseChannel();
    }
}

// The flag is cleared before the call, so the callback comes once per Play even if it leads back
// here.
void AudDrv_Sound::EndCallback() {
    if (!(flags & AUD_FLAG_END_CALLBACK_DUE)) {
        return;
    }
    flags &= ~AUD_FLAG_END_CALLBACK_DUE;
    if (callback) {
        callback(AUD_CALLBACK_FINISHED, handle_, callbackUser);
    }
}

bool AudDrv_Sound::TakeChannel(unsigned int primary) {
    if (!channel) {
        channel = pAudCntxt ? pAudCntxt->GetFreeChannel(priority) : nullptr;
        if (!channel) {
            return false;
        }
        channel->LoadSound(this, 0, primary);
    }
    return true;
}

// channel->Stop may already have led to ChannelReleased; ReleaseChannel copes with a null channel.
// The state is 0 before the callback runs, so a callback asking for the status sees a stopped
// sound.
bool AudDrv_Sound::EndNow() {
    if (channel) {
        channel->Stop(0.0f);
        ReleaseChannel();
    }
    state = 0;
    EndCallback();
    if (flags & AUD_FLAG_SELF_DESTROY) {
        flags |= AUD_FLAG_FINISHED;
        return true;
    }
    return false;
}

// The channel gets the product of all factors: attenuation 0.5, no fade, initial volume 0.8 and
// sample volume 0.5 give 0.2. GetVolume leaves the fade out.
void AudDrv_Sound::SetAttenuation(float a) {
    attenuation = a;
    if (channel) {
        channel->SetVolume(a * fadeFactor * initialVolume * (sample ? sample->volume : 1.0f), 0);
    }
}

float AudDrv_Sound::GetVolume() {
    return attenuation * initialVolume * (sample ? sample->volume : 1.0f);
}

void AudDrv_Sound::SetPitch(float p) {
    pitch = p;
    if (channel) {
        channel->SetPitch(p, false);
    }
}

void AudDrv_Sound::SetPan(float p) {
    pan = p;
    if (channel) {
        channel->SetPan(p);
    }
}

// A sound that is already playing is not restarted. With a delay this just sets the timer, and
// Update calls Play again with delay 0 once it has run out.
int AudDrv_Sound::Play(float delay, int n) {
    fadeFactor = 1.0f;
    if (state == 3) {
        return 1;
    }
    timeCodeIndex = -1;
    state = 2;
    timer = delay;
    loops = n;
    if (delay > 0.0f) {
        return 1;
    }
    if (sample && (sample->flags & 8)) {
        flags |= AUD_FLAG_VOICE;
    }
    // The state stays 2 with no time left on the timer, so the next Updates keep trying until a
    // channel is free.
    if (!TakeChannel(flags & AUD_FLAG_PRIMARY)) {
        return 0;
    }
    // Set again on each start, because a channel kept from the last run still has the old values.
    channel->SetPitch(pitch, false);
    channel->SetRepeats(loops);
    channel->SetPan(pan);
    const int result = channel->Play(delay);
    if (result) {
        state = 3;
        // For this half second Update does nothing more than count it down, so the channel's
        // status is not judged right after the start.
        startGrace = 0.5f;
        SetAttenuation(attenuation);
        InitPlayTime();
        // Its channel started paused: the sound waits for a resume.
        if (flags & AUD_FLAG_PAUSE_AT_START) {
            PausedAtStart();
        }
    } else {
        ReleaseChannel();
        state = 0;
    }
    if (callbackMask & AUD_CALLBACK_MASK_FINISHED) {
        flags |= AUD_FLAG_END_CALLBACK_DUE;
    }
    return result;
}

int AudDrv_Sound::Stop(float fade) {
    if (state == 0) {
        return 1;
    }
    if (channel && fade > 0.0f) {
        timer = fade;
        fadeFactor = 1.0f;
        fadeRate = 1.0f / fade;
        state = 1;
        return 1;
    }
    EndNow();
    return 1;
}

// Returns 1 just for a real resume. Waiting and fading sounds cannot be paused.
int AudDrv_Sound::Pause(int on) {
    if (on && state == 3) {
        state = 4;
        if (channel) {
            channel->Pause(true);
        }
        return 0;
    }
    if (!on && state == 4) {
        state = 3;
        if (channel) {
            channel->Pause(false);
        }
        return 1;
    }
    return 0;
}

int AudDrv_Sound::PausedAtStart() {
    if (state == 3) {
        state = 4;
        return 1;
    }
    return 0;
}

// Gives 0 for stopped, 1 for playing or waiting for its start, 2 for paused and 3 for a stream
// that has yet to start.
uint32_t AudDrv_Sound::GetStatus() {
    if (!sample || state == 0) {
        return 0;
    }
    if (state == 4) {
        return 2;
    }
    if (channel) {
        const int s = channel->GetStatus();
        return s == 1 ? 1 : (s == 2 ? 3 : 0);
    }
    return state == 2 ? 1 : 0;
}

void AudDrv_Sound::SetCallback(AUD_CALLBACK cb, unsigned int mask, void* user) {
    callback = cb;
    callbackMask = mask;
    callbackUser = user;
}

// Status 1 means the channel was lost while still playing; that alone does not mark a
// self-destroying sound as finished. Update then decides what happens to it.
void AudDrv_Sound::ChannelReleased(AudDrv_Channel_State s) {
    if (s != 1 && (flags & AUD_FLAG_SELF_DESTROY)) {
        flags |= AUD_FLAG_FINISHED;
    }
    if (loops >= 0 && (flags & AUD_FLAG_END_CALLBACK_DUE) &&
        (callbackMask & AUD_CALLBACK_MASK_FINISHED)) {
        EndCallback();
    }
    channel = nullptr;
}

// Both links are cut before DeleteChannel, so neither object can reach the other while the channel
// goes back.
void AudDrv_Sound::ReleaseChannel() {
    AudDrv_Channel* c = channel;
    channel = nullptr;
    if (c && pAudCntxt) {
        c->owner = nullptr;
        pAudCntxt->DeleteChannel(c, priority);
    }
}

// Three loops of a 2 second sample give 6 seconds. An endless sound, or one whose total comes out
// near zero, gets a huge time instead, so that UpdatePlayTime does not cut it off.
void AudDrv_Sound::InitPlayTime() {
    if (loops >= 0) {
        playTimeLeft = sample ? loops * sample->info.duration : -1.0f;
        if (playTimeLeft <= 0.0001f) {
            hlpTRACE(0, kTraceFile, __LINE__, "duration of the sound 0x%08x is too small",
                     sample && sample->entry ? *reinterpret_cast<uint32_t*>(sample->entry.get())
                                             : 0u);
            playTimeLeft = 3.4e37f;
            timeCodeIndex = -1;
            timeCodes = nullptr;
            return;
        }
        // Time codes are walked from the last to the first and compared with the time left, so
        // they must be stored with rising times.
        timeCodeIndex = GetBufferTCCount() - 1;
    } else {
        playTimeLeft = 3.4e37f;
        timeCodeIndex = -1;
    }
    timeCodes = timeCodeIndex >= 0 ? GetBufferTCData() : nullptr;
}

void AudDrv_Sound::UpdatePlayTime(float seconds) {
    playTimeLeft -= seconds;
    // The fade lasts exactly as long as the time left: with fadeOffTime 2 and 1.9 seconds left it
    // takes 1.9. With the default of -1 the sound may overrun by a second, which lets the channel
    // report its own end first.
    if (playTimeLeft <= fadeOffTime) {
        Stop(playTimeLeft);
        fadeOffTime = -1.0f;
    } else if (playTimeLeft <= -1.0f) {
        Stop(0.0f);
    }
    if (timeCodeIndex >= 0 && timeCodes && (callbackMask & AUD_CALLBACK_MASK_TIMECODE)) {
        const GDB_SNDTIMECODE& tc = timeCodes[timeCodeIndex];
        if (playTimeLeft <= tc.time) {
            // The callback gets a copy: it may destroy the sound and its sample.
            uint32_t record[4] = {tc.word0, tc.word1, 0, tc.word3};
            // Moved on before the callback; at most one time code fires per Update.
            --timeCodeIndex;
            if (callback) {
                callback(AUD_CALLBACK_TIMECODE, hostAddr(record), callbackUser);
            }
        }
    }
}

int AudDrv_Sound::Update(float seconds) {
    if (flags & AUD_FLAG_FINISHED) {
        return 0;
    }
    if (state == 4) {
        return 1;
    }
    if (state == 2) {
        timer -= seconds;
        if (timer < 0.0f) {
            timer = 0.0f;
            Play(0.0f, loops);
        }
        return 1;
    }
    if ((flags & AUD_FLAG_PRIMARY) || (state != 1 && state != 3)) {
        return 1;
    }
    if (startGrace > 0.0f) {
        startGrace -= seconds;
        return 1;
    }
    // The channel was taken away. An endless sound goes back to waiting and is started again by a
    // later Update; a counted one is over.
    if (!channel) {
        if (loops < 0) {
            state = 2;
            return 1;
        }
        state = 0;
        EndCallback();
        return (flags & AUD_FLAG_SELF_DESTROY) ? 0 : 1;
    }
    channel->Update(seconds);
    if (channel->GetStatus() == 1) {
        UpdatePlayTime(seconds);
    }
    // Checked again because UpdatePlayTime may have stopped the sound and released the channel.
    if (channel && channel->GetStatus() == 3) {
        state = 0;
        if (!(flags & AUD_FLAG_KEEP_CHANNEL)) {
            ReleaseChannel();
        }
        EndCallback();
        if (flags & AUD_FLAG_SELF_DESTROY) {
            flags |= AUD_FLAG_FINISHED;
            return 0;
        }
        return 1;
    }
    // With a 2 second fade, an Update of 0.5 leaves 1.5 on the timer and a factor of 0.75.
    if (state == 1 && timer >= 0.0f) {
        timer -= seconds;
        fadeFactor -= fadeRate * seconds;
        if (timer > 0.0f) {
            SetAttenuation(attenuation);
        } else {
            fadeFactor = 0.0f;
            if (EndNow()) {
                return 0;
            }
        }
    }
    return 1;
}

uint8_t* AudDrv_Sound::GetBufferPtr() {
    return sample ? sample->rawData : nullptr;
}
uint32_t AudDrv_Sound::GetBufferSize() {
    return sample ? sample->rawDataSize : 0;
}
uint32_t AudDrv_Sound::GetBufferType() {
    return sample ? sample->type : 1;
}
// Bit 0 of the sample's flags counts the other way round: when it is set, the result is 0.
int AudDrv_Sound::GetBufferUseADPCM() {
    return sample ? 1 - static_cast<int>(sample->flags & 1) : 0;
}
int AudDrv_Sound::GetBufferStream() {
    return sample ? static_cast<int>((sample->flags >> 1) & 1) : 0;
}
int AudDrv_Sound::GetBufferWave() {
    return sample ? static_cast<int>(sample->flags >> 31) : 0;
}
int32_t AudDrv_Sound::GetBufferLoopStart() {
    return sample ? static_cast<int32_t>(sample->info.loopStart) : -1;
}
int32_t AudDrv_Sound::GetBufferLoopEnd() {
    return sample ? static_cast<int32_t>(sample->info.loopEnd) : -1;
}
int32_t AudDrv_Sound::GetBufferLoopNum() {
    return sample ? static_cast<int32_t>(sample->info.loopCount) : -1;
}
uint32_t AudDrv_Sound::GetBufferBitsPerSample() {
    return sample ? sample->info.bitsPerSample : 0;
}
float AudDrv_Sound::GetBufferDuration() {
    return sample ? sample->info.duration : -1.0f;
}
int32_t AudDrv_Sound::GetBufferTCCount() {
    return sample ? sample->timeCodeCount : -1;
}
GDB_SNDTIMECODE* AudDrv_Sound::GetBufferTCData() {
    return sample ? sample->timeCodes : nullptr;
}
