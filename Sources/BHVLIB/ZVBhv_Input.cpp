/*
 * Turns questions about logical buttons and axes into questions about the controller buttons and
 * sticks the current configuration maps to them. Queries find their mapping through Map or Stick,
 * then ask the input layer about each mapped button or the one stick. The setters write into the
 * shared Configs table, so a change to the configuration in use counts from the next query.
 * OnStartGame must empty that table before the built-in mappings go in, because AddButton only
 * appends. Scripts enter through the free functions at the end, and the setters check their
 * values.
 */
#include "BHVLIB/ZVBhv_Input.h"

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hlp.h"

ZVBHV_INPUT_CONFIG ZVBhv_Input::Configs[ZVBHV_INPUT_CONFIG_COUNT];
ZVBhv_Input* pZVInpContext = nullptr;

namespace {

// The bound is the size of the table, not the last named button: 17 to 20 have no name but are
// accepted.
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

// The built-in configurations are added in one order of logical buttons, which is the order
// a logical button with two controller buttons lists them in; only the logical button taking
// a second controller button differs between them.
constexpr int kMappings = 17;
// Entry i here pairs with Controller[i] of a built-in configuration. In the first one, entry 2
// gives EQUIP the circle button and entry 12, the -1, gives EQUIP R2 as well, so EQUIP lists
// circle, then R2.
constexpr int kBuiltInOrder[kMappings] = {0, 11, 2, 1, 4, 5, 6, 7, 8, 9, 12, 13, -1, 3, 14, 15, 16};
struct sBUILTIN {
    ZVBHV_INPUT_BUTTON_TYPE Second; // the logical button of the entry marked -1 in the order
    eInp2ControllerButtons Controller[kMappings];
};
constexpr sBUILTIN kBuiltIn[3] = {
    {ZVBHV_INPUT_BUTTON_EQUIP,
     {INP2_CROSS, INP2_TRIANGLE, INP2_CIRCLE, INP2_SQUARE, INP2_L1, INP2_R1, INP2_UP, INP2_DOWN,
      INP2_RIGHT, INP2_LEFT, INP2_R3, INP2_L3, INP2_R2, INP2_L2, INP2_START, INP2_SELECT, INP2_R3}},
    {ZVBHV_INPUT_BUTTON_VIEW,
     {INP2_CROSS, INP2_L1, INP2_CIRCLE, INP2_TRIANGLE, INP2_R1, INP2_L2, INP2_UP, INP2_DOWN,
      INP2_RIGHT, INP2_LEFT, INP2_L3, INP2_R3, INP2_R2, INP2_SQUARE, INP2_START, INP2_SELECT,
      INP2_L3}},
    {ZVBHV_INPUT_BUTTON_SHOOT,
     {INP2_CROSS, INP2_L2, INP2_CIRCLE, INP2_TRIANGLE, INP2_L1, INP2_R1, INP2_UP, INP2_DOWN,
      INP2_RIGHT, INP2_LEFT, INP2_R3, INP2_L3, INP2_R2, INP2_SQUARE, INP2_START, INP2_SELECT,
      INP2_R3}},
};
// The stick of the camera axis and of the movement axis.
constexpr INP_AXE_TYPE kBuiltInAxes[3][ZVBHV_INPUT_AXE_COUNT] = {
    {INP_AXE_RIGHT, INP_AXE_LEFT},
    {INP_AXE_LEFT, INP_AXE_RIGHT},
    {INP_AXE_RIGHT, INP_AXE_LEFT},
};

} // namespace

// Null stands for both "no configuration yet" and "button out of range"; AnyHeld and AnyEdge treat
// it as an empty map. The pointer leads into the static Configs table, so it shows later changes
// too.
const ZVBHV_INPUT_BUTTONMAP* ZVBhv_Input::Map(ZVBHV_INPUT_BUTTON_TYPE button) const {
    const ZVBHV_INPUT_CONFIG* config = m_pConfig.get();
    return config && ButtonInRange(button) ? &config->Button[button] : nullptr;
}

// A missing configuration, an axis out of range and an unset axis all come out as -1, so callers
// need one test, stick < 0, before they ask the input layer.
int ZVBhv_Input::Stick(ZVBHV_INPUT_AXE_TYPE axe) const {
    const ZVBHV_INPUT_CONFIG* config = m_pConfig.get();
    return config && AxeInRange(axe) ? config->Axe[axe] : -1;
}

namespace {

// Held: the first mapped button that is held answers.
template <class Ask> int AnyHeld(const ZVBHV_INPUT_BUTTONMAP* map, Ask ask) {
    // The null test comes first in the loop condition, so a null map ends the loop before Count is
    // read.
    for (int i = 0; map && i < map->Count; ++i) {
        if (ask(map->Buttons[i])) {
            return 1;
        }
    }
    return 0;
}

// Edges: every mapped button is asked, so that each one's pending edge is consumed.
template <class Ask> int AnyEdge(const ZVBHV_INPUT_BUTTONMAP* map, Ask ask) {
    int edge = 0;
    for (int i = 0; map && i < map->Count; ++i) {
        // The | does not short-circuit as || would: with two mapped buttons the second is asked
        // even when the first already answered.
        edge |= ask(map->Buttons[i]);
    }
    // The OR can mix different nonzero answers; callers get a plain 0 or 1.
    return edge ? 1 : 0;
}

} // namespace

int ZVBhv_Input::IsButtonPressed(int pad, ZVBHV_INPUT_BUTTON_TYPE button) const {
    return AnyHeld(Map(button), [pad](int b) { return INP_BTN_PRESSED(pad, b); });
}

