#pragma once
// The player calls parts that are not built yet through their declared interfaces. Their bodies
// (PlayerPending.cpp) are minimal and weak: each part's own definitions replace them as it
// lands. Every minimal body reports its call here, so tests can follow the order of a frame.

// Receives each call (its name and one argument, -1 when none) and gives the answer of a call
// that returns one.
using PLR_PENDING_RECORDER = float (*)(void* user, const char* call, int arg);

// Installs a recorder (null: none, every answer 0); returns the previous one.
PLR_PENDING_RECORDER plrPendingInstall(PLR_PENDING_RECORDER recorder, void* user);
float plrPendingCall(const char* call, int arg = -1);
