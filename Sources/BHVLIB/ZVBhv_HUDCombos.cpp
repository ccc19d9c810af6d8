/*
 * Runs a timed sequence of stick pushes as a small state machine and draws it as a turning dial
 * around a clock. Init only requests a prompt; successive Update calls lay out the sequence, play
 * its opening, then feed the expected move to the recogniser until all are entered or time runs
 * out. OnAfterDraw changes none of that progress: it reads the state, timers and flash values
 * Update left, though it does raise the timer sound's pitch near the end. The sequence and its
 * opening length are statics, so every instance shares them.
 */
#include "BHVLIB/ZVBhv_HUDCombos.h"

#include <cmath>

#include "BHVLIB/HudDraw.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_SD.h"

int ZVBhv_HUDCombos::nMoves = 0;
ZVBHV_COMBOSNG_ATOMIC ZVBhv_HUDCombos::Moves[ZVBHV_HUDCOMBOS_MAX_MOVES] = {};
float ZVBHV_COMBOSNG_TIME_MAKE_COMBOS_OPEN = 0.0f;

namespace {

using GM = ZVBhv_GameManager;
using huddraw::trunc;

constexpr int kMinMoves = 3;
constexpr float kPi = 3.14159265f;
// Pi / 5, so ten segments fill the circle, matching ZVBHV_HUDCOMBOS_MAX_MOVES.
constexpr float kFifthPi = 0.628319f; // one dial segment
// An index into the game manager's difficulty table, not a number of seconds.
constexpr int kDifficultySecondsPerMove = 7;
constexpr float kTimerVolume = 0.7f;
constexpr float kHurryPitch = 1.5f;
constexpr int kHurryTicks = 7;
constexpr int kClockTicks = 24;
constexpr float kWrongShown = 0.1f;
// Seconds of turning per entered move. Update turns the dial at pi radians a second, so 0.2 s
// covers 0.628 radians, one segment; change this, the rate and kFifthPi together.
constexpr float kTurnPerMove = 0.2f;
constexpr float kFlashFall = 4.0f;

constexpr int kDialWord = 10;
constexpr int kDialRegion = 56;
constexpr int kPointerRegion = 57;
constexpr int kClockWord = 14;
constexpr int kTickRegion = 25;
constexpr int kCornerRegion = 26;
constexpr int kIconWord = 13;
constexpr int kCentreX = 310;
constexpr int kCentreY = 240;

// While set, the public operations report to it and return before touching any state or sound.
HUDCOMBOS_STANDIN gStandIn = nullptr;

// Only alpha is masked to a byte: 256 would wrap to 0, so callers keep their factor within 0..1.
// The colour parts are not masked and must not exceed 255.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, int a) {
    return (r << 24) | (g << 16) | (b << 8) | uint32_t(a & 0xFF);
}

float tableSin(float angle) {
    float s, c;
    mthTableSinCos(angle, &s, &c);
    return s;
}

// Answers the sound's handle, or 0 when there is no sound or no audio context; StopTimer treats 0
// as nothing to stop. Despite the name, the timer passes -1 for loops and plays on until stopped.
uint32_t playOnce(sGDBSND* sound, float volume, int loops) {
    if (!sound || !pAudContext) {
        return 0;
    }
    AUD_BASIC_SOUND block;
    pAudContext->InitSoundStruct(&block);
    block.sound = sound;
    block.volume = volume;
    return pAudContext->QuickPlaySound(&block, loops);
}

// Region of an effect texture turned by angle about its centre at (x, y).
void turned(int word, int region, int x, int y, float angle, float scale) {
    sMTHMATRIX32 m;
    mthMat32_ComputeRotate(&m, angle);
    pGfxContext->Draw2DTextRectReg(huddraw::fxSlot(word), region, x, y, &m, nullptr, nullptr, scale,
                                   0);
}

