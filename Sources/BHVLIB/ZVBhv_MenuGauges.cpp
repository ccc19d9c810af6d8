/*
 * Steps and draws four kinds of HUD widget: a gauge of cells, a sheet icon with a variant that can
 * be hidden, a clock, and that clock on a plate that grows as it opens. Each widget keeps a
 * running bit beside the base menu's open state, and Update skips its work only when the bit is
 * down and IsClosed agrees, so a closing widget is still stepped. The clock works in two stages:
 * Update moves the time and lays out the strings Label and Digits, and Draw only prints them. The
 * layout relies on glyph widths measured by SetFontId, so a font has to be set first.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "BHVLIB/GUI_Manager.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Menu.h"
#include "CORE/Gfx/GfxContext.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"

namespace {

using GM = ZVBhv_GameManager;

constexpr int kMenuSheet = 16;
constexpr int kPlainSheet = 3;
constexpr uint32_t kJapanese = 2;
constexpr unsigned kTextTime = 127;
constexpr uint32_t kBlack = 0x000000FFu;

bool japanese() {
    return DV_Version_Type == kJapanese;
}

// The slot of an effect entry; an entry never set (-1) or past the table has none.
int slotOf(int entry) {
    // The range test comes before the table is read, so an unset Map of -1 never indexes it.
    return entry >= 0 && entry < ZVBHV_GM_FX_COUNT ? int(GM::FX[entry]) : -1;
}

uint32_t withAlpha(uint32_t colour, int alpha) {
    // Colours carry alpha in their lowest byte: 0xFFFFFFFF with alpha 0x30 becomes 0xFFFFFF30. The
    // mask wraps rather than saturates, so 256 would turn into 0 and callers must stay within 0 to
    // 255.
    return (colour & 0xFFFFFF00u) | uint32_t(alpha & 0xFF);
}

// Index of a glyph in the clock's widths table.
enum : int { kColon = 10, kT, kI, kM, kE, kSpace };

} // namespace

// --- Gauge bar ---------------------------------------------------------------------------------

void ZVBhv_MenuBar::Create() {
    ZVBhv_Menu::Create();
    // With no map the slot is -1, and Draw then shows the frame without cells.
    Map = -1;
    Region = -1;
    // The zero alpha here hides nothing, because Draw puts its own alpha over this byte for lit
    // and unlit cells.
    Colour = 0xFFFFFF00u;
    Background = 0x00000080u;
    FrameColour = 0x80FFFFFFu;
    CellCount = 0;
    Value = 0;
    BarFlags = 0;
}

void ZVBhv_MenuBar::Open() {
    ZVBhv_Menu::Open();
    BarFlags |= ZVBHV_MENUWIDGET_RUNNING;
}

void ZVBhv_MenuBar::Close() {
    ZVBhv_Menu::Close();
    BarFlags &= ~ZVBHV_MENUWIDGET_RUNNING;
}

void ZVBhv_MenuBar::Update(float dt) {
    // Both tests are needed: Close drops the bit at once, but the base must still be updated until
    // it reports closed.
    if (!(BarFlags & ZVBHV_MENUWIDGET_RUNNING) && IsClosed()) {
        return;
    }
    ZVBhv_Menu::Update(dt);
}

void ZVBhv_MenuBar::SetAdd(int on) {
    BarFlags = on ? BarFlags | ZVBHV_MENUWIDGET_ADD : BarFlags & ~ZVBHV_MENUWIDGET_ADD;
}

// Moves the value by n, keeps it within 0 to CellCount and returns how much of n did not fit, as a
// positive number. With 5 cells and a value of 4, adding 3 gives 5 and returns 2; taking 6 from 4
// gives 0 and also returns 2.
int ZVBhv_MenuBar::AddBar(int n) {
    // The sum is made in 64 bits so that a large n cannot overflow before the clamp.
    const int64_t want = int64_t(Value) + n;
    const int64_t kept = std::clamp<int64_t>(want, 0, std::max(CellCount, 0));
    Value = int32_t(kept);
    const int64_t left = want - kept;
    return int(left < 0 ? -left : left);
}

void ZVBhv_MenuBar::Init() {
    // Reads CellCount, so it must run after the number of cells is set: 5 cells give 5 * 21 + 36 =
    // 141. The position in Rect is left alone.
    Rect.w = CellCount * 21 + 36;
    Rect.h = 50;
}

void ZVBhv_MenuBar::Draw() {
    // A gauge appears only once fully open; the icons below already draw while opening and
    // closing.
    if (!IsOpened() || !pGfxContext) {
        return;
    }
    cGFXCONTEXT& gfx = *pGfxContext;
    const int x = Rect.x, y = Rect.y;
    gfx.SetRenderModel(GFX_RENDERMODEL(1));
    if ((Background & 0xFF) != 0) {
        gfx.Set2DColor(Background);
        gfx.Draw2DTextRect(slotOf(kPlainSheet), x + 7, y + 14, CellCount * 21, 21, 0, 1.0f, 1.0f);
    }
    gfx.Set2DColor(FrameColour);
    gfx.Draw2DTextRectReg(slotOf(kMenuSheet), 53, x, y, 133, 49, 0, 0.0f);
    const int slot = slotOf(Map);
    if (slot < 0) {
        return;
    }
    // Clamped again so that the two loops together draw exactly CellCount cells whatever Value
    // holds.
    const int lit = std::clamp(Value, 0, std::max(CellCount, 0));
    gfx.Set2DColor(withAlpha(Colour, 0xFF));
    for (int i = 0; i < lit; ++i) {
        gfx.Draw2DTextRectReg(slot, Region, x + 14 + 21 * i, y + 12, 20, 26, 0, 0.0f);
    }
    // The cells above the value use the same picture at alpha 0x30, so the gauge's full length
    // stays visible.
    gfx.Set2DColor(withAlpha(Colour, 0x30));
    for (int i = lit; i < CellCount; ++i) {
        gfx.Draw2DTextRectReg(slot, Region, x + 14 + 21 * i, y + 12, 20, 26, 0, 0.0f);
    }
}

// --- Icons -------------------------------------------------------------------------------------

void ZVBhv_MenuIcon::Create() {
    ZVBhv_Menu::Create();
    Map = -1;
    Region = -1;
    Colour = 0xFFFFFFFFu;
    IconFlags = 0;
}

void ZVBhv_MenuIcon::Open() {
    ZVBhv_Menu::Open();
    IconFlags |= ZVBHV_MENUWIDGET_RUNNING;
}

void ZVBhv_MenuIcon::Close() {
    ZVBhv_Menu::Close();
    IconFlags &= ~ZVBHV_MENUWIDGET_RUNNING;
}

void ZVBhv_MenuIcon::Update(float dt) {
    if (!(IconFlags & ZVBHV_MENUWIDGET_RUNNING) && IsClosed()) {
        return;
    }
    ZVBhv_Menu::Update(dt);
}

void ZVBhv_MenuIcon::SetAdd(int on) {
    IconFlags = on ? IconFlags | ZVBHV_MENUWIDGET_ADD : IconFlags & ~ZVBHV_MENUWIDGET_ADD;
}

void ZVBhv_MenuIcon::Draw() {
    const int slot = slotOf(Map);
    if (IsClosed() || !pGfxContext || slot < 0) {
        return;
    }
    cGFXCONTEXT& gfx = *pGfxContext;
    gfx.SetRenderModel(GFX_RENDERMODEL(1));
    // The icon's own alpha is scaled by the opening coefficient, so it fades in and out with the
    // menu: alpha 200 at Coef 0.5 is drawn at 100.
    gfx.Set2DColor(withAlpha(Colour, int(Coef * float(Colour & 0xFF))));
    const signed char flags = (IconFlags & ZVBHV_MENUWIDGET_ADD) ? 16 : 0;
    gfx.Draw2DTextRectReg(slot, Region, Rect.x, Rect.y, Rect.w, Rect.h, flags, 0.0f);
}

void ZVBhv_MenuSimonIcon::Create() {
    ZVBhv_MenuIcon::Create();
    // Icons start visible. The plain assignment also drops any running bit left from earlier use.
    SimonFlags = ZVBHV_MENUWIDGET_DRAW;
}

void ZVBhv_MenuSimonIcon::Open() {
    ZVBhv_MenuIcon::Open();
    SimonFlags |= ZVBHV_MENUWIDGET_RUNNING;
}

void ZVBhv_MenuSimonIcon::Close() {
    ZVBhv_MenuIcon::Close();
    SimonFlags &= ~ZVBHV_MENUWIDGET_RUNNING;
}

void ZVBhv_MenuSimonIcon::Update(float dt) {
    // This class has a running bit of its own in SimonFlags; Open and Close keep it in step with
    // the one in IconFlags.
    if (!(SimonFlags & ZVBHV_MENUWIDGET_RUNNING) && IsClosed()) {
        return;
    }
    ZVBhv_MenuIcon::Update(dt);
}

void ZVBhv_MenuSimonIcon::SetDraw(int on) {
    SimonFlags = on ? SimonFlags | ZVBHV_MENUWIDGET_DRAW : SimonFlags & ~ZVBHV_MENUWIDGET_DRAW;
}

void ZVBhv_MenuSimonIcon::Draw() {
    // Hiding affects drawing alone: the icon stays open and goes on being updated, so it can be
    // blinked cheaply.
    if (SimonFlags & ZVBHV_MENUWIDGET_DRAW) {
        ZVBhv_MenuIcon::Draw();
    }
}

// --- Clock -------------------------------------------------------------------------------------

void ZVBhv_MenuClock::Create() {
    ZVBhv_Menu::Create();
    Time = 0.0f;
    // A countdown stops at 0 and so never gets down to -1, which leaves it without a limit until
    // SetLimitColor gives one.
    LimitTime = -1.0f;
    ClockFlags = 0;
    Digits[0] = '\0';
    Label[0] = '\0';
    Font = -1;
    DigitsColour = LimitColour = LabelColour = 0xFFFFFFFFu;
    DisplayType = ZVBHV_MENU_CLOCK_DISPLAY_HOURS | ZVBHV_MENU_CLOCK_DISPLAY_MINUTES |
                  ZVBHV_MENU_CLOCK_DISPLAY_SECONDS;
    // The widths stay zero until SetFontId measures them, and until then the layout cannot tell
    // when a string is too long.
    std::fill(std::begin(GlyphWidths), std::end(GlyphWidths), uint8_t(0));
    FontHeight = 0;
    LabelWidth = 0;
    SetSize(0, 0, 180, 49);
}

void ZVBhv_MenuClock::Open() {
    ZVBhv_Menu::Open();
    ClockFlags |= ZVBHV_MENUCLOCK_OPENED;
}

void ZVBhv_MenuClock::Close() {
    ZVBhv_Menu::Close();
    ClockFlags &= ~ZVBHV_MENUCLOCK_OPENED;
}

void ZVBhv_MenuClock::SetLimitColor(uint32_t colour, float limit, int blink) {
    // Only the blink bit is changed here. A limit already reached stays flagged, even if the new
    // limit lies elsewhere.
    LimitColour = colour;
    LimitTime = limit;
    ClockFlags = blink ? ClockFlags | ZVBHV_MENUCLOCK_BLINK : ClockFlags & ~ZVBHV_MENUCLOCK_BLINK;
}

void ZVBhv_MenuClock::SetTime(uint8_t hours, uint8_t minutes, uint8_t seconds) {
    // Each field wraps in its own range, so 75 minutes count as 15 and carry nothing into the
    // hours. 1:02:03 becomes 3600 + 120 + 3 = 3723 seconds.
    SetTime(float((hours % 24) * 3600 + (minutes % 60) * 60 + seconds % 60));
}

// The byte fields of GetTime hold 24 hours at most.
void ZVBhv_MenuClock::SetTime(float seconds) {
    // The finite test has to come first, because a NaN would pass through the clamp unchanged.
    Time = std::isfinite(seconds) ? std::clamp(seconds, 0.0f, ZVBHV_MENUCLOCK_MAXTIME) : 0.0f;
}

// Peels off the largest unit first and passes on the rest: 3725.5 gives 1 hour and 125.5, then 2
// minutes and 5.5, then 5 seconds and 50 hundredths.
void ZVBhv_MenuClock::GetTime(uint8_t& hours, uint8_t& minutes, uint8_t& seconds,
                              uint8_t& hundredths) {
    float rest = Time;
    const int h = int(rest / 3600.0f);
    rest -= float(h) * 3600.0f;
    const int m = int(rest / 60.0f);
    rest -= float(m) * 60.0f;
    const int s = int(rest);
    hours = uint8_t(h);
    minutes = uint8_t(m);
    seconds = uint8_t(s);
    hundredths = uint8_t(int((rest - float(s)) * 100.0f));
}

void ZVBhv_MenuClock::SetFontId(int font) {
    Font = font;
    // Without a graphics context the font is remembered but nothing is measured, so widths and
    // height keep their earlier values.
    if (!pGfxContext) {
        return;
    }
    cGFXCONTEXT& gfx = *pGfxContext;
    // The Japanese drawer measures glyph strings; these are plain characters.
    const uint32_t edition = DV_Version_Type;
    if (japanese()) {
        DV_Version_Type = 1;
    }
    for (int i = 0; i < 16; ++i) {
        const char glyph[2] = {kGlyphs[i], '\0'};
        // Widths are stored as bytes, hence the clamp to 255.
        GlyphWidths[i] = uint8_t(std::clamp(gfx.TextGetWidth(font, glyph), 0, 255));
    }
    // The edition must be back in place before the next line, since japanese() reads this same
    // global.
    DV_Version_Type = edition;
    FontHeight = japanese() ? 18 : gfx.TextGetHeight(font);
}

// Builds both strings afresh from the current time, adding glyphs only while they fit in CurRect.
// A string that runs out of room is left cut short but terminated.
void ZVBhv_MenuClock::WriteNumber() {
    uint8_t fields[4];
    GetTime(fields[0], fields[1], fields[2], fields[3]);
    Digits[0] = '\0';
    Label[0] = '\0';
    // A box lower than the font leaves both strings empty, and Draw skips empty strings.
    if (CurRect.h < FontHeight) {
        return;
    }
    const int w = CurRect.w;
    if (!(ClockFlags & ZVBHV_MENUCLOCK_NOLABEL)) {
        if (japanese()) {
            GUI_Manager::GetText(GM::pSysGeneralMlt, kTextTime, Label, sizeof Label);
            // The Japanese label is fetched but not printed by Draw, so it takes no room before
            // the digits.
            LabelWidth = 0;
        } else {
            int sum = 0;
            int n = 0;
            // Spells the label glyph by glyph to find its room. If the box is too narrow the part
            // that fits is kept and no digits follow: with glyphs 10 wide and a box of 45, four
            // glyphs fit. If all seven fit, the game's own text replaces them, but the room
            // reserved stays the sum of these glyphs.
            for (int g : {kT, kI, kM, kE, kSpace, kColon, kSpace}) {
                if (sum + GlyphWidths[g] >= w) {
                    Label[n] = '\0';
                    return;
                }
                sum += GlyphWidths[g];
                Label[n++] = kGlyphs[g];
            }
            GUI_Manager::GetText(GM::pSysGeneralMlt, kTextTime, Label, sizeof Label);
            LabelWidth = sum;
        }
    }
    // Each field: whether the display type shows it, a colon before, its value, a colon after.
    struct Field {
        int bit;
        bool before, after;
    };
    // With minutes, seconds and hundredths shown, 65.25 seconds reads 01:05:25. All four fields
    // need 8 digits and 3 colons, so Digits must hold 12 characters with the terminator.
    const Field order[] = {{ZVBHV_MENU_CLOCK_DISPLAY_HOURS, false, true},
                           {ZVBHV_MENU_CLOCK_DISPLAY_MINUTES, false, true},
                           {ZVBHV_MENU_CLOCK_DISPLAY_SECONDS, false, false},
                           {ZVBHV_MENU_CLOCK_DISPLAY_HUNDREDTHS, true, false}};
    int used = LabelWidth;
    int n = 0;
    auto append = [&](int g) {
        // The test is strict: a glyph that would just reach the right edge is refused too.
        if (used + GlyphWidths[g] >= w) {
            return false;
        }
        used += GlyphWidths[g];
        Digits[n++] = kGlyphs[g];
        Digits[n] = '\0';
        return true;
    };
    for (int i = 0; i < 4; ++i) {
        const Field& f = order[i];
        if (!(DisplayType & f.bit)) {
            continue;
        }
        // A digit's value is also its glyph index, so the value must stay below 100 for the tens
        // to remain within 0 to 9.
        const int v = fields[i] % 100;
        // The first glyph refused ends the whole layout, so no later field can appear after a gap.
        if ((f.before && !append(kColon)) || !append(v / 10) || !append(v % 10) ||
            (f.after && !append(kColon))) {
            return;
        }
    }
}

void ZVBhv_MenuClock::Update(float dt) {
    if (!(ClockFlags & ZVBHV_MENUCLOCK_OPENED) && IsClosed()) {
        return;
    }
    if (ClockFlags & ZVBHV_MENUCLOCK_RUNNING) {
        const bool down = ClockFlags & ZVBHV_MENUCLOCK_COUNTDOWN;
        if (down) {
            if (Time > 0.0f) {
                Time -= dt;
            }
            // Written as a negated test so that a NaN ends up at zero as well.
            if (!(Time > 0.0f)) {
                Time = 0.0f;
            }
        } else {
            Time += dt;
            // Counting up starts again from zero past the maximum, which keeps the hours within
            // what GetTime's byte can hold.
            if (Time > ZVBHV_MENUCLOCK_MAXTIME) {
                Time = 0.0f;
            }
        }
        // A countdown reaches its limit from above and a count up from below. Update never clears
        // the bit, so the limit state lasts once entered.
        if (down ? Time <= LimitTime : LimitTime <= Time) {
            ClockFlags |= ZVBHV_MENUCLOCK_LIMIT;
        }
    }
    ZVBhv_Menu::Update(dt);
    // Comes last so that the strings show this update's time and box.
    WriteNumber();
}

void ZVBhv_MenuClock::Draw() {
    if (IsClosed() || Coef == 0.0f || !pGfxContext) {
        return;
    }
    cGFXCONTEXT& gfx = *pGfxContext;
    const int x = CurRect.x, y = CurRect.y;
    const bool shadow = ClockFlags & ZVBHV_MENUCLOCK_SHADOW;
    gfx.SetRenderModel(GFX_RENDERMODEL(1));
    if (!japanese() && Label[0] != '\0') {
        gfx.SetFont(Font);
        if (shadow) {
            gfx.Set2DColor(kBlack);
            gfx.TextOutG(Label, x + 2, y + 2, GFX_JUSTIF_LEFT, GFX_JUSTIF_TOP);
        }
        gfx.Set2DColor(LabelColour);
        gfx.TextOutG(Label, x, y, GFX_JUSTIF_LEFT, GFX_JUSTIF_TOP);
    }
    if (Digits[0] == '\0') {
        return;
    }
    gfx.SetFont(Font);
    // The Japanese font needs its digits 12 to the right and 3 higher. The shadow below uses the
    // same offsets plus 2 each way.
    const int ox = japanese() ? 12 : 0, oy = japanese() ? -3 : 0;
    const int dx = x + ox + LabelWidth;
    if (shadow) {
        gfx.Set2DColor(kBlack);
        gfx.TextOutG(Digits, dx + 17, y + oy + 2, GFX_JUSTIF_LEFT, GFX_JUSTIF_TOP);
    }
    if (!(ClockFlags & ZVBHV_MENUCLOCK_LIMIT)) {
        // Before the limit the digits are steady. After it, with blinking on, they show in the
        // quarter seconds whose number is even: 3.7 s gives 14 and shows, 3.9 s gives 15 and does
        // not. The shadow is already drawn by then and does not blink.
        gfx.Set2DColor(DigitsColour);
    } else if ((ClockFlags & ZVBHV_MENUCLOCK_BLINK) && int(Time * 4.0f) % 2 == 0) {
        gfx.Set2DColor(LimitColour);
    } else {
        return;
    }
    gfx.TextOutG(Digits, dx + 15, y + oy, GFX_JUSTIF_LEFT, GFX_JUSTIF_TOP);
}

// --- The mini-game's clock ---------------------------------------------------------------------

void ZVBhv_MenuSimonClock::Create() {
    ZVBhv_MenuClock::Create();
    FrameColour = 0xFFFFFFFFu;
    Background = 0x50505080u;
    // Plate values are the resting rectangle, Cur values the one drawn now; Open and Update change
    // only the latter.
    PlateX = CurX = 0;
    PlateY = CurY = 0;
    PlateW = CurW = 200;
    PlateH = CurH = 50;
    SimonFlags = 0;
    SetColor(0xFFFFFFFFu);
    SetFontId(0);
}

void ZVBhv_MenuSimonClock::SetSize(int x, int y, int w, int h) {
    PlateX = CurX = x;
    PlateY = CurY = y;
    PlateW = CurW = w;
    PlateH = CurH = h;
    // The digits get a smaller box inside the plate. A plate at 88, 120 of width 180 puts them at
    // 115, 139 with width 126. The height of 19 also matters: WriteNumber writes nothing for a
    // taller font.
    ZVBhv_MenuClock::SetSize(x + 27, y + 19, std::max(w - 54, 0), 19);
}

void ZVBhv_MenuSimonClock::SetFlags(uint32_t flags) {
    SimonFlags |= flags;
    // All bits are kept here, but only shadow and countdown reach the clock, so other clock bits
    // passed in have no effect on it.
    ZVBhv_MenuClock::SetFlags(flags & (ZVBHV_MENUCLOCK_SHADOW | ZVBHV_MENUCLOCK_COUNTDOWN));
}

void ZVBhv_MenuSimonClock::Open() {
    ZVBhv_MenuClock::Open();
    SimonFlags |= ZVBHV_MENUWIDGET_RUNNING;
    // The plate starts as a point at its centre, and Update grows it from there.
    CurX = PlateX + PlateW / 2;
    CurY = PlateY + PlateH / 2;
    CurW = 0;
    CurH = 0;
}

void ZVBhv_MenuSimonClock::Close() {
    ZVBhv_MenuClock::Close();
    SimonFlags &= ~ZVBHV_MENUWIDGET_RUNNING;
}

void ZVBhv_MenuSimonClock::Update(float dt) {
    if (!(SimonFlags & ZVBHV_MENUWIDGET_RUNNING) && IsClosed()) {
        return;
    }
    ZVBhv_MenuClock::Update(dt);
    // Once open the resting rectangle is copied as it is, so no rounding from the growth remains.
    if (IsOpened()) {
        CurX = PlateX;
        CurY = PlateY;
        CurW = PlateW;
        CurH = PlateH;
        return;
    }
    // Size follows Coef and the corner moves by half of what is missing: width 180 at Coef 0.5
    // gives 90, starting 45 to the right of PlateX.
    const float p = Coef;
    CurW = int(p * float(PlateW));
    CurH = int(p * float(PlateH));
    CurX = PlateX + int((1.0f - p) * float(PlateW) * 0.5f);
    CurY = PlateY + int((1.0f - p) * float(PlateH) * 0.5f);
}

void ZVBhv_MenuSimonClock::Draw() {
    if (IsClosed() || !pGfxContext) {
        return;
    }
    cGFXCONTEXT& gfx = *pGfxContext;
    // This piece is never wider than 180. A wider plate gets a second piece from CurX + 90: at 200
    // wide that one covers 20.
    const int l = std::min(CurW / 2, 90) + 90;
    gfx.SetRenderModel(GFX_RENDERMODEL(1));
    if ((Background & 0xFF) != 0) {
        gfx.Set2DColor(Background);
        gfx.Draw2DTextRect(slotOf(kPlainSheet), CurX + 5, CurY + 5, int(float(l) * 0.9f),
                           int(float(CurH) * 0.8f), 0, 1.0f, 1.0f);
    }
    int alpha = int(FrameColour & 0xFF);
    // A frozen menu halves the frame's alpha, 255 becoming 127; the background keeps its own.
    if (Flags & ZVBHV_MENU_FROZEN) {
        alpha /= 2;
    }
    gfx.Set2DColor(withAlpha(FrameColour, alpha));
    gfx.Draw2DTextRectReg(slotOf(kMenuSheet), 53, CurX, CurY, l, CurH, 0, 0.0f);
    if (CurW > 180) {
        gfx.Draw2DTextRectReg(slotOf(kMenuSheet), 55, CurX + 90, CurY, CurW - 180, CurH, 0, 0.0f);
    }
    // The digits wait until the plate has its full size.
    if (IsOpened()) {
        ZVBhv_MenuClock::Draw();
    }
}
