/*
 * Assembles cameras and turrets from separate objects that find each other by UID. SetUp builds
 * one head rig and one turret rig; ModelObject then binds a private copy of a rig to each mesh
 * object. MakeCamera and MakeTurret attach the behaviours, load their setup level by level and
 * leave starting to the caller. ClearLevel ends and destroys what was made, so a test can run
 * several cases on one level.
 */
#include "support/CameraRig.h"

#include <algorithm>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "support/BhvSetupBuilder.h"
#include "support/ChunkBuilder.h"

namespace {

template <class T> void* CreateTest(sQENOBJECT* object) {
    return bhvCreate<T>(object);
}

} // namespace

sQENZVCLASS RecordingSupport::UCID =
    bhvMakeClass(BHVCLASS_SupportRotation, &ZVBhv_Linker::UCID, CreateTest<RecordingSupport>,
                 nullptr, nullptr, 0xffffffff);
sQENZVCLASS ActionCounter::UCID = bhvMakeClass(
    BHVCLASS_Basic, &ZVBhv_Basic::UCID, CreateTest<ActionCounter>, nullptr, nullptr, 0xffffffff);

// On and off are noted and answered here, so the base class does not see them; other events go on
// to it. The two lists grow together, so senders[i] sent events[i].
int RecordingSupport::OnEvent(QEN_EVENT event, sQENOBJECT* sender, int hi, int lo) {
    if (event == QEN_EVENT_ACTIVATE || event == QEN_EVENT_DEACTIVATE) {
        events.push_back(event == QEN_EVENT_ACTIVATE ? "on" : "off");
        senders.push_back(sender);
        return 1;
    }
    return ZVBhv_SupportRotation::OnEvent(event, sender, hi, lo);
}

void CameraFixture::SetUp() {
    SecurityFixture::SetUp();
    // A static that tests may change, so it is set before each test and put back again in
    // TearDown.
    ZVBhv_CameraType01::m_StaticLife = 2.0f;
    int root = headRig_.node(0x10, -1, {0, 0, 0});
    headRig_.node(CAMDET_GLOW_NODE, root, {0, -1, -1});
    headRig_.model(0x90, root);
    headRig_.model(0x91, root);
    headRig_.finish();
    int pivot = turretRig_.node(0x20, -1, {0, 0, 0});
    // Each node call returns the index its children need as parent, so the pivot comes before the
    // barrel and the barrel before its two muzzles.
    turretRig_.node(qenOB_DELMORMESH_NameToElementID("Cylinder09"), pivot, {0, 0, -1});
    int barrel = turretRig_.node(qenOB_DELMORMESH_NameToElementID("Cylinder01"), pivot, {0, 0, -2});
    turretRig_.node(qenOB_DELMORMESH_NameToElementID("Shot1"), barrel, {1, 3, 0});
    turretRig_.node(qenOB_DELMORMESH_NameToElementID("Shot2"), barrel, {-1, 3, 0});
    turretRig_.node(qenOB_DELMORMESH_NameToElementID("BigEye"), pivot, {0, 1, -1});
    turretRig_.model(0xA0, pivot);
    turretRig_.finish();
}

void CameraFixture::TearDown() {
    SecurityFixture::TearDown();
    ZVBhv_CameraType01::m_StaticLife = 2.0f;
}

// Objects are ended in the reverse of their start order with the end flag up, then destroyed with
// the engine not running. The running flag is on afterwards, whatever it was before. nextUid_ is
// not reset, so cameras of a later case get new UIDs.
void CameraFixture::ClearLevel() {
    SetEnding(true);
    for (auto it = started_.rbegin(); it != started_.rend(); ++it) {
        qenEV_Send(*it, QEN_EVENT_ENDGAME, nullptr, 0, 0);
    }
    SetEnding(false);
    std::vector<sQENOBJECT*> all = started_;
    all.insert(all.end(), made_.begin(), made_.end());
    // Glow objects are reached through their behaviours, so they are collected before anything is
    // destroyed.
    for (RecordingGlow* g : glows_.made) {
        all.push_back(g->GetObject());
    }
    // An object can be in more than one of the lists; sorting and dropping repeats makes sure it
    // is destroyed once.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    SetRunning(false);
    for (sQENOBJECT* o : all) {
        qenOB_Destroy(o);
    }
    SetRunning(true);
    started_.clear();
    made_.clear();
    glows_.made.clear();
    glows_.asked.clear();
    securityResetStatics();
}

