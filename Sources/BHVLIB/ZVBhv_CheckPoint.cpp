/*
 * Watches for the player to enter a volume and acts on it once. OnStartGame counts the check
 * point, takes its height range and links it into a static list; OnUpdate then tests the player
 * until the hit, after which the object switches its own updates off. CPFlags records the outcome
 * and is what the level state saves. OnEndGame and the destructor both take it off the list, so no
 * neighbour is left pointing at it.
 */
#include "BHVLIB/ZVBhv_CheckPoint.h"

#include <cmath>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "BHVLIB/ZVBhv_SecurityManager.h"
#include "BHVLIB/ZVLevelMap.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_XGone.h"

sQENZVCLASS ZVBhv_CheckPoint::UCID =
    bhvMakeClass(BHVCLASS_CheckPoint, &ZVBhv_Linker::UCID, CreateObjectZVBhv_CheckPoint,
                 SetupLoadZVBhv_CheckPoint, SetupSaveZVBhv_CheckPoint,
                 bhvClassInfo[BHVCLASS_CheckPoint].TypeMask);

ZVBhv_CheckPoint* ZVBhv_CheckPoint::pFirstCheckPoint = nullptr;

namespace {

// Slots of LevelStats: the total goes up at each check point's start, the reached count at its
// hit.
constexpr int kStatReached = 2;
constexpr int kStatTotal = 3;

} // namespace

void* CreateObjectZVBhv_CheckPoint(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_CheckPoint>(object);
}

void SetupLoadZVBhv_CheckPoint(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_CheckPoint*>(bhvInstance(object))) {
        bhv->ZVBhv_CheckPoint::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_CheckPoint(sQENOBJECT*, sUFO*, int) {}

int RevealMapCB(void* object, const MTH_VECTOR3& position) {
    auto* o = static_cast<sQENOBJECT*>(object);
    // Only a volume has an inside; anything else would be traced once per vertex.
    return o && o->Type == QEN_OBJECT_XGONE && qenOB_XGONE_CheckVectorInto(o, &position) ? 1 : 0;
}

ZVBhv_CheckPoint::ZVBhv_CheckPoint(sQENOBJECT* object)
    : ZVBhv_Linker(object), RespawnUID(0), CPFlags(CHECKPOINT_REVEALMAP), MapZoom(1.0f),
      LowestHeight(0.0f), HighestHeight(0.0f), pPrev(nullptr), pNext(nullptr) {
    object->Flags &= ~BHV_OBFLAG_DRAWN;
    qenISP_ObjectSetCollide(object, false);
}

ZVBhv_CheckPoint::~ZVBhv_CheckPoint() {
    // The level map walks the list: a check point destroyed mid-level leaves it.
    Unlink();
    // Gives back the collision that the constructor and OnStartGame switched off.
    qenISP_ObjectSetCollide(pObject, true);
}

void ZVBhv_CheckPoint::SetupLoad(sUFO* ufo) {
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        if (h.id == 2) {
            zvbuSetupWords(ufo, h.size, &RespawnUID, 1);
        } else if (h.id == 3) {
            zvbuSetupWords(ufo, h.size, &CPFlags, 1);
        } else if (h.id == 4) {
            // Starts from the current zoom, so if the read delivers nothing, a valid value is
            // still what gets tested.
            float zoom = MapZoom;
            zvbuSetupWords(ufo, h.size, &zoom, 1);
            // The map's scale is multiplied by it every frame.
            if (std::isfinite(zoom) && zoom > 0.0f) {
                MapZoom = zoom;
            } else {
                hlpERROR("\"ZVBhv_CheckPoint\": map zoom of object %u refused, 1.0 kept",
                         pObject->UID);
                MapZoom = 1.0f;
            }
        } else {
            ufoSkipChunk(ufo);
        }
    }
    ufoEndMaster(ufo);
}

bool ZVBhv_CheckPoint::IsActivated() const {
    return (pObject->pBehaviour->Flags & BHV_SLOT_UPDATE) != 0;
}

bool ZVBhv_CheckPoint::Contains(const MTH_VECTOR3& point) const {
    return pObject->Type == QEN_OBJECT_XGONE && qenOB_XGONE_CheckVectorInto(pObject, &point);
}

void ZVBhv_CheckPoint::Link() {
    // Leaving the list first makes a second Link harmless; otherwise the first entry would become
    // its own neighbour and a walk would never end.
    Unlink();
    pPrev = nullptr;
    pNext = pFirstCheckPoint;
    if (pNext) {
        pNext->pPrev = this;
    }
    pFirstCheckPoint = this;
}

