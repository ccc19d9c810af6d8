/*
 * Assembles laser walls and their panels on top of the laser range. Unit() builds a panel sprite
 * with its corners, matrix and setup; Wall() builds a wall that names panels by uid. Both leave
 * their objects unstarted, so a test makes everything it needs, calls StartLevel() and then
 * advances with Tick(). The wall colours, the hum pointer, the map id and the clock are shared
 * static state, which TearDown() resets.
 */
#include "support/LaserWallRig.h"

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_SecurityManager.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen_Sprite.h"
#include "support/BhvSetupBuilder.h"

void LaserWallRig::TearDown() {
    LaserRange::TearDown();
    vsLaserWallSetColor(0, 0, 0, 0, 0, 0);
    ZVBhv_LaserWallUnit::pSnd = nullptr;
    ZVBhv_LaserWallUnit::m_MapId = -1;
    ZVBhv_GameManager::TimeElapsed = 0.0f;
}

ZVBhv_LaserWallUnit* LaserWallRig::Unit(uint32_t uid, const Panel& p) {
    sQENOBJECT* o = qenOB_Create(QEN_OBJECT_SPRITE, 1, 0);
    if (!o) {
        ADD_FAILURE() << "no sprite left";
        return nullptr;
    }
    o->UID = uid;
    sQENOBJ_SPRITE* s = qenOB_SPRITE_Record(o);
    const float w = p.halfWidth, h = p.halfHeight;
    const float corners[4][2] = {{-w, -h}, {w, -h}, {w, h}, {-w, h}};
    for (int c = 0; c < 4; ++c) {
        // Across the panel on one axis, up it on the other.
        const bool yUp = p.up == Upright::Y;
        // slots[c] says where corner c is stored. With X upright the coordinates swap: the default
        // corner (20, -40) becomes x = -40, y = 20, so the height lies along the sprite's x axis.
        s->x[p.slots[c]] = yUp ? corners[c][0] : corners[c][1];
        s->y[p.slots[c]] = yUp ? corners[c][1] : corners[c][0];
    }
    const float up = p.flipped ? -1.0f : 1.0f;
    sMTHMATRIX43& m = s->XForm.Ref;
    // Rows 0 to 2 hold the world directions of the panel's own axes and row 3 its position.
    // Flipping negates two rows together, so the axes stay right-handed and the matrix remains a
    // rotation.
    m = {};
    // The panel's plane is x = const in the world; its own z points along world x.
    if (p.up == Upright::Y) {
        m.m[0][1] = up;   // own x: world y
        m.m[1][2] = up;   // own y: world z
        m.m[2][0] = 1.0f; // own z: world x
    } else {
        m.m[0][2] = up;
        m.m[1][1] = 1.0f;
        m.m[2][0] = -up;
    }
    m.m[3][0] = p.at.x;
    m.m[3][1] = p.at.y;
    m.m[3][2] = p.at.z;
    // The inverse and then the bound are derived from the finished matrix, so both come after the
    // position is set.
    mthMat43_ComputeInversePOSROT(&s->XForm.Ref, &s->XForm.IRef);
    o->pVTable->UpdateOWBound(o);
    auto* unit = Attach<ZVBhv_LaserWallUnit>(o, ZVBhv_LaserWallUnit::UCID);
    LoadSetup(o, ZVBhv_LaserWallUnit::UCID, LaserChunks().word(1, p.flags).done());
    made_.push_back(o);
    drawn_.push_back(o);
    return unit;
}

ZVBhv_LaserWall* LaserWallRig::Wall(uint32_t uid, uint32_t power, const std::vector<uint8_t>& kind,
                                    const std::vector<uint32_t>& units, bool output) {
    LaserChunks c;
    c.bytes(1, kind).word(7, power);
    // Units take chunk ids from 2 upwards and the power has id 7, so at most five units fit.
    for (size_t i = 0; i < units.size(); ++i) {
        c.word(uint32_t(2 + i), units[i]);
    }
    if (output) {
        c.word(10, kOutput);
    }
    auto* w =
        static_cast<ZVBhv_LaserWall*>(Make(uid, ZVBhv_LaserWall::UCID, scSetup(kManager, kManager),
                                           c.done(), &ZVBhv_LaserWall::UCID, {50, 0, 50}));
    vsLaserWallSetColor(int(kDamage), int(kSensor), int(kBlock), int(kBarDamage), int(kBarSensor),
                        int(kBarBlock));
    return w;
}

std::vector<ZVBhv_LaserWallUnit*> LaserWallRig::Row(uint32_t first, int n) {
    std::vector<ZVBhv_LaserWallUnit*> row;
    for (int i = 0; i < n; ++i) {
        Panel p;
        // Default panels are 40 wide and 80 high, so the row leaves gaps of 10 along y and each
        // panel spans z 0 to 80.
        p.at = {50.0f, 50.0f * float(i), 40.0f};
        row.push_back(Unit(first + uint32_t(i), p));
    }
    return row;
}

void LaserWallRig::StartLevel() {
    std::vector<sQENOBJECT*> fresh;
    for (sQENOBJECT* o : made_) {
        // Objects started by an earlier call are left out, so a test can add more and call again
        // without starting anything twice.
        if (std::find(started_.begin(), started_.end(), o) == started_.end()) {
            fresh.push_back(o);
        }
    }
    // A hum the test has set itself is kept.
    if (!ZVBhv_LaserWallUnit::pSnd) {
        ZVBhv_LaserWallUnit::pSnd = &hum_;
    }
    // The phase is the outer loop: every new object finishes one phase before any enters the next,
    // so creation order does not decide who sees whom started.
    for (QEN_EVENT phase : {QEN_EVENT_AFTERLOAD, QEN_EVENT_STARTGAME, QEN_EVENT_POSTSTARTGAME}) {
        for (sQENOBJECT* o : fresh) {
            qenEV_Send(o, phase, nullptr, 0, 0);
        }
    }
    started_.insert(started_.end(), fresh.begin(), fresh.end());
}

void LaserWallRig::Tick(float dt, bool draw) {
    // The clock moves before drawing, so the draw entries see this frame's time.
    ZVBhv_GameManager::TimeElapsed += dt;
    DrawnFrame(dt, draw);
}

sQENOBJ_SPRITE* LaserWallRig::SpriteOf(ZVBehaviour* bhv) {
    return qenOB_SPRITE_Record(bhv->GetObject());
}

bool LaserWallRig::Collides(ZVBehaviour* bhv) {
    // The collision switch keeps its "no collision" state in object flag 0x2.
    return !(bhv->GetObject()->Flags & 0x2);
}
