/*
 * Keeps the current input of each port and records a full snapshot of it at every change, so a
 * step also carries the buttons, sticks and kind set earlier. at() only moves the time put on
 * later steps; steps stay in call order and are not sorted.
 */
#include "support/PadScript.h"

PadScript& PadScript::at(uint32_t vblank) {
    now_ = vblank;
    return *this;
}

// The port indexes a two-entry array directly, so it must be 0 or 1.
PadScript& PadScript::change(int port, HostPadInput input) {
    ports_[port] = input;
    steps_.push_back(HostPadStep{now_, port, input});
    return *this;
}

PadScript& PadScript::plug(int port, HostPadKind kind) {
    HostPadInput in = ports_[port];
    in.kind = kind;
    in.error = false;
    return change(port, in);
}

PadScript& PadScript::pull(int port) {
    HostPadInput in = ports_[port];
    in.kind = HostPadKind::None;
    in.error = false;
    return change(port, in);
}

PadScript& PadScript::error(int port) {
    HostPadInput in = ports_[port];
    // Stays set in later steps until plug() or pull() clears it.
    in.error = true;
    return change(port, in);
}

PadScript& PadScript::press(int port, uint16_t buttons) {
    HostPadInput in = ports_[port];
    in.buttons = static_cast<uint16_t>(in.buttons | buttons);
    return change(port, in);
}

PadScript& PadScript::release(int port, uint16_t buttons) {
    HostPadInput in = ports_[port];
    in.buttons = static_cast<uint16_t>(in.buttons & ~buttons);
    return change(port, in);
}

PadScript& PadScript::leftStick(int port, uint8_t x, uint8_t y) {
    HostPadInput in = ports_[port];
    // The left stick is the second pair of bytes, the right stick the first.
    in.sticks[2] = x;
    in.sticks[3] = y;
    return change(port, in);
}

PadScript& PadScript::rightStick(int port, uint8_t x, uint8_t y) {
    HostPadInput in = ports_[port];
    in.sticks[0] = x;
    in.sticks[1] = y;
    return change(port, in);
}