void ZVBhv_CheckPoint::Unlink() {
    if (pPrev) {
        // With no predecessor the entry is either the first or not linked at all; comparing with
        // pFirstCheckPoint tells these apart, so unlinking twice changes nothing.
        pPrev->pNext = pNext;
    } else if (pFirstCheckPoint == this) {
        pFirstCheckPoint = pNext;
    }
    if (pNext) {
        pNext->pPrev = pPrev;
    }
    pPrev = nullptr;
    pNext = nullptr;
}

void ZVBhv_CheckPoint::OnStartGame() {
    ZVBhv_Linker::OnStartGame();
    if (!GetParent()) {
        SetMoveable(0);
    }
    OnActivate();
    qenISP_ObjectSetCollide(pObject, false);
    pObject->Flags &= ~BHV_OBFLAG_DRAWN;
    ++ZVBhv_GameManager::LevelStats[kStatTotal];
    const sQENBOUNDVOL* bound = VtGetBoundPtr();
    // The vertical range is taken once, at the start; without a bound both ends are 0.
    LowestHeight = bound ? bound->WMin.z : 0.0f;
    HighestHeight = bound ? bound->WMax.z : 0.0f;
    Link();
}

void ZVBhv_CheckPoint::OnEndGame() {
    SetMoveable(1);
    ZVBhv_Linker::OnEndGame();
    OnDeactivate();
    Unlink();
}

int ZVBhv_CheckPoint::OnActivate() {
    ZVBhv_Linker::OnActivate();
    // This slot bit is what asks for updates, and IsActivated reads the same bit.
    SlotFlags() |= BHV_SLOT_UPDATE;
    return 1;
}

int ZVBhv_CheckPoint::OnDeactivate() {
    ZVBhv_Linker::OnDeactivate();
    SlotFlags() &= ~BHV_SLOT_UPDATE;
    return 1;
}

void ZVBhv_CheckPoint::OnUpdate(float dt) {
    // Loading a saved state sets only the REACHED bit, so the first update afterwards is what
    // switches a finished check point off.
    if (CPFlags & CHECKPOINT_REACHED) {
        OnDeactivate();
        return;
    }
    ZVBhv_Linker::OnUpdate(dt);
    ZVBhv_Player* player = ZVBhv_Player::pZVPlayers[0];
    if (!player) {
        return;
    }
    MTH_VECTOR3 at;
    player->GetPos(&at);
    at.z += CHECKPOINT_TEST_HEIGHT;
    if (!Contains(at)) {
        return;
    }
    ++ZVBhv_GameManager::LevelStats[kStatReached];
    sQENOBJECT* respawn = qenOB_FindByUID(RespawnUID);
    // Set before the map callback and the event run, so the check point already counts as reached
    // for whatever they trigger.
    CPFlags |= CHECKPOINT_REACHED;
    if (CPFlags & CHECKPOINT_REVEALMAP) {
        CPFlags |= CHECKPOINT_MAPREVEALED;
        ZVBhv_GameManager::LevelMap.ShowVertexsCB(RevealMapCB, pObject);
    }
    // The sign needs a respawn object that was found, but the event below is sent either way.
    if (respawn) {
        ZVBhv_GameManager::HUDEx.Checkpoint.CPHit();
    }
    qenEV_Send(player->GetObject(), QEN_EVENT(QEN_ZVBHVEVENT_CHECKPOINTCLEARED), pObject,
               hostAddr(respawn), 0);
    OnDeactivate();
}

int ZVBhv_CheckPoint::OnSaveLevelState() {
    // Only the run-time bits are kept; REVEALMAP comes from the level data. Flags of 7 are saved
    // as 6.
    const uint32_t word = CPFlags & CHECKPOINT_SAVED;
    IoExWrite(&word, sizeof word);
    return 1;
}

int ZVBhv_CheckPoint::OnLoadLevelState() {
    uint32_t word = 0;
    if (IoExRead(&word, sizeof word) != sizeof word) {
        return 1;
    }
    if (word & CHECKPOINT_MAPREVEALED) {
        CPFlags |= CHECKPOINT_MAPREVEALED;
        // The save holds just the bit, so the map is uncovered again here. The reached count, the
        // sign and the event are not repeated.
        ZVBhv_GameManager::LevelMap.ShowVertexsCB(RevealMapCB, pObject);
    }
    if (word & CHECKPOINT_REACHED) {
        CPFlags |= CHECKPOINT_REACHED;
    }
    return 1;
}
