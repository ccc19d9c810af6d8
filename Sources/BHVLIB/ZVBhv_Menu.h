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