// The moves the sequence asks for: how little the takedown's gauge has grown, in combo levels.
// Both come from the level (its script gives the level), so a count past the floor or no
// number at all falls back to the shortest sequence.
int MoveCount() {
    // With no player these defaults give a product of 3, so six moves.
    float g = 0.0f;
    int32_t level = 3;
    if (const ZVBhv_Player* p = ZVBhv_Player::pZVPlayers[0].get()) {
        g = p->Target.Charge;
        level = int32_t(p->Target.CombosLevel);
    }
    float product = (1.0f - g) * float(level);
    if (!std::isfinite(product)) {
        hlpERROR("combo of gauge %g and level %d: no length, the shortest is drawn", double(g),
                 int(level));
        product = 0.0f;
    }
    // Capped before it is made an integer, so that a huge level cannot overflow it.
    if (product >= float(ZVBHV_HUDCOMBOS_MAX_MOVES - kMinMoves)) {
        return ZVBHV_HUDCOMBOS_MAX_MOVES;
    }
    // A gauge of 0.5 at level 4 gives 3 + 2 = 5 moves. A gauge above 1 makes the product negative:
    // 1.5 at level 4 gives 3 - 2 = 1, which is raised to 3 below.
    const int n = kMinMoves + trunc(product);
    if (n < kMinMoves) {
        hlpERROR("combo of gauge %g and level %d: %d moves, the shortest is drawn", double(g),
                 int(level), n);
        return kMinMoves;
    }
    return n;
}

ZVBHV_COMBOSNG_ATOMIC DrawMove() {
    const int r = mthIRand();
    // The second modulo keeps a negative random number in range: -3 % 4 is -3, plus 4 is 1.
    return ZVBHV_COMBOSNG_PUSH + ((r % 4) + 4) % 4;
}

} // namespace

HUDCOMBOS_STANDIN hudCombosStandIn(HUDCOMBOS_STANDIN standIn) {
    HUDCOMBOS_STANDIN previous = gStandIn;
    gStandIn = standIn;
    return previous;
}

void ZVBhv_HUDCombos::OnStartGame() {
    if (gStandIn) {
        gStandIn("HUDCombos.OnStartGame");
        return;
    }
    Turning = 0;
    TurnTime = 0.0f;
    DialAngle = 0.0f;
    DialTarget = 0.0f;
    TickSound = qenSD_JitLoadSND(ZVBHV_HUDCOMBOS_TICK_SOUND);
    ErrorSound = qenSD_JitLoadSND(ZVBHV_SECURITY_ALARM_SOUND);
    TimerSound = qenSD_JitLoadSND(ZVBHV_HUDCOMBOS_TIMER_SOUND);
    State = ZVBHV_HUDCOMBOS_IDLE;
    TimerHandle = 0;
}

void ZVBhv_HUDCombos::OnEndGame() {
    if (gStandIn) {
        gStandIn("HUDCombos.OnEndGame");
        return;
    }
    // StopTimer clears TimerHandle, so the handle is kept here for DestroySound.
    const uint32_t handle = TimerHandle;
    StopTimer();
    if (handle && pAudContext) {
        pAudContext->DestroySound(handle);
    }
    State = ZVBHV_HUDCOMBOS_IDLE;
    // The level's sounds go with it.
    TickSound = nullptr;
    ErrorSound = nullptr;
    TimerSound = nullptr;
}

void ZVBhv_HUDCombos::Init() {
    if (gStandIn) {
        gStandIn("HUDCombos.Init");
        return;
    }
    // A takedown abandoned (or restarted) before its success or time-out would have silenced
    // the timer must not leave its loop playing.
    StopTimer();
    // Lets the next sequence raise its timer's pitch once again.
    Hurry = 0;
    State = ZVBHV_HUDCOMBOS_REQUESTED;
    DialAngle = 0.0f;
    DialTarget = 0.0f;
    Turning = 0;
    TurnTime = 0.0f;
    // Marks the first move as the current one, so the opening draws it at its own alpha while the
    // others stay faint.
    ResetIndex = 0;
}

void ZVBhv_HUDCombos::Reset() {
    if (gStandIn) {
        gStandIn("HUDCombos.Reset");
        return;
    }
    // Init does the clearing and stops the timer, but leaves a request behind; the idle state must
    // be set after it or the next Update would open a new prompt.
    Init();
    State = ZVBHV_HUDCOMBOS_IDLE;
}

// May be called repeatedly: the handle is cleared, so a later call does nothing.
void ZVBhv_HUDCombos::StopTimer() {
    if (TimerHandle && pAudContext) {
        pAudContext->StopSound(TimerHandle, 0.0f);
    }
    TimerHandle = 0;
}

