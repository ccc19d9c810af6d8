// The player in a one-room level whose script overwrites the player's settings block, right
// after the presets, with the input's first 6,080 bytes (any words, as a level script could
// write them; a shorter input overwrites the leading words only). The player then starts and
// runs 120 frames: the next byte gives the development flags (free camera, god mode), and each
// frame reads six bytes of pad state (sixteen buttons held, the move and camera sticks). The
// camera stick's bytes and the first button byte also move the player before each frame, so
// that its solver meets the room's wall, a step and a box object whose surface byte is the
// second button byte. What is left after the frames drives the player's script natives and
// external calls, eight bytes a call: an operation byte and its arguments (state ids,
// directions as raw float bits, shared-data indices, sequence begins and ends, shot records,
// a radio message's voices, availability, flags and script value).
// The player holds a rope body of eight parts whatever part count its settings name; the
// frame's first button byte lets it go (bit 6) or hangs it (bit 7) on up to seven nodes (the
// second button byte's low bits) taken from the stick bytes.
#include "FuzzEngine.h"
#include "FuzzHost.h"
#include "FuzzLowStack.h"
#include "FuzzPlayerLevel.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/BhvNativesPlayer.h"
#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Input/Inp.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "support/RopeBodyFake.h"
#include "support/ScriptAssembler.h"
#include "support/WorldBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace vsm;

constexpr size_t kBlockBytes = sizeof(ZVBHV_PLR_SETTINGS);
constexpr int kFrames = 120;
constexpr size_t kPadBytes = 6;

// "PlayerSetSetting": for event 0, copies `count` words of the data table into the block.
struct Script {
    uint32_t count = 0, index = 0, table = 0;
    std::vector<uint8_t> module;

    Script() {
        ScriptAssembler a;
        count = a.dataWord(0);
        index = a.dataWord(0);
        table = a.dataWord(0);
        for (size_t i = 1; i < kBlockBytes / 4; ++i) {
            a.dataWord(0);
        }
        // Frame: block +8, event +12, object +16.
        a.label("set").enter();
        a.op16(PUSHFRAME, 12).op(LDI).jump(JNZ, "done");
        a.pushData(index).pushi(0).op(STIV);
        a.label("loop");
        a.pushData(index).op(LDI).pushData(count).op(LDI).op(LTI).jump(JZ, "done");
        a.op16(PUSHFRAME, 8).op(LDP).pushData(index).op(LDI).pushi(4).op(MULI).op(ADDPI);
        a.pushData(table).pushData(index).op(LDI).pushi(4).op(MULI).op(ADDPI).op(LDI);
        a.op(STIV);
        a.pushData(index).pushData(index).op(LDI).op(INCI).op(STIV);
        a.jump(JMP, "loop");
        a.label("done").pushi(0).op(SETRET).leave();
        a.exportCode("PlayerSetSetting", "set");
        module = a.build();
    }
};

void put(sVSETHREAD* thread, uint32_t offset, const void* bytes, size_t size) {
    std::memcpy(thread->dataBase + offset, bytes, size);
}

// The room: 400 by 400, 100 high, the player in its middle; a wall at x = 30 and a step 1.5
// high for y from 20 to 60.
void buildRoom(sMEMX* pool) {
    WorldBuilder w;
    const float mn[3] = {-200, -200, 0}, mx[3] = {200, 200, 100};
    w.Zone(mn, mx);
    w.CellPerZone();
    const float wallMin[3] = {30, -200, 0}, wallMax[3] = {30, 200, 100};
    w.AxisFace(0, 30, +1, wallMin, wallMax);
    const float topMin[3] = {-200, 20, 1.5f}, topMax[3] = {30, 60, 1.5f};
    w.AxisFace(2, 1.5f, -1, topMin, topMax);
    const float sideMin[3] = {-200, 20, 0}, sideMax[3] = {30, 20, 1.5f};
    w.AxisFace(1, 20, +1, sideMin, sideMax);
    w.Install(pool);
}

// A solid box object near the player, met by rays and box queries.
sQENVTABLE gBoxTable;
sQENBOUNDVOL gBoxBound;

