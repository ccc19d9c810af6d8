/*
 * Mixes timed shake requests into one camera shake and two motor strengths for controller 0. Set
 * and SetRumble store requests, and OnUpdate ages them, sends the clamped sum to the graphics
 * context and drives the motors from whichever is stronger, that sum or the motor's own request.
 * ContinuousTime and QuietTime carry the rumble limit from one update to the next. OnStartGame
 * clears all of this state.
 */
#include "BHVLIB/ZVBhv_Shaker.h"

#include <algorithm>
#include <iterator>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Gfx/GfxContext.h"

namespace {

// Below these a shake or a motor request counts as none.
constexpr float kQuiet = 0.0001f;
// A rumble held this long fades out over the next second, and starts again only after this
// long without any.
constexpr float kFullRumble = 4.0f;
constexpr float kRumbleRest = 1.0f;

void setCameraShake(float shake) {
    if (pGfxContext) {
        pGfxContext->SetCameraShake(shake);
    }
}

void stopMotors() {
    for (int m = 0; m < SHAKER_MOTORS; ++m) {
        inpRumbleSet(0, INP_RUMBLE_MOTOR(m), 0.0f);
    }
}

bool vibrationOn() {
    return (ZVBhv_GameManager::PlayerData.Flags & ZVBHV_GM_PLAYER_VIBRATION) != 0;
}

} // namespace

// The first slot holding less than the new amplitude is overwritten, free or still running, and
// the search stops there. With 0.5, 0.2, 0, 0, 0 left, a request of 0.3 replaces the 0.2. If no
// slot holds less, the request is dropped.
void ZVBhv_Shaker::Set(float amplitude, float time) {
    if (amplitude == 0.0f) {
        OnStartGame();
        return;
    }
    for (int i = 0; i < SHAKER_REQUESTS; ++i) {
        if (Amplitude[i] < amplitude) {
            Amplitude[i] = amplitude;
            TimeLeft[i] = time;
            // A request without time never runs, so its rate is never used.
            Decay[i] = time > 0.0f ? amplitude / time : 0.0f;
            return;
        }
    }
}

void ZVBhv_Shaker::SetRumble(INP_RUMBLE_MOTOR motor, float level, float time) {
    if (motor != INP_RUMBLE_LARGE && motor != INP_RUMBLE_SMALL) {
        hlpERROR("\"ZVBhv_Shaker\": no motor %d, ignored", int(motor));
        return;
    }
    sMOTOR& m = Motors[motor];
    if (level <= 0.0f || !vibrationOn()) {
        m = {};
        inpRumbleSet(0, motor, 0.0f);
        return;
    }
    // A weaker request cannot replace one still running; an equal one restarts its time.
    if (level >= m.Level || m.TimeLeft <= 0.0f) {
        m.Level = level;
        m.TimeLeft = time;
    }
}

void ZVBhv_Shaker::OnStartGame() {
    std::fill(std::begin(Amplitude), std::end(Amplitude), 0.0f);
    std::fill(std::begin(TimeLeft), std::end(TimeLeft), 0.0f);
    std::fill(std::begin(Decay), std::end(Decay), 0.0f);
    for (sMOTOR& m : Motors) {
        m = {};
    }
    stopMotors();
    // Set with amplitude 0 comes through here too, so it also lifts a Stop.
    Flags &= ~SHAKER_STOPPED;
    ContinuousTime = 0.0f;
    QuietTime = 0.0f;
}

void ZVBhv_Shaker::OnEndGame() {
    setCameraShake(0.0f);
}

void ZVBhv_Shaker::OnUpdate(float dt) {
    // Returning before the timers are touched freezes the requests, so they resume after a pause
    // with the time they had left.
    if (ZVBhv_GameManager::IsInPauseGame() || (Flags & SHAKER_STOPPED)) {
        setCameraShake(0.0f);
        stopMotors();
        return;
    }

    float sum = 0.0f;
    for (int i = 0; i < SHAKER_REQUESTS; ++i) {
        if (TimeLeft[i] > 0.0f) {
            TimeLeft[i] -= dt;
            sum += Amplitude[i];
            // Linear fade: 0.6 over 0.3 s loses 2 per second, leaving 0.4 after 0.1 s. The last
            // step may overshoot below zero; the next update resets the slot to 0.
            Amplitude[i] -= dt * Decay[i];
        } else {
            Amplitude[i] = 0.0f;
        }
    }
    sum = std::min(sum, 1.0f);
    setCameraShake(sum);

    if (!vibrationOn()) {
        QuietTime += dt;
        ContinuousTime = 0.0f;
        return;
    }

    bool active = sum > kQuiet;
    for (const sMOTOR& m : Motors) {
        active = active || (m.TimeLeft >= dt && m.Level > kQuiet);
    }
    if (active) {
        ContinuousTime += dt;
        QuietTime = 0.0f;
    } else {
        QuietTime += dt;
        // Shorter gaps keep ContinuousTime, so brief pauses do not renew the rumble allowance.
        if (QuietTime > kRumbleRest) {
            ContinuousTime = 0.0f;
        }
    }
    float factor = 1.0f;
    if (ContinuousTime > kFullRumble + kRumbleRest) {
        factor = 0.0f;
    } else if (ContinuousTime > kFullRumble) {
        // At 4.25 s of rumble the factor is 0.75; it reaches 0 at 5 s.
        factor = kFullRumble + kRumbleRest - ContinuousTime;
    }

    // A shake of 0.4 drives the motors at 0.6; from about 0.67 up they run at full level.
    const float level = std::min(1.5f * sum, 1.0f);
    for (int i = 0; i < SHAKER_MOTORS; ++i) {
        sMOTOR& m = Motors[i];
        m.TimeLeft = std::max(0.0f, m.TimeLeft - dt);
        const float strength = (m.Level < level || m.TimeLeft <= 0.0f) ? level : m.Level;
        inpRumbleSet(0, INP_RUMBLE_MOTOR(i), strength * factor);
    }
}

void gmnSetShake(float amplitude, float time) {
    ZVBhv_GameManager::ScreenShaker.Set(amplitude, time);
}

void gmnSetShakeCom(float amplitude, float time) {
    ZVBhv_GameManager::ComScreenShaker.Set(amplitude, time);
}
