#pragma once
// Live pads from the window: the first two game controllers go to ports 0 and 1, each keeping
// its port until it is unplugged, and the keyboard feeds port 1 while no controller holds it.
// The window's event pump takes a snapshot on its own thread and leaves it with the pad
// library; the pad thread reads only that snapshot.

#include <cstdint>

#include "Host/Libpad/Libpad.h"

union SDL_Event;

// What a key drives: a button (value: its PAD_ bit) or a stick direction (value -1 or 1).
enum class PadKeyTarget : uint8_t { Button, LeftX, LeftY, RightX, RightY };

struct PadKey {
    int scancode;
    const char* key;
    PadKeyTarget target;
    int value;
};

// The keyboard's pad, in the order of the table in the README.
extern const PadKey kPadKeys[];
extern const int kPadKeyCount;

// A pad from the keyboard state (indexed by scancode) or from a game controller's buttons and
// axes (indexed as SDL's controller buttons and axes).
HostPadInput hostPadFromKeyboard(const uint8_t* keys, int keyCount);
HostPadInput hostPadFromController(const uint8_t* buttons, int buttonCount, const int16_t* axes,
                                   int axisCount);

// The event pump's side, once SDL's video is up.
void hostPadInputOpen();
void hostPadInputEvent(const SDL_Event* event);
void hostPadInputSnapshot();
void hostPadInputClose();
