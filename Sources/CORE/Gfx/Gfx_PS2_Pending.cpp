// Operations of the platform context whose subsystems are not built yet: they draw nothing
// and answer "nothing there".
#include "CORE/Gfx/Gfx_PS2.h"


