// The level-loading bar.
#include "CORE/Gfx/Gfx_PS2.h"

void ps2_sys_DrawLoadingBar(int, int, int, int, unsigned int, unsigned int, float) {}
