// Manning a mounted gun whose setup the input writes. The first byte chooses the gun (bits 0-1:
// a model of the gun's class, an object of the gun's class that is no model, a model of another
// class, or nothing behind the offer), whether the level's camera pools are full (bit 2: no
// sight camera), whether the state is entered by force as a script would (bit 3) instead of
// when its entry test passes on the second frame, and whether the gun's object is destroyed on the
// frame the second byte names (bit 4). The next 16 bytes are the gun's two view limits and the x
// and y of its axis (any bit pattern). Up to 300 frames follow, three bytes each: eight buttons
// held (the action button first), the move stick (high and low nibble), and a hit byte: with bit 7
// set the player is shot for its low seven bits (0 to 2 of damage).
#include "FuzzLowStack.h"
#include "FuzzPlayerLevel.h"
#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/Player/PlayerManagersPending.h"
#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_Basic.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Input/Inp.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_ISP.h"
#include "support/WorldBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kFrames = 300;
constexpr size_t kFrameBytes = 3;

// A gun of whichever class the input picks; what the player asks of a gun it answers from here.
class FuzzGun : public ZVBhv_Basic {
public:
    explicit FuzzGun(sQENOBJECT* object) : ZVBhv_Basic(object), cls(pClass) {}
    // The class of the next one made.
    static sQENZVCLASS* pClass;
    const sQENZVCLASS& GetUCID() const override { return *cls; }
    sQENZVCLASS& GetUCID() override { return *cls; }
    int ClassSize() override { return int(sizeof(FuzzGun)); }
    sQENZVCLASS* cls;
    float limits[2] = {0.785398f, 0.785398f};
    uint32_t flags = 1;
};
sQENZVCLASS* FuzzGun::pClass = nullptr;

class GunTable : public cPLRPENDINGGUN {
public:
    void SetGunDirection(ZVBhv_M60*, const MTH_VECTOR3&) override {}
    const sMTHMATRIX43* GunMatrix(ZVBhv_M60* gun) override {
        return &Of(gun)->VtGetXFormPtr()->Ref;
    }
    struct QEN_OBJECT_DELMORMESH* GunMesh(ZVBhv_M60* gun) override {
        sQENOBJECT* o = Of(gun)->GetObject();
        return o->Type == QEN_OBJECT_DELMORMESH
                   ? static_cast<struct QEN_OBJECT_DELMORMESH*>(o->pTypeData.get())
                   : nullptr;
    }
    void SetActive(ZVBhv_M60*, int) override {}
    float AngleLimit(ZVBhv_M60* gun, int which) override {
        return Of(gun)->limits[which == 0 ? 0 : 1];
    }
    void SetFlag(ZVBhv_M60* gun, int on) override { Of(gun)->flags = on ? 1u : 0u; }

private:
    static FuzzGun* Of(ZVBhv_M60* gun) { return reinterpret_cast<FuzzGun*>(gun); }
};

sQENZVCLASS MakeClass(eBHVCLASS index) {
    return bhvMakeClass(
        index, &ZVBhv_Basic::UCID, [](sQENOBJECT* object) { return bhvCreate<FuzzGun>(object); },
        nullptr, nullptr, 0xffffffff);
}

