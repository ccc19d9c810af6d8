#include "BHVLIB/ZVBhv_Input.h"

#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hlp.h"

ZVBHV_INPUT_CONFIG ZVBhv_Input::Configs[ZVBHV_INPUT_CONFIG_COUNT];
ZVBhv_Input* pZVInpContext = nullptr;

namespace {

bool ButtonInRange(int button) {
    return button >= 0 && button < ZVBHV_INPUT_BUTTON_COUNT;
}

bool AxeInRange(int axe) {
    return axe >= 0 && axe < ZVBHV_INPUT_AXE_COUNT;
}

bool ConfigInRange(int config) {
    return config >= 0 && config < ZVBHV_INPUT_CONFIG_COUNT;
}

// Script values index the tables: every one is checked before it is used.
bool SetterArguments(const char* what, int button, int controllerButton, int config) {
    if (!ButtonInRange(button) || controllerButton < 0 || controllerButton >= INP2_BUTTON_COUNT ||
        !ConfigInRange(config)) {
        hlpERROR("\"ZVBhv_Input::%s\": logical button %d, controller button %d, configuration %d "
                 "refused",
                 what, button, controllerButton, config);
        return false;
    }
    return true;
}

// Menu map regions picturing the controller buttons; 0 where the map has no picture.
constexpr int kMenuRegion[INP2_BUTTON_COUNT] = {
    48, // START
    47, // SELECT
    0,  0, 0, 0,
    40, // SQUARE
    41, // CIRCLE
    39, // CROSS
    42, // TRIANGLE
    46, // L2
    45, // R2
};

struct sMAPPING {
    ZVBHV_INPUT_BUTTON_TYPE Button;
    eInp2ControllerButtons Controller;
};

// The built-in configurations in the order their buttons are added, which is the order a
// logical button with two controller buttons lists them in.
constexpr int kMappings = 17;
constexpr sMAPPING kBuiltIn[3][kMappings] = {
    {{ZVBHV_INPUT_BUTTON_ACTION, INP2_CROSS},
     {ZVBHV_INPUT_BUTTON_MENU0, INP2_TRIANGLE},
     {ZVBHV_INPUT_BUTTON_EQUIP, INP2_CIRCLE},
     {ZVBHV_INPUT_BUTTON_DEVICE, INP2_SQUARE},
     {ZVBHV_INPUT_BUTTON_VIEW, INP2_L1},
     {ZVBHV_INPUT_BUTTON_SHOOT, INP2_R1},
     {ZVBHV_INPUT_BUTTON_SLOT0, INP2_UP},
     {ZVBHV_INPUT_BUTTON_SLOT1, INP2_DOWN},
     {ZVBHV_INPUT_BUTTON_SLOT2, INP2_RIGHT},
     {ZVBHV_INPUT_BUTTON_SLOT3, INP2_LEFT},
     {ZVBHV_INPUT_BUTTON_VIEWRESET, INP2_R3},
     {ZVBHV_INPUT_BUTTON_MENU1, INP2_L3},
     {ZVBHV_INPUT_BUTTON_EQUIP, INP2_R2},
     {ZVBHV_INPUT_BUTTON_CROUCH, INP2_L2},
     {ZVBHV_INPUT_BUTTON_MESSAGE, INP2_START},
     {ZVBHV_INPUT_BUTTON_MENU2, INP2_SELECT},
     {ZVBHV_INPUT_BUTTON_GODMODE, INP2_R3}},
    {{ZVBHV_INPUT_BUTTON_ACTION, INP2_CROSS},
     {ZVBHV_INPUT_BUTTON_MENU0, INP2_L1},
     {ZVBHV_INPUT_BUTTON_EQUIP, INP2_CIRCLE},
     {ZVBHV_INPUT_BUTTON_DEVICE, INP2_TRIANGLE},
     {ZVBHV_INPUT_BUTTON_VIEW, INP2_R1},
     {ZVBHV_INPUT_BUTTON_SHOOT, INP2_L2},
     {ZVBHV_INPUT_BUTTON_SLOT0, INP2_UP},
     {ZVBHV_INPUT_BUTTON_SLOT1, INP2_DOWN},
     {ZVBHV_INPUT_BUTTON_SLOT2, INP2_RIGHT},
     {ZVBHV_INPUT_BUTTON_SLOT3, INP2_LEFT},
     {ZVBHV_INPUT_BUTTON_VIEWRESET, INP2_L3},
     {ZVBHV_INPUT_BUTTON_MENU1, INP2_R3},
     {ZVBHV_INPUT_BUTTON_VIEW, INP2_R2},
     {ZVBHV_INPUT_BUTTON_CROUCH, INP2_SQUARE},
     {ZVBHV_INPUT_BUTTON_MESSAGE, INP2_START},
     {ZVBHV_INPUT_BUTTON_MENU2, INP2_SELECT},
     {ZVBHV_INPUT_BUTTON_GODMODE, INP2_L3}},
    {{ZVBHV_INPUT_BUTTON_ACTION, INP2_CROSS},
     {ZVBHV_INPUT_BUTTON_MENU0, INP2_L2},
     {ZVBHV_INPUT_BUTTON_EQUIP, INP2_CIRCLE},
     {ZVBHV_INPUT_BUTTON_DEVICE, INP2_TRIANGLE},
     {ZVBHV_INPUT_BUTTON_VIEW, INP2_L1},
     {ZVBHV_INPUT_BUTTON_SHOOT, INP2_R1},
     {ZVBHV_INPUT_BUTTON_SLOT0, INP2_UP},
     {ZVBHV_INPUT_BUTTON_SLOT1, INP2_DOWN},
     {ZVBHV_INPUT_BUTTON_SLOT2, INP2_RIGHT},
     {ZVBHV_INPUT_BUTTON_SLOT3, INP2_LEFT},
     {ZVBHV_INPUT_BUTTON_VIEWRESET, INP2_R3},
     {ZVBHV_INPUT_BUTTON_MENU1, INP2_L3},
     {ZVBHV_INPUT_BUTTON_SHOOT, INP2_R2},
     {ZVBHV_INPUT_BUTTON_CROUCH, INP2_SQUARE},
     {ZVBHV_INPUT_BUTTON_MESSAGE, INP2_START},
     {ZVBHV_INPUT_BUTTON_MENU2, INP2_SELECT},
     {ZVBHV_INPUT_BUTTON_GODMODE, INP2_R3}},
};
// The stick of the camera axis and of the movement axis.
constexpr INP_AXE_TYPE kBuiltInAxes[3][ZVBHV_INPUT_AXE_COUNT] = {
    {INP_AXE_RIGHT, INP_AXE_LEFT},
    {INP_AXE_LEFT, INP_AXE_RIGHT},
    {INP_AXE_RIGHT, INP_AXE_LEFT},
};

} // namespace

