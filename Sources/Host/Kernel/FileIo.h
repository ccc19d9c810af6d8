#pragma once
// The console kernel's file layer (host and disc file access), over host folders.

// Resets the file layer: closes every open file.
int sceFsReset();
