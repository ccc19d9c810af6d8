#include "Host/Libmc/Libmc.h"

namespace {
bool g_init = false;
}

int sceMcInit() {
    g_init = true;
    return 0;
}

bool hostMcInitialised() {
    return g_init;
}
void hostMcReset() {
    g_init = false;
}
