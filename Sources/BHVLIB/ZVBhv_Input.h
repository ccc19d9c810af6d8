#pragma once
// The logical input map: the game asks for logical buttons (crouch, shoot) and axes (camera,
// movement); the current controller configuration says which controller buttons and sticks
// answer. Four configurations, three of them built in at each level start.

#include <cstdint>

#include "CORE/Input/Inp.h"
#include "Host/Memory/ConsolePtr.h"

enum ZVBHV_INPUT_BUTTON_TYPE : int {
    ZVBHV_INPUT_BUTTON_ACTION = 0,
    ZVBHV_INPUT_BUTTON_DEVICE = 1,
    ZVBHV_INPUT_BUTTON_EQUIP = 2,
    ZVBHV_INPUT_BUTTON_CROUCH = 3,
    ZVBHV_INPUT_BUTTON_VIEW = 4,
    ZVBHV_INPUT_BUTTON_SHOOT = 5,
    ZVBHV_INPUT_BUTTON_SLOT0 = 6, // the four inventory slots
    ZVBHV_INPUT_BUTTON_SLOT1 = 7,
    ZVBHV_INPUT_BUTTON_SLOT2 = 8,
    ZVBHV_INPUT_BUTTON_SLOT3 = 9,
    ZVBHV_INPUT_BUTTON_WRISTMENU = 10,
    ZVBHV_INPUT_BUTTON_MENU0 = 11, // menus and scripts
    ZVBHV_INPUT_BUTTON_VIEWRESET = 12,
    ZVBHV_INPUT_BUTTON_MENU1 = 13,
    ZVBHV_INPUT_BUTTON_MESSAGE = 14, // also pause and reset
    ZVBHV_INPUT_BUTTON_MENU2 = 15,
    ZVBHV_INPUT_BUTTON_GODMODE = 16,
    ZVBHV_INPUT_BUTTON_COUNT = 21,
};

enum ZVBHV_INPUT_AXE_TYPE : int {
    ZVBHV_INPUT_AXE_CAMERA = 0,
    ZVBHV_INPUT_AXE_MOVE = 1,
    ZVBHV_INPUT_AXE_COUNT = 2,
};

enum ZVBHV_INPUT_CONFIG_TYPE : int {
    ZVBHV_INPUT_CONFIG_0 = 0,
    ZVBHV_INPUT_CONFIG_1 = 1,
    ZVBHV_INPUT_CONFIG_2 = 2,
    ZVBHV_INPUT_CONFIG_3 = 3,
    ZVBHV_INPUT_CONFIG_COUNT = 4,
};

// The controller buttons of one logical button, in the order they were added.
struct ZVBHV_INPUT_BUTTONMAP {
    uint8_t Buttons[INP2_BUTTON_COUNT];
    uint8_t Count;
};
static_assert(sizeof(ZVBHV_INPUT_BUTTONMAP) == 19);

struct ZVBHV_INPUT_CONFIG {
    ZVBHV_INPUT_BUTTONMAP Button[ZVBHV_INPUT_BUTTON_COUNT];
    int32_t Axe[ZVBHV_INPUT_AXE_COUNT]; // INP_AXE_TYPE, -1 when unset
};
static_assert(sizeof(ZVBHV_INPUT_CONFIG) == 408);

// Region of the menu texture map given for a controller button the map has no picture of.
constexpr int ZVBHV_INPUT_NO_REGION = 37;

class ZVBhv_Input {
public:
    static ZVBHV_INPUT_CONFIG Configs[ZVBHV_INPUT_CONFIG_COUNT];

    // Queries answer false (0) before the first SetConfig, for a logical button or axis out of
    // range and for an axis that was never set.
    int IsButtonPressed(int pad, ZVBHV_INPUT_BUTTON_TYPE button) const;
    // Every mapped controller button is asked, so every pending edge of them is consumed.
    int IsButtonTouched(int pad, ZVBHV_INPUT_BUTTON_TYPE button) const;
    int IsButtonReleased(int pad, ZVBHV_INPUT_BUTTON_TYPE button) const;
    int IsButtonPressed(const sINPCONTROLER* pad, ZVBHV_INPUT_BUTTON_TYPE button) const;
    int IsButtonTouched(sINPCONTROLER* pad, ZVBHV_INPUT_BUTTON_TYPE button) const;
    int IsButtonReleased(sINPCONTROLER* pad, ZVBHV_INPUT_BUTTON_TYPE button) const;

    int IsAxePressed(int pad, ZVBHV_INPUT_AXE_TYPE axe, INP_STICK direction) const;
    int IsAxeTouched(int pad, ZVBHV_INPUT_AXE_TYPE axe, INP_STICK direction) const;
    int IsAxeReleased(int pad, ZVBHV_INPUT_AXE_TYPE axe, INP_STICK direction) const;
    float GetAxe(int pad, ZVBHV_INPUT_AXE_TYPE axe, INP_STICK direction) const;
    float GetAxeMagnitude(int pad, ZVBHV_INPUT_AXE_TYPE axe) const;
    int IsAxePressed(const sINPCONTROLER* pad, ZVBHV_INPUT_AXE_TYPE axe, INP_STICK direction) const;
    int IsAxeTouched(sINPCONTROLER* pad, ZVBHV_INPUT_AXE_TYPE axe, INP_STICK direction) const;
    int IsAxeReleased(sINPCONTROLER* pad, ZVBHV_INPUT_AXE_TYPE axe, INP_STICK direction) const;
    float GetAxe(const sINPCONTROLER* pad, ZVBHV_INPUT_AXE_TYPE axe, INP_STICK direction) const;
    float GetAxeMagnitude(const sINPCONTROLER* pad, ZVBHV_INPUT_AXE_TYPE axe) const;

    // The setters refuse, with a trace, a logical button, axis, controller button, stick or
    // configuration out of range.
    void SetConfig(ZVBHV_INPUT_CONFIG_TYPE config);
    // Nothing when the controller button is already mapped to the logical button.
    void AddButton(ZVBHV_INPUT_BUTTON_TYPE button, int controllerButton,
                   ZVBHV_INPUT_CONFIG_TYPE config);
    void DeleteButton(ZVBHV_INPUT_BUTTON_TYPE button, int controllerButton,
                      ZVBHV_INPUT_CONFIG_TYPE config);
    void SetAxe(ZVBHV_INPUT_AXE_TYPE axe, int stick, ZVBHV_INPUT_CONFIG_TYPE config);

    // The menu map's picture of the logical button's first controller button; a button it has
    // no picture of, or no mapping at all, gives ZVBHV_INPUT_NO_REGION with a trace.
    int GetMenuMapRegion(ZVBHV_INPUT_BUTTON_TYPE button) const;
    void Reset(int pad);
    // Empties every configuration, fills the built-in ones and selects configuration 0.
    void OnStartGame();
    void PS2_SetInputConfig();

    // The current configuration; null until the first SetConfig.
    const ZVBHV_INPUT_CONFIG* GetConfig() const { return m_pConfig.get(); }

private:
    const ZVBHV_INPUT_BUTTONMAP* Map(ZVBHV_INPUT_BUTTON_TYPE button) const;
    int Stick(ZVBHV_INPUT_AXE_TYPE axe) const;

    ConsolePtr<ZVBHV_INPUT_CONFIG> m_pConfig{nullptr};
};

// The game manager's map, from its first start in a level on (null before).
extern ZVBhv_Input* pZVInpContext;

// The scripts' forms, on the game manager's map.
void zvhbvInputAddButton(int button, int controllerButton, int config);
void zvhbvInputSetConfig(int config);
void zvhbvInputSetAxe(int axe, int stick, int config);
