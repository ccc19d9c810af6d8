// Arbitrary bytes as what the target overlay and the two gear panels are handed, frame by frame
// for 120 frames: action records (their flags, action type, screen point, reach and target),
// the overlay's flags, the grab marks, the throwing curve, the takedown gauge and its level
// count, the gear's slots (given and taken away), selections, zoom and aiming ray, the infrared
// device, the aiming aid, the gear buttons, the camera's view, targets going away and the frame
// time. The real overlay and panels update and draw over a recording graphics context; nothing
// may crash or trip a sanitizer.
#include "FuzzHud.h"
#include "FuzzLowStack.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_Basic.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Input/Inp.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "support/FakeGfxContext.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kFrames = 120;
constexpr int kTargets = 2;

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() {
        if (!size_) {
            return 0;
        }
        --size_;
        return *data_++;
    }
    // Any bit pattern: numbers, infinities and NaNs alike.
    float Float() {
        const uint32_t bits = Word();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    uint32_t Word() {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) {
            bits |= uint32_t(Byte()) << (8 * i);
        }
        return bits;
    }
    int32_t Int() { return int32_t(Word()); }
    MTH_VECTOR3 Vector() {
        const float x = Float(), y = Float();
        return {x, y, Float()};
    }

private:
    const uint8_t* data_;
    size_t size_;
};

struct World {
    ZVBhv_Player* player;
    sQENOBJ_CAMERA* view;
    uint32_t targets[kTargets]; // UIDs: a target may have gone
};

sQENOBJECT* target(const World& w, uint8_t pick) {
    return qenOB_FindByUID(w.targets[pick % kTargets]);
}

ZVBehaviour* helper(const World& w, uint8_t pick) {
    // One choice in three offers no target.
    if (pick % 3 == 2) {
        return nullptr;
    }
    sQENOBJECT* o = target(w, pick);
    return o ? static_cast<ZVBehaviour*>(o->pBehaviour->pInstance) : nullptr;
}

void hold(int slot, bool on) {
    const auto button = ZVBHV_INPUT_BUTTON_TYPE(ZVBHV_INPUT_BUTTON_SLOT0 + slot);
    const ZVBHV_INPUT_BUTTONMAP& map = ZVBhv_GameManager::Input.GetConfig()->Button[button];
    if (map.Count > 0) {
        inpControlers[0].buttons[map.Buttons[0]] = on ? INP_BIT_HELD | INP_BIT_TOUCHED : 0;
    }
}

void step(Input& in, World& w) {
    using GM = ZVBhv_GameManager;
    ZVBhv_HUDTarget& t = GM::HUD.Target;
    ZVBhv_PlayerGear& g = w.player->Gear;
    switch (in.Byte() % 20) {
        case 0: {
            sBHLACTIONINFO info{};
            info.DisplayFlags = in.Word();
            info.ActionType = in.Int();
            info.ActionRay.HitPoint = in.Vector();
            info.MaxDistance = in.Float();
            info.pHelper = helper(w, in.Byte());
            GM::HUD.SetTargetInfo(&info);
            break;
        }
        case 1:
            // Not the infrared view: it writes the platform's own display list, which the
            // recording context has none of (the frame tests draw it).
            t.Flags = in.Word() & ~HUDTARGET_VISION;
            break;
        case 2:
            t.GrabMarker = in.Int();
            t.DropPoint = in.Vector();
            t.pHidingPlace = (in.Byte() & 1) ? target(w, in.Byte()) : nullptr;
            break;
        case 3: {
            sZVBHVHUDTHROWCURVE& arc = GM::HUD.ThrowingCurve;
            arc.Curve.P0 = in.Vector();
            arc.Curve.P1 = in.Vector();
            arc.Curve.P2 = in.Vector();
            arc.Curve.P3 = in.Vector();
            arc.Curve.Extra = in.Float();
            arc.Hit.HitPoint = in.Vector();
            arc.Hit.HitNormal = in.Vector();
            arc.Hit.BestParam = in.Float();
            break;
        }
        case 4:
            w.player->Target.FrameFlags = in.Word();
            w.player->Target.Charge = in.Float();
            w.player->Target.CombosLevelCopy[0] = in.Word();
            break;
        case 5: {
            // The gear's own counts stay within its slots; what fills them is the level's.
            g.WeaponCount = uint16_t(in.Byte() % (ZVBHV_PLR_GEAR_WEAPON_SLOTS + 1));
            for (int i = 0; i < g.WeaponCount; ++i) {
                g.Weapons[i].Type = in.Int();
                g.Weapons[i].Ammo = in.Int();
            }
            g.SetCurrentWeaponHUD(in.Int(), 1);
            break;
        }
        case 6: {
            g.DeviceCount = uint16_t(in.Byte() % (ZVBHV_PLR_GEAR_DEVICE_SLOTS + 1));
            for (int i = 0; i < g.DeviceCount; ++i) {
                g.Devices[i].Type = in.Int();
                g.Devices[i].Refills = in.Int();
            }
            g.SetCurrentDeviceHUD(in.Int(), 1);
            break;
        }
        case 7:
            g.Flags = in.Word();
            break;
        case 8:
            g.FPZoom = in.Float();
            break;
        case 9:
            ZVBhv_PlayerGear::WeaponHit.HitPoint = in.Vector();
            ZVBhv_PlayerGear::WeaponHit.HitNormal = in.Vector();
            ZVBhv_PlayerGear::WeaponHit.BestParam = in.Float();
            break;
        case 10:
            g.DeviceState = (in.Byte() & 1) ? ZVBHV_PLR_GEAR_DS_USE : ZVBHV_PLR_GEAR_DS_NONE;
            g.CurrentDeviceType = in.Int();
            break;
        case 11:
            GM::DifficultySetting[9] = in.Float();
            break;
        case 12: {
            const uint8_t b = in.Byte();
            for (int i = 0; i < 4; ++i) {
                hold(i, (b >> i) & 1);
            }
            break;
        }
        case 13:
            w.view->From = in.Vector();
            w.view->At = in.Vector();
            break;
        case 14:
            // The sight is lost: the aiming ray keeps the last one.
            w.player->Camera.CameraData = (in.Byte() & 1) ? w.view : nullptr;
            break;
        case 15:
            if (sQENOBJECT* o = target(w, in.Byte())) {
                qenOB_Destroy(o);
            }
            break;
        case 16:
            if (sQENOBJECT* o = target(w, in.Byte())) {
                sMTHXFORM* x = o->pVTable->GetXFormPtr(o);
                const MTH_VECTOR3 at = in.Vector();
                x->Ref.m[3][0] = at.x;
                x->Ref.m[3][1] = at.y;
                x->Ref.m[3][2] = at.z;
                mthX_UpdateIRef(x);
            }
            break;
        case 17:
            w.player->Position = in.Vector();
            w.player->XYAngle = in.Float();
            break;
        case 18:
            t.HoldTimer = in.Float();
            break;
        case 19:
            // A slot taken away as the gear does it, the selections left as they were.
            if (in.Byte() & 1) {
                g.DeleteWeapon(g.Weapons[g.WeaponCount ? g.WeaponCount - 1 : 0].Type);
            } else {
                g.DeleteDevice(g.Devices[g.DeviceCount ? g.DeviceCount - 1 : 0].Type);
            }
            break;
        default:
            break;
    }
}

