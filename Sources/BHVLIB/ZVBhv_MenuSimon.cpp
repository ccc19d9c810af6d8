/*
 * Runs one round of the gesture game as a state machine stepped by Update. Create lays out the
 * clock, the row and the gauges, Open starts the round, and each answer read from Combos takes a
 * cell from the gauges or puts one back and then scrolls the row by one place. Slots ties the
 * parts together: it maps fixed places to the icons now in them, so code reaches an icon through
 * its slot, not by its own number. The result stays in GameState until Close sets it back to idle,
 * so the owner must read it before closing.
 */
#include "BHVLIB/ZVBhv_MenuSimon.h"

#include <algorithm>
#include <cmath>

#include "BHVLIB/GUI_Manager.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Input.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_SD.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"

namespace {

using GM = ZVBhv_GameManager;

constexpr int kCentre = 2;
// The last place lies at the same x as the one before it, so an icon here is normally at alpha 0
// and seen only while it slides away.
constexpr int kLeaving = 5;
constexpr int kRowY = 208;
constexpr int kIconSize = 64;
constexpr int kGestureSheet = 13;
constexpr int kMenuSheet = 16;
constexpr int kPlainSheet = 3;
constexpr unsigned kTextCancel = 116;
constexpr uint32_t kJapanese = 2;
constexpr float kScrollRate = 3.3333f; // the row moves one place in 0.3 s
constexpr float kRevealRate = 4.0f;    // memory mode shows the row for 0.25 s
constexpr float kTick = 0.5f;
constexpr float kFastestTick = 0.1f;
constexpr ZVBHV_INPUT_BUTTON_TYPE kCancel = ZVBHV_INPUT_BUTTON_TYPE(3);

// Position, x, normal alpha, memory alpha: the next two, the centre, the two done, the leaving.
constexpr int kPositions[ZVBHV_MENUSIMON_ICONS][3] = {
    {138, 80, 80}, {218, 176, 0}, {298, 255, 0}, {378, 176, 176}, {458, 80, 80}, {458, 0, 0},
};

uint32_t white(int alpha) {
    return 0xFFFFFF00u | uint32_t(alpha & 0xFF);
}

int slotOf(int entry) {
    // Indexes the table without a range check, so pass only the sheet constants above.
    return int(GM::FX[entry]);
}

uint8_t randomGesture() {
    // Picks one of eight consecutive gestures starting at ZVBHV_COMBOSNG_PUSH. Draws are
    // independent, so the same gesture can come twice running.
    return uint8_t(ZVBHV_COMBOSNG_PUSH + mthIRand() % 8);
}

} // namespace

ZVBhv_MenuSimon::ZVBhv_MenuSimon() {
    // The positions and alphas are set only here; Create later renews just the icon, gesture and
    // status of each slot.
    for (int i = 0; i < ZVBHV_MENUSIMON_ICONS; ++i) {
        Slots[i] = {uint8_t(i),
                    int16_t(kPositions[i][0]),
                    uint8_t(ZVBHV_COMBOSNG_PUSH),
                    uint8_t(kPositions[i][1]),
                    uint8_t(kPositions[i][2]),
                    0};
    }
}

uint8_t ZVBhv_MenuSimon::Alpha(int position) const {
    const ZVBHV_MENUSIMON_SLOT& s = Slots[position];
    return (SimonFlags & ZVBHV_MENUSIMON_MEMORY) ? s.MemoryAlpha : s.NormalAlpha;
}

// Must run before a round that should be heard: until then the sounds are null and PlaySound
// returns 0 for them.
void ZVBhv_MenuSimon::InitSound() {
    Sounds[ZVBHV_MENUSIMON_TICK] = qenSD_JitLoadSND("menu_arm_toggle_menu_2");
    Sounds[ZVBHV_MENUSIMON_TOCKSOUND] = qenSD_JitLoadSND("menu_arm_toggle_window_1");
    Sounds[ZVBHV_MENUSIMON_ALARM] = qenSD_JitLoadSND(ZVBHV_MENUSIMON_ALARM_SOUND);
}