void ZVBhv_HUDCombos::Open() {
    StateTimer = 0.0f;
    State = ZVBHV_HUDCOMBOS_OPENING;
    nMoves = MoveCount();
    for (int i = 0; i < nMoves; ++i) {
        Moves[i] = DrawMove();
        // No move three times in a row; a table that keeps giving the same value must not
        // hold the frame, so after a full turn of it the next direction is taken.
        for (int tries = 0; i >= 2 && Moves[i] == Moves[i - 1] && Moves[i] == Moves[i - 2];
             ++tries) {
            // The fallback steps to the next of the four pushes, wrapping from the last to the
            // first. The result differs from the move before it, which ends the loop.
            Moves[i] = tries < 1024
                           ? DrawMove()
                           : ZVBHV_COMBOSNG_PUSH + (Moves[i] - ZVBHV_COMBOSNG_PUSH + 1) % 4;
        }
    }
    // Seconds a move from the level's difficulty table: one that is no time at all leaves
    // none, so the sequence fails on its first running frame instead of never.
    float perMove = GM::DifficultySetting[kDifficultySecondsPerMove];
    if (!std::isfinite(perMove) || perMove < 0.0f) {
        hlpERROR("combo time of %g s a move refused, none is given", double(perMove));
        perMove = 0.0f;
    }
    // Six moves at 2 s each would give 12 s for the whole sequence; time saved on one move carries
    // over to the next.
    TimeLimit = float(nMoves) * perMove;
}

// One frame of waiting for input. Any answer but RUNNING has already stopped the timer and set the
// state to idle.
int ZVBhv_HUDCombos::Running(float dt) {
    StateTimer += dt;
    if (StateTimer > TimeLimit) {
        StopTimer();
        State = ZVBHV_HUDCOMBOS_IDLE;
        return ZVBHV_HUDCOMBOS_TIMEOUT;
    }
    // Arms the recogniser once per move, not every frame, since a reset each frame would discard a
    // push in progress. DoneCount is below nMoves here, because reaching it ends the sequence, so
    // the index stays inside Moves.
    if (ResetIndex != DoneCount) {
        ResetIndex = DoneCount;
        Recogniser.Reset(Moves[DoneCount]);
    }
    switch (Recogniser.GetState()) {
        case 0:
            State = ZVBHV_HUDCOMBOS_WRONGMOVE;
            ErrorTimer = 0.0f;
            playOnce(ErrorSound.get(), 1.0f, 1);
            break;
        case 1:
            playOnce(TickSound.get(), 1.0f, 1);
            ++DoneCount;
            TurnTime += kTurnPerMove;
            // Turning back by one segment brings the next move to the top, under the pointer.
            // Moves entered in quick succession add up in both TurnTime and DialTarget.
            DialTarget -= kFifthPi;
            Turning = 1;
            if (DoneCount >= nMoves) {
                StopTimer();
                State = ZVBHV_HUDCOMBOS_IDLE;
                return ZVBHV_HUDCOMBOS_DONE;
            }
            break;
        default:
            break;
    }
    // Entered moves fade from 1 to 0 in a quarter of a second. ResetIndex still names the move
    // just entered, so its fade starts on the next frame.
    for (int i = 0; i < ResetIndex; ++i) {
        Flash[i] = std::fmax(Flash[i] - kFlashFall * dt, 0.0f);
    }
    return ZVBHV_HUDCOMBOS_RUNNING;
}

