#pragma once
// A mounted gun standing in for the gun class not built yet: a behaviour with the gun's class
// identifier whose limits and flag word the test sets, answering the calls the player makes of
// a gun and logging them in the player's recorder as the minimal bodies name them
// ("M60.SetGunDirection(x,y,z)", "M60.OnActivate", "M60.OnDeactivate", "M60.SetFlag:1").

#include "BHVLIB/Player/PlayerManagersPending.h"
#include "BHVLIB/ZVBhv_Basic.h"
#include "CORE/BLib/MthTypes.h"

class PlayerRecorder;

class RecordingMountedGun : public ZVBhv_Basic {
public:
    explicit RecordingMountedGun(sQENOBJECT* object) : ZVBhv_Basic(object) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(RecordingMountedGun)); }

    // The first limit (setup chunk 2) and the second (chunk 1).
    float limits[2] = {0.6f, 0.9f};
    uint32_t flags = 0x1;
    MTH_VECTOR3 direction{};
    int active = 0;
};

// Installed while it lives: every gun call the player makes reaches the gun it names, and is
// logged in the recorder.
class RecordingMountedGuns : public cPLRPENDINGGUN {
public:
    explicit RecordingMountedGuns(PlayerRecorder& rec);
    ~RecordingMountedGuns() override;
    RecordingMountedGuns(const RecordingMountedGuns&) = delete;
    RecordingMountedGuns& operator=(const RecordingMountedGuns&) = delete;

    void SetGunDirection(ZVBhv_M60* gun, const MTH_VECTOR3& direction) override;
    const sMTHMATRIX43* GunMatrix(ZVBhv_M60* gun) override;
    struct QEN_OBJECT_DELMORMESH* GunMesh(ZVBhv_M60* gun) override;
    void SetActive(ZVBhv_M60* gun, int on) override;
    float AngleLimit(ZVBhv_M60* gun, int which) override;
    void SetFlag(ZVBhv_M60* gun, int on) override;

private:
    static RecordingMountedGun* Of(ZVBhv_M60* gun) {
        return reinterpret_cast<RecordingMountedGun*>(gun);
    }
    PlayerRecorder& rec_;
    cPLRPENDINGGUN* previous_ = nullptr;
};
