/*
 * Gives two emitters the same travel and travel time, and places the second one where a ray from a
 * reference object first hits. SetupLoad fills the object references, travel, time and flags.
 * OnStartGame then hands them to the emitters' translation behaviours, which do the moving, and
 * calls SetInitEmitter2Pos. Emitter collision is switched off last, and only under the
 * pass-through flag.
 */
#include "BHVLIB/ZVBhv_UpDownLaser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_Motion.h"
#include "BHVLIB/ZVBhv_SecurityManager.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_ISP.h"

sQENZVCLASS ZVBhv_UpDownLaser::UCID =
    bhvMakeClass(BHVCLASS_UpDownLaser, &ZVBhv_Linker::UCID, CreateObjectZVBhv_UpDownLaser,
                 SetupLoadZVBhv_UpDownLaser, SetupSaveZVBhv_UpDownLaser,
                 bhvClassInfo[BHVCLASS_UpDownLaser].TypeMask);

// Returns the object's behaviour only if its class, or a class up its parent chain, is the
// translation class; otherwise null, also for a null object or one without a behaviour. The id
// check is what makes the static_cast valid. The walk ends after 64 levels, so a looping parent
// chain cannot hang it.
ZVBhv_MotionTranslation* bhvTranslationOf(sQENOBJECT* object) {
    auto* bhv = object ? static_cast<ZVBehaviour*>(bhvInstance(object)) : nullptr;
    const sQENZVCLASS* wanted = bhvClassRecord(BHVCLASS_MotionTranslation);
    if (!bhv || !wanted) {
        return nullptr;
    }
    // Records are compared by class id: the placeholder and the built record are both the class.
    const sQENZVCLASS* cls = &bhv->GetUCID();
    for (int depth = 0; cls && depth < 64; ++depth, cls = cls->pParent) {
        if (std::memcmp(cls->ClassId, wanted->ClassId, sizeof cls->ClassId) == 0) {
            return static_cast<ZVBhv_MotionTranslation*>(bhv);
        }
    }
    return nullptr;
}

void* CreateObjectZVBhv_UpDownLaser(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_UpDownLaser>(object);
}

void SetupLoadZVBhv_UpDownLaser(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_UpDownLaser*>(bhvInstance(object))) {
        bhv->ZVBhv_UpDownLaser::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_UpDownLaser(sQENOBJECT*, sUFO*, int) {}

// These values stand for any setup chunk that is absent: no travel, a travel time of 1 and no
// flags.
ZVBhv_UpDownLaser::ZVBhv_UpDownLaser(sQENOBJECT* object)
    : ZVBhv_Linker(object), pEmitter1(nullptr), pEmitter2(nullptr), pReference(nullptr), Travel{},
      TravelTime(1.0f), Flags8(0) {}

ZVBhv_UpDownLaser::~ZVBhv_UpDownLaser() = default;

// The base class fills the list first; its count is where this class's three references continue.
int ZVBhv_UpDownLaser::GetObjectRefs(uint32_t* list) {
    int count = ZVBhv_Linker::GetObjectRefs(list);
    count = AddObjectRef(list, count, &pEmitter1);
    count = AddObjectRef(list, count, &pEmitter2);
    return AddObjectRef(list, count, &pReference);
}

// Chunks 1 to 3 name the two emitters and the reference object, 4 is the travel, 5 the travel time
// and 6 the flags; other ids are skipped. The objects are stored from their uid and not used here,
// so the load does not depend on their state.
void ZVBhv_UpDownLaser::SetupLoad(sUFO* ufo) {
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        switch (h.id) {
            case 1:
            case 2:
            case 3: {
                uint32_t uid = 0;
                if (zvbuSetupWords(ufo, h.size, &uid, 1)) {
                    (h.id == 1   ? pEmitter1
                     : h.id == 2 ? pEmitter2
                                 : pReference) = ConsolePtr<sQENOBJECT>::fromWord(uid);
                }
                break;
            }
            case 4: {
                // Starting from the current travel means a component the read leaves unfilled
                // keeps its value. One non-finite component refuses the whole vector.
                MTH_VECTOR3 v = Travel;
                zvbuSetupWords(ufo, h.size, &v, 3);
                if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) {
                    Travel = v;
                } else {
                    hlpERROR("\"ZVBhv_UpDownLaser\": travel of object %u refused", pObject->UID);
                }
                break;
            }
            case 5: {
                float t = TravelTime;
                zvbuSetupWords(ufo, h.size, &t, 1);
                if (std::isfinite(t)) {
                    TravelTime = t;
                } else {
                    hlpERROR("\"ZVBhv_UpDownLaser\": travel time of object %u refused",
                             pObject->UID);
                }
                break;
            }
            case 6: {
                // Only the flag byte counts, whatever the payload's length.
                uint8_t bytes[4] = {};
                // An empty payload leaves the bytes at zero, which clears the flags. Anything past
                // four bytes is left to ufoSkipChunk.
                const unsigned n = std::min(h.size, 4u);
                if (n) {
                    ufoReadPieces(ufo, bytes, n, 1, sizeof bytes);
                }
                ufoSkipChunk(ufo);
                Flags8 = bytes[0];
                break;
            }
            default:
                ufoSkipChunk(ufo);
                break;
        }
    }
    ufoEndMaster(ufo);
}

