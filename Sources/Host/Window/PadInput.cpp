/*
 * Feeds the two pad ports from SDL game controllers and the keyboard. Device events keep a table
 * of opened controllers and the slot each port holds; a snapshot then reads each port's source,
 * leaves the result with hostPadSetLive and sends the port's motor levels back as rumble. SDL is
 * reached through pointers looked up at run time, and events, snapshots and the close do nothing
 * until the open has got them. The tables have no lock, so the open, events, snapshots and close
 * belong on one thread. The two conversions to HostPadInput touch none of that state.
 */
#include "Host/Window/PadInput.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include "Host/Console/HostTrace.h"

// Up and left are -1 because a stick byte runs from 0 at the top or left to 255 at the bottom or
// right. Opposite keys share a target, which lets their values be summed.
const PadKey kPadKeys[] = {
    {SDL_SCANCODE_W, "W", PadKeyTarget::LeftY, -1},
    {SDL_SCANCODE_A, "A", PadKeyTarget::LeftX, -1},
    {SDL_SCANCODE_S, "S", PadKeyTarget::LeftY, 1},
    {SDL_SCANCODE_D, "D", PadKeyTarget::LeftX, 1},
    {SDL_SCANCODE_UP, "Up", PadKeyTarget::RightY, -1},
    {SDL_SCANCODE_LEFT, "Left", PadKeyTarget::RightX, -1},
    {SDL_SCANCODE_DOWN, "Down", PadKeyTarget::RightY, 1},
    {SDL_SCANCODE_RIGHT, "Right", PadKeyTarget::RightX, 1},
    {SDL_SCANCODE_I, "I", PadKeyTarget::Button, PAD_UP},
    {SDL_SCANCODE_J, "J", PadKeyTarget::Button, PAD_LEFT},
    {SDL_SCANCODE_K, "K", PadKeyTarget::Button, PAD_DOWN},
    {SDL_SCANCODE_L, "L", PadKeyTarget::Button, PAD_RIGHT},
    {SDL_SCANCODE_SPACE, "Space", PadKeyTarget::Button, PAD_CROSS},
    {SDL_SCANCODE_E, "E", PadKeyTarget::Button, PAD_CIRCLE},
    {SDL_SCANCODE_Q, "Q", PadKeyTarget::Button, PAD_SQUARE},
    {SDL_SCANCODE_R, "R", PadKeyTarget::Button, PAD_TRIANGLE},
    {SDL_SCANCODE_LSHIFT, "Left Shift", PadKeyTarget::Button, PAD_L1},
    {SDL_SCANCODE_LCTRL, "Left Ctrl", PadKeyTarget::Button, PAD_L2},
    {SDL_SCANCODE_F, "F", PadKeyTarget::Button, PAD_R1},
    {SDL_SCANCODE_G, "G", PadKeyTarget::Button, PAD_R2},
    {SDL_SCANCODE_C, "C", PadKeyTarget::Button, PAD_L3},
    {SDL_SCANCODE_V, "V", PadKeyTarget::Button, PAD_R3},
    {SDL_SCANCODE_RETURN, "Return", PadKeyTarget::Button, PAD_START},
    {SDL_SCANCODE_BACKSPACE, "Backspace", PadKeyTarget::Button, PAD_SELECT},
};
// Counted here because the header declares the table without a bound, so sizeof works only in this
// file.
const int kPadKeyCount = static_cast<int>(sizeof kPadKeys / sizeof kPadKeys[0]);

namespace {

// fillPorts and hostPadInputClose name entries 0 and 1 outright, so another count needs changes
// there too.
constexpr int kPorts = 2;
constexpr int kKeyboardPort = 1;
// A trigger counts as a button when pulled half way.
constexpr int kTriggerPressed = 16384;
// Slots for opened controllers, more than there are ports: the extra ones wait to take over a port
// that falls free.
constexpr int kMaxControllers = 8;
// Rumble is sent again at every snapshot while it lasts, so a program that stops leaves
// the motors quiet soon.
constexpr Uint32 kRumbleMs = 250;

// Pairs an SDL button index with its pad bit. L2 and R2 are not in the table, since SDL reports
// the triggers as axes.
struct ControllerButton {
    int sdl;
    uint16_t bit;
};
constexpr ControllerButton kControllerButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, PAD_CROSS},         {SDL_CONTROLLER_BUTTON_B, PAD_CIRCLE},
    {SDL_CONTROLLER_BUTTON_X, PAD_SQUARE},        {SDL_CONTROLLER_BUTTON_Y, PAD_TRIANGLE},
    {SDL_CONTROLLER_BUTTON_BACK, PAD_SELECT},     {SDL_CONTROLLER_BUTTON_START, PAD_START},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, PAD_L3},    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PAD_R3},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PAD_L1}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PAD_R1},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, PAD_UP},      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PAD_LEFT},  {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PAD_RIGHT},
};