uint32_t ZVBhv_MenuSimon::PlaySound(sGDBSND* sound, float volume) {
    if (!sound || !pAudContext) {
        return 0;
    }
    AUD_BASIC_SOUND block;
    pAudContext->InitSoundStruct(&block);
    block.sound = sound;
    block.volume = volume;
    return pAudContext->QuickPlaySound(&block, 1);
}

void ZVBhv_MenuSimon::Create(int gestures, float time, int memory) {
    ZVBhv_MenuMultiple::Create();
    // A plain assignment, so every flag of an earlier round is dropped here.
    SimonFlags = memory ? uint32_t(ZVBHV_MENUSIMON_MEMORY) : 0u;
    Register(&Clock);
    // The time comes with the console's setup: the clock's own range, nothing that is not one.
    time = std::isfinite(time) ? std::clamp(time, 0.0f, ZVBHV_MENUCLOCK_MAXTIME) : 0.0f;
    // Longer rounds speed up their ticking more slowly: 60 seconds give a factor of 6, and
    // anything up to 10 seconds gives 1.
    TimeFactor = std::max(time * 0.1f, 1.0f);

    Clock.SetColor(0x80FFFFFFu);
    Clock.SetLimitColor(0xFF8080FFu, 4.0f, 1);
    Clock.SetBackgroundColor(0x00000080u);
    Clock.SetFrameColor(0xFFFFFFFFu);
    Clock.SetTextColor(0xFFFFFFFFu);
    Clock.SetSize(88, 120, 180, 49);
    Clock.SetFontId(0);
    Clock.SetDisplayType(ZVBHV_MENU_CLOCK_DISPLAY_MINUTES | ZVBHV_MENU_CLOCK_DISPLAY_SECONDS |
                         ZVBHV_MENU_CLOCK_DISPLAY_HUNDREDTHS);
    Clock.SetFlags(ZVBHV_MENUCLOCK_COUNTDOWN);
    Clock.SetTime(time);
    TotalTime = time;

    // The frame is not registered with the base menu, so Open, Close, Update and Draw each have to
    // call it themselves.
    Frame.Create();
    Frame.SetBackgroundColor(0x00000080u);
    Frame.SetSize(88, 160, 484, 160);

    for (int i = ZVBHV_MENUSIMON_ICONS - 1; i >= 0; --i) {
        Register(&Icons[i]);
        ZVBHV_MENUSIMON_SLOT& s = Slots[i];
        // Slot and icon numbers match again at the start, whatever order the last round's
        // scrolling left.
        s.Icon = uint8_t(i);
        s.Gesture = randomGesture();
        s.Status = 0;
        Icons[i].SetSize(s.X, kRowY, kIconSize, kIconSize);
        Icons[i].SetColor(white(s.NormalAlpha));
        Icons[i].SetMap(kGestureSheet, s.Gesture);
    }
    Icons[Slots[kCentre].Icon].SetAdd(1);

    // Rounds up to whole gauges: 12 gestures give 16 / 5 = 3 gauges and 15 gestures in all, while
    // 0 still gives one gauge.
    const int gauges = std::clamp((std::clamp(gestures, 0, 20) + 4) / 5, 1, ZVBHV_MENUSIMON_GAUGES);
    TotalGestures = 5 * gauges;
    // Centres the gauges as a group: three start at 70 + 55 = 125, then 265 and 405.
    const int firstX = (560 - 140 * gauges) / 2 + 55;
    for (int i = gauges - 1; i >= 0; --i) {
        ZVBhv_MenuBar& g = Gauges[i];
        Register(&g);
        g.SetSize(firstX + 140 * i, 310, 100, 200);
        g.SetBar(5, 5);
        g.SetMap(kMenuSheet, 51);
        g.SetBackgroundColor(0x00000080u);
        // Has to follow SetBar, since Init works out the width from the number of cells. It also
        // replaces the 100 by 200 given to SetSize above.
        g.Init();
    }
    GameState = ZVBHV_MENUSIMON_IDLE;
}