int ZVBhv_Input::IsButtonTouched(int pad, ZVBHV_INPUT_BUTTON_TYPE button) const {
    return AnyEdge(Map(button), [pad](int b) { return INP_BTN_TOUCHED(pad, b); });
}

int ZVBhv_Input::IsButtonReleased(int pad, ZVBHV_INPUT_BUTTON_TYPE button) const {
    return AnyEdge(Map(button), [pad](int b) { return INP_BTN_RELEASED(pad, b); });
}

int ZVBhv_Input::IsButtonPressed(const sINPCONTROLER* pad, ZVBHV_INPUT_BUTTON_TYPE button) const {
    return AnyHeld(Map(button), [pad](int b) { return PINP_BTN_PRESSED(pad, b); });
}

// The pad is not const here, unlike in IsButtonPressed, because asking for an edge consumes it.
int ZVBhv_Input::IsButtonTouched(sINPCONTROLER* pad, ZVBHV_INPUT_BUTTON_TYPE button) const {
    return AnyEdge(Map(button), [pad](int b) { return PINP_BTN_TOUCHED(pad, b); });
}

int ZVBhv_Input::IsButtonReleased(sINPCONTROLER* pad, ZVBHV_INPUT_BUTTON_TYPE button) const {
    return AnyEdge(Map(button), [pad](int b) { return PINP_BTN_RELEASED(pad, b); });
}

// The stick is looked up on each call, so a SetConfig or SetAxe between two queries changes which
// stick answers the second one.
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

// Only the pointer moves; nothing is copied. A refused value leaves the former configuration in
// use.
void ZVBhv_Input::SetConfig(ZVBHV_INPUT_CONFIG_TYPE config) {
    if (!ConfigInRange(config)) {
        hlpERROR("\"ZVBhv_Input::SetConfig\": configuration %d refused", int(config));
        return;
    }
    m_pConfig = &Configs[config];
    // The player's camera picks its stick by whether the first configuration is in use.
    if (ZVBhv_Player* player = ZVBhv_Player::pZVPlayers[0]) {
        player->ControlFlags = config == ZVBHV_INPUT_CONFIG_0
                                   ? (player->ControlFlags | PLR_CONTROL_CONFIG0)
                                   : (player->ControlFlags & ~PLR_CONTROL_CONFIG0);
    }
}

// Buttons are appended, and the order matters: GetMenuMapRegion pictures the first one. Adding a
// button again leaves it at its old place.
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

// Closes the gap and keeps the order of the rest. Taking circle from a list of circle, R2 leaves
// R2 first, so the menu region goes from 41 to 45. A button that is not mapped leaves the list as
// it was.
void ZVBhv_Input::DeleteButton(ZVBHV_INPUT_BUTTON_TYPE button, int controllerButton,
                               ZVBHV_INPUT_CONFIG_TYPE config) {
    if (!SetterArguments("DeleteButton", button, controllerButton, config)) {
        return;
    }
    ZVBHV_INPUT_BUTTONMAP& map = Configs[config].Button[button];
    int kept = 0;
    for (int i = 0; i < map.Count; ++i) {
        if (map.Buttons[i] != controllerButton) {
            // kept never passes i, so no entry is overwritten before it has been read.
            map.Buttons[kept++] = map.Buttons[i];
        }
    }
    map.Count = uint8_t(kept);
}

// Only the two real sticks are accepted, so an axis cannot be put back to unset (-1) here;
// OnStartGame does that.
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
    // No configuration, no mapping and a button without a picture all give 0 here and share the
    // trace below. Entries the region table does not list are 0 as well.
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

// Drops whatever scripts changed in an earlier level. The fourth configuration stays empty until a
// script fills it.
void ZVBhv_Input::OnStartGame() {
    for (ZVBHV_INPUT_CONFIG& config : Configs) {
        for (ZVBHV_INPUT_BUTTONMAP& map : config.Button) {
            map.Count = 0;
        }
        // The -1 has to be written: static storage starts at 0, which Stick would hand out as a
        // stick number.
        config.Axe[ZVBHV_INPUT_AXE_CAMERA] = -1;
        config.Axe[ZVBHV_INPUT_AXE_MOVE] = -1;
    }
    m_pConfig = nullptr;
    PS2_SetInputConfig();
}

// Adds to what the table holds and clears nothing, so mappings made before the call stay and come
// first in their lists.
void ZVBhv_Input::PS2_SetInputConfig() {
    for (int c = 0; c < 3; ++c) {
        const auto config = ZVBHV_INPUT_CONFIG_TYPE(c);
        for (int i = 0; i < kMappings; ++i) {
            const int logical = kBuiltInOrder[i];
            AddButton(logical < 0 ? kBuiltIn[c].Second : ZVBHV_INPUT_BUTTON_TYPE(logical),
                      kBuiltIn[c].Controller[i], config);
        }
        SetAxe(ZVBHV_INPUT_AXE_CAMERA, kBuiltInAxes[c][ZVBHV_INPUT_AXE_CAMERA], config);
        SetAxe(ZVBHV_INPUT_AXE_MOVE, kBuiltInAxes[c][ZVBHV_INPUT_AXE_MOVE], config);
    }
    // Comes last, once the configuration it selects is filled; this also ends the time in which
    // queries answer 0.
    SetConfig(ZVBHV_INPUT_CONFIG_0);
}

// The enums have int as their fixed underlying type, so an out-of-range script value survives the
// cast unchanged and is refused inside the method.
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