// -32768..32767 as a stick byte: 128 centre, up and left 0.
uint8_t stickByte(int16_t axis) {
    // Shifts the range up to 0..65535 and keeps the high byte: -32768 gives 0, 0 gives 32768 >> 8
    // = 128, and 32767 gives 255.
    return static_cast<uint8_t>((static_cast<int>(axis) + 32768) >> 8);
}

int16_t axisAt(const int16_t* axes, int count, int index) {
    // An axis beyond the caller's array reads as 0, which is a centred stick or a released
    // trigger.
    return index < count ? axes[index] : 0;
}

// Keyboard stick: both keys of an axis held cancel out.
uint8_t keyStickByte(int sum) {
    // Only the sign counts, so one key gives full deflection: A alone sums to -1 and gives 0, A
    // with D sums to 0 and gives 128.
    return sum < 0 ? 0 : sum > 0 ? 255 : 128;
}

// SDL's entry points, typed with decltype from its own declarations, which needs no link against
// the library. Use them only once loaded is true.
struct Sdl {
    bool loaded = false;
    decltype(&SDL_InitSubSystem) InitSubSystem;
    decltype(&SDL_QuitSubSystem) QuitSubSystem;
    decltype(&SDL_IsGameController) IsGameController;
    decltype(&SDL_GameControllerOpen) GameControllerOpen;
    decltype(&SDL_GameControllerClose) GameControllerClose;
    decltype(&SDL_GameControllerGetButton) GameControllerGetButton;
    decltype(&SDL_GameControllerGetAxis) GameControllerGetAxis;
    decltype(&SDL_GameControllerGetJoystick) GameControllerGetJoystick;
    decltype(&SDL_JoystickInstanceID) JoystickInstanceID;
    decltype(&SDL_GetKeyboardState) GetKeyboardState;
    decltype(&SDL_GameControllerRumble) GameControllerRumble; // may be missing
} g_sdl;

// A slot of the controller table; a null handle marks it free. The id is SDL's instance ID, by
// which removal events name the device.
struct Controller {
    SDL_GameController* handle = nullptr;
    SDL_JoystickID id = -1;
};

// Connected controllers in connection order; a port keeps its controller until unplugged.
Controller g_controllers[kMaxControllers];
// -1 means the port holds no controller.
int g_portController[kPorts] = {-1, -1}; // index into g_controllers
bool g_open = false;

// Stores the pointer even when the symbol is missing, so a failed lookup leaves null in out.
template <class F> bool resolve(void* lib, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(lib, name));
    return out != nullptr;
}

bool loadSdl() {
    if (g_sdl.loaded) {
        return true;
    }
    // The window has loaded the library already.
    void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        return false;
    }
    // The chain stops at the first missing symbol. loaded then stays false, so none of the
    // pointers is used and a later open tries again.
    bool ok = resolve(lib, "SDL_InitSubSystem", g_sdl.InitSubSystem) &&
              resolve(lib, "SDL_QuitSubSystem", g_sdl.QuitSubSystem) &&
              resolve(lib, "SDL_IsGameController", g_sdl.IsGameController) &&
              resolve(lib, "SDL_GameControllerOpen", g_sdl.GameControllerOpen) &&
              resolve(lib, "SDL_GameControllerClose", g_sdl.GameControllerClose) &&
              resolve(lib, "SDL_GameControllerGetButton", g_sdl.GameControllerGetButton) &&
              resolve(lib, "SDL_GameControllerGetAxis", g_sdl.GameControllerGetAxis) &&
              resolve(lib, "SDL_GameControllerGetJoystick", g_sdl.GameControllerGetJoystick) &&
              resolve(lib, "SDL_JoystickInstanceID", g_sdl.JoystickInstanceID) &&
              resolve(lib, "SDL_GetKeyboardState", g_sdl.GetKeyboardState);
    if (!ok) {
        hostERROR("Pads: SDL2 library lacks an entry point");
        return false;
    }
    // Rumble is optional, so the result is ignored; sendRumble tests the pointer for null.
    resolve(lib, "SDL_GameControllerRumble", g_sdl.GameControllerRumble);
    g_sdl.loaded = true;
    return true;
}

