#pragma once
// Builds scripted pads for the pad library: a timeline of what each port holds from a given
// vertical blank on. Each call changes the port's input as of the current vertical blank.
//
//   PadScript pads;
//   pads.at(0).plug(0).at(10).press(0, PAD_CROSS).at(11).release(0, PAD_CROSS).install();

#include <cstdint>
#include <vector>

#include "Host/Libpad/Libpad.h"

class PadScript {
public:
    PadScript& at(uint32_t vblank);
    PadScript& plug(int port, HostPadKind kind = HostPadKind::DualShock);
    PadScript& pull(int port);
    PadScript& error(int port);
    PadScript& press(int port, uint16_t buttons);
    PadScript& release(int port, uint16_t buttons);
    // Stick bytes: 128 centre, up and left 0.
    PadScript& leftStick(int port, uint8_t x, uint8_t y);
    PadScript& rightStick(int port, uint8_t x, uint8_t y);

    const std::vector<HostPadStep>& steps() const { return steps_; }
    void install() const { hostPadSetScript(steps_); }

private:
    PadScript& change(int port, HostPadInput input);
    uint32_t now_ = 0;
    HostPadInput ports_[2];
    std::vector<HostPadStep> steps_;
};
