/*
 * Reports the first player to the security component's detection path while he is inside a volume
 * object. OnUpdate does the work with one countdown: standing inside arms it, and reports go out
 * while it is running. Setup data chooses how long it runs and whether arming needs an existing
 * alert; activate and deactivate events switch the slot's update flag.
 */
#include "BHVLIB/ZVBhv_AlarmZone.h"

#include <cmath>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_Entity.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_XGone.h"

sQENZVCLASS ZVBhv_AlarmZone::UCID = bhvMakeClass(
    BHVCLASS_AlarmZone, &ZVBhv_SecurityComponent::UCID, CreateObjectZVBhv_AlarmZone,
    SetupLoadZVBhv_AlarmZone, SetupSaveZVBhv_AlarmZone, bhvClassInfo[BHVCLASS_AlarmZone].TypeMask);

namespace {

// A zone constructed without setup data never stops reporting once armed.
constexpr float kNoSetupRepeat = -1.0f;
// So large that subtracting a frame time leaves the float unchanged, so the countdown never runs
// out by itself; leaving the volume still clears it.
constexpr float kNoExpiry = 3.4e37f;
constexpr float kSetupRepeat = 10.0f;

} // namespace

void* CreateObjectZVBhv_AlarmZone(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_AlarmZone>(object);
}

void SetupLoadZVBhv_AlarmZone(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_AlarmZone*>(bhvInstance(object))) {
        bhv->ZVBhv_AlarmZone::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_AlarmZone(sQENOBJECT*, sUFO*, int) {}

ZVBhv_AlarmZone::ZVBhv_AlarmZone(sQENOBJECT* object)
    : ZVBhv_SecurityComponent(object), AlertOnly(ALARMZONE_ALERTONLY), RepeatTime(kNoSetupRepeat),
      Timer(0.0f) {
    object->Flags &= ~BHV_OBFLAG_DRAWN;
    qenISP_ObjectSetCollide(object, 0);
}

ZVBhv_AlarmZone::~ZVBhv_AlarmZone() = default;

void ZVBhv_AlarmZone::SetupLoad(sUFO* ufo) {
    AlertOnly = ALARMZONE_ALERTONLY;
    // Set before any chunk is read, so setup data without a repeat time gives 10 seconds, not the
    // endless time of a zone that had no setup.
    RepeatTime = kSetupRepeat;
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        if (h.id == 1) {
            float repeat = RepeatTime;
            zvbuSetupWords(ufo, h.size, &repeat, 1);
            // Not a number, the timer would never run out nor be told apart from 0.
            if (std::isnan(repeat)) {
                hlpERROR("\"ZVBhv_AlarmZone\": repeat time of object %u refused", pObject->UID);
            } else {
                RepeatTime = repeat;
            }
        } else if (h.id == 2) {
            zvbuSetupWords(ufo, h.size, &AlertOnly, 1);
        } else {
            ufoSkipChunk(ufo);
        }
    }
    ufoEndMaster(ufo);
}

void ZVBhv_AlarmZone::OnStartGame() {
    pObject->Flags &= ~BHV_OBFLAG_DRAWN;
    qenISP_ObjectSetCollide(pObject, 0);
    Timer = 0.0f;
    ZVBhv_SecurityComponent::OnStartGame();
    // The -1 marker becomes a real duration here, whether it came from the constructor or from
    // chunk 1. Left negative, it would be clamped to 0 in OnUpdate and never cause a report.
    if (RepeatTime == kNoSetupRepeat) {
        RepeatTime = kNoExpiry;
    }
    // Only a volume has an inside: on any other object the zone never finds the player.
    if (pObject->Type != QEN_OBJECT_XGONE) {
        hlpERROR("\"ZVBhv_AlarmZone\": object %u is not a volume, the zone stays idle",
                 pObject->UID);
    }
}

void ZVBhv_AlarmZone::OnEndGame() {
    ZVBhv_SecurityComponent::OnEndGame();
}

void ZVBhv_AlarmZone::OnUpdate(float dt) {
    ZVBhv_SecurityComponent::OnUpdate(dt);
    Timer -= dt;
    if (Timer < 0.0f) {
        Timer = 0.0f;
    }
    ZVBhv_Player* player = ZVBhv_Player::pZVPlayers[0];
    if (!player || pObject->Type != QEN_OBJECT_XGONE) {
        Timer = 0.0f;
        return;
    }
    MTH_VECTOR3 at;
    player->GetPos(&at);
    at.z += ALARMZONE_TEST_HEIGHT;
    if (!qenOB_XGONE_CheckVectorInto(pObject, &at)) {
        Timer = 0.0f;
        return;
    }
    // The timer is still 0 on the first update inside, so a report needs an earlier update to have
    // armed it. A repeat time no longer than the frame never reports.
    if (Timer != 0.0f) {
        ZVBhv_Entity* entity = player->pEntities[0];
        sQENOBJECT* owner = entity ? entity->pOwner.get() : nullptr;
        sZVBHVDETECTORINFO info{};
        info.Position = at;
        info.pTarget = owner ? owner : player->GetObject();
        info.AlarmType = ZVBHV_ALARM_VISIBILITY;
        info.EntityType = ZVBHV_ENTITY_PLAYER;
        info.Distance = 0.0f;
        NotifyDetection(&info);
    }
    // Re-armed on each update that passes, so reports go out every frame, not once per RepeatTime.
    // With 10 seconds set and the alert back at none, an alert-only zone goes on reporting for
    // about 10 more seconds while the player stays inside.
    if (!(AlertOnly & ALARMZONE_ALERTONLY) || GetAlertLevel() != SM_ALERT_NONE) {
        Timer = RepeatTime;
    }
}

int ZVBhv_AlarmZone::OnActivate() {
    SlotFlags() |= BHV_SLOT_UPDATE;
    return 1;
}

// Timer is left as it stands; only OnStartGame and OnUpdate change it.
int ZVBhv_AlarmZone::OnDeactivate() {
    SlotFlags() &= ~BHV_SLOT_UPDATE;
    return 1;
}
