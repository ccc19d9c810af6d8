#pragma once
// The in-game menus' widgets: small plain objects (not behaviours) that ease open and shut,
// read the first controller themselves while active, and draw in screen pixels. Composites
// point at children their owner holds as members; nothing here allocates but the wrist menu's
// shared text line buffer.

#include <cstdint>

// Bits of a widget's flags word.
enum : uint32_t {
    ZVBHV_MENU_ACTIVE = 0x1,
    ZVBHV_MENU_HIDDEN = 0x2,
    ZVBHV_MENU_OPENREQ = 0x4,
    ZVBHV_MENU_OPENED = 0x8,
    ZVBHV_MENU_CLOSED = 0x10,
    ZVBHV_MENU_DISABLED = 0x20,
    ZVBHV_MENU_CLOSING = 0x40,
    ZVBHV_MENU_ACTIONPRESSED = 0x80,
    ZVBHV_MENU_BACKPRESSED = 0x100,
    ZVBHV_MENU_FROZEN = 0x200,
};

// Bits of the word every widget tree shares.
enum : uint32_t {
    ZVBHV_MENU_SACTION = 0x1,
    ZVBHV_MENU_SBACK = 0x2,
};

struct ZVBHV_MENU_RECT {
    int32_t x, y, w, h, cx, cy;
};

// A delay that never runs out: a parent holds its own closing until its children are shut.
constexpr float ZVBHV_MENU_HOLD = 3.4e37f;

class ZVBhv_Menu {
public:
    ZVBhv_Menu() = default;
    ZVBhv_Menu(const ZVBhv_Menu&) = delete;
    ZVBhv_Menu& operator=(const ZVBhv_Menu&) = delete;

    virtual ~ZVBhv_Menu() = default;
    virtual void Create();
    virtual void Destroy() {}
    virtual void Open();
    virtual void Close();
    virtual void Activate() { Flags |= ZVBHV_MENU_ACTIVE; }
    virtual void Deactivate() { Flags &= ~ZVBHV_MENU_ACTIVE; }
    virtual void Draw() {}
    virtual void Update(float dt);
    virtual int IsClosed();
    virtual int IsOpened();
    virtual void SetSize(int x, int y, int w, int h);
    virtual void OnActionTouched() { sFlags |= ZVBHV_MENU_SACTION; }
    virtual void OnActionPressed() { Flags |= ZVBHV_MENU_ACTIONPRESSED; }
    virtual void OnBackTouched() { sFlags |= ZVBHV_MENU_SBACK; }
    virtual void OnBackPressed() { Flags |= ZVBHV_MENU_BACKPRESSED; }
    virtual void OnLeftFrame() {}
    virtual void OnRightFrame() {}
    virtual void OnUpFrame() {}
    virtual void OnDownFrame() {}
    virtual void Disable() { Flags |= ZVBHV_MENU_DISABLED; }
    virtual void Enable() { Flags &= ~ZVBHV_MENU_DISABLED; }
    virtual void Freeze() { Flags |= ZVBHV_MENU_FROZEN; }
    virtual void Unfreeze() { Flags &= ~ZVBHV_MENU_FROZEN; }
    virtual int IsDisabled() { return (Flags & ZVBHV_MENU_DISABLED) != 0; }
    virtual int IsEnabled() { return !IsDisabled(); }
    virtual int IsFreezed() { return (Flags & ZVBHV_MENU_FROZEN) != 0; }
    virtual int IsActionTouched() { return (sFlags & ZVBHV_MENU_SACTION) != 0; }
    virtual int IsActionPressed() { return (Flags & ZVBHV_MENU_ACTIONPRESSED) != 0; }
    virtual int IsBackTouched() { return (sFlags & ZVBHV_MENU_SBACK) != 0; }
    virtual int IsBackPressed() { return (Flags & ZVBHV_MENU_BACKPRESSED) != 0; }

    // The touches of every active widget of a tree in the current frame.
    static uint32_t sFlags;

