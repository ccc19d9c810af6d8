// The player's camera in a one-room level with a level camera and a light: the input's first
// 600 bytes overwrite the camera's settings words 1211 to 1360 (word 1255, the start camera,
// included; the next byte may point it at the level camera, the light or leave it), the
// camera is made again, and up to 120 frames follow, each from eight bytes: the stick, a tick
// count 0..8, a camera-state request, and four bytes for that request's record, whose last
// byte also sets the ceiling over the player (the low-ceiling switch to first person). Each
// frame runs the state dispatch and its managers: the orbit's rays meet the room's walls. The
// takedown request also bends the player's matrix and nodes, which its camera reads; the death
// request moves the body's nodes, and the hiding, hint and carrying requests fill their records
// (degenerate and non-finite ones included).
#include "FuzzEngine.h"
#include "FuzzHost.h"
#include "FuzzLowStack.h"
#include "FuzzPlayerLevel.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/Input/Inp.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "support/WorldBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kFirstWord = 1211;
constexpr int kLastWord = 1360;
constexpr size_t kWordBytes = 4 * size_t(kLastWord - kFirstWord + 1);
constexpr int kFrames = 120;
constexpr size_t kFrameBytes = 8;

float floatOf(const uint8_t* b) {
    float f;
    std::memcpy(&f, b, sizeof f);
    return f;
}

// A request with a record made of the frame's bytes; the records the states hand over are
// the callers' own, so only their values vary.
void request(ZVBhv_PlayerCamera& camera, int state, const uint8_t* b, sQENOBJECT* level,
             sQENOBJ_CAMERA* place) {
    const float v = floatOf(b);
    switch (state) {
        case ZVBHV_PLR_CAM_FROZEN: {
            // Its own frames end the pause when the turns are done.
            sZVBHVPLRCAMFREEZE r{};
            r.Duration = v;
            r.Turns = float(b[0]);
            camera.SetState(ZVBHV_PLR_CAM_FROZEN, &r);
            break;
        }
        case ZVBHV_PLR_CAM_FATALITY: {
            // The takedown's node index, also outside its three node pairs; one entry of the
            // object's matrix turns the camera node's axes (vertical, flat or no number) and
            // one coordinate of the body or head node moves mid-body.
            int32_t node = int8_t(b[0]) % 4;
            ZVBhv_Player* player = camera.Player;
            player->VtGetXFormPtr()->Ref.m[b[1] % 4][b[2] % 3] = v;
            player->NodeMatrix[(b[3] & 1) ? 2 : 5].m[3][b[2] % 3] = v;
            camera.SetState(ZVBHV_PLR_CAM_FATALITY, &node);
            break;
        }
        case ZVBHV_PLR_CAM_FATALITYSTATIC: {
            sZVBHVPLRCAMFATALITY r{{v, v, v}, {0, 0, 0}, v, v};
            camera.SetState(ZVBHV_PLR_CAM_FATALITYSTATIC, &r);
            break;
        }
        case ZVBHV_PLR_CAM_HIDDEN: {
            // The hiding place's camera: its look-at point may meet its eye or lie straight
            // below it; the look-around's limits, speeds and rates come from the frame too.
            place->From = {0, 0, float(b[1])};
            place->At = {float(b[2]) - 128.0f, 0, float(b[3])};
            place->Roll = place->Fov = v;
            sZVBHVPLRCAMHIDDEN r{};
            r.View = place;
            r.BlendTime = (b[0] & 1) ? v : float(b[0]) / 64.0f;
            r.YawUp = r.PitchDown = float(b[1] & 0xF) / 8.0f;
            r.PitchUp = r.YawDown = (b[0] & 2) ? v : float(b[2] & 0xF) / 8.0f;
            r.YawSpeed = r.PitchRate = (b[0] & 4) ? v : float(b[3]) / 16.0f;
            r.PitchSpeed = r.YawRate = float(b[3] >> 4);
            camera.SetState(ZVBHV_PLR_CAM_HIDDEN, &r);
            break;
        }
        case ZVBHV_PLR_CAM_GRABBODY: {
            ZVBhv_PlayerState_GrabBody& carry = camera.Player->StateGrabBody;
            carry.GrabCamEye = {float(b[0]) - 128.0f, v, float(b[1])};
            carry.GrabCamTarget = {float(b[2]) - 128.0f, 0, float(b[3])};
            camera.SetState(ZVBHV_PLR_CAM_GRABBODY, nullptr);
            break;
        }
        case ZVBHV_PLR_CAM_DIE: {
            // The body's nodes: the head, node 2 and node 20 at the frame's places, so that the
            // rays above the body and down to the floor meet the room or nothing.
            ZVBhv_Player* player = camera.Player;
            const int nodes[] = {2, 5, 20};
            for (int i = 0; i < 3; ++i) {
                sMTHMATRIX43& m = player->NodeMatrix[nodes[i]];
                m.m[3][0] = (float(b[i]) - 128.0f) * 2.0f;
                m.m[3][2] = float(b[3] >> (2 * i) & 3) * 8.0f;
            }
            camera.SetState(ZVBHV_PLR_CAM_DIE, nullptr);
            break;
        }
        case ZVBHV_PLR_CAM_STATIC:
        case ZVBHV_PLR_CAM_STATIC2:
        case ZVBHV_PLR_CAM_THIRD: {
            sZVBHVPLRSTATICCAM r{level, b[0]};
            camera.SetState(ZVBHV_PLR_CAM_STATE(state), (b[1] & 1) ? &r : nullptr);
            break;
        }
        case ZVBHV_PLR_CAM_ROPE:
        case ZVBHV_PLR_CAM_MESSAGE: {
            float f = v;
            camera.SetState(ZVBHV_PLR_CAM_STATE(state), (b[1] & 1) ? &f : nullptr);
            break;
        }
        case ZVBHV_PLR_CAM_PLAYHINT: {
            place->Fov = float(b[1]) / 64.0f;
            place->Roll = float(b[2]) / 64.0f;
            sZVBHVPLRCAMHINT r{place, v};
            camera.SetState(ZVBHV_PLR_CAM_PLAYHINT, &r);
            break;
        }
        case ZVBHV_PLR_CAM_FIRSTOFFSET: {
            sZVBHVPLRCAMFIRSTOFFSET r{{v, v, v}, v, v};
            camera.SetState(ZVBHV_PLR_CAM_FIRSTOFFSET, &r);
            break;
        }
        case 21:
            camera.SetBehind(v);
            break;
        case 22:
            camera.SetViewXYAngleLock(b[0] & 1, v, float(b[1]) / 64.0f, nullptr);
            break;
        case 23:
            camera.SetXYAngleAlignLock(v, float(b[1]) / 16.0f, 0.0f);
            break;
        default:
            camera.SetState(ZVBHV_PLR_CAM_STATE(state), nullptr);
            break;
    }
}