sQENOBJECT* makeBox() {
    sQENOBJECT* o = qenOB_Create(QEN_OBJECT_XNODE, 2, 0);
    if (!o) {
        return nullptr;
    }
    gBoxTable = *o->pVTable;
    gBoxTable.GetBoundPtr = [](sQENOBJECT*) { return &gBoxBound; };
    gBoxTable.FillHitRay = [](sQENOBJECT* b, sQENHITRAY* ray) {
        sMTHXFORM unit;
        mthX_BuildUnit(&unit);
        qenGC_FillHitRayFromOBOX(b, ray, &unit, &gBoxBound.WMin, &gBoxBound.WMax);
    };
    gBoxTable.FillHitVol = [](sQENOBJECT* b, sQENHITVOL* vol) {
        sMTHXFORM unit;
        mthX_BuildUnit(&unit);
        qenGC_FillHitVolFromOBOX(b, vol, &unit.Ref, &vol->Centre, &gBoxBound.WMin, &gBoxBound.WMax);
    };
    o->pVTable = &gBoxTable;
    gBoxBound = {};
    gBoxBound.WMin = {-20, -5, 0};
    gBoxBound.WMax = {-10, 5, 3};
    gBoxBound.WCenter = {-15, 0, 1.5f};
    gBoxBound.WRadius = 8.0f;
    gBoxBound.OMin = gBoxBound.WMin;
    gBoxBound.OMax = gBoxBound.WMax;
    qenISP_ObjectSetCollide(o, true);
    qenISP_RegisterDynamic(o, ISP_DLOC_GROUP_TREE);
    return o;
}

bool finite3(float a, float b, float c) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

constexpr int kRopeParts = 8;

// Lets the rope go or hangs it from the player's nodes, as the rope states would.
void driveRope(ZVBhv_Player* p, const uint8_t* pad) {
    if (pad[0] & 0x80) {
        p->RopeState = PLR_ROPE_HANGING;
        p->RopeNodeCount = pad[1] & 7;
        for (int i = 0; i < PLR_ROPE_NODES; ++i) {
            p->RopeNodes[i] = pad[2 + i] % PLR_NODE_COUNT;
        }
    } else if ((pad[0] & 0x40) && p->RopeState != PLR_ROPE_IDLE) {
        p->RopeState = PLR_ROPE_RELEASED;
    }
}

// Whatever the smoothing words hold, the figure is drawn somewhere: once the position and the
// angles it is drawn from have stayed finite, so has its matrix. (Other words may still make
// the position itself not a number; from then on nothing is checked.)
struct FigureCheck {
    bool placed = true, turned = true;

    void operator()(ZVBhv_Player* p) {
        placed = placed && finite3(p->Position.x, p->Position.y, p->Position.z);
        turned = turned && finite3(p->XYAngle, p->Camera.XYAngle, p->VisualAngle) &&
                 finite3(p->YawOffset, p->Tilt, 0.0f);
        const sMTHMATRIX43& m = p->VtGetXFormPtr()->Ref;
        if (placed && !finite3(m.m[3][0], m.m[3][1], m.m[3][2])) {
            __builtin_trap();
        }
        for (int r = 0; turned && r < 3; ++r) {
            if (!finite3(m.m[r][0], m.m[r][1], m.m[r][2])) {
                __builtin_trap();
            }
        }
    }
};

// Buttons held from the bits (touched when newly held), sticks from bytes (128 centre).
// Until the states call them, the state base's range, turn and dodge helpers are driven here
// with the settings words the input wrote and values taken from the frame's pad bytes.
void probeStateHelpers(const uint8_t* pad) {
    ZVBhv_Player* player = ZVBhv_Player::pZVPlayers[0];
    if (!player) {
        return;
    }
    ZVBhv_PlayerState probe;
    probe.SetPlayer(player);
    float t = 0.0f;
    probe.GetRangeLR((float(pad[2]) - 128.0f) / 8.0f, &t);
    const float angle = float(pad[3]) * (6.2831855f / 256.0f);
    probe.UpdateVisualAngle(angle, float(pad[4]) * (6.2831855f / 256.0f), 1.0f,
                            (float(pad[5]) - 128.0f) / 64.0f, pad[1] & 1, 0.1f);
    player->SetDodgeMode(pad[1] >> 7);
    float dt = 1.0f / 60;
    player->ManageDodgeMode(&dt);
}

