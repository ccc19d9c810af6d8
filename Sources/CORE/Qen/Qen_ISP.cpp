// Minimal world entry points until the world of zones and portals is built.

#include "CORE/Qen/Qen_ISP.h"

void qenISP_Set(sISPHEADER*) {}
void qenISP_Reset(int) {}
void qenISP_ResetHitRayCache() {}
