#pragma once
// A modal message box: a framed panel centred on the screen with a block of justified text
// and, in a tab at its bottom right, the prompt label with the picture of the button that
// closes it. The box reads no input and decides nothing about when it shows: its owner
// prepares it, switches it on, draws it and watches the exit button.

#include <cstdint>

#include "BHVLIB/ZVBhv_Input.h"

constexpr int MSGBOX_TEXT_SIZE = 2048;
constexpr int MSGBOX_FETCH_SIZE = 2050;
constexpr int MSGBOX_MAX_BUTTONS = 16;
constexpr uint16_t MSGBOX_EDGE = 11;
constexpr uint16_t MSGBOX_MAX_WIDTH = 552;
constexpr uint32_t MSGBOX_ON = 1;
// The general texts of the prompt label and of the Japanese edition's wider box.
constexpr unsigned MSGBOX_TEXT_PROMPT = 10;
constexpr unsigned MSGBOX_TEXT_WIDE = 14;
// Regions of the menu map: edge, corner, step and fill.
constexpr int MSGBOX_REGION_EDGE = 62;
constexpr int MSGBOX_REGION_CORNER = 64;
constexpr int MSGBOX_REGION_STEP = 65;
constexpr int MSGBOX_REGION_FILL = 67;

class MsgBox {
public:
    MsgBox();
    virtual ~MsgBox() = default;

    // Level text id into the fetch buffer, then the text form.
    int Prepare(unsigned textId, ZVBHV_INPUT_BUTTON_TYPE exitButton, unsigned short count,
                ZVBHV_INPUT_BUTTON_TYPE* buttons);
    // Stores the text (cut to the buffer, traced), the count and the exit button and lays the
    // box out. The list is not read: the count shapes the layout.
    int Prepare(const char* text, ZVBHV_INPUT_BUTTON_TYPE exitButton, unsigned short count,
                ZVBHV_INPUT_BUTTON_TYPE* buttons);
    int SwitchOn() {
        Flags |= MSGBOX_ON;
        return 1;
    }
    // Consumes pending presses of controller 0's buttons 0 to 9, so the one that closed the box
    // does not reach the game.
    int SwitchOff();
    void Draw();
    int Update() { return 1; }
    ZVBHV_INPUT_BUTTON_TYPE GetExitButton() const { return ExitButton; }
    uint16_t GetCancelWidth();

    uint16_t X = 0;
    uint16_t Y = 0;
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint16_t TabWidth = MSGBOX_EDGE;
    uint16_t TopRun = MSGBOX_EDGE;
    uint16_t SideHeight = MSGBOX_EDGE;
    uint16_t BottomRun = MSGBOX_EDGE;
    uint16_t CancelWidth = MSGBOX_EDGE;
    uint16_t TextWidth = 0;
    uint16_t TextHeight = 0;
    uint16_t TopMargin = 0;
    uint16_t BottomMargin = 0;
    uint16_t ButtonCount = 0;
    ZVBHV_INPUT_BUTTON_TYPE Buttons[MSGBOX_MAX_BUTTONS];
    ZVBHV_INPUT_BUTTON_TYPE ExitButton = ZVBHV_INPUT_BUTTON_MENU2;
    uint32_t Flags = 0;
    char Text[MSGBOX_TEXT_SIZE] = {};
    uint16_t Font = 1;
    char Fetch[MSGBOX_FETCH_SIZE] = {};
};