// TIMEOUT and DONE are answered on one call only; afterwards the state is idle and the answer is
// RUNNING again, so the caller must act on them at once.
int ZVBhv_HUDCombos::Update(float dt) {
    if (gStandIn) {
        return gStandIn("HUDCombos.Update");
    }
    switch (State) {
        case ZVBHV_HUDCOMBOS_REQUESTED:
            Open();
            break;
        case ZVBHV_HUDCOMBOS_OPENING:
            StateTimer += dt;
            // Three moves open in 0.5 s, ten in 0.85 s.
            ZVBHV_COMBOSNG_TIME_MAKE_COMBOS_OPEN = float(nMoves) * 0.05f + 0.35f;
            if (StateTimer > ZVBHV_COMBOSNG_TIME_MAKE_COMBOS_OPEN) {
                TimerHandle = playOnce(TimerSound.get(), kTimerVolume, -1);
                State = ZVBHV_HUDCOMBOS_WAITMOVE;
                // Differs from DoneCount, which forces Running to arm the recogniser with the
                // first move.
                ResetIndex = -1;
                DoneCount = 0;
                for (float& f : Flash) {
                    f = 1.0f;
                }
                // From here StateTimer measures the player's time, so the opening costs none of
                // it.
                StateTimer = 0.0f;
            }
            break;
        case ZVBHV_HUDCOMBOS_WAITMOVE:
            if (const int r = Running(dt); r != ZVBHV_HUDCOMBOS_RUNNING) {
                return r;
            }
            break;
        case ZVBHV_HUDCOMBOS_WRONGMOVE:
            // The clock keeps running while the mistake is shown. Once time is out the state goes
            // back to waiting, and the next Running call reports it.
            StateTimer += dt;
            if (StateTimer > TimeLimit) {
                State = ZVBHV_HUDCOMBOS_WAITMOVE;
            } else {
                ErrorTimer += dt;
                if (ErrorTimer > kWrongShown) {
                    State = ZVBHV_HUDCOMBOS_WAITMOVE;
                }
            }
            break;
        default:
            break;
    }
    if (Turning) {
        TurnTime -= dt;
        DialAngle -= kPi * dt;
        if (TurnTime <= 0.0f) {
            TurnTime = 0.0f;
            Turning = 0;
            // Frames rarely end exactly on the target: at 0.03 s steps the turn takes seven, 0.66
            // radians instead of 0.628, and is set back here so errors do not build up.
            if (DialAngle < DialTarget) {
                DialAngle = DialTarget;
            }
        }
    }
    return ZVBHV_HUDCOMBOS_RUNNING;
}

