#pragma once
// The menus' shared services: the colour set, the two alpha pulses of highlighted items, the
// timed screen transition, the directional controls read into held and repeat flags with the
// navigation and adjustment timing, the select and back buttons, the text look-ups, the screen
// tint and the layout constants. All data is static: the game manager's member is the one
// logical instance and updates it once a frame.

#include <cstddef>
#include <cstdint>

struct sGDBMLT;
struct sGDBSND;

// Bytes of the text buffers the game manager hands to GetText.
constexpr int GUI_TEXT_SIZE = 512;

// Bits of GUI_Manager::m_Flags.
constexpr uint32_t GUI_FLAG_PULSE_UP = 1u << 1;
constexpr uint32_t GUI_FLAG_SLOWPULSE_UP = 1u << 2;
constexpr uint32_t GUI_FLAG_TRANSITION = 1u << 3;
constexpr uint32_t GUI_FLAG_TRANSITIONED = 1u << 4;
constexpr uint32_t GUI_FLAG_LEFT = 1u << 5;
constexpr uint32_t GUI_FLAG_RIGHT = 1u << 6;
constexpr uint32_t GUI_FLAG_UP = 1u << 7;
constexpr uint32_t GUI_FLAG_DOWN = 1u << 8;
constexpr uint32_t GUI_FLAG_LEFT_REPEAT = 1u << 9;
constexpr uint32_t GUI_FLAG_RIGHT_REPEAT = 1u << 10;
constexpr uint32_t GUI_FLAG_UP_REPEAT = 1u << 11;
constexpr uint32_t GUI_FLAG_DOWN_REPEAT = 1u << 12;
constexpr uint32_t GUI_FLAGS_INITIAL = 0x7;

constexpr float GUI_TRANSITION_TIME = 0.25f;
constexpr float GUI_REPEAT_TIME = 0.3f;
constexpr uint32_t GUI_TINT_MAX_ALPHA = 160;
// The game manager's effect sounds of a navigation and an adjustment step.
constexpr int GUI_SOUND_NAVIGATE = 53;
constexpr int GUI_SOUND_ADJUST = 54;

// The colours by index into the sets, as their getters name them.
enum eGUI_COLOR : int {
    GUI_CTRL_LIGHT,
    GUI_CTRL_DARK,
    GUI_MSGBOX,
    GUI_TITLE_OUTER,
    GUI_TITLE_OUTER_PULSE,
    GUI_TITLE_INNER,
    GUI_TITLE_INNER_PULSE,
    GUI_MENU_OUTER,
    GUI_MENU_OUTER_PULSE,
    GUI_MENU_INNER,
    GUI_MENU_INNER_PULSE,
    GUI_SUBTITLE_BAR,
    GUI_SUBTITLE_OUTER,
    GUI_SUBTITLE_INNER,
    GUI_COLOR_COUNT
};

class GUI_Manager {
public:
    GUI_Manager();

    static void Update(float seconds);

    static uint8_t GetAlphaPulse() { return m_iAlphaPulse; }
    static uint8_t GetSlowAlphaPulse() { return m_iSlowAlphaPulse; }

    // 0 while one runs; immediate: the next update completes it, without the overlay.
    static int StartTransition(int immediate);
    // 1 once per completed transition.
    static int TransitionHappened();
    static int ClearTransitions();
    static int InTransition() { return (m_Flags & GUI_FLAG_TRANSITION) ? 1 : 0; }
    static void DrawOverlayEffects();

    static int IsPushingLeft() { return (m_Flags & GUI_FLAG_LEFT) ? 1 : 0; }
    static int IsPushingRight() { return (m_Flags & GUI_FLAG_RIGHT) ? 1 : 0; }
    static int IsPushingUp() { return (m_Flags & GUI_FLAG_UP) ? 1 : 0; }
    static int IsPushingDown() { return (m_Flags & GUI_FLAG_DOWN) ? 1 : 0; }
    static int CanNavigate();
    // Plays the sound, or the game manager's navigation sound when null; answers the play.
    static uint32_t Navigate(sGDBSND* sound);
    static int CanAdjust();
    static uint32_t Adjust(sGDBSND* sound);

    static int IsPushingSelect();
    // Acts on release.
    static int IsPushingBack();
    static int IsPushingAbstractButton1();
    static int IsPushingAbstractButton2();
    static void ResetTimeSinceInput() { m_fTimeSinceInput = 0.0f; }
    static float GetTimeSinceInput() { return m_fTimeSinceInput; }

