// The player's action states against objects whose answers the input writes: hiding (with or
// without a locker, cameras missing or not), searching, using an object and pushing a crate.
// The first byte chooses the state (bits 0-1: hide, search, interact, push), how its object is
// reached (bits 2-3: of the expected class, of a class derived from it or of another class, or
// no object at all), the hiding place's locker and its three cameras (bits 4-7, each kept when
// set); the next 12 bytes are the hiding place's flag word, its two limits and the searchable's
// kind; the next 40 bytes are settings words 1116 to 1123, 1343 and 1344 (the speeds and the
// glide, any bit pattern). Up to 300 frames follow, four bytes each: eight buttons held, the
// move stick (high and low nibble), the device state, and the reply byte: every event the
// object answers takes its answer (mod 6, less 1) and the words it writes (vectors, progress,
// locker state) from the input that follows, as far as it goes.
#include "FuzzLowStack.h"
#include "FuzzPlayerLevel.h"
#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_Basic.h"
#include "BHVLIB/ZVBhv_GameManager.h"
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

namespace {

constexpr int kFrames = 300;
constexpr size_t kFrameBytes = 4;

// What the object reads its answers from: the rest of the input.
struct Feed {
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint8_t Byte() {
        if (!size) {
            return 0;
        }
        --size;
        return *data++;
    }
    uint32_t Word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) {
            w |= uint32_t(Byte()) << (8 * i);
        }
        return w;
    }
};
Feed gFeed;

// An object of whichever class the input picks, answering every custom event from the feed.
class FuzzProp : public ZVBhv_Basic {
public:
    explicit FuzzProp(sQENOBJECT* object) : ZVBhv_Basic(object) {}
    static sQENZVCLASS* pClass;
    const sQENZVCLASS& GetUCID() const override { return *pClass; }
    sQENZVCLASS& GetUCID() override { return *pClass; }
    int ClassSize() override { return int(sizeof(FuzzProp)); }
    int OnCustomEvent(int, int lo) override {
        const int answer = int(gFeed.Byte() % 6) - 1;
        // Every record the states hand over holds at least two words.
        if (uint32_t* out = hostPtr<uint32_t>(uint32_t(lo))) {
            const uint8_t n = gFeed.Byte() % 3;
            for (uint8_t i = 0; i < n; ++i) {
                out[i] = gFeed.Word();
            }
        }
        return answer;
    }
    int OnAction() override { return 1; }
};
sQENZVCLASS* FuzzProp::pClass = nullptr;

// The searchable's kind, and the helper's flags from the feed (bit 0x2: active).
uint32_t gKind = 0;
float Answer(void*, const char* call, int) {
    if (std::strcmp(call, "Searchable.Kind") == 0) {
        return float(int32_t(gKind));
    }
    if (std::strcmp(call, "Helper.Flags") == 0) {
        return float(gFeed.Byte() & 2);
    }
    return 0.0f;
}

float AsFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

sQENZVCLASS MakeClass(eBHVCLASS index, const sQENZVCLASS* parent) {
    return bhvMakeClass(
        index, parent, [](sQENOBJECT* object) { return bhvCreate<FuzzProp>(object); }, nullptr,
        nullptr, 0xffffffff);
}

sQENOBJECT* Prop(sQENZVCLASS* cls, const MTH_VECTOR3& at, float yaw) {
    FuzzProp::pClass = cls;
    sQENOBJECT* o = qenOB_Create(QEN_OBJECT_XNODE, 3, 0);
    if (!o || qenBH_Attach(o, cls) != 1) {
        return nullptr;
    }
    sMTHMATRIX43 m{{{std::cos(yaw), std::sin(yaw), 0},
                    {-std::sin(yaw), std::cos(yaw), 0},
                    {0, 0, 1},
                    {at.x, at.y, at.z}}};
    sMTHXFORM* x = o->pVTable->GetXFormPtr(o);
    x->Ref = m;
    return o;
}

// A floor 300 wide ending at y = 60 (a drop beyond), and a wall along y = -60.
void buildRoom(sMEMX* pool) {
    WorldBuilder w;
    const float mn[3] = {-200, -200, -100}, mx[3] = {200, 200, 100};
    w.Zone(mn, mx, ISP_ZONE_PORTAL, 0);
    w.CellPerZone();
    const float floorMin[3] = {-150, -150, 0}, floorMax[3] = {150, 60, 0};
    w.AxisFace(2, 0, -1, floorMin, floorMax);
    const float wallMin[3] = {-150, -60, 0}, wallMax[3] = {150, -60, 40};
    w.AxisFace(1, -60, -1, wallMin, wallMax);
    w.Install(pool);
}

float axis(unsigned nibble) {
    return (float(nibble) - 8.0f) / 8.0f;
}

void padFrame(const uint8_t* bytes, sINPCONTROLER& pad) {
    for (int b = 0; b < 8 && b < INP2_BUTTON_COUNT; ++b) {
        const bool on = bytes[0] & (1u << b);
        const bool was = pad.buttons[b] & INP_BIT_HELD;
        pad.buttons[b] = uint8_t((on ? INP_BIT_HELD : 0) | (on && !was ? INP_BIT_TOUCHED : 0));
    }
    const float x = axis(bytes[1] >> 4), y = axis(bytes[1] & 15);
    pad.sticks[0][INP_STICK_X] = x;
    pad.sticks[0][INP_STICK_Y] = y;
    pad.sticks[0][2] = std::min(1.0f, std::hypot(x, y));
}

