/*
 * Runs the sound of a room and fades it across the junctions that link rooms. Play just marks a
 * room as activated; Update later starts, feeds or stops the underlying AudDrv_Sound according to
 * roomAttenuation, which CheckJunction or SetAttenuation has set before. Rooms and junctions hold
 * plain pointers to each other, and each side clears itself from the other in its destructor, so
 * they can be destroyed in either order.
 */
#include "CORE/Aud/Aud_Common/AudContextHW.h"
#include "CORE/BLib/Sat.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_XGone.h"

AudDrv_Room::AudDrv_Room(uint32_t id, sQENOBJECT* object, sGDBSND* s, float volume,
                         AUD_PRIORITY prio, AUD_I3DL2_ENVIRONMENT_PRESET env, uint32_t handle)
    : AudDrv_Sound(s, volume, prio, handle, 0), roomId(id), volumeObject(object), environment(env) {
}

AudDrv_Room::~AudDrv_Room() {
    if (roomFlags & 1) {
        Stop();
    }
    for (AudDrv_Junction*& j : junctions) {
        if (j) {
            j->InvalidateRoom(this);
            j = nullptr;
        }
    }
}

// A counted sound that loses its channel is over and deactivates the room; with loops below 1 the
// room stays activated, so a later Update starts it again.
void AudDrv_Room::ChannelReleased(AudDrv_Channel_State s) {
    AudDrv_Sound::ChannelReleased(s);
    roomFlags &= ~2u;
    if (loops >= 1) {
        roomFlags &= ~1u;
    }
}

// roomAttenuation keeps the level without playFactor, so the factor 0 that Stop leaves behind
// silences the sound but does not lose the level.
void AudDrv_Room::SetAttenuation(float a) {
    roomAttenuation = a;
    AudDrv_Sound::SetAttenuation(playFactor * a);
}

float AudDrv_Room::GetAttenuation() {
    return (roomFlags & 2) ? roomAttenuation : 0.0f;
}

// The delay is ignored and no channel is taken yet, so the result 1 does not mean that the room is
// heard.
int AudDrv_Room::Play(float, int n) {
    AudDrv_Sound::SetAttenuation(roomAttenuation);
    loops = n;
    roomFlags |= 1;
    playFactor = 1.0f;
    return 1;
}

int AudDrv_Room::Stop() {
    roomFlags &= ~1u;
    AudDrv_Sound::Stop(0.0f);
    playFactor = 0.0f;
    return 1;
}

int AudDrv_Room::Update(float seconds) {
    if (!(roomFlags & 1) || !sample) {
        return 1;
    }
    if (roomAttenuation != 0.0f && (roomFlags & 2)) {
        AudDrv_Sound::SetAttenuation(roomAttenuation);
        AudDrv_Sound::Update(seconds);
    } else if (roomAttenuation == 0.0f && (roomFlags & 2)) {
        // Faded to nothing: the channel goes back. A counted sound is dropped for good, an endless
        // one stays activated and can start again.
        AudDrv_Sound::Stop(0.0f);
        roomFlags &= ~2u;
        if (loops > 0) {
            roomFlags &= ~1u;
        }
        return 1;
    } else {
        // The base Play calls the virtual SetAttenuation with the stored attenuation, which writes
        // it back into roomAttenuation. Storing the room's level first keeps that round trip from
        // replacing it with an old one. If Play fails, bit 1 stays clear and the next Update tries
        // again.
        AudDrv_Sound::SetAttenuation(roomAttenuation);
        if (AudDrv_Sound::Play(0.0f, loops)) {
            roomFlags |= 2;
        }
    }
    if (roomAttenuation != 0.0f && pAudCntxt) {
        pAudCntxt->SetListenerEffect(environment);
    }
    return 1;
}

int AudDrv_Room::IsInRoom(MTH_VECTOR3* p) {
    sQENOBJECT* o = volumeObject;
    if (!o || !o->pVTable || !o->pVTable->GetXFormPtr || !o->pVTable->GetBoundPtr || !p) {
        return 0;
    }
    const sMTHXFORM* x = o->pVTable->GetXFormPtr(o);
    const sQENBOUNDVOL* b = o->pVTable->GetBoundPtr(o);
    if (!x || !b) {
        return 0;
    }
    // Into the object's frame: the rigid transform's inverse.
    const sMTHMATRIX43& m = x->Ref;
    const float d[3] = {p->x - m.m[3][0], p->y - m.m[3][1], p->z - m.m[3][2]};
    float local[3];
    for (int i = 0; i < 3; ++i) {
        local[i] = d[0] * m.m[i][0] + d[1] * m.m[i][1] + d[2] * m.m[i][2];
    }
    const float lo[3] = {b->OMin.x, b->OMin.y, b->OMin.z};
    const float hi[3] = {b->OMax.x, b->OMax.y, b->OMax.z};
    for (int i = 0; i < 3; ++i) {
        if (local[i] < lo[i] || local[i] > hi[i]) {
            return 0;
        }
    }
    // The box is just a quick first filter. This final test gets the world position, not the local
    // one.
    return qenOB_XGONE_CheckVectorInto(o, p) > 0;
}

