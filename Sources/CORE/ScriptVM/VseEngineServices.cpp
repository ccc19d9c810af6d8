#include "CORE/ScriptVM/VseEngineServices.h"

#include "CORE/Anm/DelMorAnm.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen.h"

namespace {
sQENVSLEVEL gLevel{};
} // namespace

sQENVSLEVEL qenVSSvc_Level() {
    return gLevel;
}

void qenVSSvc_SetLevel(const sQENVSLEVEL& level) {
    gLevel = level;
}

namespace {
cVSESERVICES gMinimal;
cVSESERVICES* gServices = &gMinimal;
} // namespace

cVSESERVICES* vseServices() {
    return gServices;
}

cVSESERVICES* vseServicesInstall(cVSESERVICES* services) {
    cVSESERVICES* previous = gServices;
    gServices = services ? services : &gMinimal;
    return previous;
}
