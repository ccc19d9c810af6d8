#include "Engines/EnginePS2/EnginePS2/PendingServices.h"

#include "CORE/BLib/Hlp.h"

// Minimal bodies, weak so that the subsystems' own definitions take their place.
#define DV_PENDING __attribute__((weak))

DV_PENDING void IoStartGame(int) {
    hlpTRACE2("Call to IoStartGame is no longer required");
}
