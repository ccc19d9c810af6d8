// The keyboard and game-controller mappings, without a display.

#include <SDL2/SDL_gamecontroller.h>
#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Host/Window/PadInput.h"

namespace {

// The README's key table: key, pad button, or stick (0 right x, 1 right y, 2 left x,
// 3 left y) and the byte it gives.
struct KeyRow {
    int scancode;
    // Zero in a stick row, where the test reads stick and byte instead.
    uint16_t button;
    // -1 marks a button row; 0 to 3 index HostPadInput::sticks directly.
    int stick;
    uint8_t byte;
};
// One row per mapped key. The first test compares the row count with kPadKeyCount, so a key added
// to the mapping fails there until it has a row here.
const KeyRow kReadmeKeys[] = {
    {SDL_SCANCODE_W, 0, 3, 0},
    {SDL_SCANCODE_A, 0, 2, 0},
    {SDL_SCANCODE_S, 0, 3, 255},
    {SDL_SCANCODE_D, 0, 2, 255},
    {SDL_SCANCODE_UP, 0, 1, 0},
    {SDL_SCANCODE_LEFT, 0, 0, 0},
    {SDL_SCANCODE_DOWN, 0, 1, 255},
    {SDL_SCANCODE_RIGHT, 0, 0, 255},
    {SDL_SCANCODE_I, PAD_UP, -1, 0},
    {SDL_SCANCODE_J, PAD_LEFT, -1, 0},
    {SDL_SCANCODE_K, PAD_DOWN, -1, 0},
    {SDL_SCANCODE_L, PAD_RIGHT, -1, 0},
    {SDL_SCANCODE_SPACE, PAD_CROSS, -1, 0},
    {SDL_SCANCODE_E, PAD_CIRCLE, -1, 0},
    {SDL_SCANCODE_Q, PAD_SQUARE, -1, 0},
    {SDL_SCANCODE_R, PAD_TRIANGLE, -1, 0},
    {SDL_SCANCODE_LSHIFT, PAD_L1, -1, 0},
    {SDL_SCANCODE_LCTRL, PAD_L2, -1, 0},
    {SDL_SCANCODE_F, PAD_R1, -1, 0},
    {SDL_SCANCODE_G, PAD_R2, -1, 0},
    {SDL_SCANCODE_C, PAD_L3, -1, 0},
    {SDL_SCANCODE_V, PAD_R3, -1, 0},
    {SDL_SCANCODE_RETURN, PAD_START, -1, 0},
    {SDL_SCANCODE_BACKSPACE, PAD_SELECT, -1, 0},
};

TEST(PadInput, EachKeyOfTheTableDrivesItsButtonOrStickDirection) {
    EXPECT_EQ(kPadKeyCount, static_cast<int>(sizeof kReadmeKeys / sizeof kReadmeKeys[0]));
    std::vector<uint8_t> keys(SDL_NUM_SCANCODES, 0);
    // With no key down the reading is the baseline: no buttons and each stick byte at its centre,
    // 128. Every row below is judged as this baseline with one change.
    HostPadInput idle = hostPadFromKeyboard(keys.data(), SDL_NUM_SCANCODES);
    EXPECT_EQ(idle.kind, HostPadKind::DualShock);
    EXPECT_EQ(idle.buttons, 0);
    for (uint8_t b : idle.sticks) {
        EXPECT_EQ(b, 128);
    }
    for (const KeyRow& row : kReadmeKeys) {
        // Clearing the array first leaves exactly one key down per row.
        keys.assign(SDL_NUM_SCANCODES, 0);
        keys[row.scancode] = 1;
        HostPadInput in = hostPadFromKeyboard(keys.data(), SDL_NUM_SCANCODES);
        HostPadInput expected = idle;
        if (row.stick < 0) {
            expected.buttons = row.button;
        } else {
            expected.sticks[row.stick] = row.byte;
        }
        // Comparing the whole input also catches a key that moves a second button or stick besides
        // its own.
        EXPECT_TRUE(in == expected) << row.scancode;
    }
    // Opposite keys cancel; a short key state array is read safely.
    keys.assign(SDL_NUM_SCANCODES, 0);
    // A and D both act on left x and bring it back to 128, while W has no S against it and takes
    // left y to 0.
    keys[SDL_SCANCODE_A] = keys[SDL_SCANCODE_D] = keys[SDL_SCANCODE_W] = 1;
    HostPadInput both = hostPadFromKeyboard(keys.data(), SDL_NUM_SCANCODES);
    EXPECT_EQ(both.sticks[2], 128);
    EXPECT_EQ(both.sticks[3], 0);
    // The array keeps its full length; only the count passed is shorter. Indices stop just below
    // D, so A is still seen, D is not, and left x goes to 0 instead of cancelling.
    HostPadInput shortState = hostPadFromKeyboard(keys.data(), SDL_SCANCODE_D);
    EXPECT_EQ(shortState.sticks[2], 0) << "D lies beyond the array";
}

TEST(PadInput, ControllerButtonsTriggersAndAxesMapToThePad) {
    const struct {
        int button;
        uint16_t bit;
    } buttons[] = {
        {SDL_CONTROLLER_BUTTON_A, PAD_CROSS},
        {SDL_CONTROLLER_BUTTON_B, PAD_CIRCLE},
        {SDL_CONTROLLER_BUTTON_X, PAD_SQUARE},
        {SDL_CONTROLLER_BUTTON_Y, PAD_TRIANGLE},
        {SDL_CONTROLLER_BUTTON_BACK, PAD_SELECT},
        {SDL_CONTROLLER_BUTTON_START, PAD_START},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, PAD_L3},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PAD_R3},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PAD_L1},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PAD_R1},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, PAD_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PAD_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_GUIDE, 0},
    };
    // Axes stay at zero during the button loop, so neither trigger can add L2 or R2 to the
    // expected single bit.
    int16_t axes[SDL_CONTROLLER_AXIS_MAX] = {};
    for (const auto& b : buttons) {
        uint8_t pressed[SDL_CONTROLLER_BUTTON_MAX] = {};
        pressed[b.button] = 1;
        HostPadInput in = hostPadFromController(pressed, SDL_CONTROLLER_BUTTON_MAX, axes,
                                                SDL_CONTROLLER_AXIS_MAX);
        EXPECT_EQ(in.kind, HostPadKind::DualShock);
        EXPECT_EQ(in.buttons, b.bit) << b.button;
    }

    uint8_t none[SDL_CONTROLLER_BUTTON_MAX] = {};
    // The extremes and the centre pin down the scaling from signed 16 bits to a byte: -32768 gives
    // 0, 0 gives 128 and 32767 gives 255.
    axes[SDL_CONTROLLER_AXIS_LEFTX] = -32768;
    axes[SDL_CONTROLLER_AXIS_LEFTY] = 32767;
    axes[SDL_CONTROLLER_AXIS_RIGHTX] = 0;
    axes[SDL_CONTROLLER_AXIS_RIGHTY] = -32768; // pushed up
    // The two triggers sit on either side of the threshold: 16384 counts as pressed and 16383 does
    // not, so L2 alone is expected.
    axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT] = 16384;
    axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT] = 16383;
    HostPadInput in =
        hostPadFromController(none, SDL_CONTROLLER_BUTTON_MAX, axes, SDL_CONTROLLER_AXIS_MAX);
    EXPECT_EQ(in.buttons, PAD_L2) << "a trigger counts from half way";
    const uint8_t sticks[4] = {128, 0, 0, 255}; // right x, right y, left x, left y
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(in.sticks[i], sticks[i]) << i;
    }
}