// Gives each empty port the lowest slot that no port holds, and leaves held ports alone. With
// ports on slots 0 and 1 and a third controller in slot 2, freeing slot 0 moves slot 2 to port 0
// while port 1 keeps slot 1.
void fillPorts() {
    for (int port = 0; port < kPorts; ++port) {
        if (g_portController[port] >= 0) {
            continue;
        }
        for (int c = 0; c < kMaxControllers; ++c) {
            bool taken = g_portController[0] == c || g_portController[1] == c;
            if (g_controllers[c].handle && !taken) {
                g_portController[port] = c;
                break;
            }
        }
    }
}

void addController(int deviceIndex) {
    if (!g_sdl.IsGameController(deviceIndex)) {
        return;
    }
    SDL_GameController* handle = g_sdl.GameControllerOpen(deviceIndex);
    if (!handle) {
        return;
    }
    // The device index is good only for opening; the instance ID stays with the controller while
    // it is connected, so that is what the table keeps.
    SDL_JoystickID id = g_sdl.JoystickInstanceID(g_sdl.GameControllerGetJoystick(handle));
    for (Controller& c : g_controllers) {
        // Opening a device that is already open returns the same handle with its use count raised,
        // so the close below only drops the extra use.
        if (c.handle && c.id == id) {
            g_sdl.GameControllerClose(handle); // already ours
            return;
        }
    }
    for (Controller& c : g_controllers) {
        if (!c.handle) {
            c = {handle, id};
            fillPorts();
            return;
        }
    }
    // No slot is free, so the handle is given back instead of being leaked.
    g_sdl.GameControllerClose(handle);
}

void removeController(SDL_JoystickID id) {
    for (int c = 0; c < kMaxControllers; ++c) {
        if (g_controllers[c].handle && g_controllers[c].id == id) {
            g_sdl.GameControllerClose(g_controllers[c].handle);
            // The slot and any port on it must be cleared before fillPorts runs, or the closed
            // handle could be handed to a port again.
            g_controllers[c] = {};
            for (int& pc : g_portController) {
                if (pc == c) {
                    pc = -1;
                }
            }
            fillPorts();
            return;
        }
    }
}

HostPadInput readController(SDL_GameController* handle) {
    uint8_t buttons[SDL_CONTROLLER_BUTTON_MAX];
    int16_t axes[SDL_CONTROLLER_AXIS_MAX];
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
        buttons[b] =
            g_sdl.GameControllerGetButton(handle, static_cast<SDL_GameControllerButton>(b));
    }
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
        axes[a] = g_sdl.GameControllerGetAxis(handle, static_cast<SDL_GameControllerAxis>(a));
    }
    return hostPadFromController(buttons, SDL_CONTROLLER_BUTTON_MAX, axes, SDL_CONTROLLER_AXIS_MAX);
}

void sendRumble(int port, SDL_GameController* handle) {
    uint8_t small = 0, large = 0;
    bool changed = hostPadTakeMotors(port, &small, &large);
    // Unchanged silence sends nothing. A change to zero still goes through, with a duration of 0,
    // which stops the motors at once instead of letting the last rumble run out.
    if (!g_sdl.GameControllerRumble || (!changed && small == 0 && large == 0)) {
        return;
    }
    // Multiplying by 257 spreads a byte over 16 bits: 255 gives 65535 and 128 gives 32896. The
    // large motor drives SDL's low-frequency side; the small one is either off or at full
    // strength.
    g_sdl.GameControllerRumble(handle, static_cast<Uint16>(large * 257), small ? 0xFFFF : 0,
                               small || large ? kRumbleMs : 0);
}

} // namespace

