// Stimuli, detectors and blood stains on a level without a world: up to 24 stimuli and 6
// detectors with levels, thresholds, angles, ranges (negative, zero, huge or not a number),
// flags, kinds and owners the input chooses; then 120 frames in which the input moves and
// destroys owners, builds entity lists around the detectors and in spheres, spawns stains,
// chains them, adds blood, fades and destroys them, and switches detectors on and off.
//
// Input: byte 0 the stimulus count, byte 1 the detector count; per stimulus 12 bytes, per
// detector 24 bytes; then four bytes per frame.
#include "FuzzEngine.h"
#include "FuzzHost.h"
#include "FuzzLowStack.h"

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/GameManagerPending.h"
#include "BHVLIB/ZVBhv_Detector.h"
#include "BHVLIB/ZVBhv_Entity.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Needs static storage: the library is set up and registered once per process, and every later
// input works through the same object.
sQENBEHAVIOURLIB gLibrary{};
constexpr int kMaxEntities = 24;
constexpr int kMaxDetectors = 6;
constexpr int kOwners = 4;
constexpr int kFrames = 120;
constexpr float kDt = 1.0f / 30.0f;

// Input bytes in order. Once they run out every read gives 0, so a short input still runs to the
// end: missing counts become 0 and missing frames choose no action but still send updates.
struct Reader {
    const uint8_t* data;
    size_t size;
    uint8_t next() {
        if (!size) {
            return 0;
        }
        --size;
        return *data++;
    }
};

// A float the input picks among the troublesome ones or scales from a byte.
float Pick(uint8_t b, float scale) {
    // The low three bits choose the case and the whole byte gives the size. With scale 0.05, byte
    // 9 (9 & 7 = 1) gives -0.45 and byte 13 (13 & 7 = 5) gives 0.65.
    switch (b & 7) {
        case 0:
            return 0.0f;
        case 1:
            return -float(b) * scale;
        case 2:
            return 3.4e37f;
        case 3:
            return std::numeric_limits<float>::quiet_NaN();
        case 4:
            return std::numeric_limits<float>::infinity();
        default:
            return float(b) * scale;
    }
}

void Send(sQENOBJECT* o, QEN_EVENT event, uint32_t hi = 0) {
    if (o) {
        qenEV_Send(o, event, nullptr, hi, 0);
    }
}

