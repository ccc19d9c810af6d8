// The player's facing with its timed turns, free and dodge modes, and its reading of the pad.

#include <cmath>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Qen/Qen_GL.h"

namespace {

// Bit of the game manager's flags raised while dodge mode is applied.
constexpr uint32_t kGameManagerDodge = 0x8;
constexpr uint32_t kDodgeFadeColour = 0x8080ff00;
constexpr float kDodgeFadeTime = 0.7f;
constexpr uint32_t kDodgeFadeMode = 1;

ZVBhv_Input& Input() {
    return ZVBhv_GameManager::Input;
}

} // namespace

// Smallest angle between two facings, from 0 to half a turn. For 0.1 and 6.2 the plain difference
// is 6.1, more than half a turn, so the result is 6.283 - 6.1, about 0.18.
float ZVBhv_Player_Util_GetAngleDiff(float a, float b) {
    const float d = std::fabs(ZVBhv_Player::WrapAngle(a) - ZVBhv_Player::WrapAngle(b));
    return d > PLR_PI ? PLR_TWOPI - d : d;
}

float ZVBhv_Player_Util_InterpolateAngle(float a, float b, float t) {
    a = ZVBhv_Player::WrapAngle(a);
    b = ZVBhv_Player::WrapAngle(b);
    // More than half a turn apart means the short way passes through zero, so the smaller angle is
    // raised by a turn. From 6.0 to 0.2 at t = 0.5, 0.2 becomes 6.483 and the result is about
    // 6.24; without it the turn would swing round through 3.1.
    if (std::fabs(b - a) > PLR_PI) {
        (a < b ? a : b) += PLR_TWOPI;
    }
    return ZVBhv_Player::WrapAngle(a + (b - a) * t);
}

// --- Facing -----------------------------------------------------------------------------------

void ZVBhv_Player::SetXYAngle(float a) {
    a = WrapAngle(a);
    // Start and target follow the facing, so any turn in progress is dropped and nothing is left
    // to pull the player back.
    XYAngle = TurnStart = TurnTarget = a;
    TurnDuration = TurnElapsed = 0.0f;
    StatusFlags &= ~uint32_t(PLR_STATUS_TURNING);
}

float ZVBhv_Player::LerpXYAngle(float target, float time, int proportional) {
    StatusFlags |= PLR_STATUS_TURNING;
    // Seconds for the whole turn, or, when proportional, seconds for a full circle: 2 s and a
    // quarter turn left give 0.5 s. The duration used is returned.
    float d = time;
    if (proportional) {
        d = time * ZVBhv_Player_Util_GetAngleDiff(XYAngle, target) / PLR_TWOPI;
    }
    // The time comes from the script's settings: one that is not a number turns at once, as a
    // time under a tick does, rather than leaving the facing not a number for good.
    if (!std::isfinite(d)) {
        hlpERROR("\"ZVBhv_Player\": turn time %g refused, turned at once", double(time));
        d = 0.0f;
    }
    // SetXYAngle also lowers the turning bit, so Update60XYAngle returns early and never divides
    // by the tiny or zero duration stored below.
    if (d < PLR_TICK) {
        SetXYAngle(target);
    }
    TurnStart = XYAngle;
    TurnTarget = target;
    TurnDuration = d;
    TurnElapsed = 0.0f;
    return d;
}

void ZVBhv_Player::Update60XYAngle(float ticks) {
    if (!(StatusFlags & PLR_STATUS_TURNING)) {
        return;
    }
    // Ticks are sixtieths of a second: 6 ticks add 0.1 s, and with a duration of 0.5 s that is a
    // fifth of the way.
    TurnElapsed += ticks / 60.0f;
    const float u = TurnElapsed / TurnDuration;
    // Ends through SetXYAngle so that the facing lands exactly on the target and the turning bit
    // is cleared, however far the last step overshot.
    if (u >= 1.0f) {
        SetXYAngle(TurnTarget);
    } else {
        XYAngle = ZVBhv_Player_Util_InterpolateAngle(TurnStart, TurnTarget, u);
    }
}

// Outside free mode XYAngle is relative to the camera's yaw; in free mode it already holds the
// world facing. The sum is not wrapped.
float ZVBhv_Player::GetXYAngle() const {
    return (StatusFlags & PLR_STATUS_FREEMODE) ? XYAngle : XYAngle + Camera.XYAngle;
}

void ZVBhv_Player::Get2DDir(MTH_VECTOR3* out) const {
    // The visual offset is included, and a total angle of 0 points along -y: the cosine and sine
    // of three quarters of a turn are 0 and -1. The result has length 1.
    const float b = GetXYAngle() + VisualAngle + PLR_PI / 2.0f + PLR_PI;
    out->x = std::cos(b);
    out->y = std::sin(b);
    out->z = 0.0f;
}