sQENOBJECT* CameraFixture::ModelObject(DelMorRig& rig, const MTH_VECTOR3& at) {
    sQENOBJECT* o = Object(1, at, QEN_OBJECT_DELMORMESH);
    auto* model = static_cast<struct QEN_OBJECT_DELMORMESH*>(o->pTypeData);
    // Each model object gets its own node transforms from a copy of the rig.
    bound_.push_back(std::make_unique<DelMorRig>(rig));
    // The copy is held by pointer, so it stays put when bound_ grows. The scene below still
    // belongs to the caller's rig.
    bound_.back()->bindTo(model);
    model->pScene = rig.scene();
    return o;
}

std::vector<uint8_t> CameraFixture::HeadSetup(const CameraPlan& plan, uint32_t output,
                                              uint32_t sound) {
    ChunkBuilder b;
    if (plan.cone) {
        b.slaveOf(1, plan.angle)
            .slaveOf(2, plan.range)
            .slaveOf(3, plan.above)
            .slaveOf(4, plan.below);
    }
    if (!plan.name.empty()) {
        // The name goes in without a closing zero: "LOBBY" is a 5-byte payload.
        b.slave(5, plan.name.data(), plan.name.size());
    }
    b.slaveOf(6, plan.headFlags);
    if (output) {
        b.slaveOf(7, output);
    }
    if (sound) {
        b.slaveOf(8, sound);
    }
    return b.bytes();
}

Camera CameraFixture::MakeCamera(const CameraPlan& plan) {
    Camera c;
    // UIDs are taken for all five parts, present or not, so the body can name a head that is made
    // later. The first camera gets 200 to 204, the next starts at 205.
    const uint32_t supportUid = nextUid_++, bodyUid = nextUid_++, headUid = nextUid_++;
    const uint32_t outputUid = nextUid_++, soundUid = nextUid_++;
    if (plan.support != CameraPlan::NONE) {
        const sQENZVCLASS& cls =
            plan.support == CameraPlan::RECORDING ? RecordingSupport::UCID : LinkedRecorder::UCID;
        ZVBhv_Basic* s = Make(supportUid, cls, {}, {}, nullptr, plan.at);
        c.supportObject = s->GetObject();
        // With WRONG_CLASS the object is not a RecordingSupport, so support stays null and only
        // supportObject is set.
        if (plan.support == CameraPlan::RECORDING) {
            c.support = static_cast<RecordingSupport*>(s);
        }
    }
    if (plan.body) {
        ChunkBuilder b;
        // Chunk 1 is written even without a support, holding 0, while chunk 2 is left out when
        // there is no head.
        b.slaveOf(1, plan.support == CameraPlan::NONE ? 0u : supportUid);
        if (plan.head) {
            b.slaveOf(2, headUid);
        }
        b.slaveOf(3, 1.5f).slaveOf(4, plan.trackFactor).slaveOf(12, plan.bodyFlags);
        c.body = static_cast<ZVBhv_CameraType01*>(Make(
            bodyUid, ZVBhv_CameraType01::UCID, {}, b.bytes(), &ZVBhv_CameraType01::UCID, plan.at));
    }
    if (plan.output) {
        c.output = static_cast<ActionCounter*>(
            Make(outputUid, ActionCounter::UCID, {}, {}, nullptr, {0, 0, 0}));
    }
    if (plan.sound) {
        // The sound object has no behaviour attached and is not put on made_; it is there to be
        // found by its UID.
        c.soundObject = Object(1, {5, 5, 5});
        c.soundObject->UID = soundUid;
    }
    if (plan.head) {
        sQENOBJECT* o = ModelObject(headRig_, plan.at);
        o->UID = headUid;
        c.head = Attach<ZVBhv_CameraDetector>(o, ZVBhv_CameraDetector::UCID);
        // Setup follows the class levels downwards, the security component's before the
        // detector's. One manager UID serves as both local and notified.
        LoadSetup(o, ZVBhv_SecurityComponent::UCID, scSetup(plan.manager, plan.manager));
        LoadSetup(o, ZVBhv_CameraDetector::UCID,
                  HeadSetup(plan, plan.output ? outputUid : 0, plan.sound ? soundUid : 0));
        made_.push_back(o);
        c.headObject = o;
    }
    return c;
}

ZVBhv_DoubleGunTurret* CameraFixture::MakeTurret(uint32_t uid, uint32_t manager,
                                                 const MTH_VECTOR3& at, uint32_t sound) {
    sQENOBJECT* o = ModelObject(turretRig_, at);
    o->UID = uid;
    auto* t = Attach<ZVBhv_DoubleGunTurret>(o, ZVBhv_DoubleGunTurret::UCID);
    LoadSetup(o, ZVBhv_SecurityComponent::UCID, scSetup(manager, manager));
    ChunkBuilder b;
    if (sound) {
        b.slaveOf(1, sound);
    }
    // Without a sound the turret's level is still loaded, with an empty payload.
    LoadSetup(o, ZVBhv_DoubleGunTurret::UCID, b.bytes());
    made_.push_back(o);
    return t;
}
