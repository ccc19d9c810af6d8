/*
 * Holds the state that the menus share: pulse phases, held directions, the transition, the text
 * colours and the time since the last input. Update advances all of it once per call, and the
 * query methods then read it. A menu asks CanNavigate or CanAdjust first and then calls Navigate
 * or Adjust, which restarts the wait and plays the sound. A transition begins in StartTransition,
 * ends in Update and is collected once by TransitionHappened. The Japanese version has its own
 * colours, buttons and text copying.
 */
#include "BHVLIB/GUI_Manager.h"

#include <cstring>

#include "BHVLIB/ZVBhv_FrontEndManager.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/Japanese.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Input/Inp.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"

namespace {

using GM = ZVBhv_GameManager;

constexpr uint32_t kJapanese = 2;
// The navigate and adjust timers stop growing once they reach this; m_fTimeSinceInput has no such
// limit.
constexpr float kTimerCap = 10.0f;
// Rates are per second: 10 takes the phase from 0 to 1 in 0.1 s, the slow rate in 0.3 s, and a
// full rise and fall lasts twice that.
constexpr float kFastPulseRate = 10.0f;
constexpr float kSlowPulseRate = 3.3333333f;
constexpr int kTextPadRemoved = 16;
constexpr int kTintRegion = 52;
constexpr int kEffectsWord = 3;
// The English message of a removed controller; the port is the caller's to format.
constexpr char kPadRemovedMessage[] =
    "The analog controller in controller port %d has been removed. Reinsert the analog "
    "controller and press the START button to continue with the game.";

bool japanese() {
    return DV_Version_Type == kJapanese;
}

// One pulse phase: rises to 1, falls to 0, and again.
void pulse(float& phase, uint32_t risingBit, float rate, float seconds) {
    if (GUI_Manager::m_Flags & risingBit) {
        phase += rate * seconds;
        // The overshoot is dropped, and the change of direction takes effect at the next call.
        if (phase > 1.0f) {
            phase = 1.0f;
            GUI_Manager::m_Flags &= ~risingBit;
        }
    } else {
        phase -= rate * seconds;
        if (phase < 0.0f) {
            phase = 0.0f;
            GUI_Manager::m_Flags |= risingBit;
        }
    }
}

// Held and repeat bits of one axis; first wins over second.
void holdAxis(bool first, bool second, uint32_t firstHeld, uint32_t firstRepeat,
              uint32_t secondHeld, uint32_t secondRepeat) {
    uint32_t& f = GUI_Manager::m_Flags;
    // The first frame of a press sets the held bit alone; the repeat bit joins from the second
    // frame on. canStep uses this to tell a new press from one kept down.
    auto hold = [](uint32_t held, uint32_t repeat) {
        uint32_t& f = GUI_Manager::m_Flags;
        if (f & held) {
            f |= repeat;
        } else {
            f = (f | held) & ~repeat;
        }
    };
    if (first) {
        // Clearing the opposite direction makes a quick reversal count as a new press.
        f &= ~(secondHeld | secondRepeat);
        hold(firstHeld, firstRepeat);
        return;
    }
    f &= ~(firstHeld | firstRepeat);
    if (second) {
        hold(secondHeld, secondRepeat);
    } else {
        f &= ~(secondHeld | secondRepeat);
    }
}

uint32_t play(sGDBSND* sound, int fallback) {
    // A null sound selects the default at index fallback. Without an audio context nothing plays
    // and the answer is 0.
    if (!sound) {
        sound = GM::SOUND[fallback].get();
    }
    if (!pAudContext) {
        return 0;
    }
    AUD_BASIC_SOUND block;
    pAudContext->InitSoundStruct(&block);
    block.sound = sound;
    block.volume = 1.0f;
    block.pitch = 1.0f;
    return pAudContext->QuickPlaySound(&block, 0);
}

int touched(int button) {
    if (!INP_BTN_TOUCHED(0, button)) {
        return 0;
    }
    GUI_Manager::m_fTimeSinceInput = 0.0f;
    return 1;
}

bool anyRepeat() {
    return GUI_Manager::m_Flags & (GUI_FLAG_LEFT_REPEAT | GUI_FLAG_RIGHT_REPEAT |
                                   GUI_FLAG_UP_REPEAT | GUI_FLAG_DOWN_REPEAT);
}

bool canStep(float since) {
    // A new press may step as soon as some time has passed, a held one only after GUI_REPEAT_TIME.
    // The comparison is strict, so right after Navigate has set the timer to 0 a second step in
    // the same frame is refused. A repeat in any of the four directions imposes the wait.
    return since > (anyRepeat() ? GUI_REPEAT_TIME : 0.0f);
}

// A text of the tables into a caller's buffer of size bytes, cut to fit.
int copyText(const char* text, char* buffer, size_t size) {
    if (!buffer || size == 0) {
        return 0;
    }
    // An empty text in either form: no character, no glyph.
    buffer[0] = '\0';
    if (size >= 2) {
        buffer[1] = '\0';
    }
    if (!text) {
        return 0;
    }
    // The limit is counted in characters of two bytes: a buffer of 64 bytes gives 32. A buffer of
    // one byte stays empty but still answers 1.
    if (japanese()) {
        if (size >= 2) {
            japstrncpy(buffer, text, int(size / 2));
        }
        return 1;
    }
    std::strncpy(buffer, text, size - 1);
    // strncpy writes no terminator when the text fills the space, so the last byte is set by hand.
    buffer[size - 1] = '\0';
    return 1;
}

} // namespace