float AsFloat(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// A floor 300 wide and a wall along y = -60.
void buildRoom(sMEMX* pool) {
    WorldBuilder w;
    const float mn[3] = {-200, -200, -100}, mx[3] = {200, 200, 100};
    w.Zone(mn, mx, ISP_ZONE_PORTAL, 0);
    w.CellPerZone();
    const float floorMin[3] = {-150, -150, 0}, floorMax[3] = {150, 150, 0};
    w.AxisFace(2, 0, -1, floorMin, floorMax);
    const float wallMin[3] = {-150, -60, 0}, wallMax[3] = {150, -60, 40};
    w.AxisFace(1, -60, -1, wallMin, wallMax);
    w.Install(pool);
}

float axis(unsigned nibble) {
    return (float(nibble) - 8.0f) / 8.0f;
}

// The eight bits of a frame's button byte: the action button first.
constexpr eInp2ControllerButtons kButtons[8] = {INP2_CROSS, INP2_TRIANGLE, INP2_CIRCLE, INP2_SQUARE,
                                                INP2_L1,    INP2_R1,       INP2_L2,     INP2_R2};

void padFrame(const uint8_t* bytes, sINPCONTROLER& pad) {
    for (int b = 0; b < 8; ++b) {
        const bool on = bytes[0] & (1u << b);
        uint8_t& button = pad.buttons[kButtons[b]];
        const bool was = button & INP_BIT_HELD;
        button = uint8_t((on ? INP_BIT_HELD : 0) | (on && !was ? INP_BIT_TOUCHED : 0));
    }
    const float x = axis(bytes[1] >> 4), y = axis(bytes[1] & 15);
    pad.sticks[0][INP_STICK_X] = x;
    pad.sticks[0][INP_STICK_Y] = y;
    pad.sticks[0][2] = std::min(1.0f, std::hypot(x, y));
}

int runInput(const uint8_t* data, size_t size) {
    static sQENZVCLASS helper = MakeClass(BHVCLASS_Helper);
    static sQENZVCLASS gun = MakeClass(BHVCLASS_M60);
    static sQENZVCLASS other = MakeClass(BHVCLASS_Laser);
    sQENENGINECONFIG config = FuzzPlayerLevel::Config();
    // The player's camera and the sight camera have tags of their own.
    config.TagCount = 1024;
    config.CameraCount = 4;
    config.DelMorMeshCount = 2;
    FuzzPlayerLevel level(config, buildRoom);
    if (!level.Ready()) {
        return 0;
    }
    uint8_t head[18] = {};
    const size_t headBytes = std::min(size, sizeof head);
    std::memcpy(head, data, headBytes);
    data += headBytes, size -= headBytes;
    const uint8_t start = head[0];
    const int kind = start & 3;

    GunTable table;
    cPLRPENDINGGUN* previousTable = plrPendingGunInstall(&table);
    std::memset(inpControlers, 0, sizeof inpControlers);
    ZVBhv_GameManager::Input.OnStartGame();
    ZVBhv_GameManager::Input.SetConfig(ZVBHV_INPUT_CONFIG_0);

    sQENOBJECT* o = FuzzPlayerLevel::StartPlayer(1);
    ZVBhv_Player* p = ZVBhv_Player::pZVPlayers[0];
    sQENOBJECT* gunObject = nullptr;
    if (kind != 3) {
        FuzzGun::pClass = kind == 2 ? &other : &gun;
        gunObject = qenOB_Create(kind == 1 ? QEN_OBJECT_XNODE : QEN_OBJECT_DELMORMESH, 3, 0);
        if (gunObject && qenBH_Attach(gunObject, FuzzGun::pClass) == 1) {
            auto* g = static_cast<FuzzGun*>(gunObject->pBehaviour->pInstance.get());
            g->limits[0] = AsFloat(head + 2);
            g->limits[1] = AsFloat(head + 6);
            const float gx = AsFloat(head + 10), gy = AsFloat(head + 14);
            sMTHXFORM* x = gunObject->pVTable->GetXFormPtr(gunObject);
            x->Ref = sMTHMATRIX43{{{gy, -gx, 0}, {gx, gy, 0}, {0, 0, 1}, {0, 30, 0}}};
        } else {
            gunObject = nullptr;
        }
    }
    ZVBehaviour* offer = nullptr;
    if (gunObject) {
        FuzzGun::pClass = &helper;
        sQENOBJECT* h = qenOB_Create(QEN_OBJECT_XNODE, 3, 0);
        if (h && qenBH_Attach(h, &helper) == 1) {
            offer = static_cast<ZVBehaviour*>(h->pBehaviour->pInstance.get());
        }
    }
    plrPendingSetLinks(gunObject, nullptr, nullptr);
    std::vector<sQENOBJECT*> filler;
    if (start & 4) {
        while (sQENOBJECT* c = qenOB_Create(QEN_OBJECT_CAMERA, 4, 2)) {
            filler.push_back(c);
        }
    }
    if (o && p) {
        const float dt = 1.0f / 60;
        uint32_t dtBits;
        std::memcpy(&dtBits, &dt, 4);
        for (int f = 0; f < kFrames; ++f) {
            uint8_t pad[kFrameBytes] = {0, 0x88, 0};
            if (size >= kFrameBytes) {
                std::memcpy(pad, data, kFrameBytes);
                data += kFrameBytes, size -= kFrameBytes;
            }
            padFrame(pad, inpControlers[0]);
            // The targeting's choice of every frame: the gun's helper.
            ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper = offer;
            if (f == 1) {
                // As a standing player's candidate list would on the request, or as a script.
                p->ControlFlags |= PLR_CONTROL_REQ_FIRSTPERSONGUN;
                if ((start & 8) || p->StateFirstPersonGun.CheckConditions() == 0) {
                    p->SetState(&p->StateFirstPersonGun, 0);
                }
            }
            if ((start & 0x10) && f == head[1] && gunObject) {
                qenOB_Destroy(gunObject);
                gunObject = nullptr;
            }
            if (pad[2] & 0x80) {
                p->LastShot = {};
                p->LastShot.ShootType = 1;
                p->LastShot.Damage = float(pad[2] & 0x7F) / 63.5f;
                p->StatusFlags |= PLR_STATUS_SHOTPENDING;
            }
            qenEV_Send(o, QEN_EVENT_UPDATE, nullptr, dtBits, 0);
        }
        qenEV_Send(o, QEN_EVENT_ENDGAME, nullptr, 0, 0);
    }
    ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper = nullptr;
    plrPendingSetLinks(nullptr, nullptr, nullptr);
    plrPendingGunInstall(previousTable);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