void frames(Input& in, World& w) {
    using GM = ZVBhv_GameManager;
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int n = in.Byte() % 4; n > 0; --n) {
            step(in, w);
        }
        // A frame as the loop gives it: at most a sixth of a second, 0 while paused.
        const float dt = float(in.Byte()) / 1500.0f;
        GM::TimeElapse = dt;
        GM::TimeElapsed += dt;
        GM::HUD.OnUpdate(dt);
        GM::HUDEx.OnUpdate(dt);
        GM::HUD.OnDraw();
        GM::HUD.OnAfterDraw();
        GM::HUDEx.OnAfterDraw();
    }
}

int runInput(const uint8_t* data, size_t size) {
    fuzzHudReady();
    FuzzEngine fe(kFuzzHudArena, fuzzHudEngineConfig());
    if (!fe.engine) {
        return 0;
    }
    using GM = ZVBhv_GameManager;
    ZVBhv_Player* player = fuzzHudPlayer();
    // On the worker's stack, below 4 GB as the player's camera word needs.
    sQENOBJ_CAMERA view{};
    World w{};
    w.view = &view;
    w.player = player;
    w.player->Target.pCamera = &w.player->Camera;
    w.player->Camera.CameraData = &view;
    w.player->Gear.Owner = w.player;
    for (int i = 0; i < kTargets; ++i) {
        sQENOBJECT* t = qenOB_Create(QEN_OBJECT_XNODE, 2 + i, 0);
        if (!t || qenBH_Attach(t, &ZVBhv_Basic::UCID) != 1) {
            std::abort();
        }
        w.targets[i] = t->UID;
    }
    {
        FakeGfxContext gfx;
        GM::Flags = 0;
        GM::TimeElapsed = 0.0f;
        GM::DifficultySetting[9] = 1.0f;
        GM::Input.OnStartGame();
        GM::Input.SetConfig(ZVBHV_INPUT_CONFIG_0);
        for (int b = 0; b < 4; ++b) {
            const auto button = ZVBHV_INPUT_BUTTON_TYPE(ZVBHV_INPUT_BUTTON_SLOT0 + b);
            if (GM::Input.GetConfig()->Button[button].Count == 0) {
                GM::Input.AddButton(button, 6 + b, ZVBHV_INPUT_CONFIG_0);
            }
        }
        GM::HUD.OnStartGame();
        GM::HUDEx.OnStartGame();
        // What the drawing keeps for the whole run starts afresh, so that an input replays alike.
        ZVBhv_PlayerGear::WeaponHit = {};
        ZVBhv_HUDTarget::PreviousView = {};
        ZVBhv_HUDTarget::FatalityFlicker = 0.0f;
        ZVBhv_HUDTarget::SpotNormal = {};
        ZVBhv_HUDTarget::DotPhase = 0.0f;
        ZVBhv_HUDTarget::HighlightedDot = 0;
        ZVBhv_HUDTarget::LandingPulse = 0.0f;
        GM::HUD.ThrowingCurve = {};
        Input in(data, size);
        frames(in, w);
        for (int i = 0; i < 4; ++i) {
            hold(i, false);
        }
        GM::HUDEx.OnEndGame();
        GM::HUD.OnEndGame();
    }
    w.player->Camera.CameraData = nullptr;
    ZVBhv_Player::pZVPlayers[0] = nullptr;
    GM::DifficultySetting[9] = 0.0f;
    GM::Flags = 0;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