int runInput(const uint8_t* data, size_t size) {
    // Registration happens on the first input only; the engine and level below are built anew for
    // each one.
    static bool ready = false;
    if (!ready) {
        fuzzHostReady();
        bhvLib_Initialize(0, &gLibrary);
        qenBL_SetBehaviourLibrary(&gLibrary);
        qenBL_RegisterBehaviours();
        mthInitializeModule();
        ready = true;
    }
    Reader in{data, size};
    sQENENGINECONFIG config{};
    config.TagCount = 2048;
    config.ObjectCount = 96;
    config.BehaviourCount = 96;
    config.XNodeCount = 90;
    config.StaticDataSize = 64 * 1024;
    FuzzEngine level(16 * 1024 * 1024, config);
    sQENENGINE* e = level.engine;
    if (!e) {
        return 0;
    }
    qenISP_SetDynamicBVTSize(64);
    qenISP_StartLevel();
    e->Flags |= QEN_ENFLAG_RUNNING;
    ZVBhv_Detector::Reset();

    // Owners are remembered by UID (500 to 503), not by pointer, because the frames may destroy
    // them; each use looks the object up again.
    uint32_t ownerUids[kOwners] = {};
    for (int i = 0; i < kOwners; ++i) {
        sQENOBJECT* o = qenOB_Create(QEN_OBJECT_XNODE, 1, 0);
        if (o) {
            o->UID = 500 + uint32_t(i);
            ownerUids[i] = o->UID;
        }
    }
    // Bit 2 decides whether there is an owner at all, bits 0-1 which one: 6 names UID 502, 3 gives
    // none.
    const auto owner = [&](uint8_t b) {
        return (b & 4) ? qenOB_FindByUID(ownerUids[b % kOwners]) : nullptr;
    };
    // The modulus is one above the maximum, so both 0 and the full count can occur: 24 stays 24,
    // 25 wraps to 0.
    const int entities = in.next() % (kMaxEntities + 1);
    const int detectors = in.next() % (kMaxDetectors + 1);
    for (int i = 0; i < entities; ++i) {
        uint8_t b[12];
        // The record is read whole before use, so its length is fixed and the order in which call
        // arguments are evaluated cannot change which byte goes where.
        for (uint8_t& x : b) {
            x = in.next();
        }
        MTH_VECTOR3 at{float(int8_t(b[0])), float(int8_t(b[1])), float(int8_t(b[2]))};
        zvbuSpawnEntity(owner(b[3]), ZVBHV_ENTITY_TYPE(b[4] % 17), &at, Pick(b[5], 0.05f), b[6],
                        b[7], b[8], b[9], b[10], b[11] & 0x1f);
    }
    std::vector<uint32_t> detectorUids;
    for (int i = 0; i < detectors; ++i) {
        uint8_t b[24];
        for (uint8_t& x : b) {
            x = in.next();
        }
        MTH_VECTOR3 at{float(int8_t(b[0])), float(int8_t(b[1])), float(int8_t(b[2]))};
        // Passed on unnormalised, so any length can occur, zero included.
        MTH_VECTOR3 dir{float(int8_t(b[3])), float(int8_t(b[4])), float(int8_t(b[5]))};
        sQENOBJECT* d = zvbuSpawnDetector(ZVBHV_DETECTOR_TYPE(b[6] % 5), owner(b[7]), &at, &dir,
                                          Pick(b[8], 1.0f), Pick(b[9], 1.0f), b[10], b[11], b[12],
                                          b[13], b[14], b[15] & 1, Pick(b[16], 0.02f),
                                          Pick(b[17], 0.1f), Pick(b[18], 0.1f), Pick(b[19], 0.2f));
        if (d) {
            detectorUids.push_back(d->UID);
            if (auto* det = static_cast<ZVBhv_Detector*>(bhvInstance(d))) {
                det->SetBand(b[20] & 1);
                det->SetPlaced(b[20] & 2);
                det->SetAngle(Pick(b[21], 0.03f));
            }
        }
    }
    // UIDs are never removed from this list, so an entry may name a stain that is already gone;
    // the users below test the instance they get.
    std::vector<uint32_t> stains;
    for (int f = 0; f < kFrames; ++f) {
        // Four bytes are taken every frame, whatever the action, so frames stay aligned in the
        // input. The low three bits of the first select the action; 0 and 7 select none.
        const uint8_t a = in.next(), b = in.next(), c = in.next(), g = in.next();
        if ((a & 7) == 1) {
            if (sQENOBJECT* o = qenOB_FindByUID(ownerUids[b % kOwners])) {
                zvbuDestroyObject(o);
            }
        } else if ((a & 7) == 2) {
            if (sQENOBJECT* o = qenOB_FindByUID(ownerUids[b % kOwners])) {
                sMTHXFORM* x = o->pVTable->GetXFormPtr(o);
                x->Ref.m[3][0] += float(int8_t(c));
                mthX_UpdateIRef(x);
            }
        } else if ((a & 7) == 3 && !detectorUids.empty()) {
            // The emptiness test in the condition above also keeps this modulus from being zero.
            sQENOBJECT* o = qenOB_FindByUID(detectorUids[b % detectorUids.size()]);
            if (auto* d = static_cast<ZVBhv_Detector*>(bhvInstance(o))) {
                ZVBHV_ENTITY_ENTRY_STRUCT lists{};
                d->CreateEntityList(c, &lists);
                for (int l = 0; l < DETECTOR_LISTS; ++l) {
                    for (sZVBHV_ENTITY_ENTRY* x = lists.pHead[l]; x; x = x->pNext) {
                        // Each entry's successor must point back at it, in every list the detector
                        // built.
                        if (x->pNext && x->pNext->pPrev.get() != x) {
                            __builtin_trap();
                        }
                    }
                }
                ZVLevelMap map;
                ZVBhv_GameManager::TimeElapsed = float(g) * 0.37f;
                d->DrawInMap(&map, 0, 0, 0x112233ffu, 0x445566ffu);
                Send(o, (g & 1) ? QEN_EVENT_ACTIVATE : QEN_EVENT_DEACTIVATE);
            }
        } else if ((a & 7) == 4) {
            ConsolePtr<sZVBHV_ENTITY_ENTRY> head(nullptr);
            ZVBhv_Detector::sCreateEntityListInSphere({float(int8_t(b)), 0, 0}, Pick(c, 1.0f),
                                                      &head);
        } else if ((a & 7) == 5) {
            MTH_VECTOR3 at{float(int8_t(b)), float(int8_t(c)), 0};
            MTH_VECTOR3 up{0, 0, 1};
            // One byte serves several choices: g = 13 gives owner 1, a Pick of 0.65 and, through
            // bit 3, a request to chain. Here a & 7 is 5, so Pick(a) is always a plain scaled
            // value, from 0.25 to 12.65.
            ZVBhv_BloodEntity* s = zvbuSpawnBloodEntity(owner(g), &at, 0xff0000ffu, Pick(g, 0.05f),
                                                        Pick(a, 0.05f), &up, nullptr);
            if (s) {
                // The new stain is pushed only after this, so back() is the one spawned before it
                // and it cannot be chained to itself.
                if (!stains.empty()) {
                    auto* prev = static_cast<ZVBhv_BloodEntity*>(
                        bhvInstance(qenOB_FindByUID(stains.back())));
                    if (prev && (g & 8)) {
                        s->AddInChain(prev);
                    }
                }
                stains.push_back(s->GetObject()->UID);
            }
        } else if ((a & 7) == 6 && !stains.empty()) {
            auto* s = static_cast<ZVBhv_BloodEntity*>(
                bhvInstance(qenOB_FindByUID(stains[b % stains.size()])));
            if (s) {
                MTH_VECTOR3 at{float(int8_t(c)), 0, 0};
                // The lowest set bit wins, and Draw runs only when bits 0-2 are all clear. As g is
                // odd for AddBlood, its amount is negative, not a number or scaled, never zero or
                // infinite.
                if (g & 1) {
                    s->AddBlood(Pick(g, 0.1f), at);
                } else if (g & 2) {
                    s->SetAlpha(c);
                } else if (g & 4) {
                    s->Destroy();
                } else {
                    s->Draw();
                }
            }
        }
        for (int tag : {1010, 1009}) {
            for (sQENOBJECT* o = qenOB_GetFirstByTag(int16_t(tag)); o;) {
                // Taken before the update is sent, so the walk does not depend on this object's
                // links afterwards.
                sQENOBJECT* next = qenOB_GetNextByTag(o);
                if (o->pBehaviour && (o->pBehaviour->Flags & 0x1)) {
                    uint32_t dt;
                    // The event carries a 32-bit word, so the float's bits are copied; a
                    // conversion would turn 1/30 into 0.
                    std::memcpy(&dt, &kDt, 4);
                    Send(o, QEN_EVENT_UPDATE, dt);
                }
                o = next;
            }
        }
        ++ZVBhv_GameManager::dwFrameCount;
        qenOB_FlushDestroyQueue();
        // The entries in use must stay within the fixed limit after every frame, whichever lists
        // were built in it.
        if (ZVBhv_Detector::EntriesInUse() > DETECTOR_ENTRIES) {
            __builtin_trap();
        }
    }
    e->Flags |= QEN_ENFLAG_ENDPASS;
    // Sent while the end-pass flag is set and before the level ends; the stain count checked below
    // relies on the stains having handled it.
    qenEV_SendToAll(QEN_EVENT_ENDGAME, nullptr, 0, 0);
    e->Flags &= ~uint16_t(QEN_ENFLAG_ENDPASS | QEN_ENFLAG_RUNNING);
    // Every stain left its limiter with the level.
    if (ZVBhv_BloodEntity::ManageBhvCount() != 0) {
        __builtin_trap();
    }
    qenISP_EndLevel();
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