void ZVBhv_UpDownLaser::OnStartGame() {
    ZVBhv_Linker::OnStartGame();
    ZVBhv_MotionTranslation* m1 = bhvTranslationOf(pEmitter1);
    ZVBhv_MotionTranslation* m2 = bhvTranslationOf(pEmitter2);
    if (!m1 || !m2) {
        hlpERROR("\"ZVBhv_UpDownLaser\": object %u lacks a translating emitter: they stay still",
                 pObject->UID);
    }
    if (m2) {
        m2->Translation = Travel;
        m2->TravelTime[0] = m2->TravelTime[1] = TravelTime;
    }
    if (m1) {
        m1->Translation = Travel;
        m1->TravelTime[0] = m1->TravelTime[1] = TravelTime;
    }
    const bool still = Travel.x == 0.0f && Travel.y == 0.0f && Travel.z == 0.0f;
    for (ZVBhv_MotionTranslation* m : {m1, m2}) {
        if (!m) {
            continue;
        }
        // Only an exactly zero travel counts as still: the emitter's update slot is then cleared
        // instead of its motion being activated. Activation comes after the loop's behaviours have
        // received their travel and time, so they start with these values.
        if (still) {
            m->GetObject()->pBehaviour->Flags &= ~uint32_t(BHV_SLOT_UPDATE);
        } else {
            m->OnActivate();
        }
    }
    // Runs before collision is switched off below, because the ray should meet the scene with the
    // emitters' collision as it was at start.
    SetInitEmitter2Pos();
    if (Flags8 & UPDOWN_PASS_THROUGH) {
        for (sQENOBJECT* e : {pEmitter1.get(), pEmitter2.get()}) {
            if (e) {
                qenISP_ObjectSetCollide(e, false);
                e->Flags &= ~0x1u;
            }
        }
    }
}

// Casts a ray from the reference to emitter 2 and moves the emitter to the hit point. With the
// reference at x = 0, the emitter at x = 10 and a wall at x = 6, it ends at x = 6; without a hit
// it stays at 10. If either object is missing, nothing moves.
void ZVBhv_UpDownLaser::SetInitEmitter2Pos() {
    sQENOBJECT* e2 = pEmitter2;
    sQENOBJECT* ref = pReference;
    if (!e2 || !ref) {
        hlpERROR("\"ZVBhv_UpDownLaser\": object %u lacks emitter 2 or its reference object",
                 pObject->UID);
        return;
    }
    MTH_VECTOR3 from, to;
    ref->pVTable->GetPosition(ref, &from);
    e2->pVTable->GetPosition(e2, &to);
    sQENHITRAY ray{};
    qenGC_InitHitRay(&ray, 0, &from, &to, 0xFFFFFFFFu, e2);
    qenGC_FindHitRay(&ray);
    MTH_VECTOR3 at = (ray.HitFlags & QEN_HITRAY_HIT) ? ray.HitPoint : to;
    mthX_SetTranslation(e2->pVTable->GetXFormPtr(e2), &at, 1);
    // Must follow the new translation, so that the motion behaviour is updated with the emitter
    // already at its final place.
    if (ZVBhv_MotionTranslation* m2 = bhvTranslationOf(e2)) {
        m2->SetMatrix();
    }
    // The reference is moved onto emitter 1 only now, since its old position was the start of the
    // ray.
    if (Flags8 & UPDOWN_PASS_THROUGH) {
        if (sQENOBJECT* e1 = pEmitter1) {
            MTH_VECTOR3 p;
            e1->pVTable->GetPosition(e1, &p);
            ref->pVTable->SetPosition(ref, &p);
        }
    }
}

int ZVBhv_UpDownLaser::OnAction() {
    ZVBhv_Linker::OnAction();
    return 1;
}

// Switches only this object's own update slot, as OnDeactivate does; neither touches the emitters'
// motion.
int ZVBhv_UpDownLaser::OnActivate() {
    SlotFlags() |= BHV_SLOT_UPDATE;
    return 1;
}

int ZVBhv_UpDownLaser::OnDeactivate() {
    SlotFlags() &= ~BHV_SLOT_UPDATE;
    return 1;
}
