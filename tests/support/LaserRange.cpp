/*
 * Builds the small world that laser and beam tests shoot through, and the objects they place in
 * it. SetUp() saves the game manager's static state, installs the world and prepares the vtable
 * that boxes use; TearDown() puts that state back. Lasers and beams go into made_ and drawn_, and
 * DrawnFrame() walks drawn_ before it updates. Boxes are layered: Box() makes the solid, Block()
 * registers it as dynamic, and Target() adds a behaviour that records shots.
 */
#include "support/LaserRange.h"

#include <algorithm>
#include <iterator>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "support/WorldBuilder.h"

namespace {

void* CreateTarget(sQENOBJECT* object) {
    return bhvCreate<RangeTarget>(object);
}

} // namespace

sQENZVCLASS RangeTarget::UCID =
    bhvMakeClass(BHVCLASS_Basic, &ZVBhv_Basic::UCID, CreateTarget, nullptr, nullptr, 0xffffffff);
// Shares the factory with UCID but has another identifier and parent class, so code that looks for
// a wall unit by class finds a RangeTarget.
sQENZVCLASS RangeTarget::WallUnit = bhvMakeClass(BHVCLASS_LaserWallUnit, &ZVBhv_Linker::UCID,
                                                 CreateTarget, nullptr, nullptr, 0xffffffff);

int RangeTarget::OnShoot(ZVBHV_SHOOT* shoot) {
    // Stores a copy of the shot, so tests can read it after the caller's record is gone.
    shots.push_back({*shoot, GetSender()});
    return 1;
}

void LaserRange::BoxRay(sQENOBJECT* o, sQENHITRAY* ray) {
    sMTHXFORM unit;
    // The bounds are already in world space, so the box is tested under the unit transform.
    mthX_BuildUnit(&unit);
    qenGC_FillHitRayFromOBOX(o, ray, &unit, &Bound(o).WMin, &Bound(o).WMax);
}

void LaserRange::SetUp() {
    SecurityFixture::SetUp();
    mthInitializeModule();
    savedGmFlags_ = ZVBhv_GameManager::Flags;
    std::copy(std::begin(ZVBhv_GameManager::FX), std::end(ZVBhv_GameManager::FX), savedFx_);
    ZVBhv_GameManager::FX[4] = 0x21;
    ZVBhv_GameManager::FX[0] = 0x0B;

    WorldBuilder w;
    const float roomMin[3] = {-2000, -2000, -2000}, roomMax[3] = {2000, 2000, 2000};
    w.Zone(roomMin, roomMax, ISP_ZONE_PORTAL, 0);
    // The second argument places a face on its axis, which is why both walls can share one pair of
    // corners with x = 0. A sign of -1 makes the face look along the positive axis, as the wall at
    // x = 0 and the floor do; +1 turns the wall at x = 100 back towards it.
    w.CellPerZone();
    const float wallMin[3] = {0, -100, 0}, wallMax[3] = {0, 100, 100};
    w.AxisFace(0, 100, +1, wallMin, wallMax);
    w.AxisFace(0, 0, -1, wallMin, wallMax);
    const float floorMin[3] = {-50, -300, 0}, floorMax[3] = {150, 300, 0};
    w.AxisFace(2, 0, -1, floorMin, floorMax);
    const float backMin[3] = {0, 150, 0}, backMax[3] = {0, 250, 100};
    w.AxisFace(0, 30, -1, backMin, backMax);
    const float staticAt[3] = {70, -90, 50}, staticHalf[3] = {2, 2, 2};
    w.CustomLeaf(kStaticUid, staticAt, staticHalf);
    w.Install(&pool_);
    qenISP_StartLevel();
    // A copy of the fixture's table with one entry replaced, so boxes differ from other objects
    // only in their hit test.
    boxTable_ = table;
    boxTable_.FillHitRay = &BoxRay;
}

void LaserRange::TearDown() {
    SecurityFixture::TearDown();
    ZVBhv_GameManager::Flags = savedGmFlags_;
    std::copy(std::begin(savedFx_), std::end(savedFx_), ZVBhv_GameManager::FX);
    qenISP_BVT_EndGame();
}

