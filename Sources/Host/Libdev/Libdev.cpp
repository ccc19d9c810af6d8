/*
 * Forwards the vector unit and interface resets to the host, passing unit 0 or 1.
 */
#include "Host/Libdev/Libdev.h"

#include "Host/Vif/Vif.h"
#include "Host/Vu/Vu.h"

void sceDevVif0Reset() {
    hostVifReset(0);
}
void sceDevVif1Reset() {
    hostVifReset(1);
}
void sceDevVu0Reset() {
    hostVuReset(0);
}
void sceDevVu1Reset() {
    hostVuReset(1);
}