// Calls the base Stop because the room's own would clear bit 0; the room stays activated and can
// sound again when the listener returns.
void AudDrv_Room::NotInRoom() {
    if (roomFlags & 2) {
        AudDrv_Sound::Stop(0.0f);
        roomFlags &= ~2u;
    }
}

// Searches from this room onwards, so call it on the head to cover the whole list. The cast is
// unchecked: the list must hold nothing but rooms. Where rooms overlap, the first one wins.
AudDrv_Room* AudDrv_Room::GetRoom(MTH_VECTOR3* p) {
    for (AudDrv_Basic* b = this; b; b = b->GetNext()) {
        auto* r = static_cast<AudDrv_Room*>(b);
        if (r->IsInRoom(p)) {
            return r;
        }
    }
    return nullptr;
}

void AudDrv_Room::AddRoom() {
    if (pAudCntxt) {
        pAudCntxt->AddRoom(this);
    }
}

void AudDrv_Room::DeleteRoom() {
    if (pAudCntxt) {
        pAudCntxt->DeleteRoom(this);
    }
}

int AudDrv_Room::CheckJunction(MTH_VECTOR3* listener, AudDrv_Room** other,
                               AudDrv_Junction** junction) {
    *other = nullptr;
    *junction = nullptr;
    for (AudDrv_Junction* j : junctions) {
        if (!j) {
            continue;
        }
        // The first junction in entry order that contains the listener decides; -1 means outside.
        // The other room may be null even though 1 is returned.
        const float a = j->cake.CalculateAttenuation(listener, 0);
        if (a >= 0.0f) {
            *junction = j;
            *other = j->GetRoom(this);
            roomAttenuation = a;
            if (*other) {
                j->SetPossibleRoomAttenuation(*other, a);
            }
            return 1;
        }
    }
    roomAttenuation = 1.0f;
    return 0;
}

// An entry a destroyed junction left empty takes the next one: a room lives as long as its
// level, and its junctions come and go with the objects that make them.
int AudDrv_Room::AddJunction(AudDrv_Junction* j) {
    for (AudDrv_Junction*& e : junctions) {
        if (!e) {
            e = j;
            ++junctionCount;
            return 1;
        }
    }
    return 0;
}

void AudDrv_Room::InvalidateJunction(AudDrv_Junction* j) {
    for (AudDrv_Junction*& e : junctions) {
        // Without the null check, a null j would match the empty entries and lower the count for
        // each of them.
        if (j && e == j) {
            e = nullptr;
            --junctionCount;
        }
    }
}

// As operator new is noexcept, a null result makes the new expression yield null without running
// the constructor, so callers have to check it.
void* AudDrv_Junction::operator new(size_t) noexcept {
    AudDrv_CntxtData* d = pAudCntxt ? pAudCntxt->data : nullptr;
    return d ? satALLOC(d->GetSatPtr(AUD_SAT_JUNCTION)) : nullptr;
}

void AudDrv_Junction::operator delete(void* p) noexcept {
    AudDrv_CntxtData* d = pAudCntxt ? pAudCntxt->data : nullptr;
    if (p && d) {
        satFREE(d->GetSatPtr(AUD_SAT_JUNCTION), p);
    }
}

AudDrv_Junction::AudDrv_Junction(AudDrv_Room* room1, AudDrv_Room* room2, uint32_t handle,
                                 uint32_t f)
    : AudDrv_Basic(handle) {
    // The second room, then the first; a room is kept only when it took the junction.
    for (AudDrv_Room* r : {room2, room1}) {
        if (r && r->AddJunction(this)) {
            rooms[roomCount++] = r;
        }
    }
    cake.shape = (f & AUD_FLAG_CYLINDER) ? 1 : 0;
}

AudDrv_Junction::~AudDrv_Junction() {
    for (AudDrv_Room*& r : rooms) {
        if (r) {
            r->InvalidateJunction(this);
            r = nullptr;
        }
    }
}

void AudDrv_Junction::InvalidateRoom(AudDrv_Room* room) {
    for (AudDrv_Room*& r : rooms) {
        if (r == room) {
            r = nullptr;
        }
    }
}

// Rescales the fade so that the room behind is silent at the junction's edge and reaches the inner
// volume at its core: with volumes 1 and 0.1, a = 0.55 gives 0.45 / 0.9 = 0.5, and a = 0.1 gives
// 0.
void AudDrv_Junction::SetPossibleRoomAttenuation(AudDrv_Room* room, float a) {
    const float iv = cake.innerVolume, ov = cake.outerVolume;
    // Equal volumes leave no fade: the room behind is heard at the inner volume.
    room->SetAttenuation(iv == ov ? iv : iv * (a - ov) / (iv - ov));
}