const uint32_t kGuiInitialColors[GUI_COLOR_COUNT] = {
    0xB0B0B0D0, 0x808080D0, 0xFFFFFFFF, 0x205080D0, 0x20709000, 0x000000FF, 0xD0D0D000,
    0x205070FF, 0x40A0D000, 0x40A0D0FF, 0xD0D0D000, 0x808080FF, 0x00000080, 0xC0C000FF};

// Bit i of the mask tells whether Update copies colour i. 0x787 covers colours 0 to 2 and 7 to 10;
// a 0 in an unmarked place is filler, not a colour. Colours 11 to 13 are in none of the masks and
// keep their values from kGuiInitialColors.
const GUI_COLOR_SET kGuiColorSets[4] = {
    // Front end: no title pulse and inner colours, no subtitle colours.
    {0x0000078F,
     {0xB0B0B0D0, 0x808080D0, 0xFFFFFFFF, 0x40A0D0FF, 0, 0, 0, 0x205070FF, 0x40A0D000, 0x40A0D0FF,
      0xD0D0D000, 0, 0, 0}},
    // Front end, Japanese.
    {0x000007FF,
     {0xB0B0B0D0, 0x808080D0, 0xFFFFFFFF, 0x40A0D0FF, 0x20709000, 0x407880FF, 0xFFFFFF00,
      0x00000000, 0x40A0D000, 0x30788BFF, 0xFFFFFF00, 0, 0, 0}},
    // In game: the title colours stay too.
    {0x00000787,
     {0x8090A0FF, 0x708090FF, 0xE0E0E0FF, 0, 0, 0, 0, 0x1060D0C0, 0x80A0FF00, 0x7080DFFF,
      0xA0A0C000, 0, 0, 0}},
    // In game, Japanese.
    {0x00000787,
     {0x8090A0FF, 0x708090FF, 0xA0A0A0FF, 0, 0, 0, 0, 0x00000000, 0x80A0FF00, 0x407880FF,
      0xFFFFFF00, 0, 0, 0}},
};

uint32_t GUI_Manager::m_Flags = GUI_FLAGS_INITIAL;
float GUI_Manager::m_fPulse = 0.0f;
float GUI_Manager::m_fSlowPulse = 0.0f;
uint8_t GUI_Manager::m_iAlphaPulse = 0;
uint8_t GUI_Manager::m_iSlowAlphaPulse = 0;
float GUI_Manager::m_fTransitionTime = 0.0f;
float GUI_Manager::m_fTimeSinceNavigate = 0.0f;
float GUI_Manager::m_fTimeSinceAdjust = 0.0f;
float GUI_Manager::m_fTimeSinceInput = 0.0f;
uint32_t GUI_Manager::m_Colors[GUI_COLOR_COUNT] = {};