int runInput(const uint8_t* data, size_t size) {
    static sQENZVCLASS helper = MakeClass(BHVCLASS_Helper, &ZVBhv_Basic::UCID);
    static sQENZVCLASS expected[4] = {MakeClass(BHVCLASS_HiddingPlace, &ZVBhv_Basic::UCID),
                                      MakeClass(BHVCLASS_Searchable, &ZVBhv_Basic::UCID),
                                      MakeClass(BHVCLASS_Basic, &ZVBhv_Basic::UCID),
                                      MakeClass(BHVCLASS_Pushable, &ZVBhv_Basic::UCID)};
    static sQENZVCLASS derived = MakeClass(BHVCLASS_SearchableObject, &expected[1]);
    static sQENZVCLASS locker = MakeClass(BHVCLASS_Cupboard, &ZVBhv_Basic::UCID);
    static sQENZVCLASS other = MakeClass(BHVCLASS_Laser, &ZVBhv_Basic::UCID);

    sQENENGINECONFIG config = FuzzPlayerLevel::Config();
    config.CameraCount = 4;
    FuzzPlayerLevel level(config, buildRoom);
    if (!level.Ready()) {
        return 0;
    }
    gFeed = {data, size};
    const uint8_t start = gFeed.Byte();
    const int which = start & 3, reach = (start >> 2) & 3;
    sPLRHIDINGPLACE setup{};
    setup.Flags = gFeed.Word();
    setup.YawLimit = AsFloat(gFeed.Word());
    setup.PitchLimit = AsFloat(gFeed.Word());
    gKind = gFeed.Word();
    uint32_t words[10];
    for (uint32_t& w : words) {
        w = gFeed.Word();
    }

    std::memset(inpControlers, 0, sizeof inpControlers);
    ZVBhv_GameManager::Input.OnStartGame();
    ZVBhv_GameManager::Input.SetConfig(ZVBHV_INPUT_CONFIG_0);
    ZVBhv_Player::FCD = {};
    bhvGlobalFlags = 0;

    const PLR_PENDING_RECORDER previous = plrPendingInstall(Answer, nullptr);
    sQENOBJECT* o = FuzzPlayerLevel::StartPlayer(1);
    ZVBhv_Player* p = ZVBhv_Player::pZVPlayers[0];
    sQENZVCLASS* cls = reach == 0 ? &expected[which] : reach == 1 ? &derived : &other;
    sQENOBJECT* target = reach == 3 ? nullptr : Prop(cls, {0, 20, 0}, 3.0f);
    sQENOBJECT* help = Prop(&helper, {0, 20, 0}, 0.0f);
    if (o && p) {
        for (ZVBHV_PLR_SETTINGS* s : {&p->GetSettings(), &p->GetSettingsBackup()}) {
            for (int i = 0; i < 8; ++i) {
                s->SetFloat(1116 + i, AsFloat(words[i]));
            }
            s->SetFloat(1343, AsFloat(words[8]));
            s->SetFloat(1344, AsFloat(words[9]));
        }
        ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper =
            help ? static_cast<ZVBehaviour*>(help->pBehaviour->pInstance) : nullptr;
        plrPendingSetLinks(target, nullptr, nullptr);
        setup.Object = target;
        setup.Locker = (start & 0x10) ? Prop(&locker, {0, 25, 0}, 0.0f) : nullptr;
        setup.EnterAnim = 3;
        setup.HiddenAnim = 31;
        setup.LeaveAnim = 36;
        sQENOBJECT** cams[3] = {&setup.EnterCamera, &setup.HiddenCamera, &setup.LeaveCamera};
        for (int i = 0; i < 3; ++i) {
            *cams[i] = (start & (0x20 << i)) ? qenOB_Create(QEN_OBJECT_CAMERA, 4, 0) : nullptr;
        }
        plrPendingSetHidingPlace(&setup);
    }
    if (o && p) {
        const float dt = 1.0f / 60;
        uint32_t dtBits;
        std::memcpy(&dtBits, &dt, 4);
        for (int f = 0; f < kFrames; ++f) {
            uint8_t pad[kFrameBytes] = {0, 0x88, 0, 0};
            for (uint8_t& b : pad) {
                b = gFeed.size ? gFeed.Byte() : b;
            }
            padFrame(pad, inpControlers[0]);
            p->Gear.DeviceState = pad[2] & 1;
            if (f == 1) {
                switch (which) {
                    case 0:
                        p->SetHiddingPlace(reinterpret_cast<ZVBhv_HiddingPlace*>(
                            target ? target->pBehaviour->pInstance.get() : nullptr));
                        break;
                    case 1:
                        p->StatusFlags |= PLR_STATUS_SEARCHREQUEST;
                        break;
                    case 2:
                        p->ControlFlags |=
                            pad[3] & 1 ? PLR_CONTROL_REQ_INTERACT : PLR_CONTROL_REQ_INTERACT2;
                        break;
                    default:
                        p->StatusFlags |= PLR_STATUS_CAN_PUSHPULL;
                        break;
                }
            }
            if (f == 1 && which != 1 && (pad[3] & 2)) {
                ZVBhv_PlayerState* s[4] = {&p->StateHide, &p->StateSearch, &p->StateInteract,
                                           &p->StatePushPull};
                p->SetState(s[which], 0);
            }
            if (pad[0] == 0xFF) {
                ZVBhv_Player::StopPushPull();
                p->StatusFlags |= PLR_STATUS_SHOTPENDING;
            }
            qenEV_Send(o, QEN_EVENT_UPDATE, nullptr, dtBits, 0);
        }
        qenEV_Send(o, QEN_EVENT_ENDGAME, nullptr, 0, 0);
    }
    ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper = nullptr;
    plrPendingSetLinks(nullptr, nullptr, nullptr);
    plrPendingSetHidingPlace(nullptr);
    plrPendingInstall(previous, nullptr);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