HostPadInput hostPadFromKeyboard(const uint8_t* keys, int keyCount) {
    HostPadInput in;
    in.kind = HostPadKind::DualShock;
    int sums[4] = {}; // left x, left y, right x, right y
    for (int i = 0; i < kPadKeyCount; ++i) {
        const PadKey& k = kPadKeys[i];
        // A scancode beyond the array counts as a key that is up.
        if (k.scancode >= keyCount || !keys[k.scancode]) {
            continue;
        }
        if (k.target == PadKeyTarget::Button) {
            in.buttons = static_cast<uint16_t>(in.buttons | k.value);
        } else {
            // Relies on the stick targets following one another in PadKeyTarget: RightY - LeftX is
            // 3, the last sum.
            sums[static_cast<int>(k.target) - static_cast<int>(PadKeyTarget::LeftX)] += k.value;
        }
    }
    // The pad's order puts the right stick before the left, unlike sums; hostPadFromController
    // fills the bytes in the same order.
    in.sticks[0] = keyStickByte(sums[2]);
    in.sticks[1] = keyStickByte(sums[3]);
    in.sticks[2] = keyStickByte(sums[0]);
    in.sticks[3] = keyStickByte(sums[1]);
    return in;
}

HostPadInput hostPadFromController(const uint8_t* buttons, int buttonCount, const int16_t* axes,
                                   int axisCount) {
    HostPadInput in;
    in.kind = HostPadKind::DualShock;
    for (const ControllerButton& b : kControllerButtons) {
        if (b.sdl < buttonCount && buttons[b.sdl]) {
            in.buttons = static_cast<uint16_t>(in.buttons | b.bit);
        }
    }
    // SDL's triggers run from 0 at rest to 32767, unlike the sticks, so one comparison is enough.
    if (axisAt(axes, axisCount, SDL_CONTROLLER_AXIS_TRIGGERLEFT) >= kTriggerPressed) {
        in.buttons = static_cast<uint16_t>(in.buttons | PAD_L2);
    }
    if (axisAt(axes, axisCount, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) >= kTriggerPressed) {
        in.buttons = static_cast<uint16_t>(in.buttons | PAD_R2);
    }
    in.sticks[0] = stickByte(axisAt(axes, axisCount, SDL_CONTROLLER_AXIS_RIGHTX));
    in.sticks[1] = stickByte(axisAt(axes, axisCount, SDL_CONTROLLER_AXIS_RIGHTY));
    in.sticks[2] = stickByte(axisAt(axes, axisCount, SDL_CONTROLLER_AXIS_LEFTX));
    in.sticks[3] = stickByte(axisAt(axes, axisCount, SDL_CONTROLLER_AXIS_LEFTY));
    return in;
}

void hostPadInputOpen() {
    if (g_open || !loadSdl()) {
        return;
    }
    // Controllers already plugged in arrive as "added" events.
    if (g_sdl.InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        hostERROR("Pads: no game controller support");
    }
    // Set even without controller support, since port 1 can still be fed from the keyboard.
    g_open = true;
}

void hostPadInputEvent(const SDL_Event* event) {
    if (!g_open) {
        return;
    }
    if (event->type == SDL_CONTROLLERDEVICEADDED) {
        // The same field means two things: a device index when a controller is added, an instance
        // ID when one is removed.
        addController(event->cdevice.which);
    } else if (event->type == SDL_CONTROLLERDEVICEREMOVED) {
        removeController(event->cdevice.which);
    }
}

void hostPadInputSnapshot() {
    if (!g_open) {
        return;
    }
    for (int port = 0; port < kPorts; ++port) {
        int c = g_portController[port];
        if (c >= 0) {
            hostPadSetLive(port, readController(g_controllers[c].handle));
            sendRumble(port, g_controllers[c].handle);
        } else if (port == kKeyboardPort) {
            int count = 0;
            // SDL owns this array and updates it as events are pumped, so it is read afresh each
            // time and not freed.
            const Uint8* keys = g_sdl.GetKeyboardState(&count);
            hostPadSetLive(port, hostPadFromKeyboard(keys, count));
        } else {
            // Replaces what an unplugged controller last reported, so its buttons do not stay
            // held.
            hostPadSetLive(port, HostPadInput{});
        }
    }
}

void hostPadInputClose() {
    if (!g_open) {
        return;
    }
    for (Controller& c : g_controllers) {
        if (c.handle) {
            g_sdl.GameControllerClose(c.handle);
        }
        c = {};
    }
    g_portController[0] = g_portController[1] = -1;
    // Overwrites the last snapshot, which the pad library would otherwise go on holding after the
    // close.
    for (int port = 0; port < kPorts; ++port) {
        hostPadSetLive(port, HostPadInput{});
    }
    g_sdl.QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    g_open = false;
}
