/*
 * Plays a sound that has a place in the world, with a loudness that follows the listener's
 * distance. A first Play just queues the sound in state 2; Update counts the delay down and calls
 * Play again, which takes a channel and moves to state 3. From then on Update recomputes the
 * attenuation, restarts endless loops, runs the fade of state 1 and returns 0 once the sound is
 * over. Room lookups are deferred: a flag in flags3d asks for one and the next Update carries it
 * out.
 */
#include "CORE/Aud/Aud_Common/AudContextHW.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Qen/Qen.h"

AudDrv_Sound3D::AudDrv_Sound3D(sGDBSND* s, float volume, const AUD_CAKE_SOUND_EFFECTS* fx,
                               AUD_PRIORITY prio, uint32_t handle, uint32_t f)
    : AudDrv_Sound(s, volume, prio, handle, f) {
    cake.shape = (f & AUD_FLAG_CYLINDER) ? 1 : 0;
    // The effects are copied; a null fx leaves the member as constructed.
    if (fx) {
        effects = *fx;
    }
}

MTH_VECTOR3* AudDrv_Sound3D::GetPlayerPositionPtr() {
    // Null means there is no listener to measure against, and attenuationFor hands it to the cake
    // as it stands.
    if ((flags & AUD_FLAG_HEAD_RELATIVE) || !pAudCntxt || !pAudCntxt->data) {
        return nullptr;
    }
    return &pAudCntxt->data->listener;
}

void AudDrv_Sound3D::Set3DAttenuation() {
    if (channel) {
        // The factors multiply, so a single zero silences the sound. A fade of 0.5, a distance
        // loss of 0.5 and an initial volume of 0.8, with the rest at 1, give 0.2.
        channel->SetVolume(fadeFactor * volumeAttenuation * attenuation * initialVolume *
                               (sample ? sample->volume : 1.0f),
                           0);
    }
}

void AudDrv_Sound3D::SetAttenuation(float a) {
    attenuation = a;
    Set3DAttenuation();
}

void AudDrv_Sound3D::SetChannelValues() {
    Set3DAttenuation();
    if (!channel) {
        return;
    }
    channel->SetPitch(pitch, false);
    channel->SetRepeats(loops);
    float range = cake.outerRadius;
    // For a shape other than 0 the larger of the two extents counts: 10 and 25 give 25.
    if (cake.shape != 0 && cake.param.b > range) {
        range = cake.param.b;
    }
    channel->SetMinDistance(range);
    channel->SetMaxDistance(range);
    channel->SetPosition(&cake.position, &velocity);
}

// A null pos or vel keeps the stored value. A move only marks the room as due, so several moves
// between two Updates cost one search.
void AudDrv_Sound3D::SetPosition(MTH_VECTOR3* pos, MTH_VECTOR3* vel, short zone) {
    if (pos) {
        cake.SetPosition(pos, zone);
        if (!(flags & AUD_FLAG_NO_ROOMS)) {
            flags3d |= AUD_3D_ROOM_DUE;
        }
    }
    if (vel) {
        velocity = *vel;
    }
    if (channel) {
        channel->SetPosition(&cake.position, vel);
    }
}

void AudDrv_Sound3D::InvalidateRoom(AudDrv_Room* r) {
    // The pointers are just compared, and room keeps its old value until the next Update searches
    // again.
    if (!(flags & AUD_FLAG_NO_ROOMS) && room == r) {
        flags3d |= AUD_3D_ROOM_DUE;
    }
}

void AudDrv_Sound3D::CheckRoom(AudDrv_Room* r) {
    if (!(flags & AUD_FLAG_NO_ROOMS) && r && r->IsInRoom(&cake.position)) {
        room = r;
    }
}

float AudDrv_Sound3D::attenuationFor() {
    return cake.CalculateAttenuation(GetPlayerPositionPtr(), (flags & AUD_FLAG_OCCLUSION) ? 1 : 0);
}

// Restarts a sound already under way, so state and play time stay untouched. On false a channel
// may still be held; Update then releases it.
bool AudDrv_Sound3D::startChannel() {
    if (!TakeChannel(0)) {
        return false;
    }
    SetChannelValues();
    return channel->Play(0.0f) != 0;
}

int AudDrv_Sound3D::endSound() {
    state = 0;
    EndCallback();
    return (flags & AUD_FLAG_SELF_DESTROY) ? 0 : 1;
}

int AudDrv_Sound3D::Play(float delay, int n) {
    loops = n;
    timer = delay;
    // A first call stops here and leaves the start to Update. The call from Update passes, because
    // state is 2 by then and the pending flag has been cleared.
    if (state != 2 || (flags3d & AUD_3D_ROOM_PENDING)) {
        state = 2;
        return 1;
    }
    timeCodeIndex = -1;
    float a = attenuationFor();
    if ((callbackMask & AUD_CALLBACK_MASK_ATTENUATION) && callback) {
        // The callback gets the address of a before it is tested, so a value written there decides
        // both the volume and whether the sound starts.
        callback(AUD_CALLBACK_ATTENUATION, hostAddr(&a), callbackUser);
    }
    if (callbackMask & AUD_CALLBACK_MASK_FINISHED) {
        flags |= AUD_FLAG_END_CALLBACK_DUE;
    }
    // Negative means out of range. A single play is over at once, a counted one loses a repeat,
    // and an endless one stays in state 2 to try again.
    if (a < 0.0f) {
        volumeAttenuation = 0.0f;
        if (loops == 1) {
            state = 0;
        } else if (loops > 1) {
            --loops;
        }
        return 1;
    }
    volumeAttenuation = a;
    if (sample && (sample->flags & 8)) {
        flags |= AUD_FLAG_VOICE;
    }
    if (!TakeChannel(0)) {
        return 0;
    }
    SetChannelValues();
    if (!channel->Play(delay)) {
        ReleaseChannel();
        state = 0;
        return 0;
    }
    state = 3;
    InitPlayTime();
    if (flags & AUD_FLAG_PAUSE_AT_START) {
        PausedAtStart();
    }
    return 1;
}

