// Minimal shared-data entry points until the shared level data is built.

#include "CORE/Qen/Qen_SD.h"

void qenSD_Initialize() {}
void qenSD_Release() {}