void ZVBhv_MenuSimon::Open() {
    GM::HUDEx.Hide();
    ZVBhv_MenuMultiple::Open();
    Frame.Open();
    // A cancel button held from before the opening counts only once it has been let go.
    SimonFlags = (SimonFlags & ~ZVBHV_MENUSIMON_RELEASED) | ZVBHV_MENUSIMON_RUNNING;
    // Only the counter is set to the full total; the gauges' cells are set up in Create, so both
    // agree only if Create came before this opening.
    Remaining = TotalGestures;
    if (SimonFlags & ZVBHV_MENUSIMON_MEMORY) {
        GameState = ZVBHV_MENUSIMON_REVEAL;
        // Memory mode uses this timer as a countdown from 1 for the reveal; later scrolling counts
        // it up from 0.
        MoveTimer = 1.0f;
    } else {
        GameState = ZVBHV_MENUSIMON_PLAYING;
    }
    Combos.Reset(Slots[kCentre].Gesture);
    TickInterval = kTick;
    TickTimer = kTick;
}

void ZVBhv_MenuSimon::Close() {
    Clock.StopTime();
    ZVBhv_MenuMultiple::Close();
    Frame.Close();
    GameState = ZVBHV_MENUSIMON_IDLE;
    SimonFlags &= ~ZVBHV_MENUSIMON_RUNNING;
}

// Keeps Remaining and the lit cells in step. The gauges empty from the last one back to the first.
int ZVBhv_MenuSimon::AddBar(int add) {
    if (add) {
        // With all gauges full a wrong answer costs nothing more, and no index past the last gauge
        // is formed.
        if (Remaining + 1 > TotalGestures) {
            Remaining = TotalGestures;
            return 0;
        }
        Gauges[Remaining / 5].AddBar(1);
        ++Remaining;
        return 0;
    }
    if (Remaining - 1 == 0) {
        Gauges[0].AddBar(-1);
        Remaining = 0;
        return 1;
    }
    // At a multiple of five the last lit cell belongs to the gauge before: 10 left means gauge 1,
    // and so does 7. Adding at 10 lights the first cell of gauge 2 instead.
    Gauges[Remaining % 5 == 0 ? (Remaining - 1) / 5 : Remaining / 5].AddBar(-1);
    --Remaining;
    return 0;
}

// Moves every icon one slot on without changing what is on screen yet; Move then slides the
// pictures to their new places.
void ZVBhv_MenuSimon::InitMove() {
    ZVBhv_MenuSimonIcon& centre = Icons[Slots[kCentre].Icon];
    centre.SetAdd(0);
    // Update blinks the centre icon and may have left it hidden, so it is shown again before it
    // moves on.
    centre.SetDraw(1);
    Icons[Slots[kLeaving].Icon].SetColor(white(0));

    // Copied first, because the loop overwrites this slot and its icon is reused at the front.
    const ZVBHV_MENUSIMON_SLOT leaving = Slots[kLeaving];
    // Runs from the end so that each slot is read before it is overwritten. Icons 0 1 2 3 4 5
    // become 5 0 1 2 3 4, while x and alphas stay with the slots.
    for (int i = kLeaving; i > 0; --i) {
        Slots[i].Icon = Slots[i - 1].Icon;
        Slots[i].Gesture = Slots[i - 1].Gesture;
        Slots[i].Status = Slots[i - 1].Status;
    }
    ZVBHV_MENUSIMON_SLOT& first = Slots[0];
    first.Icon = leaving.Icon;
    first.Gesture = randomGesture();
    first.Status = uint8_t(leaving.Status & ~ZVBHV_MENUSIMON_FAILED);
    Icons[first.Icon].SetMap(kGestureSheet, first.Gesture);
    Icons[first.Icon].SetColor(white(0));

    MoveTimer = 0.0f;
    SimonFlags |= ZVBHV_MENUSIMON_SCROLLING;
}

