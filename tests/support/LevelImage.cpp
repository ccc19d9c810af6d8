#include "support/LevelImage.h"

#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/Qen/Qen_IO.h"
#include "Host/Memory/HostMemory.h"
#include "support/DiscBuilder.h"
#include "support/FakeGfxContext.h"
#include "support/GdbBuilder.h"
#include "support/ImageRecorder.h"
#include "support/LevelFileBuilder.h"
#include "support/ScriptAssembler.h"
#include "support/TgaBuilder.h"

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

std::vector<uint8_t> TextureBankBuilder::map(unsigned width, unsigned height, unsigned levels,
                                             uint32_t rgb) {
    // Entry i is the colour at i/255 of its brightness; the device's alpha runs to 0x80.
    for (unsigned i = 0; i < 256; ++i) {
        for (int shift : {16, 8, 0}) {
            bank_.push_back(uint8_t(((rgb >> shift) & 0xFF) * i / 255));
        }
        bank_.push_back(0x80);
    }
    for (unsigned l = 0; l < levels; ++l) {
        const unsigned w = width >> l, h = height >> l;
        const unsigned square = w >= 8 ? w / 8 : 1;
        for (unsigned y = 0; y < h; ++y) {
            for (unsigned x = 0; x < w; ++x) {
                bank_.push_back((x / square + y / square) & 1 ? 255 : 160);
            }
        }
    }
    return {uint8_t(levels), uint8_t(levels >> 8), uint8_t(levels >> 16), uint8_t(levels >> 24)};
}

void writeLevelFolder(DiscBuilder& disc, const std::string& folder, const LevelFolder& level) {
    const std::string base = "LEVELS/" + folder + "/";
    disc.file(base + "IMAGE.BIN", level.image);
    if (!level.bank.empty()) {
        disc.file(base + "TEXTURES.BIN", level.bank);
    }
    if (!level.loadingScreen.empty()) {
        disc.file(base + "LOADSCR.TGA", level.loadingScreen);
    }
}

std::string loadingScreenFile(uint32_t rgb) {
    constexpr int kWidth = 640, kHeight = 464;
    std::vector<std::vector<uint8_t>> rows(kHeight);
    for (int y = 0; y < kHeight; ++y) {
        const int shade = 64 + 191 * y / (kHeight - 1);
        std::vector<uint8_t>& row = rows[size_t(y)];
        for (int x = 0; x < kWidth; ++x) {
            for (int shift : {0, 8, 16}) { // blue, green, red
                row.push_back(uint8_t(((rgb >> shift) & 0xFF) * shade / 255));
            }
        }
    }
    std::vector<uint8_t> file = TgaBuilder(kWidth, kHeight, 24).rows(rows).build();
    return std::string(file.begin(), file.end());
}

LevelFolder sampleLevel() {
    TextureBankBuilder bank;
    GdbBuilder db, priority;
    db.index({{"FX_BLANK", GDB_TYPE_MAP}});
    priority.load("FX_BLANK", gdbMapEntry({.native = bank.map(16, 16, 1, 0xFFFFFF)}));
    ScriptAssembler script;
    script.label("main").enter().leave().exportCode("main", "main");
    LevelFileBuilder lf;
    lf.config({}).palette({0x808080FF}).script(script.build()).currentTag(1);
    lf.object(QEN_OBJECT_CAMERA).uid(10).camera({0, -200, 60}, {0, 0, 40}, 0, 1).end();
    for (uint32_t uid = 12; uid < 16; ++uid) {
        lf.object(QEN_OBJECT_XNODE).uid(uid).translation({float(uid) * 10, 0, 0}).end();
    }
    return {levelImageFile(db, lf.bytes(), priority), bank.bytes(), loadingScreenFile(0x3060A0)};
}