void padFrame(const uint8_t* bytes, sINPCONTROLER& pad) {
    const uint32_t held = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8;
    for (int b = 0; b < 16 && b < INP2_BUTTON_COUNT; ++b) {
        const bool on = held & (1u << b);
        const bool was = pad.buttons[b] & INP_BIT_HELD;
        pad.buttons[b] = uint8_t((on ? INP_BIT_HELD : 0) | (on && !was ? INP_BIT_TOUCHED : 0) |
                                 (!on && was ? INP_BIT_RELEASED : 0));
    }
    for (int s = 0; s < 2; ++s) {
        const float x = (float(bytes[2 + 2 * s]) - 128.0f) / 128.0f;
        const float y = (128.0f - float(bytes[3 + 2 * s])) / 128.0f;
        pad.sticks[s][INP_STICK_X] = x;
        pad.sticks[s][INP_STICK_Y] = y;
        pad.sticks[s][2] = std::min(1.0f, std::sqrt(x * x + y * y));
        pad.axes[s][0] = bytes[2 + 2 * s];
        pad.axes[s][1] = bytes[3 + 2 * s];
    }
}

float floatAt(const uint8_t* b) {
    float f;
    std::memcpy(&f, b, 4);
    return f;
}

// The overlay windows open and close at once, so that a message plays to its end.
float windowsAtOnce(void*, const char* call, int) {
    return std::strstr(call, ".IsOpened") || std::strstr(call, ".IsClosed") ? 1.0f : 0.0f;
}

// A message the level script announces, played by the player's manager until it is idle again
// (a run of frames at most), with the skip button pressed in the frames the bits choose.
void playMessage(ZVBhv_Player* p, const uint8_t* b) {
    p->MsgVoiceA = int8_t(b[1]);
    p->MsgVoiceB = int8_t(b[2]);
    p->MsgVoicePlayer = int8_t(b[3]);
    p->MsgAvailable = b[4] % 3;
    p->MsgFlags = b[5];
    p->MsgCallback = int8_t(b[6]);
    p->MsgTimer = 0.0f;
    if (b[7] & 1) {
        p->ControlFlags |= PLR_CONTROL_AUTORADIO;
    }
    const int skip =
        ZVBhv_GameManager::Input.GetConfig()->Button[ZVBHV_INPUT_BUTTON_ACTION].Buttons[0];
    const PLR_PENDING_RECORDER previous = plrPendingInstall(windowsAtOnce, nullptr);
    for (int f = 0; f < 60; ++f) {
        const bool held = (b[7] >> (1 + f % 7)) & 1;
        inpControlers[0].buttons[skip] = held ? INP_BIT_HELD : 0;
        if (!p->ManagePlayMessage(0.1f) && f > 0) {
            break;
        }
    }
    plrPendingInstall(previous, nullptr);
}

// One call of the natives and external operations from eight bytes.
void externalCall(ZVBhv_Player* p, sQENOBJECT* other, const uint8_t* b) {
    const int16_t word = int16_t(b[1] | b[2] << 8);
    MTH_VECTOR3 v{floatAt(b + 1), floatAt(b + 3), float(int8_t(b[7]))};
    switch (b[0] % 13) {
        case 0:
            bhvnPlayerSetCustomState(b[1] & 1, b[1] & 2);
            break;
        case 1:
            p->SetCustomState(b[1] & 1, b[2]);
            p->CustomSetState(word);
            break;
        case 2:
            bhvnPlayerSetCustomDirection(&v);
            break;
        case 3:
            bhvnPlayerSetCustomPosition(&v);
            bhvnPlayerSetCustomVisibility(b[7] & 1);
            break;
        case 4:
            (b[7] & 1 ? bhvnPlayerCustomPlayCutScene : bhvnPlayerCustomPlayCutSceneSegment)(
                word, b[3], b[4] & 1 ? other : p->GetObject());
            break;
        case 5:
            bhvnPlayerIsCollectedMesh(word);
            bhvnPlayerAddCollectedMesh(word);
            bhvnPlayerDeleteCollected(word);
            break;
        case 6: {
            ZVBHV_SHOOT shot{};
            shot.ShootType = b[1];
            shot.Damage = floatAt(b + 2);
            shot.pShooter = b[6] & 1 ? other : nullptr;
            p->OnShoot(&shot);
            break;
        }
        case 7:
            bhvnPowerUpAddLife(floatAt(b + 1));
            bhvnPowerUpAddBattery(floatAt(b + 3));
            if (b[7] == 0xff) {
                bhvnPlayerKill();
            }
            break;
        case 8:
            bhvnPlayerExcludeCollide(b[1] & 1 ? other : nullptr);
            bhvnPlayerReset(&v, &v);
            break;
        case 9:
            p->SetStaticCamera(b[1] & 1 ? other : nullptr, b[2], b[3]);
            break;
        case 10:
            p->PositionIsInCone(v, floatAt(b + 3), v);
            p->CanDo(nullptr, b[1]);
            break;
        case 12:
            playMessage(p, b);
            break;
        default:
            p->Life.Add(floatAt(b + 1));
            p->Life.BatterySet(floatAt(b + 3));
            p->Life.Update(1.0f / 60, 1);
            break;
    }
}

