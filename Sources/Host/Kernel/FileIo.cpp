#include "Host/Kernel/FileIo.h"

int sceFsReset() { return 0; }