void ZVBhv_MenuSimon::Move(float dt) {
    const float t = MoveTimer + kScrollRate * dt;
    MoveTimer = t;
    auto place = [&](int position, int x, int w, int alpha) {
        ZVBhv_MenuSimonIcon& icon = Icons[Slots[position].Icon];
        icon.SetSize(x, kRowY, w, kIconSize);
        icon.SetColor(white(alpha));
    };
    if (t >= 1.0f) {
        // The icon that left is parked at the first place with no width, ready for InitMove to
        // take it to the front.
        place(kLeaving, Slots[0].X, 0, Alpha(kLeaving));
        for (int i = kLeaving - 1; i >= 0; --i) {
            place(i, Slots[i].X, kIconSize, Alpha(i));
        }
        Icons[Slots[kCentre].Icon].SetAdd(1);
        SimonFlags &= ~ZVBHV_MENUSIMON_SCROLLING;
        MoveTimer = 1.0f;
        return;
    }
    // The entering icon waits a fifth of the way, then widens from 0 to 64 as its alpha rises to
    // the full value. At t = 0.7 it is about 40 wide at five eighths of its alpha.
    if (t >= 0.2f) {
        const float s = t - 0.2f;
        place(0, Slots[0].X, int(s * 80.0f), int(float(Alpha(0)) * s * 1.25f));
    }
    // The leaving icon slides right, narrows and is fully faded at t = 0.8. It starts from the
    // alpha of place 4, where it stood until now.
    if (t <= 0.8f) {
        place(kLeaving, Slots[kLeaving].X + int(t * 80.0f), int((1.0f - t) * 64.0f),
              int(float(Alpha(4)) * (1.0f - 1.25f * t)));
    }
    // The others start 80 to the left, the distance between places. Halfway, the icon bound for
    // the centre is at 258, with normal alpha between 176 and 255, so 215.
    for (int i = kLeaving - 1; i >= 1; --i) {
        const float from = float(Alpha(i - 1)), to = float(Alpha(i));
        place(i, Slots[i].X - int((1.0f - t) * 80.0f), kIconSize, int(from + (to - from) * t));
    }
}

void ZVBhv_MenuSimon::NextGesture() {
    // Taken from the slot before the centre, because InitMove is about to shift that gesture into
    // it. Swapping these two calls would arm the wrong gesture.
    Combos.Reset(Slots[kCentre - 1].Gesture);
    InitMove();
}

void ZVBhv_MenuSimon::Update(float dt) {
    if (!(SimonFlags & ZVBHV_MENUSIMON_RUNNING) && IsClosed()) {
        return;
    }
    ZVBhv_MenuMultiple::Update(dt);
    Frame.Update(dt);

    if (GameState == ZVBHV_MENUSIMON_REVEAL) {
        MoveTimer -= kRevealRate * dt;
        if (MoveTimer <= 0.0f) {
            MoveTimer = 0.0f;
            GameState = ZVBHV_MENUSIMON_PLAYING;
        }
        for (int i = kLeaving - 1; i >= 0; --i) {
            const ZVBHV_MENUSIMON_SLOT& s = Slots[i];
            // Fades from normal to memory alpha as the timer runs out: the centre goes from 255
            // through 127 to 0. The timer is held at 0 above so that the last pass lands exactly
            // on the memory alpha.
            const int alpha = s.MemoryAlpha + int(float(s.NormalAlpha - s.MemoryAlpha) * MoveTimer);
            Icons[s.Icon].SetColor(white(alpha));
        }
    }
    // The update that ends the reveal goes straight on into play. Once a result is set, nothing
    // below runs any more.
    if (GameState != ZVBHV_MENUSIMON_PLAYING) {
        return;
    }
    // Time does not run while the clock is still opening.
    if (Clock.IsOpened()) {
        Clock.StartTime();
    }
    if (!GM::Input.IsButtonPressed(0, kCancel)) {
        SimonFlags |= ZVBHV_MENUSIMON_RELEASED;
    } else if (SimonFlags & ZVBHV_MENUSIMON_RELEASED) {
        GameState = ZVBHV_MENUSIMON_CANCELLED;
        return;
    }
    // An exact comparison works because the countdown stops at precisely 0. A round created with
    // no time ends on its first playing update.
    if (Clock.GetTime() == 0.0f) {
        GameState = ZVBHV_MENUSIMON_TIMEOUT;
        Clock.StopTime();
        return;
    }
    TickTimer -= dt;
    if (TickTimer <= 0.0f) {
        const bool tock = SimonFlags & ZVBHV_MENUSIMON_TOCK;
        PlaySound(Sounds[tock ? ZVBHV_MENUSIMON_TOCKSOUND : ZVBHV_MENUSIMON_TICK], 1.0f);
        SimonFlags ^= ZVBHV_MENUSIMON_TOCK;
        TickTimer = TickInterval;
    }
    if (Clock.IsInLimitTime() && TickInterval > kFastestTick) {
        // From 0.5 the interval loses 0.1 / TimeFactor per second. With a factor of 1 it reaches
        // the floor of 0.1 after the 4 limit seconds; with 6 it only gets to about 0.43.
        TickInterval = std::max(TickInterval - dt * 0.1f / TimeFactor, kFastestTick);
    }
    // Answers are not read while the row moves, though the clock and the ticking go on.
    if (SimonFlags & ZVBHV_MENUSIMON_SCROLLING) {
        Move(dt);
        return;
    }
    const int answer = Combos.GetState();
    // The centre icon blinks by tenths of a second: 12.35 gives 123, odd, and is shown; 12.45
    // gives 124 and is hidden.
    Icons[Slots[kCentre].Icon].SetDraw(int(Clock.GetTime() * 10.0f) % 2 == 1);
    // An answer of 0 is a wrong gesture and 1 a right one; anything else means waiting. A wrong
    // one puts a cell back, yet the row still moves on.
    if (answer == 0) {
        Slots[kCentre].Status |= ZVBHV_MENUSIMON_FAILED;
        AddBar(1);
        PlaySound(Sounds[ZVBHV_MENUSIMON_ALARM], 1.0f);
        NextGesture();
    } else if (answer == 1) {
        if (AddBar(0)) {
            GameState = ZVBHV_MENUSIMON_SUCCESS;
            Clock.StopTime();
        } else {
            NextGesture();
        }
    }
}