// The window's event pump leaves the pads from the presenting thread while the game reads them
// on its own: every reading is one whole snapshot, never half of one and half of the next.
TEST(PadInput, LiveStateCrossesThreadsWhole) {
    // The live pad state outlives a single test, so it is reset here and again at the end.
    hostPadReset();
    // Every stick byte is derived from the button word, so a reading can be checked against
    // itself. For k = 0xA55A the sticks are 5A, A5, A5, 5A; buttons from one k with sticks from
    // another would not match.
    auto snapshot = [](uint16_t k) {
        HostPadInput in;
        in.kind = HostPadKind::DualShock;
        in.buttons = k;
        in.sticks[0] = static_cast<uint8_t>(k);
        in.sticks[1] = static_cast<uint8_t>(k >> 8);
        in.sticks[2] = static_cast<uint8_t>(~k);
        in.sticks[3] = static_cast<uint8_t>(~k >> 8);
        return in;
    };
    hostPadSetLive(1, snapshot(0));
    alignas(64) unsigned char buffer[PAD_PORT_BUFFER_SIZE];
    ASSERT_EQ(scePadPortOpen(1, 0, buffer), 1);
    // The port must be stable before the mode request, and again after it before reading begins.
    while (scePadGetState(1, 0) != PAD_STATE_STABLE) {
    }
    ASSERT_EQ(scePadSetMainMode(1, 0, 1, 3), 1);
    while (scePadGetState(1, 0) != PAD_STATE_STABLE) {
    }

    std::atomic<bool> done{false};
    std::thread pump([&] {
        // k wraps from 65535 to 0, which is harmless since any value makes a valid snapshot.
        // Relaxed order is enough because the flag only ends the loop.
        for (uint16_t k = 1; !done.load(std::memory_order_relaxed); ++k) {
            hostPadSetLive(1, snapshot(k));
        }
        hostPadSetLive(1, snapshot(0xA55A));
    });
    int torn = 0;
    unsigned char r[PAD_READ_SIZE];
    for (int i = 0; i < 20000; ++i) {
        ASSERT_EQ(scePadRead(1, 0, r), PAD_READ_SIZE);
        // The button word arrives inverted, high byte first: 0xA55A is read as 5A, A5, and
        // inverting 0x5AA5 gives it back. The four stick bytes follow from r[4].
        const uint16_t k = static_cast<uint16_t>(~(r[2] << 8 | r[3]));
        const HostPadInput want = snapshot(k);
        torn += !std::equal(r + 4, r + 8, want.sticks);
    }
    done = true;
    // Joining before the last read guarantees that the pump's final snapshot, 0xA55A, has been
    // set.
    pump.join();
    EXPECT_EQ(torn, 0);
    ASSERT_EQ(scePadRead(1, 0, r), PAD_READ_SIZE);
    EXPECT_EQ(static_cast<uint16_t>(~(r[2] << 8 | r[3])), 0xA55A) << "the last snapshot wins";
    hostPadReset();
}

} // namespace