    ZVBHV_MENU_RECT Rect{};
    ZVBHV_MENU_RECT CurRect{};
    uint32_t Flags = ZVBHV_MENU_CLOSED;
    int32_t State = 0;
    float RepeatV = 0.0f;
    float RepeatH = 0.0f;
    float Coef = 0.0f;
    float Speed = 12.0f;
    float OpenDelay = 0.0f;
    float CloseDelay = 0.0f;

protected:
    // One stick direction's repeat: at once, again past 0.7 s, then every 0.2 s. True when the
    // direction was handled (acted on or waiting for its next repeat).
    bool StickRepeat(float& timer, int axis, float dt, bool positiveFirst);
};

constexpr int ZVBHV_MENU_MAXCHILDREN = 32;

class ZVBhv_MenuMultiple : public ZVBhv_Menu {
public:
    void Create() override;
    void Destroy() override;
    void Open() override;
    void Close() override;
    void Activate() override;
    void Deactivate() override;
    void Draw() override;
    void Update(float dt) override;
    int IsClosed() override;
    int IsOpened() override;
    void Disable() override;
    void Enable() override;
    void Freeze() override;
    void Unfreeze() override;
    // The child's index, or -1 when the table is full.
    virtual int Register(ZVBhv_Menu* child);
    virtual void Unregister(ZVBhv_Menu* child);

    int32_t Active = -1;
    int32_t Second = 0;
    ZVBhv_Menu* Children[ZVBHV_MENU_MAXCHILDREN] = {};
    int32_t Count = 0;
};

// A translucent nine-slice panel that grows out of the screen centre.
class ZVBhv_MenuFrame : public ZVBhv_Menu {
public:
    void Create() override;
    void SetBackgroundColor(uint32_t colour) { Background = colour; }
    void Update(float dt) override;
    void Draw() override;

    float Highlight = 0.0f;
    uint32_t Background = 0x35C4FF50;
};

class ZVBhv_MenuButton : public ZVBhv_Menu {
public:
    void Create() override;
    // The label is not copied.
    void SetName(const char* name) { pName = name; }
    void Update(float dt) override;
    void Draw() override;

    const char* pName = nullptr;
    float Highlight = 0.0f;
};

constexpr int ZVBHV_MENU_MAXBUTTONS = 6;

// A frame and its buttons; the composite's second index is the first button's child index.
class ZVBhv_MenuButtonList : public ZVBhv_MenuMultiple {
public:
    void Create() override;
    void Destroy() override;
    void Open() override;
    void Close() override;
    void Activate() override;
    void Update(float dt) override;
    void SetSize(int x, int y, int w, int h) override;
    void OnUpFrame() override;
    void OnDownFrame() override;
    // The button's index among the buttons, or -1 when the list is full.
    int AddButton(const char* label, int x, int y, int w, int h, int enabled);

    ZVBhv_MenuFrame Frame;
    ZVBhv_MenuButton Buttons[ZVBHV_MENU_MAXBUTTONS];
    int32_t Selected = 0;
    int32_t ButtonCount = 0;

private:
    void Walk(int step);
};

enum ZVBHV_MENUTEXT_WAY : int {
    ZVBHV_MENUTEXT_WAY_BACK = 0,
    ZVBHV_MENUTEXT_WAY_FORWARD = 1,
    ZVBHV_MENUTEXT_WAY_NEW = 2,
};

enum ZVBHV_MENU_TEXT_BULLET_POINT_TYPE : int {
    ZVBHV_MENU_TEXT_BULLET_NONE = 0,
    ZVBHV_MENU_TEXT_BULLET_OPEN = 1,
    ZVBHV_MENU_TEXT_BULLET_DONE = 2,
};

// States of the typing, in the base class's state word.
enum : int32_t {
    ZVBHV_MENUTEXT_TYPING = 3,
    ZVBHV_MENUTEXT_FINISHED = 4,
    ZVBHV_MENUTEXT_SWEEP = 5,
    ZVBHV_MENUTEXT_SHRINK = 6,
};

constexpr int ZVBHV_MENUTEXT_LINES = 64;
constexpr int ZVBHV_MENUTEXT_LINESIZE = 64;
constexpr int ZVBHV_MENUTEXT_BUFFERSIZE = ZVBHV_MENUTEXT_LINES * ZVBHV_MENUTEXT_LINESIZE;
constexpr int ZVBHV_MENUTEXT_STACK = 10;
constexpr uint32_t ZVBHV_MENUTEXT_SHADOW = 0x2;

