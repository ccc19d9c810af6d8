#pragma once
// Security cameras and double-gun turrets on a behaviour test level. A camera is three objects
// made in the order they start: its rotating support (a recording stand-in for the support
// class, or an object of another kind), its body and its head, a model object of two models
// (0 intact, 1 broken) with the glow node. A turret is a model object with its barrel, muzzles
// and eye about a pivot. Outputs count the actions they are sent; bullets asked of the pending
// spawner are recorded.

#include <memory>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_CameraDetector.h"
#include "BHVLIB/ZVBhv_CameraType01.h"
#include "BHVLIB/ZVBhv_DoubleGunTurret.h"
#include "BHVLIB/ZVBhv_SupportRotation.h"
#include "support/DelMorRig.h"
#include "support/SecurityFixture.h"

// Stands in for the rotating support: what the body writes is read back, the events it is
// sent are listed ("on", "off").
class RecordingSupport : public ZVBhv_SupportRotation {
public:
    explicit RecordingSupport(sQENOBJECT* object) : ZVBhv_SupportRotation(object) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(RecordingSupport)); }
    int OnEvent(QEN_EVENT event, sQENOBJECT* sender, int hi, int lo) override;
    std::vector<std::string> events;
    std::vector<sQENOBJECT*> senders;
};

// Counts the actions it is sent.
class ActionCounter : public ZVBhv_Basic {
public:
    explicit ActionCounter(sQENOBJECT* object) : ZVBhv_Basic(object) {}
    static sQENZVCLASS UCID;
    int ClassSize() override { return int(sizeof(ActionCounter)); }
    int OnAction() override {
        ++actions;
        return 1;
    }
    int actions = 0;
};

struct BulletShot {
    sQENOBJECT* shooter;
    int type;
    float power;
    MTH_VECTOR3 position, direction;
    float speed;
};

// Records the bullets and hands glows on to the table it replaced.
class BulletSpawns : public cZVBUPENDINGSPAWNS {
public:
    BulletSpawns() : previous_(zvbuPendingSpawnsInstall(this)) {}
    ~BulletSpawns() override { zvbuPendingSpawnsInstall(previous_); }
    void ProjectileBullet(sQENOBJECT* shooter, int type, float power, const MTH_VECTOR3& at,
                          const MTH_VECTOR3& dir, float speed, float, float) override {
        bullets.push_back({shooter, type, power, at, dir, speed});
    }
    ZVBhv_GlowFX* GlowFX(sQENOBJECT* owner, const MTH_VECTOR3& position) override {
        return previous_->GlowFX(owner, position);
    }
    std::vector<BulletShot> bullets;

private:
    cZVBUPENDINGSPAWNS* previous_;
};

// What makes a camera.
struct CameraPlan {
    enum Support { RECORDING, NONE, WRONG_CLASS } support = RECORDING;
    bool head = true;
    bool body = true;
    uint32_t bodyFlags = 0; // chunk 12
    float trackFactor = 0.5f;
    uint32_t headFlags = 0; // chunk 6
    bool cone = true;       // chunks 1-4
    float angle = 90.0f, range = 10.0f, above = 5.0f, below = 5.0f;
    std::string name = "LOBBY";
    uint32_t manager = 0; // local and notified
    bool output = true;
    bool sound = false;
    MTH_VECTOR3 at{0, 0, 20}; // the head; the body and support at the same place
};

struct Camera {
    sQENOBJECT* supportObject = nullptr;
    RecordingSupport* support = nullptr;
    ZVBhv_CameraType01* body = nullptr;
    ZVBhv_CameraDetector* head = nullptr;
    sQENOBJECT* headObject = nullptr;
    ActionCounter* output = nullptr;
    sQENOBJECT* soundObject = nullptr;
};

class CameraFixture : public SecurityFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Made, not started: StartAll starts them in the order made.
    Camera MakeCamera(const CameraPlan& plan = {});
    // The head's own setup chunks.
    static std::vector<uint8_t> HeadSetup(const CameraPlan& plan, uint32_t output, uint32_t sound);
    // A turret's model object at a position, its manager's UID and its sound object's.
    ZVBhv_DoubleGunTurret* MakeTurret(uint32_t uid, uint32_t manager, const MTH_VECTOR3& at,
                                      uint32_t sound = 0);
    // Ends and destroys every object made so far, for a table's next case.
    void ClearLevel();
    // A model object of the rig's scene (the rig must outlive it).
    sQENOBJECT* ModelObject(DelMorRig& rig, const MTH_VECTOR3& at);

    DelMorRig headRig_, turretRig_;
    std::vector<std::unique_ptr<DelMorRig>> bound_;
    BulletSpawns bullets_;
    uint32_t nextUid_ = 200;
};
