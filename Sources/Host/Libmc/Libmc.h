#pragma once
// The memory-card library: start-up only so far.

int sceMcInit();
// Host side: whether sceMcInit has run.
bool hostMcInitialised();
void hostMcReset();
