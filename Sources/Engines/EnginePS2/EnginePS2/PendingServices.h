#pragma once
// Interfaces the shell calls in subsystems that are not built yet, as their Parts declare
// them. The bodies (PendingServices.cpp) are minimal and weak: the real ones replace them
// as those subsystems land, and leave this file when they do.

// Game flow.
void IoStartGame(int);
