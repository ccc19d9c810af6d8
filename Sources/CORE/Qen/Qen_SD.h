#pragma once
// Shared level data entry points the engine core calls.

void qenSD_Initialize();
void qenSD_Release();