const ZVBHV_INPUT_BUTTONMAP* ZVBhv_Input::Map(ZVBHV_INPUT_BUTTON_TYPE button) const {
    const ZVBHV_INPUT_CONFIG* config = m_pConfig.get();
    return config && ButtonInRange(button) ? &config->Button[button] : nullptr;
}

int ZVBhv_Input::Stick(ZVBHV_INPUT_AXE_TYPE axe) const {
    const ZVBHV_INPUT_CONFIG* config = m_pConfig.get();
    return config && AxeInRange(axe) ? config->Axe[axe] : -1;
}

int ZVBhv_Input::IsButtonPressed(int pad, ZVBHV_INPUT_BUTTON_TYPE button) const {
    const ZVBHV_INPUT_BUTTONMAP* map = Map(button);
    for (int i = 0; map && i < map->Count; ++i) {
        if (INP_BTN_PRESSED(pad, map->Buttons[i])) {
            return 1;
        }
    }
    return 0;
}

int ZVBhv_Input::IsButtonTouched(int pad, ZVBHV_INPUT_BUTTON_TYPE button) const {
    const ZVBHV_INPUT_BUTTONMAP* map = Map(button);
    int touched = 0;
    for (int i = 0; map && i < map->Count; ++i) {
        touched |= INP_BTN_TOUCHED(pad, map->Buttons[i]);
    }
    return touched ? 1 : 0;
}

int ZVBhv_Input::IsButtonReleased(int pad, ZVBHV_INPUT_BUTTON_TYPE button) const {
    const ZVBHV_INPUT_BUTTONMAP* map = Map(button);
    int released = 0;
    for (int i = 0; map && i < map->Count; ++i) {
        released |= INP_BTN_RELEASED(pad, map->Buttons[i]);
    }
    return released ? 1 : 0;
}

