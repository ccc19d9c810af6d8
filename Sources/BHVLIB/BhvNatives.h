#pragma once
// The game's script natives: 250 numbers right after the engine's and the resource natives.
// Natives whose class or service is not built yet trace once per level and answer 0, so a
// script calling them runs on.

constexpr int BHV_NUM_NATIVES = 250;

// Registers every native with the current level's script engine, in native-number order.
void bhvInitializeSymbols();
// The guard natives, numbers 113 to 169; bhvInitializeSymbols calls it in their place.
void NpcNgExportScriptFct();
// A native's trace, written once a level and naming the native.
void bhvNativeTraceOnce(int native, const char* why);
