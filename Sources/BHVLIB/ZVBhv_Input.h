#pragma once
// The logical input map: the game asks for logical buttons and axes, the current controller
// configuration decides which controller buttons answer. Only what the player's core calls so
// far is declared here.

struct sINPCONTROLER;

enum ZVBHV_INPUT_BUTTON_TYPE : int {
    ZVBHV_INPUT_ACTION = 0,
    ZVBHV_INPUT_DEVICE = 1,
    ZVBHV_INPUT_EQUIP = 2,
    ZVBHV_INPUT_CROUCH = 3,
    ZVBHV_INPUT_VIEW = 4,
    ZVBHV_INPUT_SHOOT = 5,
    ZVBHV_INPUT_SLOT0 = 6,
    ZVBHV_INPUT_SLOT1 = 7,
    ZVBHV_INPUT_SLOT2 = 8,
    ZVBHV_INPUT_SLOT3 = 9,
    ZVBHV_INPUT_WRIST = 10,
    ZVBHV_INPUT_VIEWRESET = 12,
    ZVBHV_INPUT_BUTTON13 = 13,
    ZVBHV_INPUT_MESSAGE = 14,
    ZVBHV_INPUT_GODMODE = 16,
};

enum ZVBHV_INPUT_AXE_TYPE : int {
    ZVBHV_INPUT_AXE_CAMERA = 0,
    ZVBHV_INPUT_AXE_MOVE = 1,
};

class ZVBhv_Input {
public:
    // By controller number (the input context's current frame).
    int IsButtonPressed(int pad, int button);
    int IsButtonTouched(int pad, int button);
    float GetAxe(int pad, int axe, int direction);
    // On a controller record.
    int IsButtonTouched(sINPCONTROLER* controller, int button);
};
