#pragma once
// The device library of the vector units and their interfaces: resets.

void sceDevVif0Reset();
void sceDevVif1Reset();
void sceDevVu0Reset();
void sceDevVu1Reset();
