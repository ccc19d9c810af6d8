#pragma once
// The vector-unit sine: a ninth-order odd polynomial evaluated by vector unit 0.

// Loads the polynomial's coefficients into the unit's constant register; once at start-up.
void vusetupsinmultipliers();
float vusinf(float x);
float vucosf(float x);

// The unit's routine: sin x from the loaded coefficients, for x already in [-pi, pi].
float vu0RunSin(float x);