int runInput(const uint8_t* data, size_t size) {
    sQENENGINECONFIG config = FuzzPlayerLevel::Config();
    config.TagCount = 1024 + 16; // the player's camera lives in tag 1014
    config.CameraCount = 4;
    config.LightCount = 2;
    FuzzPlayerLevel level(config, [](sMEMX* pool) {
        WorldBuilder w;
        const float mn[3] = {-200, -200, 0}, mx[3] = {200, 200, 100};
        w.Zone(mn, mx);
        w.CellPerZone();
        w.Install(pool);
    });
    if (!level.Ready()) {
        return 0;
    }
    std::memset(inpControlers, 0, sizeof inpControlers);
    ZVBhv_GameManager::Input.OnStartGame();

    sQENOBJECT* levelCamera = qenOB_Create(QEN_OBJECT_CAMERA, 1, 0);
    sQENOBJECT* light = qenOB_Create(QEN_OBJECT_LIGHT, 1, 0);
    sQENOBJECT* o = levelCamera && light ? FuzzPlayerLevel::StartPlayer(1) : nullptr;
    if (o) {
        auto* player = static_cast<ZVBhv_Player*>(o->pBehaviour->pInstance.get());
        ZVBhv_PlayerCamera& camera = player->Camera;
        const size_t words = std::min(size, kWordBytes) / 4;
        for (size_t i = 0; i < words; ++i) {
            uint32_t word;
            std::memcpy(&word, data + 4 * i, 4);
            player->Settings.SetWord(kFirstWord + int(i), word);
        }
        data += 4 * words, size -= 4 * words;
        // The volume's heights the camera aims with are read when its type is set.
        player->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
        if (size > 0) {
            sQENOBJECT* start[] = {nullptr, levelCamera, light};
            if (sQENOBJECT* s = start[data[0] % 3]) {
                player->Settings.SetWord(1255, hostAddr(s));
            }
            ++data, --size;
        }
        camera.Init(10.0f);
        camera.SetQenCamera(camera.QenCamera);
        camera.Flags |= ZVBHV_PLR_CAM_INPUT | ZVBHV_PLR_CAM_ANGLEUPDATE;
        sQENOBJ_CAMERA place{};
        for (int f = 0; f < kFrames && size >= kFrameBytes; ++f) {
            const uint8_t* b = data;
            data += kFrameBytes, size -= kFrameBytes;
            player->ControlFlags = (b[0] & 0x80) ? (player->ControlFlags | PLR_CONTROL_CONFIG0)
                                                 : (player->ControlFlags & ~PLR_CONTROL_CONFIG0);
            for (auto& stick : player->Controller.sticks) {
                stick[INP_STICK_X] = (float(b[0] & 0x7F) - 64.0f) / 64.0f;
                stick[INP_STICK_Y] = (float(b[1]) - 128.0f) / 128.0f;
            }
            player->Controller.buttons[INP2_L1] = (b[1] & 1) ? INP_BIT_HELD : 0;
            player->Controller.buttons[INP2_R3] = (b[1] & 2) ? INP_BIT_HELD : 0;
            camera.Flags = (b[2] & 0x80) ? (camera.Flags | ZVBHV_PLR_CAM_VIEWPRESSED)
                                         : (camera.Flags & ~uint32_t(ZVBHV_PLR_CAM_VIEWPRESSED));
            player->MotionSolver.ceiling.point.z = float(b[7]) * 0.5f;
            request(camera, b[3] % 24, b + 4, levelCamera, &place);
            camera.Update(1.0f / 60, b[2] % 9);
            // Whatever the managers met, the view they leave is made of numbers.
            if (const sQENOBJ_CAMERA* view = camera.CameraData) {
                const float values[] = {view->From.x, view->From.y, view->From.z, view->At.x,
                                        view->At.y,   view->At.z,   view->Fov,    view->Roll};
                for (float value : values) {
                    if (!std::isfinite(value)) {
                        __builtin_trap();
                    }
                }
            }
        }
        // A frozen turn the frames did not finish still holds the rest of the level.
        while (ZVBhv_GameManager::GlobalPauseCount > 0) {
            zvbuSetPause(0);
        }
        qenEV_Send(o, QEN_EVENT_ENDGAME, nullptr, 0, 0);
    }

    ZVBhv_GameManager::GlobalPauseCount = 0;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