void ZVBhv_Player::SetFreeMode(int on) {
    // The world facing stays where it is: the camera's yaw moves into or out of the angles.
    const bool free = (StatusFlags & PLR_STATUS_FREEMODE) != 0;
    // Nothing to do when the mode is already the one asked for. The toggle and the yaw shift below
    // depend on this: repeating them would turn the player.
    if (on ? free : !free) {
        return;
    }
    const float yaw = on ? Camera.XYAngle : -Camera.XYAngle;
    StatusFlags ^= PLR_STATUS_FREEMODE;
    // With the camera at 1.0, a relative 0.5 becomes 1.5 on entering and goes back to 0.5 on
    // leaving. Both ends of a turn shift too, so one in progress carries on without a jump.
    XYAngle += yaw;
    TurnStart += yaw;
    TurnTarget += yaw;
}

// --- Dodge mode --------------------------------------------------------------------------------

void ZVBhv_Player::SetDodgeMode(int on) {
    // Only records the wish, from the lowest bit of the argument; ManageDodgeMode compares it with
    // the applied bit and makes the change.
    ControlFlags = (on & 1) ? (ControlFlags | PLR_CONTROL_DODGEREQUEST)
                            : (ControlFlags & ~uint32_t(PLR_CONTROL_DODGEREQUEST));
}

void ZVBhv_Player::ManageDodgeMode(float* dt) {
    const bool requested = (ControlFlags & PLR_CONTROL_DODGEREQUEST) != 0;
    const bool applied = (ControlFlags & PLR_CONTROL_DODGE) != 0;
    // No change pending. While the mode is applied, the player's time step is divided by the
    // elapsed-time coefficient: 0.01 with 0.5 becomes 0.02, so the player is not slowed with the
    // rest.
    if (requested == applied) {
        if (applied) {
            *dt /= ZVBehaviour::GetTElapseCoef();
        }
        return;
    }
    if (requested) {
        // The script's coefficient divides every later frame: one that is not a positive number
        // would stop the player's ticks for good, so it is not applied (the request stays, for
        // a later settings event that mends the word).
        const float coef = Settings.Float(PLRSET_DODGE_TIMECOEF);
        if (!(coef > 0.0f) || !std::isfinite(coef)) {
            // The request stays raised, so this branch is reached again on each call; the mark
            // keeps the error to a single report.
            if (!DodgeRefused) {
                hlpERROR("\"ZVBhv_Player\": dodge time coefficient %g refused", double(coef));
                DodgeRefused = 1;
            }
            return;
        }
        // The applied bit, the time coefficient and the game manager's flag change together, here
        // and in the branch below; a new effect of the mode needs both sides.
        ControlFlags |= PLR_CONTROL_DODGE;
        ZVBehaviour::SetTElapseCoef(coef);
        ZVBhv_GameManager::Flags |= kGameManagerDodge;
    } else {
        ControlFlags &= ~uint32_t(PLR_CONTROL_DODGE);
        ZVBehaviour::SetTElapseCoef(1.0f);
        ZVBhv_GameManager::Flags &= ~kGameManagerDodge;
    }
    // Played on entering and on leaving alike, but not for a refused coefficient, which has
    // returned above.
    ZVBhv_GameManager::ScreenFilter.SetFadeIO(kDodgeFadeColour, kDodgeFadeTime, kDodgeFadeMode);
}

// --- Input -------------------------------------------------------------------------------------

void ZVBhv_Player::UpdateInput() {
    // Only the map and the spycam cut the pad off here; the vision and sniper bits do not.
    const bool blocked =
        (ZVBhv_Condition::sFlags & (ZVBHV_COND_DEVICE_MAP | ZVBHV_COND_DEVICE_SPYCAM)) != 0;
    if (qenGL_GetInputFocus() == pObject && !blocked) {
        PINP_COPY(&Controller, PlayerID);
    } else {
        // Clearing the copy makes the readers of Controller below see an idle pad, so they need no
        // focus test of their own.
        PINP_RESET(&Controller, PlayerID);
    }
    const float x = Input().GetAxe(&Controller, ZVBHV_INPUT_AXE_MOVE, INP_STICK_X);
    const float y = Input().GetAxe(&Controller, ZVBHV_INPUT_AXE_MOVE, INP_STICK_Y);
    MoveDir = {x, y, 0.0f};
    // A centred stick would divide by zero below. It leaves the same angle, 0, as pushing straight
    // forward, so MoveDir or InputDirPressed has to tell the two apart.
    if (x == 0.0f && y == 0.0f) {
        MoveAngle = 0.0f;
        return;
    }
    const float len = std::sqrt(x * x + y * y);
    MoveDir.x = x / len;
    MoveDir.y = y / len;
    // The arc cosine of y covers only half a circle, so a stick to the left is mirrored to the
    // other half: (-0.5, 0) normalises to (-1, 0), gives a quarter turn, and becomes three
    // quarters.
    MoveAngle = std::acos(std::fmin(1.0f, std::fmax(-1.0f, MoveDir.y)));
    if (MoveDir.x < 0.0f) {
        MoveAngle = PLR_TWOPI - MoveAngle;
    }
}

