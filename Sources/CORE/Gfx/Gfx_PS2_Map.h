#pragma once
// Binding map slots for drawing.

#include <cstdint>

struct PS2_MAPSLOT;

// Binds a slot (its blend, texture mapping and texture), or unbinds with a null slot.
void ps2_sys_SetCurrentMapSlot(unsigned char mode, PS2_MAPSLOT* slot, float k, int);
// Only the alpha blend of the bound slot, for another mode.
void ps2_sys_SetCurrentMapSlot2(unsigned char mode, PS2_MAPSLOT* slot, float k, int);
// ALPHA_1 into the current display list, when it differs from the value last written.
void ps2_sys_WriteAlpha1(uint64_t value);