// A text typed behind a cursor on a terminal, word-wrapped and justified, its lines kept in
// the buffer every text widget shares.
class ZVBhv_MenuText : public ZVBhv_Menu {
public:
    void Create() override;
    void Open() override;
    void Close() override;
    void Update(float dt) override;
    void Draw() override;
    // Reserves h / 13 lines of the shared buffer, at most what it has left.
    void SetSize(int x, int y, int w, int h) override;
    // 1 when the text is shown (or already was), 0 when the stack refused.
    int SetText(const char* text, ZVBHV_MENUTEXT_WAY way);

    void SetColor(uint32_t colour) { Colour = colour; }
    void SetCursorColor(uint32_t colour) { CursorColour = colour; }
    void SetFont(int font) { Font = font; }
    void SetBulletPoint(ZVBHV_MENU_TEXT_BULLET_POINT_TYPE type) { Bullet = type; }
    void SetAppearCoef(float coef) { AppearCoef = coef; }
    void SetFlags(uint32_t flags) { TextFlags |= flags; }

    // Line i of this widget in the shared buffer; null when there is none.
    char* Line(int i) const;

    static void Reset() { BufferCurLine = 0; }
    static char* pBuffer;
    static int32_t BufferCurLine;

    int32_t LineCount = 1;
    int32_t CurLine = 0;
    int32_t Column = 0;
    int32_t ReadPos = 0;
    int32_t LastSpaceCol = 0;
    int32_t LastSpaceRead = 0;
    int32_t SpaceCount = 0;
    uint32_t Colour = 0xFFFFFFFF;
    uint32_t CursorColour = 0xFFFFFFFF;
    int32_t Font = -1;
    const char* pText = nullptr;
    const char* Stack[ZVBHV_MENUTEXT_STACK] = {};
    int32_t StackDepth = 0;
    int32_t FirstLine = 0;
    ZVBHV_MENU_TEXT_BULLET_POINT_TYPE Bullet = ZVBHV_MENU_TEXT_BULLET_NONE;
    int32_t CursorX = 0, CursorY = 0;
    int32_t CursorW = 0, CursorH = 0;
    float Flash[ZVBHV_MENUTEXT_LINES] = {};
    float AppearCoef = 1.0f;
    uint32_t TextFlags = 0;

private:
    void Show(const char* text);
    void Step(float dt);
    void TypeOne();
    // Ends the current line at cut and moves to the next; false when the box is full.
    bool ChangeLine(int cut);
    void Justify(char* line);
};

// Draws the level map into its rectangle, fading with its coefficient.
class ZVBhv_MenuMap : public ZVBhv_Menu {
public:
    void Draw() override;
};

class ZVBhv_MenuMapBoard : public ZVBhv_MenuMultiple {
public:
    void Create() override;
    void Open() override;
    void Activate() override;
    void Disable() override;
    void Enable() override;
    void Update(float dt) override;
    void SetSize(int x, int y, int w, int h) override;
    void OnUpFrame() override;
    void OnDownFrame() override;

    ZVBhv_MenuFrame Frame;
    ZVBhv_MenuMap Map;
    float TargetZoom = 1.0f;
    float CurrentZoom = 1.0f;
};

constexpr int ZVBHV_MENU_MAXOBJECTIVES = 10;
constexpr uint32_t ZVBHV_MENU_NOOBJECTIVE = 0xFFFFFFFF;

class ZVBhv_MenuObjective : public ZVBhv_MenuMultiple {
public:
    void Create() override;
    void Open() override;
    void Activate() override;
    void Disable() override;
    void Enable() override;
    void Update(float dt) override;
    void SetSize(int x, int y, int w, int h) override;
    void SetColor(uint32_t colour) { Colour = colour; }
    void SetFont(int font) { Font = font; }
    // 1 when the objective went on the board.
    int AddObjective(unsigned id);
    void ClearObjective(unsigned id);