float ZVBhv_Player::InputDirGetX() {
    return Input().GetAxe(&Controller, ZVBHV_INPUT_AXE_MOVE, INP_STICK_X);
}
float ZVBhv_Player::InputDirGetY() {
    return Input().GetAxe(&Controller, ZVBHV_INPUT_AXE_MOVE, INP_STICK_Y);
}
int ZVBhv_Player::InputDirPressed() {
    return (Input().IsAxePressed(&Controller, ZVBHV_INPUT_AXE_MOVE, INP_STICK_X) ||
            Input().IsAxePressed(&Controller, ZVBHV_INPUT_AXE_MOVE, INP_STICK_Y))
               ? 1
               : 0;
}
float ZVBhv_Player::InputDirGetMagnitude() {
    return Input().GetAxeMagnitude(&Controller, ZVBHV_INPUT_AXE_MOVE);
}
float ZVBhv_Player::InputCamGetX() {
    return Input().GetAxe(&Controller, ZVBHV_INPUT_AXE_CAMERA, INP_STICK_X);
}
float ZVBhv_Player::InputCamGetY() {
    return Input().GetAxe(&Controller, ZVBHV_INPUT_AXE_CAMERA, INP_STICK_Y);
}
// The pad configuration decides which stick zooms: the movement stick with CONFIG0, the camera
// stick without it.
float ZVBhv_Player::InputGetZoom() {
    return (ControlFlags & PLR_CONTROL_CONFIG0) ? InputDirGetY() : InputCamGetY();
}

// Writes a Pressed and a Touched reader for one button. Both use the Controller copy, so they go
// quiet when UpdateInput clears it.
#define PLR_INPUT_BUTTON(Name, button)                                                             \
    int ZVBhv_Player::InputBtn##Name##Pressed() {                                                  \
        return Input().IsButtonPressed(&Controller, button);                                       \
    }                                                                                              \
    int ZVBhv_Player::InputBtn##Name##Touched() {                                                  \
        return Input().IsButtonTouched(&Controller, button);                                       \
    }
PLR_INPUT_BUTTON(Action, ZVBHV_INPUT_BUTTON_ACTION)
PLR_INPUT_BUTTON(Device, ZVBHV_INPUT_BUTTON_DEVICE)
PLR_INPUT_BUTTON(Equip, ZVBHV_INPUT_BUTTON_EQUIP)
PLR_INPUT_BUTTON(Crouch, ZVBHV_INPUT_BUTTON_CROUCH)
PLR_INPUT_BUTTON(View, ZVBHV_INPUT_BUTTON_VIEW)
PLR_INPUT_BUTTON(Shoot, ZVBHV_INPUT_BUTTON_SHOOT)
PLR_INPUT_BUTTON(ViewReset, ZVBHV_INPUT_BUTTON_VIEWRESET)
PLR_INPUT_BUTTON(Message, ZVBHV_INPUT_BUTTON_MESSAGE)
#undef PLR_INPUT_BUTTON

int ZVBhv_Player::InputBtnArmTouched() {
    return Input().IsButtonTouched(&Controller, ZVBHV_INPUT_BUTTON_WRISTMENU);
}

// The inventory buttons are asked by PlayerID and not through the Controller copy, so clearing
// that copy does not by itself silence them.
int ZVBhv_Player::InputBtnInventory0Pressed() {
    return Input().IsButtonPressed(PlayerID, ZVBHV_INPUT_BUTTON_SLOT0);
}
int ZVBhv_Player::InputBtnInventory1Pressed() {
    return Input().IsButtonPressed(PlayerID, ZVBHV_INPUT_BUTTON_SLOT1);
}
int ZVBhv_Player::InputBtnInventory2Pressed() {
    return Input().IsButtonPressed(PlayerID, ZVBHV_INPUT_BUTTON_SLOT2);
}
int ZVBhv_Player::InputBtnInventory3Pressed() {
    return Input().IsButtonPressed(PlayerID, ZVBHV_INPUT_BUTTON_SLOT3);
}
int ZVBhv_Player::InputBtnResetPressed() {
    return Input().IsButtonPressed(PlayerID, ZVBHV_INPUT_BUTTON_MESSAGE);
}
int ZVBhv_Player::InputBtnGodModeTouched() {
    return Input().IsButtonTouched(PlayerID, ZVBHV_INPUT_BUTTON_GODMODE);
}

// --- Hidden queries ----------------------------------------------------------------------------

int ZVBhv_Player::IsHiddenSomewhere() {
    // The substate counts only while the hide state is current, since its value alone does not
    // show that the player is in that state.
    return CondCurrentState.IsTrue(&StateHide) && StateHide.SubState == ZVBHV_PLR_HIDE_HIDDEN ? 1
                                                                                              : 0;
}

// Cameras that must stay still (close-ups, hints) keep the shakes of hits and blasts away.
void ZVBhv_Player::ScreenShake(float strength, float seconds) {
    // Guards the shakes that come through here; the rumble in OnShoot goes straight to the shaker
    // and is not stopped by this bit.
    if (!(StatusFlags & PLR_STATUS_NOSHAKE)) {
        ZVBhv_GameManager::ScreenShaker.Set(strength, seconds);
    }
}
