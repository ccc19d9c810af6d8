#include "support/LevelImage.h"

#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/Qen/Qen_IO.h"
#include "Host/Memory/HostMemory.h"
#include "support/FakeGfxContext.h"
#include "support/GdbBuilder.h"
#include "support/ImageRecorder.h"
#include "support/LevelFileBuilder.h"
#include "support/ScriptAssembler.h"

namespace {
ImageRecorder* g_recorder = nullptr;
const GdbBuilder* g_priority = nullptr;
void recordPriorityLoad(sMEMX*) {
    g_recorder->insert(g_priority->sequence());
}
} // namespace

std::vector<uint8_t> levelImageBytes(const GdbBuilder& database,
                                     const std::vector<uint8_t>& levelFile,
                                     const GdbBuilder& priorityLoad) {
    FakeGfxContext gfx;
    sMEMX pool{};
    memxInitialize(&pool, hostMainMemory(), 16 * 1024 * 1024, 16);
    sGLOBAL_ENGINE* previousGlobal = qenGE_GetCurrent();
    sGLOBAL_ENGINE* global = qenGE_Create(&pool);
    qenGE_SetCurrent(global);
    const sQENBEHAVIOURLIB previousLib = qenBehaviourLib;
    sQENBEHAVIOURLIB lib{};
    lib.DoPriorityLoad = recordPriorityLoad;
    qenBL_SetBehaviourLibrary(&lib);

    ImageRecorder rec;
    g_recorder = &rec;
    g_priority = &priorityLoad;
    sUFO ufo;
    ufoStreamOpen(rec.open(levelFile), &ufo);
    sQENENGINE* engine = qenIO_Load(&pool, &ufo, 1);
    ufoClose(&ufo);
    if (engine) {
        qenEN_Release();
        qenEN_Destroy(engine);
    }
    qenBL_SetBehaviourLibrary(&previousLib);
    qenGE_Destroy(global);
    qenGE_SetCurrent(previousGlobal);
    memxRelease(&pool);

    GdbBuilder image = database;
    image.raw(rec.recorded());
    return image.image().build();
}

std::string levelImageFile(const GdbBuilder& database, const std::vector<uint8_t>& levelFile,
                           const GdbBuilder& priorityLoad) {
    std::vector<uint8_t> bytes = levelImageBytes(database, levelFile, priorityLoad);
    return std::string(bytes.begin(), bytes.end());
}

std::string sampleLevelImageFile() {
    GdbBuilder db, priority;
    db.index({{"FX_BLANK", GDB_TYPE_MAP}});
    priority.load("FX_BLANK", gdbMapEntry({}));
    ScriptAssembler script;
    script.label("main").enter().leave().exportCode("main", "main");
    LevelFileBuilder lf;
    lf.config({}).palette({0x808080FF}).script(script.build()).currentTag(1);
    lf.object(QEN_OBJECT_CAMERA).uid(10).camera({0, -200, 60}, {0, 0, 40}, 0, 1).end();
    for (uint32_t uid = 12; uid < 16; ++uid) {
        lf.object(QEN_OBJECT_XNODE).uid(uid).translation({float(uid) * 10, 0, 0}).end();
    }
    return levelImageFile(db, lf.bytes(), priority);
}
