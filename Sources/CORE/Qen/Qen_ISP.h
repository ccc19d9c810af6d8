#pragma once
// World entry points the engine core calls; the world itself is built on them later.

struct sISPHEADER;

void qenISP_Set(sISPHEADER* header);
void qenISP_Reset(int all);
void qenISP_ResetHitRayCache();
