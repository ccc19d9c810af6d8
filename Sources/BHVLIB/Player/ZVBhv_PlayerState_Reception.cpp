/*
 * Carries a landing from impact to exit, steered by the kind table that each landing passes in.
 * Enter settles damage first, since death replaces the landing, then stores the height class and
 * pushes the matching animation. Tick reads that class on later ticks to choose how the landing
 * ends, and Leave restores the settings and gear.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_Reception.h"

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/BLib/Hlp.h"

namespace {

constexpr float kHitSoundDamage = 0.2f;
constexpr float kLowBlendIn = 0.4f;

} // namespace

int ZVBhv_PlayerState_Reception::Enter(const sZVBHVPLRRECEPTIONKIND& kind) {
    ZVBhv_Player* p = player;
    LoadSettings(kind.Event);
    if (p->Life.Get() > 0.0f) {
        const float d = GetHeightDamage();
        if (d > kHitSoundDamage) {
            p->Sound.utlPushHit();
        }
        // Damage is a fraction of 100 life: 0.25 costs 25 and plays the hit sound, 0.1 costs 10 in
        // silence.
        if (d > 0.0f) {
            p->Life.Add(-100.0f * d);
        }
    }
    if (p->Life.Get() <= 0.0f) {
        p->SetState(&p->StateDieFall, 0);
        return 1;
    }
    Class = GetHeightAnimID(nullptr);
    switch (Class) {
        case ZVBHV_PLR_HEIGHT_LOW:
            PushAnim(kind.Low, HeadAnimEnded() ? 0.0f : kLowBlendIn, 0);
            break;
        case ZVBHV_PLR_HEIGHT_MEDIUM:
            if (p->Life.IsVeryBad()) {
                PushAnim(kind.Weak, 0.0f, 0);
                // Raising the class makes the forward landing take its heavy path, which stops the
                // player and waits for the animation.
                if (kind.Forward) {
                    Class = ZVBHV_PLR_HEIGHT_HIGH;
                }
            } else {
                PushAnim(kind.Medium, 0.0f, 0);
            }
            break;
        default:
            hlpERROR("\"Impossible Fall!!\"");
            break;
    }
    if (!kind.Forward) {
        p->Velocity = {0.0f, 0.0f, 0.0f};
    }
    p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_DEFAULT);
    return 0;
}

void ZVBhv_PlayerState_Reception::Leave(const sZVBHVPLRRECEPTIONKIND& kind) {
    RestoreSettings();
    if (!kind.Forward) {
        player->TiltTarget = 0.0f;
    }
    player->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_RELEASE);
}

void ZVBhv_PlayerState_Reception::StandWhenEnded() {
    if (HeadAnimEnded()) {
        ClearMovesForStay();
        player->SetState(&player->StateStay, 0);
    }
}

int ZVBhv_PlayerState_Reception::Tick(const sZVBHVPLRRECEPTIONKIND& kind) {
    ZVBhv_Player* p = player;
    if (Class == ZVBHV_PLR_HEIGHT_HIGH) {
        StandWhenEnded();
    } else if (HeadAnimEnded()) {
        if (SwitchToFirst({&p->StateStay, &p->StateStayC, &p->StateMoveF, &p->StateMoveB,
                           &p->StateMoveR, &p->StateMoveL, &p->StateMoveCF, &p->StateMoveCB,
                           &p->StateMoveCR, &p->StateMoveCL})) {
            return ZVBHV_PLR_STATE_SWITCHED;
        }
        // Reached when the animation is over and none of the listed states took the player.
        hlpERROR("\"%s\"", kind.EndMessage);
    }
    return SwitchToFirst({&p->StateFallS});
}