ZVBhv_Basic* LaserRange::MakeLaser(uint32_t uid, const sQENZVCLASS& cls,
                                   const std::vector<uint8_t>& laser, const MTH_VECTOR3& at,
                                   const std::vector<uint8_t>& component,
                                   const std::vector<uint8_t>& own) {
    sQENOBJECT* o = Object(1, at);
    o->UID = uid;
    auto* bhv = Attach(o, cls);
    // Setup is loaded from the base class down: component, laser, then the class's own chunks. The
    // own chunks are used only when cls is not the plain laser class, which is decided by address.
    if (!component.empty()) {
        LoadSetup(o, ZVBhv_SecurityComponent::UCID, component);
    }
    LoadSetup(o, ZVBhv_Laser::UCID, laser);
    if (&cls != &ZVBhv_Laser::UCID) {
        LoadSetup(o, cls, own);
    }
    made_.push_back(o);
    drawn_.push_back(o);
    return bhv;
}

ZVBhv_Basic* LaserRange::MakeBeam(uint32_t uid, const sQENZVCLASS& cls,
                                  const std::vector<uint8_t>& beam, const MTH_VECTOR3& at,
                                  const std::vector<uint8_t>& own) {
    sQENOBJECT* o = Object(1, at);
    o->UID = uid;
    auto* bhv = Attach(o, cls);
    LoadSetup(o, ZVBhv_Beam::UCID, beam);
    if (&cls != &ZVBhv_Beam::UCID) {
        LoadSetup(o, cls, own);
    }
    made_.push_back(o);
    drawn_.push_back(o);
    return bhv;
}

sQENOBJECT* LaserRange::Box(uint32_t uid, const MTH_VECTOR3& at, float h) {
    sQENOBJECT* o = Object(2, at);
    o->UID = uid;
    o->pVTable = &boxTable_;
    sQENBOUNDVOL& b = Bound(o);
    b.WMin = {at.x - h, at.y - h, at.z - h};
    b.WMax = {at.x + h, at.y + h, at.z + h};
    b.WCenter = at;
    b.WRadius = h;
    // Clears flag 0x2, the "no collision" state, before collision is switched on.
    o->Flags = (o->Flags & ~0x3u) | 0x1u;
    qenISP_ObjectSetCollide(o, true);
    return o;
}

sQENOBJECT* LaserRange::Block(uint32_t uid, const MTH_VECTOR3& at, float h) {
    sQENOBJECT* o = Box(uid, at, h);
    // MoveBox() needs this handle to update the search structure.
    handles_[o] = qenISP_RegisterDynamic(o, ISP_DLOC_GROUP_TREE);
    return o;
}

RangeTarget* LaserRange::Target(uint32_t uid, const MTH_VECTOR3& at, float h, uint32_t groups,
                                bool wallUnit) {
    sQENOBJECT* o = Block(uid, at, h);
    auto* t = Attach<RangeTarget>(o, wallUnit ? RangeTarget::WallUnit : RangeTarget::UCID);
    t->Groups = groups;
    // GetUCID() answers from this pointer, which starts as UCID, so a wall-unit target has to
    // change it.
    t->cls = wallUnit ? &RangeTarget::WallUnit : &RangeTarget::UCID;
    return t;
}

RangeTarget* LaserRange::StaticTarget(uint32_t groups) {
    // Not registered among the dynamic objects: only the tree's place finds it.
    auto* t = Attach<RangeTarget>(Box(kStaticUid, {70, -90, 50}, 2.0f), RangeTarget::UCID);
    t->Groups = groups;
    return t;
}

sQENOBJECT* LaserRange::Node(uint32_t uid, const MTH_VECTOR3& at) {
    sQENOBJECT* o = Object(1, at);
    o->UID = uid;
    return o;
}

// Takes boxes from Block() or Target() only, since others have no handle. The stored bound is
// shifted first because the update is given that bound: a box over x 10..14 moved by 5 is
// registered again at 15..19.
void LaserRange::MoveBox(sQENOBJECT* o, const MTH_VECTOR3& by) {
    Move(o, by);
    sQENBOUNDVOL& b = Bound(o);
    b.WMin = {b.WMin.x + by.x, b.WMin.y + by.y, b.WMin.z + by.z};
    b.WMax = {b.WMax.x + by.x, b.WMax.y + by.y, b.WMax.z + by.z};
    b.WCenter = {b.WCenter.x + by.x, b.WCenter.y + by.y, b.WCenter.z + by.z};
    qenISP_UpdateDynamic(handles_[o], &b, 1);
}

void LaserRange::DrawnFrame(float dt, bool draw) {
    if (draw) {
        for (sQENOBJECT* o : drawn_) {
            // Objects whose table has no draw entry are skipped. With draw false the update still
            // runs.
            if (o->pVTable->Draw) {
                o->pVTable->Draw(o);
            }
        }
    }
    Frame(dt);
}