int AudDrv_Sound3D::Stop(float fade) {
    if (state == 0) {
        return 1;
    }
    if (channel && fade > 0.0f) {
        return AudDrv_Sound::Stop(fade);
    }
    volumeAttenuation = 0.0f;
    AudDrv_Sound::Stop(0.0f);
    // The flag makes the next Update return 0, so the sound is given up there and not inside Stop.
    if (flags & AUD_FLAG_SELF_DESTROY) {
        flags3d |= AUD_3D_FINISHED;
    }
    return 1;
}

int AudDrv_Sound3D::Update(float seconds) {
    if (flags3d & AUD_3D_FINISHED) {
        return 0;
    }
    if (state == 4) {
        return 1;
    }
    if ((flags3d & AUD_3D_ROOM_PENDING) && !(flags & AUD_FLAG_NO_ROOMS)) {
        flags3d |= AUD_3D_ROOM_DUE;
    }
    flags3d &= ~AUD_3D_ROOM_PENDING;
    // A followed object overrides the position before the room search and the attenuation below,
    // so both use this step's place.
    if (follow && follow->pVTable && follow->pVTable->GetPosition) {
        MTH_VECTOR3 p;
        follow->pVTable->GetPosition(follow, &p);
        SetPosition(&p, nullptr, 0);
    }
    if ((flags3d & AUD_3D_ROOM_DUE) && pAudCntxt && pAudCntxt->GetFirstRoom()) {
        room = pAudCntxt->GetFirstRoom()->GetRoom(&cake.position);
        flags3d &= ~AUD_3D_ROOM_DUE;
    }
    if (state == 2) {
        // The start needs a timer below zero: a delay of 0.5 with steps of 0.25 reaches exactly 0
        // on the second step and starts on the third.
        timer -= seconds;
        // A delayed sound waits out its delay; one that could not start when it ended is gone.
        if (timer < 0.0f) {
            timer = 0.0f;
            Play(0.0f, loops);
            if (state != 3 && (flags & AUD_FLAG_SELF_DESTROY) && loops >= 0) {
                EndCallback();
                return 0;
            }
        }
        return 1;
    }
    if (state != 3 && state != 1) {
        return 1;
    }
    float a = attenuationFor();
    volumeAttenuation = a > 0.0f ? a : 0.0f;
    if ((callbackMask & AUD_CALLBACK_MASK_ATTENUATION) && callback) {
        callback(AUD_CALLBACK_ATTENUATION, hostAddr(&a), callbackUser);
    }
    if (a < 0.0f) {
        // An endless loop out of range either keeps its channel muted or gives it back; in the
        // second case the code below takes a new one when the listener returns. A counted sound
        // runs on silently so that it still ends.
        if (loops < 0) {
            if (flags & AUD_FLAG_KEEP_CHANNEL) {
                if (channel) {
                    channel->SetVolume(0.0f, 0);
                }
            } else if (channel) {
                ReleaseChannel();
            }
            return 1;
        }
        a = 0.0f;
    }
    if (!channel) {
        if (startChannel()) {
            return 1;
        }
        ReleaseChannel();
        return loops < 0 ? 1 : endSound();
    }
    channel->Update(seconds);
    if (channel && channel->GetStatus() == 1) {
        UpdatePlayTime(seconds);
    }
    // The member is tested again because it may have been cleared while the channel updated.
    if (!channel) {
        return (flags & AUD_FLAG_FINISHED) ? 0 : 1;
    }
    // Status 3 is handled as played out: an endless loop starts over, anything else ends here.
    if (channel->GetStatus() != 3) {
        channel->SetPosition(&cake.position, &velocity);
        Set3DAttenuation();
    } else if (loops < 0) {
        SetChannelValues();
        if (!channel->Play(0.0f) && !(flags & AUD_FLAG_KEEP_CHANNEL)) {
            ReleaseChannel();
        }
        return 1;
    } else {
        state = 0;
        if (!(flags & AUD_FLAG_KEEP_CHANNEL)) {
            ReleaseChannel();
        }
        EndCallback();
        return (flags & AUD_FLAG_SELF_DESTROY) ? 0 : 1;
    }
    // The fade ends when either the timer or the factor runs out. With a factor of 1, a rate of 2
    // and steps of 0.25 the factor goes to 0.5, then 0, and the sound ends on the second step.
    if (state == 1 && timer >= 0.0f) {
        timer -= seconds;
        fadeFactor -= fadeRate * seconds;
        if (timer > 0.0f && fadeFactor > 0.0f) {
            Set3DAttenuation();
        } else {
            fadeFactor = 0.0f;
            if (channel) {
                channel->Stop(0.0f);
                ReleaseChannel();
            }
            return endSound();
        }
    }
    return 1;
}
