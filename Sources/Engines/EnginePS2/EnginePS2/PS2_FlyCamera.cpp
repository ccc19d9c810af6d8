// Host runs: the second pad drives debug switches and a free camera that overrides the game
// camera for drawing.

#include <cmath>

#include "CORE/BLib/MthTypes.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/PS2/ViewSystem.h"
#include "CORE/Input/InpPS2.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Kernel/Printf.h"
#include "Host/Libpad/Libpad.h"

uint32_t bPS2FlyMode = 0;

namespace {

constexpr float kDeadZone = 0.3f;
constexpr float kSpeed = 100.0f;
constexpr float kRollSpeed = 0.5f;

MTH_VECTOR3 FlyCamFrom{};
MTH_VECTOR3 FlyCamLookAt{};
Vertex3D vRight{1, 0, 0};
Vertex3D vUp{0, 1, 0};
Vertex3D vAt{0, 0, 1};
// Buttons held at the previous reading, so a switch flips once per press.
uint8_t g_previous[INP2S_BUTTON_COUNT] = {};

Vertex3D cross(const Vertex3D& u, const Vertex3D& a) {
    return {u.y * a.z - u.z * a.y, u.z * a.x - u.x * a.z, u.x * a.y - u.y * a.x};
}

Vertex3D normalised(Vertex3D v) {
    v.Normalize();
    return v;
}

void add(MTH_VECTOR3& p, const Vertex3D& v, float scale) {
    p.x += v.x * scale;
    p.y += v.y * scale;
    p.z += v.z * scale;
}

Vertex3D diff(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

} // namespace

void PS2_Debug_FlyCamera(cGFXCONTEXT_PS2*, sQENOBJ_CAMERA* camera, float dt) {
    // A nonzero g_CurrentPath means a disc run, where the debug pad is not read.
    if (g_CurrentPath != 0) {
        return;
    }
    alignas(64) unsigned char raw[PAD_READ_SIZE] = {};
    CPS2Controller& pad = gPhysicalPads[1];
    if (!pad.GetControllerStates(raw)) {
        return;
    }
    CInp2ControllerState state{};
    pad.UpdateController(&state, raw);
    bool held[INP2S_BUTTON_COUNT];
    bool pressed[INP2S_BUTTON_COUNT];
    for (int b = 0; b < INP2S_BUTTON_COUNT; ++b) {
        held[b] = state.buttons[b] & 1;
        pressed[b] = held[b] && !g_previous[b];
        // Updated on each reading, in fly mode or not, so a button held while the mode changes
        // does not count as a new press.
        g_previous[b] = held[b];
    }

    if (pressed[INP2S_CROSS]) {
        gbDisplayFPS ^= 1;
    }
    if (pressed[INP2S_SQUARE]) {
        bDisableSkinned ^= 1;
    }
    if (pressed[INP2S_TRIANGLE]) {
        bDisableStatic ^= 1;
    }
    // Pressing R2 again during flight takes the start position from the game camera once more.
    if (pressed[INP2S_R2] && camera) {
        scePrintf("Fly mode on\n");
        bPS2FlyMode = 1;
        FlyCamFrom = camera->From;
        FlyCamLookAt = camera->At;
    }
    if (pressed[INP2S_CIRCLE] && bPS2FlyMode) {
        scePrintf("Fly mode off\n");
        bPS2FlyMode = 0;
        shellServices()->ClearDevCamera();
    }
    if (!bPS2FlyMode) {
        return;
    }

    CView& view = CViewSystem::Current();
    const Matrix4D& m = *view.GetCameraMatrix();
    // The axes are the columns of the current view matrix, read back on each call, so the turns of
    // the previous call carry over. The look-at point is then set kSpeed units ahead of the eye.
    vRight = {m.m[0][0], m.m[1][0], m.m[2][0]};
    vUp = {m.m[0][1], m.m[1][1], m.m[2][1]};
    vAt = {m.m[0][2], m.m[1][2], m.m[2][2]};
    FlyCamLookAt = FlyCamFrom;
    add(FlyCamLookAt, vAt, kSpeed);

    const float rx = state.axes[INP2S_RX];
    const float ry = state.axes[INP2S_RY];
    const float lx = state.axes[INP2S_LX];
    const float ly = state.axes[INP2S_LY];
    if (std::fabs(rx) > kDeadZone) {
        // The look-at point lies 100 units away and shifts sideways by rx * dt * 100, so the view
        // turns by roughly rx * dt radians. Full deflection for 0.02 s shifts it 2 units, about
        // 0.02 radians. Up is the turning axis and stays as it is; only right is rebuilt.
        add(FlyCamLookAt, vRight, rx * dt * kSpeed);
        vAt = normalised(diff(FlyCamLookAt, FlyCamFrom));
        vRight = normalised(cross(vUp, vAt));
    }
    if (held[INP2S_LEFT] || held[INP2S_RIGHT]) {
        const float roll = held[INP2S_LEFT] ? dt * -kRollSpeed : dt * kRollSpeed;
        // Tilts right towards up by a small step, then rebuilds up from the cross product so the
        // axes stay perpendicular. LEFT wins when both buttons are held.
        vRight = normalised(
            Vertex3D{vRight.x + vUp.x * roll, vRight.y + vUp.y * roll, vRight.z + vUp.z * roll});
        vUp = cross(vAt, vRight);
    }
    if (std::fabs(ry) > kDeadZone) {
        // The same method as the sideways turn, with right as the fixed axis and up rebuilt.
        add(FlyCamLookAt, vUp, ry * dt * kSpeed);
        vAt = normalised(diff(FlyCamLookAt, FlyCamFrom));
        vUp = normalised(cross(vAt, vRight));
    }
    if (std::fabs(ly) > kDeadZone) {
        add(FlyCamFrom, vAt, ly * dt * kSpeed);
    }
    if (std::fabs(lx) > kDeadZone) {
        add(FlyCamFrom, vRight, lx * dt * kSpeed);
    }
    if (held[INP2S_UP]) {
        add(FlyCamFrom, vUp, dt * kSpeed);
    } else if (held[INP2S_DOWN]) {
        add(FlyCamFrom, vUp, -dt * kSpeed);
    }
    shellServices()->SetDevCamera(&FlyCamFrom, &FlyCamLookAt, 0.0f, 0.0f);
    Vertex3D position{FlyCamFrom.x, FlyCamFrom.y, FlyCamFrom.z};
    // Up is derived afresh from the final forward and right axes, so the matrix gets a consistent
    // set whichever of the turns above ran.
    Vertex3D up = cross(vAt, vRight);
    view.SetCameraMatrixPos2LookAt(position, vAt, vRight, up);
}