GUI_Manager::GUI_Manager() {
    // Bits 3 to 12 are reset before the initial flags go in; the bits above them survive.
    m_Flags = (m_Flags & ~0x1FF8u) | GUI_FLAGS_INITIAL;
    std::memcpy(m_Colors, kGuiInitialColors, sizeof m_Colors);
}

void GUI_Manager::Update(float seconds) {
    pulse(m_fPulse, GUI_FLAG_PULSE_UP, kFastPulseRate, seconds);
    // The alpha swings between 192 and 255, or 240 in Japanese; a phase of 0.5 gives 192 + 31 =
    // 223.
    m_iAlphaPulse = uint8_t(192 + int(m_fPulse * (japanese() ? 48.0f : 63.0f)));
    pulse(m_fSlowPulse, GUI_FLAG_SLOWPULSE_UP, kSlowPulseRate, seconds);
    m_iSlowAlphaPulse = uint8_t(192 + int(m_fSlowPulse * 63.0f));

    if (m_Flags & GUI_FLAG_TRANSITION) {
        m_fTransitionTime += seconds;
        if (m_fTransitionTime > GUI_TRANSITION_TIME) {
            m_Flags = (m_Flags & ~GUI_FLAG_TRANSITION) | GUI_FLAG_TRANSITIONED;
        }
    }
    if (m_fTimeSinceNavigate < kTimerCap) {
        m_fTimeSinceNavigate += seconds;
    }
    if (m_fTimeSinceAdjust < kTimerCap) {
        m_fTimeSinceAdjust += seconds;
    }

    // The stick counts as a direction beyond half its travel, and the pad buttons count equally.
    // If opposite directions are down together, holdAxis lets left and up win.
    const float x = GM::Input.GetAxe(0, ZVBHV_INPUT_AXE_MOVE, INP_STICK_X);
    const float y = GM::Input.GetAxe(0, ZVBHV_INPUT_AXE_MOVE, INP_STICK_Y);
    const bool left = INP_BTN_PRESSED(0, INP2_LEFT) || x < -0.5f;
    const bool right = INP_BTN_PRESSED(0, INP2_RIGHT) || (!(x < -0.5f) && x > 0.5f);
    const bool up = INP_BTN_PRESSED(0, INP2_UP) || y > 0.5f;
    const bool down = INP_BTN_PRESSED(0, INP2_DOWN) || (!(y > 0.5f) && y < -0.5f);
    holdAxis(left, right, GUI_FLAG_LEFT, GUI_FLAG_LEFT_REPEAT, GUI_FLAG_RIGHT,
             GUI_FLAG_RIGHT_REPEAT);
    holdAxis(up, down, GUI_FLAG_UP, GUI_FLAG_UP_REPEAT, GUI_FLAG_DOWN, GUI_FLAG_DOWN_REPEAT);
    if (left || right || up || down) {
        m_fTimeSinceInput = 0.0f;
    } else {
        m_fTimeSinceInput += seconds;
    }

    // The front end uses sets 0 and 1 and the game 2 and 3, the odd one being Japanese: in game in
    // Japanese gives 2 + 1 = 3.
    const int set = (ZVBhv_FrontEndManager::bIsStarted ? 0 : 2) + (japanese() ? 1 : 0);
    const GUI_COLOR_SET& s = kGuiColorSets[set];
    for (int i = 0; i < GUI_COLOR_COUNT; ++i) {
        if (s.written & (1u << i)) {
            m_Colors[i] = s.colors[i];
        }
    }
}

int GUI_Manager::StartTransition(int immediate) {
    // A running transition refuses a new one, but a finished one that nobody has collected does
    // not.
    if (m_Flags & GUI_FLAG_TRANSITION) {
        return 0;
    }
    m_Flags |= GUI_FLAG_TRANSITION;
    // Starting at the full time lets the next Update with a positive step finish it, and
    // DrawOverlayEffects draws nothing meanwhile.
    m_fTransitionTime = immediate ? GUI_TRANSITION_TIME : 0.0f;
    return 1;
}

int GUI_Manager::TransitionHappened() {
    if (!(m_Flags & GUI_FLAG_TRANSITIONED)) {
        return 0;
    }
    // Cleared on reading, so the end of a transition is reported to one caller only.
    m_Flags &= ~GUI_FLAG_TRANSITIONED;
    return 1;
}

