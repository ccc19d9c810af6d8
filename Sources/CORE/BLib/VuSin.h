#pragma once
// The vector-unit sine: a ninth-order odd polynomial evaluated by vector unit 0.

// Loads the polynomial's coefficients into the unit's constant register; once at start-up.
void vusetupsinmultipliers();
float vusinf(float x);
float vucosf(float x);

// Runs the unit's sine routine (registered by the VU0 microcode upload) on x, already in
// [-pi, pi], with the loaded coefficients.
float vu0RunSin(float x);
