/*
 * Writes the alarm's objects into a level file and builds the texture load they need. classOf
 * starts each object's class with the setups they share, and the caller adds its own before
 * closing the object. The uids tie the parts together: light A and the zone name the manager, and
 * the manager names light B.
 */
#include "support/SampleSecurity.h"

#include "BHVLIB/BhvClassIds.h"
#include "CORE/Qen/Qen.h"
#include "support/BhvSetupBuilder.h"
#include "support/LevelFileBuilder.h"
#include "support/LevelImage.h"
#include "support/SampleGameManager.h"
#include "support/SampleSound.h"

namespace {

constexpr uint32_t kLightColour = 0xFF3020FF;
constexpr unsigned kMapSide = 32;

// Leaves the object open: the class's own setups must follow these, in order, before end().
void classOf(LevelFileBuilder& lf, eBHVCLASS cls) {
    uint8_t id[16];
    bhvClassIdBytes(cls, id);
    lf.classId(id).classSetup(bhvRootSetup()).classSetup(bhvBasicSetup(0));
    lf.classSetup(bhvLinkerSetup(0, -1));
}

void light(LevelFileBuilder& lf, uint32_t uid, const float (&at)[3], uint32_t manager) {
    lf.object(QEN_OBJECT_XNODE).uid(uid).translation({at[0], at[1], at[2]});
    classOf(lf, BHVCLASS_AlarmLight);
    lf.classSetup(scSetup(manager, 0)).classSetup(alarmLightSetup(kLightColour));
    lf.end();
}

} // namespace

std::vector<GdbIndexEntry> sampleSecurityIndex() {
    return {{kSampleAlarmMap, GDB_TYPE_MAP}};
}

void sampleSecurityObjects(LevelFileBuilder& lf) {
    lf.object(QEN_OBJECT_XNODE).uid(kSampleManagerUid).translation({370, 0, 0});
    classOf(lf, BHVCLASS_SecurityManager);
    lf.classSetup(smSetup({}, kSampleLightBUid, sampleScriptOffset(kSampleAlertFunction), {}));
    lf.end();
    // Light B is written last and so starts first; sampleSecurityStartLoad hangs the map on its
    // uid, so swapping these lines means changing that uid too.
    light(lf, kSampleLightAUid, kSampleLightAAt, kSampleManagerUid);
    light(lf, kSampleLightBUid, kSampleLightBAt, 0);
}

void sampleZoneClass(LevelFileBuilder& lf) {
    classOf(lf, BHVCLASS_AlarmZone);
    lf.classSetup(scSetup(kSampleManagerUid, kSampleManagerUid));
    lf.classSetup(alarmZoneSetup(10.0f, 0));
}

ObjectStartLoad sampleSecurityStartLoad(TextureBankBuilder& bank) {
    GdbBuilder loads;
    loads.load(kSampleAlarmMap, gdbMapEntry({.width = kMapSide,
                                             .height = kMapSide,
                                             .native = bank.radial(kMapSide, 0xFF2010)}));
    return {kSampleLightBUid, loads.sequence()};
}