void ZVBhv_HUDCombos::OnAfterDraw() {
    if (gStandIn) {
        gStandIn("HUDCombos.OnAfterDraw");
        return;
    }
    if (!pGfxContext || (State != ZVBHV_HUDCOMBOS_OPENING && State != ZVBHV_HUDCOMBOS_WAITMOVE &&
                         State != ZVBHV_HUDCOMBOS_WRONGMOVE)) {
        return;
    }
    // Keeps the shared count within the local arrays and Flash.
    const int n = nMoves < 0                           ? 0
                  : nMoves > ZVBHV_HUDCOMBOS_MAX_MOVES ? ZVBHV_HUDCOMBOS_MAX_MOVES
                                                       : nMoves;
    float alpha[ZVBHV_HUDCOMBOS_MAX_MOVES] = {};
    float sx[ZVBHV_HUDCOMBOS_MAX_MOVES] = {};
    float sy[ZVBHV_HUDCOMBOS_MAX_MOVES] = {};
    bool drawn[ZVBHV_HUDCOMBOS_MAX_MOVES] = {};
    bool red = false;
    float fade = 1.0f;
    float clock = 1.0f;
    const float t = GM::TimeElapsed;
    if (State == ZVBHV_HUDCOMBOS_OPENING) {
        const float open = ZVBHV_COMBOSNG_TIME_MAKE_COMBOS_OPEN;
        const float f = open > 0.0f ? StateTimer / open : 1.0f;
        // The last move comes in first.
        for (int i = 0; i < n; ++i) {
            const int k = n - 1 - i;
            // Each move gets an equal share of the opening. With four moves the last grows in over
            // the first quarter, shrinking from 21 times its size to 1, and the first over the
            // final quarter.
            const float from = float(i) / float(n);
            if (f < from) {
                continue;
            }
            const float a = std::fmin(std::fmax((f - from) * float(n), 0.0f), 1.0f);
            alpha[k] = a;
            sx[k] = sy[k] = (1.0f - a) * 20.0f + 1.0f;
            drawn[k] = true;
        }
        fade = std::fmin(f, 1.0f);
    } else {
        const bool wrong = State == ZVBHV_HUDCOMBOS_WRONGMOVE;
        for (int i = 0; i < n; ++i) {
            alpha[i] = Flash[i];
            drawn[i] = true;
            if (i == ResetIndex) {
                // The current move pulses between 1 and 1.4 times its size, or faster and up to
                // 1.8 after a mistake.
                sx[i] = sy[i] = wrong ? (tableSin(200.0f * t) + 1.0f) * 0.4f + 1.0f
                                      : (tableSin(50.0f * t) + 1.0f) * 0.2f + 1.0f;
            } else if (!wrong) {
                sx[i] = 1.0f;
                // Entered moves flatten as they fade; those still to come have a flash of 1 and
                // keep full height.
                sy[i] = Flash[i];
            } else if (i > ResetIndex) {
                sx[i] = 1.0f;
                sy[i] = (1.0f - Flash[i]) * 20.0f + 1.0f;
            } else {
                drawn[i] = false;
            }
        }
        red = wrong;
        clock = TimeLimit > 0.0f ? 1.0f - StateTimer / TimeLimit : 0.0f;
    }

    cGFXCONTEXT& gfx = *pGfxContext;
    gfx.SetMode2D(1);
    const int dialAlpha = trunc(192.0f * fade);
    for (int k = 0; k < ZVBHV_HUDCOMBOS_MAX_MOVES; ++k) {
        // Segment 0 starts at the top and the rest follow clockwise. All ten positions are stored
        // before the icons below use them, even when the sequence is shorter.
        const float p = float(k) * kPi / 5.0f + DialAngle;
        float s, c;
        mthTableSinCos(p, &s, &c);
        SegmentX[k] = trunc(float(kCentreX) + 93.0f * s);
        SegmentY[k] = trunc(float(kCentreY) - 93.0f * c);
        gfx.Set2DColor(k % 2 ? rgba(16, 16, 16, dialAlpha) : rgba(0, 0, 0, dialAlpha));
        turned(kDialWord, kDialRegion, SegmentX[k], SegmentY[k], p, 1.0f);
    }
    gfx.Set2DColor(rgba(96, 96, 96, trunc(240.0f * fade)));
    turned(kDialWord, kPointerRegion, kCentreX, 160, 0.0f, 1.0f);

    struct Corner {
        int x, y;
        float angle;
    };
    const Corner corners[] = {
        {375, 175, kPi / 2.0f}, {375, 305, kPi}, {245, 305, 1.5f * kPi}, {245, 175, 2.0f * kPi}};
    gfx.Set2DColor(rgba(255, 255, 255, trunc(192.0f * fade)));
    for (const Corner& c : corners) {
        turned(kClockWord, kCornerRegion, c.x, c.y, c.angle, 1.18f);
    }

    int ticks = trunc(float(kClockTicks) * clock);
    // The clock value can dip below zero when time runs out during a mistake.
    ticks = ticks < 0 ? 0 : ticks > kClockTicks ? kClockTicks : ticks;
    // Fewer than 7 of 24 ticks means under about 29% of the time is left: past 8.5 s of a 12 s
    // limit. Hurry makes the pitch change happen once.
    if (ticks < kHurryTicks && !Hurry) {
        Hurry = 1;
        if (TimerHandle && pAudContext) {
            pAudContext->SetSoundPitch(TimerHandle, kHurryPitch);
        }
    }
    gfx.Set2DColor(rgba(255, 255, 255, trunc(176.0f * fade)));
    // Ticks stand 15 degrees apart clockwise from the top, and the highest numbered go first, so
    // the clock empties back towards the top.
    for (int j = 0; j < ticks; ++j) {
        const float q = float(j) * kPi / 12.0f;
        float s, c;
        mthTableSinCos(q, &s, &c);
        turned(kClockWord, kTickRegion, trunc(float(kCentreX) + 56.0f * s),
               trunc(float(kCentreY) - 56.0f * c), q, 1.0f);
    }

    gfx.SetRenderModel(GFX_RENDERMODEL(1));
    // Drawn last to first, so earlier moves lie over later ones where enlarged icons overlap.
    for (int i = n - 1; i >= 0; --i) {
        if (!drawn[i]) {
            continue;
        }
        const int x = SegmentX[i];
        const int y = SegmentY[i];
        const int w = trunc(40.0f * sx[i]);
        const int h = trunc(40.0f * sy[i]);
        const int a = trunc(255.0f * alpha[i]);
        gfx.Set2DColor(rgba(0, 0, 0, a));
        // The move's gesture number doubles as its icon's region. This black copy, two pixels
        // right and down, is the shadow.
        huddraw::rect(kIconWord, Moves[i], x - (w / 2 - 2), y - (h / 2 - 2), w, h);
        const int shown = i == ResetIndex ? a : 64;
        gfx.Set2DColor(red && i == ResetIndex ? rgba(255, 0, 0, shown) : rgba(0, 255, 0, shown));
        huddraw::rect(kIconWord, Moves[i], x - w / 2, y - h / 2, w, h);
    }
    gfx.SetMode2D(0);
}