void ZVBhv_MenuSimon::Draw() {
    if (IsClosed() || !pGfxContext) {
        return;
    }
    cGFXCONTEXT& gfx = *pGfxContext;
    // Drawn first so that the row and the gauges lie over it.
    Frame.Draw();
    const bool opened = IsOpened();
    gfx.SetRenderModel(GFX_RENDERMODEL(1));
    if (opened) {
        gfx.Set2DColor(0x00000080u);
        // A dark square behind the centre place, about 7 wider on each side than the 64 by 64 icon
        // at 298, 208.
        gfx.Draw2DTextRect(slotOf(kPlainSheet), 291, 201, 77, 77, 0, 1.0f, 1.0f);
    }
    gfx.SetRenderModel(GFX_RENDERMODEL(1));
    ZVBhv_MenuMultiple::Draw();
    // The cancel button and its caption appear only when the menu is fully open.
    if (!opened) {
        return;
    }
    gfx.Set2DColor(0x000000FFu);
    gfx.Draw2DTextRect(slotOf(kPlainSheet), 457, 414, 98, 24, 0, 1.0f, 1.0f);
    gfx.Set2DColor(0xFFFFFFFFu);
    gfx.Draw2DTextRectReg(slotOf(kMenuSheet), 53, 450, 400, 120, 50, 0, 0.0f);
    gfx.Draw2DTextRectReg(slotOf(kMenuSheet), GM::Input.GetMenuMapRegion(kCancel), 460, 408, 34, 34,
                          0, 0.0f);
    char text[GUI_TEXT_SIZE];
    GUI_Manager::GetText(GM::pSysGeneralMlt, kTextCancel, text, sizeof text);
    gfx.SetFont(0);
    // Each edition has its own text call and offsets, but both print a black copy 2 to the right
    // and below as a shadow.
    if (DV_Version_Type == kJapanese) {
        gfx.Set2DColor(0x000000FFu);
        gfx.TextOutJ(text, 525, 414, GFX_JUSTIF_CENTRE, 200);
        gfx.Set2DColor(0xFFFFFFFFu);
        gfx.TextOutJ(text, 523, 412, GFX_JUSTIF_CENTRE, 200);
    } else {
        gfx.Set2DColor(0x000000FFu);
        gfx.TextOutG(text, 522, 429, GFX_JUSTIF_CENTRE, GFX_JUSTIF_CENTRE);
        gfx.Set2DColor(0xFFFFFFFFu);
        gfx.TextOutG(text, 520, 427, GFX_JUSTIF_CENTRE, GFX_JUSTIF_CENTRE);
    }
}