    // Copies the text into buffer (size bytes), cut to fit: a plain text stays terminated, a
    // glyph string keeps whole glyphs. Answers 0 when the look-up gives no string, else 1.
    static int GetText(sGDBMLT* table, unsigned id, char* buffer, size_t size);
    // The current level's table.
    static int GetText(unsigned id, char* buffer, size_t size);
    static int GetMCText(unsigned id, char* buffer, size_t size);

    static uint32_t GetColor(eGUI_COLOR c) { return m_Colors[c]; }
    static uint32_t GetCtrlLightColor() { return m_Colors[GUI_CTRL_LIGHT]; }
    static uint32_t GetCtrlDarkColor() { return m_Colors[GUI_CTRL_DARK]; }
    static uint32_t GetMsgBoxColor() { return m_Colors[GUI_MSGBOX]; }
    static uint32_t GetTitleTextOuterColor() { return m_Colors[GUI_TITLE_OUTER]; }
    static uint32_t GetTitleTextOuterPulseColor() { return m_Colors[GUI_TITLE_OUTER_PULSE]; }
    static uint32_t GetTitleTextInnerColor() { return m_Colors[GUI_TITLE_INNER]; }
    static uint32_t GetTitleTextInnerPulseColor() { return m_Colors[GUI_TITLE_INNER_PULSE]; }
    static uint32_t GetMenuTextOuterColor() { return m_Colors[GUI_MENU_OUTER]; }
    static uint32_t GetMenuTextOuterPulseColor() { return m_Colors[GUI_MENU_OUTER_PULSE]; }
    static uint32_t GetMenuTextInnerColor() { return m_Colors[GUI_MENU_INNER]; }
    static uint32_t GetMenuTextInnerPulseColor() { return m_Colors[GUI_MENU_INNER_PULSE]; }
    static uint32_t GetSubtitleBarColor() { return m_Colors[GUI_SUBTITLE_BAR]; }
    static uint32_t GetSubtitleOuterColor() { return m_Colors[GUI_SUBTITLE_OUTER]; }
    static uint32_t GetSubtitleInnerColor() { return m_Colors[GUI_SUBTITLE_INNER]; }
    static void SetTitleTextOuterColor(uint32_t c) { m_Colors[GUI_TITLE_OUTER] = c; }
    static void SetTitleTextOuterPulseColor(uint32_t c) { m_Colors[GUI_TITLE_OUTER_PULSE] = c; }
    static void SetTitleTextInnerColor(uint32_t c) { m_Colors[GUI_TITLE_INNER] = c; }
    static void SetTitleTextInnerPulseColor(uint32_t c) { m_Colors[GUI_TITLE_INNER_PULSE] = c; }
    static uint32_t GetCtrlTextColor(int highlighted);

    // The alpha (low byte) is capped at GUI_TINT_MAX_ALPHA.
    static void DrawScreenTint(uint32_t rgba);

    static constexpr int GetSafeX() { return 48; }
    static constexpr int GetSafeY() { return 36; }
    static constexpr int GetSafeWidth() { return 544; }
    static constexpr int GetSafeHeight() { return 408; }
    static constexpr int GetFrontEndMainFrameHeight() { return 313; }
    static constexpr int GetFrontEndMainFrameY() { return 68; }
    static constexpr int GetInGameMainFrameHeight() { return 353; }

    static uint32_t m_Flags;
    static float m_fPulse;
    static float m_fSlowPulse;
    static uint8_t m_iAlphaPulse;
    static uint8_t m_iSlowAlphaPulse;
    static float m_fTransitionTime;
    static float m_fTimeSinceNavigate;
    static float m_fTimeSinceAdjust;
    static float m_fTimeSinceInput;
    static uint32_t m_Colors[GUI_COLOR_COUNT];
};

// The constructor's colours and the four sets Update chooses from (front end, front end
// Japanese, in game, in game Japanese); 0 in a set's mask leaves that colour alone.
extern const uint32_t kGuiInitialColors[GUI_COLOR_COUNT];
struct GUI_COLOR_SET {
    uint32_t written; // bit i: colour i is written
    uint32_t colors[GUI_COLOR_COUNT];
};
extern const GUI_COLOR_SET kGuiColorSets[4];