    uint32_t Colour = 0x000000FF;
    int32_t Font = -1;
    ZVBhv_MenuFrame Frame;
    ZVBhv_MenuText Texts[ZVBHV_MENU_MAXOBJECTIVES];
    uint32_t Ids[ZVBHV_MENU_MAXOBJECTIVES] = {};
    int32_t ObjectiveCount = 0;
};

// Modes of the wrist menu, in its active child index.
enum : int32_t {
    ZVBHV_MENUARM_BUTTONS = 0,
    ZVBHV_MENUARM_MAP = 3,
    ZVBHV_MENUARM_OBJECTIVES = 8,
};

// Buttons of the wrist menu, as the list's child indices.
enum : int32_t {
    ZVBHV_MENUARM_OBJECTIVESBUTTON = 1,
    ZVBHV_MENUARM_MAPBUTTON = 2,
    ZVBHV_MENUARM_RETRY = 3,
    ZVBHV_MENUARM_SAVEQUIT = 4,
    ZVBHV_MENUARM_QUIT = 5,
};

class ZVBhv_MenuArm : public ZVBhv_MenuMultiple {
public:
    void Create() override;
    void Destroy() override;
    void Open() override;
    void Close() override;
    void Update(float dt) override;
    void Draw() override;
    void SetActiveButton(int button);
    // action: 1 the action button, 0 back.
    void OnActionButtons(int action);
    void OnActionMap(int action);

    ZVBhv_MenuButtonList List;
    ZVBhv_MenuMapBoard MapBoard;
    ZVBhv_MenuObjective Objectives;
    int32_t Shown = -1;

private:
    void Preview();
};

// Bits of the own flags word of the gauge bar, the icon and the mini-game's icon and clock plate.
enum : uint32_t {
    ZVBHV_MENUWIDGET_DRAW = 0x40000000, // the mini-game's icon: shown
    ZVBHV_MENUWIDGET_ADD = 0x40000000,  // bar and icon: additive
    ZVBHV_MENUWIDGET_RUNNING = 0x80000000,
};

// A gauge of cells on a plate; the first `Value` cells are lit.
class ZVBhv_MenuBar : public ZVBhv_Menu {
public:
    void Create() override;
    void Open() override;
    void Close() override;
    void Update(float dt) override;
    void Draw() override;
    void SetColor(uint32_t colour) { Colour = colour & 0xFFFFFF00u; }
    void SetBackgroundColor(uint32_t colour) { Background = colour; }
    void SetFrameColor(uint32_t colour) { FrameColour = colour; }
    void SetAdd(int on);
    void SetMap(int entry, int region) {
        Map = entry;
        Region = region;
    }
    // Moves the value by n within 0 and the cell count; answers how many cells of n did not fit.
    int AddBar(int n);
    void SetBar(int count, int value) {
        CellCount = count;
        Value = value;
    }
    // The nominal size its cells need.
    void Init();

    int32_t Map = -1;
    int32_t Region = -1;
    uint32_t Colour = 0xFFFFFF00u;
    uint32_t Background = 0x00000080u;
    uint32_t FrameColour = 0x80FFFFFFu;
    int32_t CellCount = 0;
    int32_t Value = 0;
    uint32_t BarFlags = 0;
};

// One textured region over the nominal rectangle, fading with the opening.
class ZVBhv_MenuIcon : public ZVBhv_Menu {
public:
    void Create() override;
    void Open() override;
    void Close() override;
    void Update(float dt) override;
    void Draw() override;
    void SetColor(uint32_t colour) { Colour = colour; }
    void SetAdd(int on);
    void SetMap(int entry, int region) {
        Map = entry;
        Region = region;
    }

    int32_t Map = -1;
    int32_t Region = -1;
    uint32_t Colour = 0xFFFFFFFFu;
    uint32_t IconFlags = 0;
};

// An icon the mini-game can blink without closing it.
class ZVBhv_MenuSimonIcon : public ZVBhv_MenuIcon {
public:
    void Create() override;
    void Open() override;
    void Close() override;
    void Update(float dt) override;
    void Draw() override;
    void SetDraw(int on);

    uint32_t SimonFlags = 0;
};