int runInput(const uint8_t* data, size_t size) {
    static const Script script;
    FuzzPlayerLevel level(FuzzPlayerLevel::Config(), buildRoom);
    if (!level.Ready()) {
        return 0;
    }

    ScriptRig rig(script.module);
    const size_t settings = std::min(size, kBlockBytes);
    const uint32_t words = uint32_t(settings / 4);
    put(rig.thread, script.count, &words, 4);
    put(rig.thread, script.table, data, settings);
    data += settings, size -= settings;
    qenVSSvc_SetLevel({rig.engine, rig.thread, nullptr, nullptr, nullptr, nullptr, nullptr});

    const uint8_t flags = size > 0 ? data[0] : 0;
    if (size > 0) {
        ++data, --size;
    }
    bhvGlobalFlags = flags & (BHV_GFLAG_FLYCAM | BHV_GFLAG_GODMODE);
    std::memset(inpControlers, 0, sizeof inpControlers);
    ZVBhv_GameManager::Input.OnStartGame();
    ZVBhv_GameManager::Input.SetConfig(ZVBHV_INPUT_CONFIG_TYPE(flags >> 6));
    ZVBhv_Player::FCD = {};

    sQENOBJECT* box = makeBox();
    if (sQENOBJECT* o = FuzzPlayerLevel::StartPlayer(1)) {
        FigureCheck figure;
        FakeRopeBody::Owned rope;
        if (sQENOBJECT* ropeObject = qenOB_Create(QEN_OBJECT_XNODE, 3, 0)) {
            rope = FakeRopeBody::Make(ropeObject, kRopeParts);
        }
        if (ZVBhv_Player* p = ZVBhv_Player::pZVPlayers[0]) {
            p->pRope = rope.get();
        }
        const float dt = 1.0f / 60;
        uint32_t dtBits;
        std::memcpy(&dtBits, &dt, 4);
        for (int f = 0; f < kFrames; ++f) {
            uint8_t pad[kPadBytes] = {0, 0, 128, 128, 128, 128};
            if (size >= kPadBytes) {
                std::memcpy(pad, data, kPadBytes);
                data += kPadBytes, size -= kPadBytes;
            }
            padFrame(pad, inpControlers[0]);
            if (ZVBhv_Player* p = ZVBhv_Player::pZVPlayers[0]) {
                p->Position.x += (float(pad[4]) - 128.0f) / 16.0f;
                p->Position.y += (float(pad[5]) - 128.0f) / 16.0f;
                p->Position.z += float(int(pad[0] & 3) - 1) * 0.75f;
            }
            if (box) {
                box->LevelFileWord = pad[1];
            }
            if (ZVBhv_Player* p = ZVBhv_Player::pZVPlayers[0]) {
                driveRope(p, pad);
            }
            qenEV_Send(o, QEN_EVENT_UPDATE, nullptr, dtBits, 0);
            if (ZVBhv_Player* p = ZVBhv_Player::pZVPlayers[0]) {
                figure(p);
                // The body's own parts only, and a swing that stays a number.
                if (rope &&
                    (!rope->GuardIntact() || (figure.placed && !std::isfinite(p->RopeSwing)))) {
                    __builtin_trap();
                }
            }
            probeStateHelpers(pad);
        }
        for (; size >= 8; data += 8, size -= 8) {
            if (ZVBhv_Player* p = ZVBhv_Player::pZVPlayers[0]) {
                externalCall(p, box, data);
            }
        }
        // The body is the target's own: the level's end must not destroy it.
        if (ZVBhv_Player* p = ZVBhv_Player::pZVPlayers[0]) {
            p->pRope = nullptr;
        }
        qenEV_Send(o, QEN_EVENT_ENDGAME, nullptr, 0, 0);
    }

    qenVSSvc_SetLevel({});
    bhvGlobalFlags = 0;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
