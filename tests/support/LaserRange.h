#pragma once
// A test range for lasers and beams: a world of two parallel mirror walls 100 apart (x = 0 and
// x = 100, facing each other), a floor at z = 0, a face at x = 30 seen from behind by a beam
// going +x (y 150..250), and solid boxes that rays hit: targets that answer IsInGroup from
// their groups and record the shots they take, and a wall-unit stand-in carrying the wall
// unit's class identifier, and one static place in the world's tree. Lasers and beams are made from
// their setup chunks over the security fixture; a drawn frame calls each one's draw entry before
// the update.

#include <map>
#include <vector>

#include "BHVLIB/ZVBhv_Basic.h"
#include "BHVLIB/ZVBhv_Beam.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Laser.h"
#include "support/ChunkBuilder.h"
#include "support/FakeGfxContext.h"
#include "support/SecurityFixture.h"

// A solid thing in the range.
class RangeTarget : public ZVBhv_Basic {
public:
    explicit RangeTarget(sQENOBJECT* object) : ZVBhv_Basic(object) {}
    static sQENZVCLASS UCID;
    // The same behaviour under the wall unit's class identifier.
    static sQENZVCLASS WallUnit;
    const sQENZVCLASS& GetUCID() const override { return *cls; }
    sQENZVCLASS& GetUCID() override { return *cls; }
    int ClassSize() override { return int(sizeof(RangeTarget)); }
    int IsInGroup(unsigned mask) override { return (mask & Groups) ? 1 : 0; }
    int OnShoot(ZVBHV_SHOOT* shoot) override;

    uint32_t Groups = 0;
    sQENZVCLASS* cls = &UCID;
    struct Shot {
        ZVBHV_SHOOT record;
        sQENOBJECT* sender;
    };
    std::vector<Shot> shots;
};

// Chunks of a class level, each a word or a vector.
struct LaserChunks {
    ChunkBuilder b;
    LaserChunks& word(uint32_t id, uint32_t v) {
        b.slaveOf(id, v);
        return *this;
    }
    LaserChunks& real(uint32_t id, float v) {
        b.slaveOf(id, v);
        return *this;
    }
    LaserChunks& vec(uint32_t id, const MTH_VECTOR3& v) {
        b.slaveOf(id, v);
        return *this;
    }
    LaserChunks& bytes(uint32_t id, const std::vector<uint8_t>& v) {
        b.slave(id, v.data(), v.size());
        return *this;
    }
    std::vector<uint8_t> done() { return b.bytes(); }
};

class LaserRange : public SecurityFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    template <class T = ZVBhv_Laser>
    T* Laser(uint32_t uid, const sQENZVCLASS& cls, const std::vector<uint8_t>& laser,
             const MTH_VECTOR3& at, const std::vector<uint8_t>& component = {},
             const std::vector<uint8_t>& own = {}) {
        return static_cast<T*>(MakeLaser(uid, cls, laser, at, component, own));
    }
    template <class T = ZVBhv_Beam>
    T* Beam(uint32_t uid, const sQENZVCLASS& cls, const std::vector<uint8_t>& beam,
            const MTH_VECTOR3& at, const std::vector<uint8_t>& own = {}) {
        return static_cast<T*>(MakeBeam(uid, cls, beam, at, own));
    }
    // A box of half size h around at, hit by rays, with the groups given.
    RangeTarget* Target(uint32_t uid, const MTH_VECTOR3& at, float h, uint32_t groups = 0,
                        bool wallUnit = false);
    // The same box without a behaviour: a wall that moves.
    sQENOBJECT* Block(uint32_t uid, const MTH_VECTOR3& at, float h);
    // The tree's static place: a box of half size 2 around (70, -90, 50) that the rays of the
    // static path find, answered by the object of this UID while there is one.
    static constexpr uint32_t kStaticUid = 9150;
    RangeTarget* StaticTarget(uint32_t groups = 0);
    // A bare object at a position: a beam's end, a laser's target.
    sQENOBJECT* Node(uint32_t uid, const MTH_VECTOR3& at);
    // Moves a box, its bound with it.
    void MoveBox(sQENOBJECT* o, const MTH_VECTOR3& by);
    // Every laser and beam drawn (when `draw`), then every started object updated.
    void DrawnFrame(float dt = 1.0f / 60.0f, bool draw = true);
    // A box that rays hit, in no search structure yet.
    sQENOBJECT* Box(uint32_t uid, const MTH_VECTOR3& at, float h);
    // The boxes' hit test: their world box.
    static void BoxRay(sQENOBJECT* o, sQENHITRAY* ray);

    ZVBhv_Basic* MakeLaser(uint32_t uid, const sQENZVCLASS& cls, const std::vector<uint8_t>& laser,
                           const MTH_VECTOR3& at, const std::vector<uint8_t>& component,
                           const std::vector<uint8_t>& own);
    ZVBhv_Basic* MakeBeam(uint32_t uid, const sQENZVCLASS& cls, const std::vector<uint8_t>& beam,
                          const MTH_VECTOR3& at, const std::vector<uint8_t>& own);

    FakeGfxContext gfx_;
    sQENVTABLE boxTable_{};
    std::vector<sQENOBJECT*> drawn_;
    std::map<sQENOBJECT*, void*> handles_;
    uint32_t savedGmFlags_ = 0;
    uint32_t savedFx_[ZVBHV_GM_FX_COUNT] = {};
};