// Bits of the clock's flags word.
enum : uint32_t {
    ZVBHV_MENUCLOCK_SHADOW = 0x1,
    ZVBHV_MENUCLOCK_COUNTDOWN = 0x2,
    ZVBHV_MENUCLOCK_NOLABEL = 0x4,
    ZVBHV_MENUCLOCK_BLINK = 0x8,
    ZVBHV_MENUCLOCK_LIMIT = 0x20000000,
    ZVBHV_MENUCLOCK_OPENED = 0x40000000,
    ZVBHV_MENUCLOCK_RUNNING = 0x80000000,
};

enum ZVBHV_MENU_CLOCK_DISPLAY_TYPE : int {
    ZVBHV_MENU_CLOCK_DISPLAY_HOURS = 1,
    ZVBHV_MENU_CLOCK_DISPLAY_MINUTES = 2,
    ZVBHV_MENU_CLOCK_DISPLAY_SECONDS = 4,
    ZVBHV_MENU_CLOCK_DISPLAY_HUNDREDTHS = 8,
};

// The float just below 90000: 25 hours, where a clock counting up starts again.
constexpr float ZVBHV_MENUCLOCK_MAXTIME = 89999.992f;

// A timer counting up or down, printed as a label and its digits.
class ZVBhv_MenuClock : public ZVBhv_Menu {
public:
    void Create() override;
    void Open() override;
    void Close() override;
    void Update(float dt) override;
    void Draw() override;

    // Measures the font's digits and label glyphs for WriteNumber.
    virtual void SetFontId(int font);
    virtual void SetColor(uint32_t colour) { DigitsColour = colour; }
    virtual void SetLimitColor(uint32_t colour, float limit, int blink);
    virtual void SetTextColor(uint32_t colour) { LabelColour = colour; }
    virtual void SetDisplayType(int type) { DisplayType = type; }
    virtual void SetFlags(uint32_t flags) { ClockFlags |= flags; }
    virtual void WriteNumber();
    virtual void SetTime(uint8_t hours, uint8_t minutes, uint8_t seconds);
    // Kept within 0 and the wrap time; a time that is not a number counts as 0.
    virtual void SetTime(float seconds);
    virtual float GetTime() { return Time; }
    virtual void GetTime(uint8_t& hours, uint8_t& minutes, uint8_t& seconds, uint8_t& hundredths);
    virtual void StartTime() { ClockFlags |= ZVBHV_MENUCLOCK_RUNNING; }
    virtual void StopTime() { ClockFlags &= ~ZVBHV_MENUCLOCK_RUNNING; }
    virtual int IsInLimitTime() { return (ClockFlags & ZVBHV_MENUCLOCK_LIMIT) != 0; }

    // Glyphs measured, in the order of the widths table.
    static constexpr char kGlyphs[] = "0123456789:TIME ";
    static constexpr int kLabelSize = 32;

    float Time = 0.0f;
    float LimitTime = -1.0f;
    uint32_t ClockFlags = 0;
    char Digits[16] = {};
    char Label[kLabelSize] = {};
    int32_t Font = -1;
    uint32_t DigitsColour = 0xFFFFFFFFu;
    uint32_t LimitColour = 0xFFFFFFFFu;
    uint32_t LabelColour = 0xFFFFFFFFu;
    int32_t DisplayType = 7;
    uint8_t GlyphWidths[16] = {};
    int32_t FontHeight = 0;
    int32_t LabelWidth = 0;
};

// The mini-game's clock: a framed plate that grows from its centre as it opens.
class ZVBhv_MenuSimonClock : public ZVBhv_MenuClock {
public:
    void Create() override;
    void Open() override;
    void Close() override;
    void Update(float dt) override;
    void Draw() override;
    // The plate's rectangle; the clock's own text sits inside it.
    void SetSize(int x, int y, int w, int h) override;
    void SetFlags(uint32_t flags) override;
    void SetFrameColor(uint32_t colour) { FrameColour = colour; }
    void SetBackgroundColor(uint32_t colour) { Background = colour; }

    uint32_t FrameColour = 0xFFFFFFFFu;
    uint32_t Background = 0x50505080u;
    int32_t PlateX = 0, PlateY = 0, PlateW = 0, PlateH = 0;
    int32_t CurX = 0, CurY = 0, CurW = 0, CurH = 0;
    uint32_t SimonFlags = 0;
};
