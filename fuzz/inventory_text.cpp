// The pause screen's item text built by the player's inventory from a general text table of
// arbitrary bytes (read by the database's text loader, or as the Japanese edition's glyph
// table) and up to 40 collected scenes named from the input, written into a text box of a size
// the input picks. Nothing may write past the build buffers or the box, or crash.
// Input: edition (byte, 2 = Japanese), box size (u16), scene count (byte, at most 40), one
// name byte per scene (below 0x80: a row-like name, else a name of its own), then the table's
// text bytes: a plain table of 112 texts whose offsets are the first 112 u16 words, or in the
// Japanese edition the glyph table itself.
#include "FuzzHost.h"
#include "FuzzLowStack.h"
#include "BHVLIB/GameManagerPending.h"
#include "BHVLIB/Player/ZVBhv_PlayerInventory.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hash.h"
#include "CORE/BLib/Japanese.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Memory/HostMemory.h"
#include "support/GdbBuilder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using GM = ZVBhv_GameManager;
constexpr size_t kHead = 4;
constexpr unsigned kMostScenes = 40;
constexpr unsigned kTexts = 112;
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

const char* const kNames[] = {
    "SWIPECARD_RED", "SWIPECARD_BLUE",   "1069PAPER",         "CD",
    "BANKGUARDS01",  "REDCELLSOLDIERS2", "ITEM_SIDEARM_CLIP", "SUICIDENOTE",
    "PROJECTORFILM", "ITEM_PORTRAIT_A"};

template <class T> T* make(sMEMX* pool) {
    void* p = memxAllocate(int(sizeof(T)), "fuzz", __FILE__, __LINE__, pool);
    if (p) {
        std::memset(p, 0, sizeof(T));
    }
    return static_cast<T*>(p);
}

int runInput(const uint8_t* data, size_t size) {
    static const FuzzHostFile host = fuzzHostFile("mlt");
    if (size < kHead) {
        return 0;
    }
    const bool japanese = data[0] == 2;
    const size_t boxSize = 2 + (size_t(data[1] | data[2] << 8) % 4096);
    const unsigned scenes = std::min<unsigned>(data[3], kMostScenes);
    size_t at = kHead;
    std::vector<uint8_t> names;
    for (unsigned i = 0; i < scenes && at < size; ++i) {
        names.push_back(data[at++]);
    }
    const std::vector<uint8_t> rest(data + at, data + size);

    sMEMX pool{};
    memxInitialize(&pool, hostMainMemory(), 8 * 1024 * 1024, 16);
    GdbChunks entry;
    std::vector<uint32_t> offsets(kTexts, 0);
    for (unsigned i = 0; i < kTexts && 2 * i + 1 < rest.size(); ++i) {
        offsets[i] = uint32_t(rest[2 * i] | rest[2 * i + 1] << 8);
    }
    entry.master(0x80000001).value(2, uint32_t(0));
    entry.master(0x80000003).value(4, kTexts);
    entry.slave(5, offsets.data(), offsets.size() * 4).end();
    entry.master(0x80000006)
        .value(7, uint32_t(rest.size()))
        .slave(8, rest.data(), rest.size())
        .end();
    entry.end();
    GdbBuilder db;
    db.index({{"TEXTS", GDB_TYPE_MLT}}).load("TEXTS", entry);
    const std::string path = "host0:" + host.name;
    if (fuzzWriteFile(host.path, db.file().data(), db.file().size()) &&
        gdbInitialize(path.c_str(), &pool)) {
        GM::pSysGeneralMlt = gdbLoadMLT("TEXTS");
        // The Japanese general table: the input's words, offsets checked by the handler.
        std::vector<uint16_t> glyphs((rest.size() + 1) / 2 + 1, 0);
        if (!rest.empty()) {
            std::memcpy(glyphs.data(), rest.data(), rest.size());
        }
        if (japanese) {
            // The handler's loader keeps a table's offset words inside the data, as here.
            glyphs[0] = uint16_t(std::min<size_t>(glyphs[0], glyphs.size() - 1));
            DV_Version_Type = 2;
            japanesehandler.m_StringData = reinterpret_cast<uint8_t*>(glyphs.data());
            japanesehandler.m_StringDataSize = uint32_t(rest.size() & ~size_t(1));
            japanesehandler.m_StringTables[0] = rest.size() >= 2 ? glyphs.data() : nullptr;
        }

        std::vector<uint8_t> box(boxSize + kGuardBytes, kGuard);
        gmPendingSetItemsBox(reinterpret_cast<char*>(box.data()), boxSize);
        ZVBhv_PlayerInventory inventory;
        inventory.Create(nullptr);
        std::vector<sGDBENTRIE*> entries;
        for (size_t i = 0; i < names.size(); ++i) {
            auto* e = make<sGDBENTRIE>(&pool);
            auto* scene = make<_GDB_DELMOR_SCENE>(&pool);
            auto* mesh = make<struct QEN_OBJECT_DELMORMESH>(&pool);
            auto* object = make<sQENOBJECT>(&pool);
            if (!e || !scene || !mesh || !object) {
                break;
            }
            const uint8_t b = names[i];
            e->nameHash = b < 0x80 ? uint32_t(hashDWordEncodeUppercase(kNames[b % 10]))
                                   : uint32_t(b) * 0x9E3779B1u;
            scene->pEntry = e;
            mesh->pScene = scene;
            object->Type = QEN_OBJECT_DELMORMESH;
            object->pTypeData = mesh;
            inventory.AddCollected(object);
            inventory.IsCollected(scene);
            if (b % 7 == 0) {
                inventory.DeleteCollected(scene);
            }
        }
        inventory.RebuildItemsList();
        for (size_t i = boxSize; i < box.size(); ++i) {
            if (box[i] != kGuard) {
                std::abort();
            }
        }
        gmPendingSetItemsBox(nullptr, 0);
        inventory.Destroy();
        japanesehandler.m_StringData = nullptr;
        japanesehandler.m_StringDataSize = 0;
        japanesehandler.m_StringTables[0] = nullptr;
        DV_Version_Type = 0;
        GM::pSysGeneralMlt = nullptr;
        gdbRelease();
    }
    memxRelease(&pool);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