int ZVBhv_Input::IsButtonPressed(const sINPCONTROLER* pad, ZVBHV_INPUT_BUTTON_TYPE button) const {
    const ZVBHV_INPUT_BUTTONMAP* map = Map(button);
    for (int i = 0; map && i < map->Count; ++i) {
        if (PINP_BTN_PRESSED(pad, map->Buttons[i])) {
            return 1;
        }
    }
    return 0;
}

int ZVBhv_Input::IsButtonTouched(sINPCONTROLER* pad, ZVBHV_INPUT_BUTTON_TYPE button) const {
    const ZVBHV_INPUT_BUTTONMAP* map = Map(button);
    int touched = 0;
    for (int i = 0; map && i < map->Count; ++i) {
        touched |= PINP_BTN_TOUCHED(pad, map->Buttons[i]);
    }
    return touched ? 1 : 0;
}

int ZVBhv_Input::IsButtonReleased(sINPCONTROLER* pad, ZVBHV_INPUT_BUTTON_TYPE button) const {
    const ZVBHV_INPUT_BUTTONMAP* map = Map(button);
    int released = 0;
    for (int i = 0; map && i < map->Count; ++i) {
        released |= PINP_BTN_RELEASED(pad, map->Buttons[i]);
    }
    return released ? 1 : 0;
}

int ZVBhv_Input::IsAxePressed(int pad, ZVBHV_INPUT_AXE_TYPE axe, INP_STICK direction) const {
    const int stick = Stick(axe);
    return stick < 0 ? 0 : INP_AXE_PRESSED(pad, stick, direction);
}

int ZVBhv_Input::IsAxeTouched(int pad, ZVBHV_INPUT_AXE_TYPE axe, INP_STICK direction) const {
    const int stick = Stick(axe);
    return stick < 0 ? 0 : INP_AXE_TOUCHED(pad, stick, direction);
}

int ZVBhv_Input::IsAxeReleased(int pad, ZVBHV_INPUT_AXE_TYPE axe, INP_STICK direction) const {
    const int stick = Stick(axe);
    return stick < 0 ? 0 : INP_AXE_RELEASED(pad, stick, direction);
}

float ZVBhv_Input::GetAxe(int pad, ZVBHV_INPUT_AXE_TYPE axe, INP_STICK direction) const {
    const int stick = Stick(axe);
    return stick < 0 ? 0.0f : INP_GET_AXE(pad, stick, direction);
}

float ZVBhv_Input::GetAxeMagnitude(int pad, ZVBHV_INPUT_AXE_TYPE axe) const {
    const int stick = Stick(axe);
    return stick < 0 ? 0.0f : INP_GET_AXE_MAGNITUDE(pad, stick);
}

int ZVBhv_Input::IsAxePressed(const sINPCONTROLER* pad, ZVBHV_INPUT_AXE_TYPE axe,
                              INP_STICK direction) const {
    const int stick = Stick(axe);
    return stick < 0 ? 0 : PINP_AXE_PRESSED(pad, stick, direction);
}

int ZVBhv_Input::IsAxeTouched(sINPCONTROLER* pad, ZVBHV_INPUT_AXE_TYPE axe,
                              INP_STICK direction) const {
    const int stick = Stick(axe);
    return stick < 0 ? 0 : PINP_AXE_TOUCHED(pad, stick, direction);
}

int ZVBhv_Input::IsAxeReleased(sINPCONTROLER* pad, ZVBHV_INPUT_AXE_TYPE axe,
                               INP_STICK direction) const {
    const int stick = Stick(axe);
    return stick < 0 ? 0 : PINP_AXE_RELEASED(pad, stick, direction);
}

float ZVBhv_Input::GetAxe(const sINPCONTROLER* pad, ZVBHV_INPUT_AXE_TYPE axe,
                          INP_STICK direction) const {
    const int stick = Stick(axe);
    return stick < 0 ? 0.0f : PINP_GET_AXE(pad, stick, direction);
}

float ZVBhv_Input::GetAxeMagnitude(const sINPCONTROLER* pad, ZVBHV_INPUT_AXE_TYPE axe) const {
    const int stick = Stick(axe);
    return stick < 0 ? 0.0f : PINP_GET_AXE_MAGNITUDE(pad, stick);
}

void ZVBhv_Input::SetConfig(ZVBHV_INPUT_CONFIG_TYPE config) {
    if (!ConfigInRange(config)) {
        hlpERROR("\"ZVBhv_Input::SetConfig\": configuration %d refused", int(config));
        return;
    }
    m_pConfig = &Configs[config];
}

