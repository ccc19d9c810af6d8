#pragma once
// The demo-disc launcher's interface: the parameters it started the program with, and the
// way back to it.

#include <cstdint>

// Reads language, aspect, play mode, inactivity and play time-outs (seconds) from arguments
// 1 to 5, only when all five are present and each is a decimal number of 0 to 65535;
// otherwise the outputs keep their values. Returns 1 when the values were taken.
int sceeDemoStart(int argc, char** argv, uint16_t* language, uint16_t* aspect, uint16_t* playmode,
                  uint16_t* toInactive, uint16_t* toGameplay);
// On the console this starts the launcher and does not return; on the host it says so and
// returns, and the program ends.
void sceeDemoEnd();

// Host side: how many times sceeDemoEnd was called.
int hostDemoEndCount();