int GUI_Manager::ClearTransitions() {
    m_Flags &= ~(GUI_FLAG_TRANSITION | GUI_FLAG_TRANSITIONED);
    return 1;
}

void GUI_Manager::DrawOverlayEffects() {
    if ((m_Flags & GUI_FLAG_TRANSITION) && m_fTransitionTime < GUI_TRANSITION_TIME) {
        // The low byte is the alpha and grows with time: 0.125 s gives 127. DrawScreenTint then
        // applies its own ceiling.
        DrawScreenTint(0x00080800u | (uint32_t(int(m_fTransitionTime * 1020.0f)) & 0xFF));
    }
}

void GUI_Manager::DrawScreenTint(uint32_t rgba) {
    if (!pGfxContext) {
        return;
    }
    // Only the alpha is limited; the three colour bytes pass through.
    if ((rgba & 0xFF) > GUI_TINT_MAX_ALPHA) {
        rgba = (rgba & ~0xFFu) | GUI_TINT_MAX_ALPHA;
    }
    pGfxContext->Set2DColor(rgba);
    pGfxContext->Draw2DTextRectReg(int(GM::FX[kEffectsWord]), kTintRegion, 0, -64, 640, 640, 0,
                                   0.0f);
}

int GUI_Manager::CanNavigate() {
    return canStep(m_fTimeSinceNavigate) ? 1 : 0;
}

uint32_t GUI_Manager::Navigate(sGDBSND* sound) {
    // The wait restarts even when no sound can be played.
    m_fTimeSinceNavigate = 0.0f;
    return play(sound, GUI_SOUND_NAVIGATE);
}

int GUI_Manager::CanAdjust() {
    return canStep(m_fTimeSinceAdjust) ? 1 : 0;
}

uint32_t GUI_Manager::Adjust(sGDBSND* sound) {
    m_fTimeSinceAdjust = 0.0f;
    return play(sound, GUI_SOUND_ADJUST);
}

int GUI_Manager::IsPushingSelect() {
    return touched(japanese() ? INP2_CIRCLE : INP2_CROSS);
}

int GUI_Manager::IsPushingBack() {
    const int button = japanese() ? INP2_CROSS : INP2_TRIANGLE;
    INP_BTN_TOUCHED(0, button);
    // Back answers when the button is let go, whereas the other three buttons answer on the touch.
    if (!INP_BTN_RELEASED(0, button)) {
        return 0;
    }
    m_fTimeSinceInput = 0.0f;
    return 1;
}

int GUI_Manager::IsPushingAbstractButton1() {
    return touched(INP2_SQUARE);
}

int GUI_Manager::IsPushingAbstractButton2() {
    // Takes the button that select, back and button 1 leave free in each version, so no two of the
    // four share one.
    return touched(japanese() ? INP2_TRIANGLE : INP2_CIRCLE);
}

int GUI_Manager::GetText(sGDBMLT* table, unsigned id, char* buffer, size_t size) {
    // The table is compared as well as the id, since the same id in another table is a different
    // text. The %d is copied as it stands.
    if (table && table == GM::pSysGeneralMlt && mscGetLanguage() == 0 && id == kTextPadRemoved &&
        buffer && size > 0) {
        std::strncpy(buffer, kPadRemovedMessage, size - 1);
        buffer[size - 1] = '\0';
        return 1;
    }
    return copyText(zvbuMLTGetText(id, table), buffer, size);
}

int GUI_Manager::GetText(unsigned id, char* buffer, size_t size) {
    return copyText(zvbuMLTGetText(id), buffer, size);
}

int GUI_Manager::GetMCText(unsigned id, char* buffer, size_t size) {
    return GetText(GM::pSysMemoryCardMlt, id, buffer, size);
}

uint32_t GUI_Manager::GetCtrlTextColor(int highlighted) {
    // The highlighted colour leaves its low byte 0 so that the pulsing alpha can be put there; the
    // plain one has a fixed alpha of 0xE0.
    return highlighted ? (0xF0E00000u | m_iAlphaPulse) : 0xC0C0FFE0u;
}