void ZVBhv_Input::AddButton(ZVBHV_INPUT_BUTTON_TYPE button, int controllerButton,
                            ZVBHV_INPUT_CONFIG_TYPE config) {
    if (!SetterArguments("AddButton", button, controllerButton, config)) {
        return;
    }
    ZVBHV_INPUT_BUTTONMAP& map = Configs[config].Button[button];
    for (int i = 0; i < map.Count; ++i) {
        if (map.Buttons[i] == controllerButton) {
            return;
        }
    }
    // Never twice the same controller button: the slots hold every controller button.
    map.Buttons[map.Count++] = uint8_t(controllerButton);
}

void ZVBhv_Input::DeleteButton(ZVBHV_INPUT_BUTTON_TYPE button, int controllerButton,
                               ZVBHV_INPUT_CONFIG_TYPE config) {
    if (!SetterArguments("DeleteButton", button, controllerButton, config)) {
        return;
    }
    ZVBHV_INPUT_BUTTONMAP& map = Configs[config].Button[button];
    int kept = 0;
    for (int i = 0; i < map.Count; ++i) {
        if (map.Buttons[i] != controllerButton) {
            map.Buttons[kept++] = map.Buttons[i];
        }
    }
    map.Count = uint8_t(kept);
}

void ZVBhv_Input::SetAxe(ZVBHV_INPUT_AXE_TYPE axe, int stick, ZVBHV_INPUT_CONFIG_TYPE config) {
    if (!AxeInRange(axe) || (stick != INP_AXE_LEFT && stick != INP_AXE_RIGHT) ||
        !ConfigInRange(config)) {
        hlpERROR("\"ZVBhv_Input::SetAxe\": axis %d, stick %d, configuration %d refused", int(axe),
                 stick, int(config));
        return;
    }
    Configs[config].Axe[axe] = stick;
}

int ZVBhv_Input::GetMenuMapRegion(ZVBHV_INPUT_BUTTON_TYPE button) const {
    const ZVBHV_INPUT_BUTTONMAP* map = Map(button);
    const int region = map && map->Count > 0 ? kMenuRegion[map->Buttons[0]] : 0;
    if (region == 0) {
        hlpERROR("\"Undefined button (up/down/left/right maybe?!?)\"");
        return ZVBHV_INPUT_NO_REGION;
    }
    return region;
}

void ZVBhv_Input::Reset(int pad) {
    INP_RESET(pad);
}

void ZVBhv_Input::OnStartGame() {
    for (ZVBHV_INPUT_CONFIG& config : Configs) {
        for (ZVBHV_INPUT_BUTTONMAP& map : config.Button) {
            map.Count = 0;
        }
        config.Axe[ZVBHV_INPUT_AXE_CAMERA] = -1;
        config.Axe[ZVBHV_INPUT_AXE_MOVE] = -1;
    }
    m_pConfig = nullptr;
    PS2_SetInputConfig();
}

void ZVBhv_Input::PS2_SetInputConfig() {
    for (int c = 0; c < 3; ++c) {
        const auto config = ZVBHV_INPUT_CONFIG_TYPE(c);
        for (const sMAPPING& m : kBuiltIn[c]) {
            AddButton(m.Button, m.Controller, config);
        }
        SetAxe(ZVBHV_INPUT_AXE_CAMERA, kBuiltInAxes[c][ZVBHV_INPUT_AXE_CAMERA], config);
        SetAxe(ZVBHV_INPUT_AXE_MOVE, kBuiltInAxes[c][ZVBHV_INPUT_AXE_MOVE], config);
    }
    SetConfig(ZVBHV_INPUT_CONFIG_0);
}

void zvhbvInputAddButton(int button, int controllerButton, int config) {
    ZVBhv_GameManager::Input.AddButton(ZVBHV_INPUT_BUTTON_TYPE(button), controllerButton,
                                       ZVBHV_INPUT_CONFIG_TYPE(config));
}

void zvhbvInputSetConfig(int config) {
    ZVBhv_GameManager::Input.SetConfig(ZVBHV_INPUT_CONFIG_TYPE(config));
}

void zvhbvInputSetAxe(int axe, int stick, int config) {
    ZVBhv_GameManager::Input.SetAxe(ZVBHV_INPUT_AXE_TYPE(axe), stick,
                                    ZVBHV_INPUT_CONFIG_TYPE(config));
}
