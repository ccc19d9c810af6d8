// Level file loader. Everything read from the file is outside input: counts, indices and sizes
// are checked before they are used, and a refused item is traced and skipped so that the rest
// of the level still loads.

#include "CORE/Qen/Qen_IO.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_SD.h"

// Turns a chunked level file into a ready engine. qenIO_Load enters the root chunk,
// LoadRootChildren dispatches its children, and a Loader carries what earlier chunks set up to
// later ones. Chunk order therefore matters: the configuration before whatever needs an engine,
// the world header before the world, an object's type before its other data. ForChildren keeps the
// reader in step when a handler leaves a chunk unread, and AfterLoad finishes the work once the
// objects exist. The container rows, rotation and scale are file-wide state that outlasts a load.
uint32_t EditorVersion = 0;

namespace {

constexpr uint32_t kNoUID = 0;

sQENIOCONTAINER gContainers[] = {
    {QENIO_OB_CAMERA, QEN_OBJECT_CAMERA, qenIO_LoadCamera},
    {QENIO_OB_XGONE, QEN_OBJECT_XGONE, nullptr},
    {QENIO_OB_SPRITE, QEN_OBJECT_SPRITE, nullptr},
    {QENIO_OB_MESH, QEN_OBJECT_MESH, nullptr},
    {QENIO_OB_LIGHT, QEN_OBJECT_LIGHT, qenIO_LoadLight},
    {QENIO_OB_SBV, QEN_OBJECT_SBV, nullptr},
    {QENIO_OB_DELMORMESH, QEN_OBJECT_DELMORMESH, qenIO_LoadDelMorMesh},
};

sQENIOCONTAINER* FindContainer(uint32_t id) {
    for (sQENIOCONTAINER& row : gContainers) {
        if (row.ChunkId == id) {
            return &row;
        }
    }
    return nullptr;
}

// Rotation and scale are shared by all qenIO_BuildXForm calls and kept until set again; the load
// itself does not reset them.
sMTHQUAT gRotation{0, 0, 0, 1};
MTH_VECTOR3 gScale{1, 1, 1};

// State of one load, passed by reference through the handlers, nested ones included, so they see
// and change the same engine, tag and object. engine and header are null until their chunks have
// been accepted, and later handlers test for that.
struct Loader {
    sMEMX* memx;
    sUFO* ufo;
    int loadWorld;
    sQENENGINE* engine;
    uint8_t* header; // world header block
    unsigned headerBytes;
    int16_t tag;
    bool haveUID;
    uint32_t uid;
    sQENOBJECT* object;
    int depth; // class levels left above the object's own class, -1 = none
};

unsigned PayloadSize(sUFO* ufo) {
    return ufo->top ? ufo->top->size : 0;
}

// Reads a plain value; a payload larger than the value is refused by the reader.
template <class T> bool ReadValue(sUFO* ufo, T& value) {
    // Cleared first, so after a refused read the value is zero, not what it held before. Code that
    // must keep the old content reads into a local and tests the result, as LoadNodeXForm does.
    value = T{};
    return ufoGetChunkData(ufo, &value) > 0;
}

// Runs handle on every child of the entered master; a child the handler leaves open is skipped.
// The master is closed at the end.
template <class F> void ForChildren(sUFO* ufo, F&& handle) {
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        // The chunk is remembered by its stack entry: reading its data or ending it moves top, so
        // an unchanged top means the handler left it alone. Without the skip, the next header
        // would be looked for inside this chunk.
        sUFO_StackEntry* entry = ufo->top;
        handle(h);
        if (ufo->top == entry) {
            ufoSkipChunk(ufo);
        }
    }
    ufoEndMaster(ufo);
}

void* PoolBlock(Loader& l, unsigned size, const char* what) {
    void* block = memxAllocate(int(size), what, __FILE__, __LINE__, l.engine->pMemx);
    if (!block) {
        hlpERROR("\"Level file\": no room for %s (%u bytes)", what, size);
    }
    return block;
}

// Configuration word index of each child id 1..15 (-1: the UID counter).
constexpr int kConfigWord[16] = {-2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 14, 9, -1, 12, 10};

void LoadConfig(Loader& l) {
    if (l.engine) {
        hlpERROR("\"Level file\": second configuration refused");
        return;
    }
    sQENENGINECONFIG c{};
    auto* words = reinterpret_cast<int32_t*>(&c);
    ForChildren(l.ufo, [&](const sUFO_ChunkHeader& h) {
        if (h.id < 1 || h.id > 15) {
            return;
        }
        uint32_t v = 0;
        if (!ReadValue(l.ufo, v)) {
            return;
        }
        if (kConfigWord[h.id] == -1) {
            l.haveUID = true;
            l.uid = v;
        } else {
            // The ids do not follow the word order: id 9 goes to word 8, id 10 to word 11 and id
            // 15 to word 10. Entry 0 of the table is never read, because ids below 1 were turned
            // away above.
            words[kConfigWord[h.id]] = int32_t(v);
        }
    });
    c.BehaviourCount = 2048;
    c.XNodeCount = 1024;
    // The file's counts are summed wide: totals that do not fit a count are refused.
    const int64_t cameras = int64_t(c.CameraCount) + 8;
    const int64_t lights = int64_t(c.LightCount) + 8;
    const int64_t delMor = int64_t(c.DelMorMeshCount) + 192;
    // cameras is 64-bit and enters the sum first, so every later addition is 64-bit too. With the
    // file's counts all zero the total is 1024 + 8 + 8 + 192 + 130 = 1362.
    const int64_t objects = 1024 + cameras + c.XGoneCount + c.SpriteCount + c.MeshCount + c.Count9 +
                            lights + c.Count12 + delMor + 130;
    // A camera count of 2147483640 becomes 2147483648 with the 8 added, one over INT32_MAX, and is
    // refused here instead of turning negative in the casts below.
    if (std::max({cameras, lights, delMor, objects}) > INT32_MAX) {
        hlpERROR("\"Level file\": configuration counts too large, engine not created");
        return;
    }
    c.CameraCount = int32_t(cameras);
    c.LightCount = int32_t(lights);
    c.DelMorMeshCount = int32_t(delMor);
    c.ObjectCount = int32_t(objects);
    sQENENGINE* engine = qenEN_Create(l.memx, &c);
    if (!engine) {
        hlpERROR("\"Level file\": engine not created");
        return;
    }
    // Stored only after creation succeeded, so after a failure NeedsEngine goes on skipping the
    // chunks that need one. The engine is made current before qenEN_Initialize and the priority
    // load, neither of which is handed it.
    l.engine = engine;
    qenEN_SetCurrent(engine);
    qenEN_Initialize();
    qenBL_DoPriorityLoad(l.memx);
}

void LoadVersion(Loader& l) {
    ForChildren(l.ufo, [&](const sUFO_ChunkHeader& h) {
        if (h.id == 2) {
            ReadValue(l.ufo, EditorVersion);
        }
    });
}

void LoadPalette(Loader& l) {
    unsigned size = PayloadSize(l.ufo);
    if (size > sizeof(l.engine->Palette)) {
        hlpERROR("\"Level file\": palette of %u bytes refused", size);
        return;
    }
    ufoGetChunkData<uint32_t>(l.ufo, l.engine->Palette, sizeof(l.engine->Palette));
}

void LoadMapSlot(Loader& l) {
    int slot = -1;
    ForChildren(l.ufo, [&](const sUFO_ChunkHeader& h) {
        if (h.id == 1) {
            ReadValue(l.ufo, slot);
            if (slot < 0 || slot >= QEN_NUM_MAPSLOTS) {
                hlpERROR("\"Level file\": map slot %d refused", slot);
                // Back to -1, so the name and settings that follow are refused instead of landing
                // in a slot chosen earlier.
                slot = -1;
            }
            return;
        }
        if (h.id != 2 && h.id != QENIO_MAPSLOTCFG) {
            return;
        }
        if (slot < 0) {
            hlpERROR("\"Level file\": map slot data without a slot");
            return;
        }
        if (h.id == 2) {
            char* name = l.engine->MapSlotNames[slot];
            unsigned size = PayloadSize(l.ufo);
            if (size > 31) {
                hlpERROR("\"Level file\": map slot name of %u bytes refused", size);
                return;
            }
            char buffer[32] = {};
            qenIO_ReadRaw(l.ufo, buffer, sizeof(buffer) - 1);
            // All 32 bytes are copied, so the terminator comes along and nothing of a longer
            // earlier name is left. The longest accepted name has 31 characters.
            std::memcpy(name, buffer, sizeof(buffer));
            return;
        }
        sQENMAPSLOTCFG& cfg = l.engine->MapSlotCfg[slot];
        ForChildren(l.ufo, [&](const sUFO_ChunkHeader& c) {
            if (c.id == 1) {
                ReadValue(l.ufo, cfg.Flags);
            } else if (c.id == 2) {
                ReadValue(l.ufo, cfg.Mip);
            }
        });
    });
}

void LoadSharedData(Loader& l) {
    int index = -1;
    int kind = 0;
    char name[32] = {};
    ForChildren(l.ufo, [&](const sUFO_ChunkHeader& h) {
        if (h.id == 1) {
            ReadValue(l.ufo, index);
        } else if (h.id == 2) {
            ReadValue(l.ufo, kind);
        } else if (h.id == 3) {
            if (PayloadSize(l.ufo) > 31) {
                hlpERROR("\"Level file\": shared data name of %u bytes refused",
                         PayloadSize(l.ufo));
                return;
            }
            std::memset(name, 0, sizeof(name));
            qenIO_ReadRaw(l.ufo, name, sizeof(name) - 1);
        }
    });
    // Checked after the children are read, so index, kind and name may come in any order. The
    // index starts at -1, so a chunk without one is refused here.
    if (index < 0 || index >= l.engine->Config.SharedDataCount) {
        hlpERROR("\"Level file\": shared data index %d refused", index);
        return;
    }
    void* data = qenSD_LoadKind(name, uint32_t(kind));
    if (data) {
        qenSD_SetEntrieAt(index, data);
    }
}

// Reads the payload into a new block of the engine's pool; null when empty or refused.
void* LoadBlock(Loader& l, unsigned extra, const char* what) {
    unsigned size = PayloadSize(l.ufo);
    if (size == 0) {
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(PoolBlock(l, size + extra, what));
    if (!block) {
        return nullptr;
    }
    // The clear covers the extra bytes too, which the file does not fill, and leaves zeros
    // wherever a failed read wrote nothing; the block is returned even then.
    std::memset(block, 0, size + extra);
    if (!qenIO_ReadRaw(l.ufo, block, size)) {
        hlpERROR("\"Level file\": %s not read", what);
    }
    return block;
}

// Word of the world header at a byte offset (the header is 32-bit words).
uint32_t& HeaderWord(Loader& l, unsigned offset) {
    return *reinterpret_cast<uint32_t*>(l.header + offset);
}

constexpr unsigned kHeaderZoneCount = 0x50;
constexpr unsigned kHeaderZoneTable = 0x58;
constexpr unsigned kHeaderPortalSize = 0x3C;
constexpr unsigned kZoneRecordCleared = 0x54;

void LoadWorldHeader(Loader& l) {
    if (!l.loadWorld) {
        return;
    }
    // The 16 bytes LoadBlock adds count towards the minimum: 0x58 + 4 is 92, so the payload itself
    // needs at least 76 bytes.
    unsigned size = PayloadSize(l.ufo);
    // The loader itself reads and writes header words up to the zone table's offset.
    if (size + 16 < kHeaderZoneTable + 4) {
        hlpERROR("\"Level file\": world header of %u bytes refused", size);
        return;
    }
    auto* block = static_cast<uint8_t*>(LoadBlock(l, 16, "world header"));
    if (!block) {
        return;
    }
    l.header = block;
    l.headerBytes = size + 16;
    HeaderWord(l, 0x38) = 0;
    HeaderWord(l, 0x3C) = 0;
    HeaderWord(l, 0x48) = 0;
}

// Fills the header's table with zones + 1 addresses: entry z is where record z starts, and the
// last entry is the end of the last record, so a record's length is the difference between two
// neighbours.
void LoadZonePortals(Loader& l) {
    uint32_t zones = HeaderWord(l, kHeaderZoneCount);
    uint32_t table = HeaderWord(l, kHeaderZoneTable);
    // Computed in 64 bits, since a huge zone count would wrap in 32. For 2 zones at 0x58 the end
    // is 88 + 3 * 4 = 100, and headerBytes must reach it.
    uint64_t tableEnd = uint64_t(table) + (uint64_t(zones) + 1) * 4;
    if (table % 4 != 0 || tableEnd > l.headerBytes) {
        hlpERROR("\"Level file\": zone table of %u zones at %u does not fit the world header",
                 zones, table);
        return;
    }
    unsigned size = PayloadSize(l.ufo);
    auto* block = static_cast<uint8_t*>(LoadBlock(l, 0, "zone portals"));
    if (!block) {
        return;
    }
    auto* entries = reinterpret_cast<uint32_t*>(l.header + table);
    entries[0] = hostAddr(block);
    // Cleared beforehand, so if a record is refused below, the entries after it are 0 and not
    // values from the file.
    for (uint32_t z = 1; z <= zones; ++z) {
        entries[z] = 0;
    }
    HeaderWord(l, kHeaderPortalSize) = size;
    unsigned at = 0;
    for (uint32_t z = 0; z < zones; ++z) {
        uint32_t recordSize = 0;
        if (at + 4 <= size) {
            std::memcpy(&recordSize, block + at, 4);
        }
        // A record must reach past the word cleared below, 0x54 + 4 = 88 bytes, and end within the
        // payload. at never exceeds size, so size - at cannot wrap; with fewer than 4 bytes left,
        // recordSize is still 0 and fails the first test.
        if (recordSize < kZoneRecordCleared + 4 || recordSize > size - at) {
            hlpERROR("\"Level file\": zone record %u of %u bytes at %u refused", z, recordSize, at);
            return;
        }
        std::memset(block + at + kZoneRecordCleared, 0, 4);
        at += recordSize;
        entries[z + 1] = hostAddr(block + at);
    }
}

void LoadWorld(Loader& l) {
    if (!l.header) {
        hlpERROR("\"Level file\": world without a header");
        return;
    }
    ForChildren(l.ufo, [&](const sUFO_ChunkHeader& h) {
        if (h.id == 3) {
            LoadZonePortals(l);
        }
    });
    // The header is installed after the portal chunk has been handled, because LoadZonePortals
    // writes the zone addresses into that same block.
    qenISP_Set(reinterpret_cast<sISPHEADER*>(l.header));
    qenISP_InitializeDynamicPart();
}

void LoadShadowColors(Loader& l) {
    uint32_t count = 0;
    ForChildren(l.ufo, [&](const sUFO_ChunkHeader& h) {
        if (h.id == 0x10002) {
            ReadValue(l.ufo, count);
            if (count > 8) {
                count = 8;
            }
        } else if (h.id == 0x10003 || h.id == 0x10004) {
            uint32_t* colors =
                h.id == 0x10003 ? l.engine->ShadowBaseColors : l.engine->ShadowColors;
            // The count chunk must come first: for 3 lights each list may hold 12 bytes, and
            // before any count the limit is 0. The cap of 8 matches the 8 entries AfterLoad walks.
            if (PayloadSize(l.ufo) > count * 4) {
                hlpERROR("\"Level file\": %u bytes of shadow colours for %u lights refused",
                         PayloadSize(l.ufo), count);
                return;
            }
            ufoGetChunkData<uint32_t>(l.ufo, colors, count * 4);
        }
    });
}

// Scratch buffer for a payload; null (traced) when the scratch area cannot give one.
void* ScratchFor(unsigned size) {
    void* buffer = memxScratchLock(size);
    if (!buffer) {
        hlpERROR("\"Level file\": no scratch buffer of %u bytes", size);
    }
    return buffer;
}

void LoadRawSetup(Loader& l) {
    unsigned size = PayloadSize(l.ufo);
    void* buffer = ScratchFor(size);
    if (!buffer) {
        return;
    }
    if (qenIO_ReadRaw(l.ufo, buffer, size)) {
        // The receiver gets the buffer's address and size and must copy what it wants to keep,
        // because the scratch buffer is unlocked right after.
        qenEV_Send(l.object, QEN_EVENT_SETUP, nullptr, hostAddr(buffer), size);
    }
    memxScratchUnlock(buffer);
}

void AttachClass(Loader& l) {
    uint8_t id[16] = {};
    if (PayloadSize(l.ufo) != sizeof(id)) {
        hlpERROR("\"Level file\": class id of %u bytes refused", PayloadSize(l.ufo));
        return;
    }
    qenIO_ReadRaw(l.ufo, id, sizeof(id));
    int count = qenBL_CountZVClass();
    bool found = false;
    for (int i = 0; i < count; ++i) {
        const sQENZVCLASS* cls = qenBL_GetZVClassInfoPtr(i);
        // A class without CreateObject counts as no match. The search goes on after a hit, and
        // depth is taken from the last class that attached.
        if (!cls || std::memcmp(cls->ClassId, id, sizeof(id)) != 0 || !cls->CreateObject) {
            continue;
        }
        found = true;
        if (!qenBH_Attach(l.object, cls)) {
            continue;
        }
        // Counts the ancestors for LoadClassSetup: a class with a parent and a grandparent gets
        // depth 2.
        int depth = 0;
        for (const sQENZVCLASS* p = cls->pParent; p; p = p->pParent) {
            ++depth;
        }
        l.depth = depth;
    }
    if (!found) {
        // A class the library does not build: the object stays, without a behaviour.
        char hex[2 * sizeof(id) + 1];
        for (unsigned i = 0; i < sizeof(id); ++i) {
            std::snprintf(hex + 2 * i, 3, "%02X", id[i]);
        }
        hlpERROR("\"Level file\": unknown class %s, object left without behaviour", hex);
    }
}

// Setup chunks come one per class level, the topmost ancestor's first. With depth 2 the first goes
// to the grandparent, the second to the parent and the third to the object's own class. Only then
// is QEN_EVENT_AFTERLOAD sent, and depth becomes -1 so that a further chunk does not send it
// again.
void LoadClassSetup(Loader& l) {
    if (!l.object->pBehaviour) {
        return;
    }
    const sQENZVCLASS* cls = nullptr;
    // The behaviour answers by writing its class through the address passed. Without an answer cls
    // stays null, and the payload is left for ForChildren to skip.
    qenEV_Send(l.object, QEN_EVENT_GETCLASS, nullptr, hostAddr(&cls), 0);
    for (int i = 0; i < l.depth && cls; ++i) {
        cls = cls->pParent;
    }
    unsigned size = PayloadSize(l.ufo);
    if (cls && size > 0) {
        auto* buffer = static_cast<uint8_t*>(ScratchFor(size + 8));
        if (buffer) {
            // SetupLoad takes a chunk reader, so the payload is wrapped as a master chunk in
            // memory: 8 bytes of header with the master bit and the size, then the data. A
            // 100-byte payload thus needs 108 bytes. Whatever the class reads or leaves, the level
            // file's own reader is not moved.
            const uint32_t head[2] = {UFO_MASTER_BIT, size};
            std::memcpy(buffer, head, sizeof(head));
            if (qenIO_ReadRaw(l.ufo, buffer + 8, size)) {
                sUFO reader;
                if (ufoMemoryOpen(buffer, int(size + 8), &reader)) {
                    sUFO_ChunkHeader h;
                    if (ufoGetChunkHeader(&reader, &h) && cls->SetupLoad) {
                        cls->SetupLoad(l.object, &reader);
                    }
                    ufoClose(&reader);
                }
            }
            memxScratchUnlock(buffer);
        }
    }
    // Steps down even when the payload was empty or the class has no SetupLoad, so the remaining
    // chunks still meet their own classes.
    if (l.depth > 0) {
        --l.depth;
    } else if (l.depth == 0) {
        qenEV_Send(l.object, QEN_EVENT_AFTERLOAD, nullptr, 0, 0);
        l.depth = -1;
    }
}

void LoadNodeXForm(Loader& l) {
    if (l.object->Type != QEN_OBJECT_XNODE) {
        hlpERROR("\"Level file\": transform for an object of type %u refused", l.object->Type);
        return;
    }
    auto* x = static_cast<sMTHXFORM*>(l.object->pTypeData);
    ForChildren(l.ufo, [&](const sUFO_ChunkHeader& h) {
        if (h.id == 1) {
            MTH_VECTOR3 v{};
            if (ReadValue(l.ufo, v)) {
                mthX_SetTranslation(x, &v, 1);
            }
        } else if (h.id == 2) {
            // The whole transform is taken as stored, inverse included, while id 1 sets the
            // translation alone. It is read into a local so that a refused chunk leaves the node
            // unchanged.
            sMTHXFORM whole{};
            if (ReadValue(l.ufo, whole)) {
                *x = whole;
            }
        }
    });
}

void LoadContainer(Loader& l, uint32_t id) {
    sQENIOCONTAINER* row = FindContainer(id);
    if (!row->Load) {
        hlpERROR("\"Level file\": container %08X has no loader, skipped", id);
        return;
    }
    if (l.object->Type != row->Type) {
        hlpERROR("\"Level file\": container %08X for an object of type %u refused", id,
                 l.object->Type);
        return;
    }
    row->Load(l.object, l.ufo);
}

void LoadObject(Loader& l) {
    l.object = nullptr;
    l.depth = -1;
    ForChildren(l.ufo, [&](const sUFO_ChunkHeader& h) {
        if (h.id == QENIO_OB_TYPE) {
            uint32_t type = 0;
            if (ReadValue(l.ufo, type)) {
                // Later chunks act on l.object, so those that come before the type, or after a
                // creation that gave null, are dropped.
                l.object = qenOB_Create(type, l.tag, 0);
            }
            return;
        }
        if (!l.object) {
            return;
        }
        switch (h.id) {
            case QENIO_OB_FLAGS: {
                uint32_t flags = 0;
                if (ReadValue(l.ufo, flags)) {
                    l.object->Flags = flags & ~QEN_OBFLAG_LEVELDATA;
                }
                break;
            }
            case QENIO_OB_HANDLER: {
                uint16_t id = 0;
                if (ReadValue(l.ufo, id)) {
                    qenBH_Attach(l.object, id);
                }
                break;
            }
            case QENIO_OB_CLASS:
                AttachClass(l);
                break;
            case QENIO_OB_SLOTFLAGS:
                // The flags belong to the behaviour, so the handler or class chunk must come
                // before this one.
                if (l.object->pBehaviour) {
                    ReadValue(l.ufo, l.object->pBehaviour->Flags);
                }
                break;
            case QENIO_OB_RAWSETUP:
                LoadRawSetup(l);
                break;
            case QENIO_OB_FILEWORD:
                if (PayloadSize(l.ufo) > sizeof(l.object->LevelFileWord)) {
                    hlpERROR("\"Level file\": object word of %u bytes refused", PayloadSize(l.ufo));
                    break;
                }
                qenIO_ReadRaw(l.ufo, &l.object->LevelFileWord, sizeof(l.object->LevelFileWord));
                break;
            case QENIO_OB_UID:
                ReadValue(l.ufo, l.object->UID);
                break;
            case QENIO_OB_CLASSSETUP:
                LoadClassSetup(l);
                break;
            case QENIO_OB_XFORM:
                LoadNodeXForm(l);
                break;
            default:
                if (FindContainer(h.id)) {
                    LoadContainer(l, h.id);
                }
                break;
        }
    });
}

bool NeedsEngine(Loader& l, uint32_t id) {
    if (l.engine) {
        return true;
    }
    hlpERROR("\"Level file\": chunk %08X before the configuration, skipped", id);
    return false;
}

void LoadRootChildren(Loader& l) {
    ForChildren(l.ufo, [&](const sUFO_ChunkHeader& h) {
        switch (h.id) {
            case QENIO_VERSION:
                LoadVersion(l);
                return;
            case QENIO_CONFIG:
                LoadConfig(l);
                return;
            case QENIO_INLINE:
                // Children of an inline chunk are treated as if they stood in the root, with the
                // same Loader, so a configuration or tag set in there still holds afterwards.
                LoadRootChildren(l);
                return;
            case 0x60:
            case 0x180673:
                return;
            default:
                break;
        }
        bool known = h.id == QENIO_PALETTE || h.id == QENIO_MAPSLOT || h.id == QENIO_SHAREDDATA ||
                     h.id == QENIO_STATICLOCATIONS || h.id == QENIO_SCRIPT ||
                     h.id == QENIO_WORLDHEADER || h.id == QENIO_WORLD || h.id == QENIO_CURRENTTAG ||
                     h.id == QENIO_OBJECT || h.id == QENIO_SHADOWCOLORS;
        // Unknown ids are skipped without a trace; only a known chunk that comes before the
        // configuration is reported.
        if (!known || !NeedsEngine(l, h.id)) {
            return;
        }
        switch (h.id) {
            case QENIO_PALETTE:
                LoadPalette(l);
                break;
            case QENIO_MAPSLOT:
                LoadMapSlot(l);
                break;
            case QENIO_SHAREDDATA:
                LoadSharedData(l);
                break;
            case QENIO_STATICLOCATIONS: {
                void* block = LoadBlock(l, 0, "static locations");
                if (block) {
                    // The old block is freed only once the new one exists, so a failed allocation
                    // leaves the earlier locations in place.
                    if (l.engine->pStaticLocations) {
                        void* old = l.engine->pStaticLocations;
                        memxFree(old, l.engine->pMemx);
                    }
                    l.engine->pStaticLocations = static_cast<ISP_STATICLOCATION*>(block);
                }
                break;
            }
            case QENIO_SCRIPT: {
                unsigned size = PayloadSize(l.ufo);
                void* block = LoadBlock(l, 0, "script module");
                if (block) {
                    if (l.engine->ScriptThread.module) {
                        void* old = l.engine->ScriptThread.module;
                        memxFree(old, l.engine->pMemx);
                    }
                    l.engine->ScriptThread.module = static_cast<uint8_t*>(block);
                    // Bounds the machine's code fetches and export offsets to the block.
                    l.engine->ScriptThread.moduleSize = size;
                }
                break;
            }
            case QENIO_WORLDHEADER:
                LoadWorldHeader(l);
                break;
            case QENIO_WORLD:
                LoadWorld(l);
                break;
            case QENIO_CURRENTTAG: {
                int16_t tag = 0;
                if (!ReadValue(l.ufo, tag)) {
                    break;
                }
                if (tag < 0 || tag >= l.engine->Config.TagCount) {
                    hlpERROR("\"Level file\": current tag %d refused", tag);
                    break;
                }
                l.tag = tag;
                break;
            }
            case QENIO_OBJECT:
                LoadObject(l);
                break;
            case QENIO_SHADOWCOLORS:
                LoadShadowColors(l);
                break;
            default:
                break;
        }
    });
}

void AfterLoad(Loader& l) {
    sQENENGINE* e = l.engine;
    // Only an installed world has zones: its count was checked against its zone table then.
    const uint32_t zones = pISP && e->pWorld == pISP ? pISP->ZoneCount : 0;
    // Room for every behaviour and for every configured object, whichever is larger.
    const int32_t objects = std::max(e->Config.BehaviourCount, e->Config.ObjectCount);
    // A binary tree over n leaves has 2n - 1 nodes, so twice the leaf count is enough: 2048
    // objects and 10 zones give 4116. The 64-bit result is capped at UINT32_MAX instead of
    // wrapping.
    const uint64_t nodes = 2 * (uint64_t(objects) + zones);
    qenISP_SetDynamicBVTSize(nodes > UINT32_MAX ? UINT32_MAX : uint32_t(nodes));
    for (int16_t tag = 0; tag < e->Config.TagCount; ++tag) {
        for (sQENOBJECT* o = qenOB_GetFirstByTag(tag); o; o = qenOB_GetNextByTag(o)) {
            if (o->pVTable && o->pVTable->UpdateXForm) {
                o->pVTable->UpdateXForm(o);
            }
            if (o->pVTable && o->pVTable->UpdateOWBound) {
                o->pVTable->UpdateOWBound(o);
            }
            if (o->Type == QEN_OBJECT_LIGHT &&
                (static_cast<sQENOBJ_LIGHT*>(o->pTypeData)->Flags & QEN_LIGHTFLAG_STATIC)) {
                o->Flags |= 0x401;
            }
        }
    }
    // Set after the objects are created, so it replaces whatever value the counter reached during
    // the load.
    if (l.haveUID) {
        e->UIDCounter = l.uid;
    }
    for (int i = 0; i < 8; ++i) {
        // The low byte is ignored in both tests: 0xFFFFFF80 with a base of 0x00000040 is replaced
        // by 0x00000040.
        if ((e->ShadowColors[i] & 0xFFFFFF00u) == 0xFFFFFF00u &&
            (e->ShadowBaseColors[i] & 0xFFFFFF00u) == 0) {
            e->ShadowColors[i] = e->ShadowBaseColors[i];
        }
    }
}

} // namespace

// Replaces an existing row and returns the old one, so the caller can put it back later. New chunk
// ids cannot be added this way: an unknown one changes nothing and gives a zeroed row.
sQENIOCONTAINER qenIO_SetContainer(const sQENIOCONTAINER& row) {
    sQENIOCONTAINER* at = FindContainer(row.ChunkId);
    if (!at) {
        hlpERROR("\"Level file\": no container %08X", row.ChunkId);
        return sQENIOCONTAINER{};
    }
    sQENIOCONTAINER old = *at;
    *at = row;
    return old;
}

void qenIO_SetRotation(const sMTHQUAT& q) {
    gRotation = q;
}

void qenIO_SetScale(const MTH_VECTOR3& s) {
    gScale = s;
}

void qenIO_BuildXForm(sMTHXFORM* x, const MTH_VECTOR3& position) {
    const float qx = gRotation.x, qy = gRotation.y, qz = gRotation.z, qw = gRotation.w;
    float n = qx * qx + qy * qy + qz * qz + qw * qw;
    // Dividing by the squared length lets a quaternion of any length give a pure rotation: (0, 0,
    // 2, 2) has n = 8 and s = 0.25, so rows 0 and 1 become (0, 1, 0) and (-1, 0, 0), a quarter
    // turn about z. A zero quaternion gives s = 0 and so the identity.
    float s = n > 0 ? 2.0f / n : 0.0f;
    sMTHMATRIX43 rot{};
    rot.m[0][0] = 1 - s * (qy * qy + qz * qz);
    rot.m[0][1] = s * (qx * qy + qw * qz);
    rot.m[0][2] = s * (qx * qz - qw * qy);
    rot.m[1][0] = s * (qx * qy - qw * qz);
    rot.m[1][1] = 1 - s * (qx * qx + qz * qz);
    rot.m[1][2] = s * (qy * qz + qw * qx);
    rot.m[2][0] = s * (qx * qz + qw * qy);
    rot.m[2][1] = s * (qy * qz - qw * qx);
    rot.m[2][2] = 1 - s * (qx * qx + qy * qy);
    sMTHMATRIX43 scale{};
    mthMat43_ComputeScale(&scale, &gScale);
    mthMat43_MulMatF(&x->Ref, &scale, &rot);
    // Written after the product, so the position is neither scaled nor rotated, and before the
    // inverse, which has to include it.
    x->Ref.m[3][0] = position.x;
    x->Ref.m[3][1] = position.y;
    x->Ref.m[3][2] = position.z;
    mthMat43_ComputeInverse(&x->Ref, &x->IRef);
}

// The payload size tells a 4x4 matrix from a 4x3 one. Either is read into a local, so x keeps its
// transform when the read is refused.
void qenIO_ReadRef(sUFO* ufo, unsigned size, sMTHXFORM* x) {
    sMTHMATRIX43 m = x->Ref;
    if (size == sizeof(sMTHMATRIX44)) {
        sMTHMATRIX44 m44{};
        if (!ufoGetChunkData(ufo, &m44)) {
            return;
        }
        mthMat44_To43(&m44, &m);
    } else if (!ufoGetChunkData(ufo, &m)) {
        return;
    }
    mthX_SetRef(x, &m, 1);
}

// Returns null when the first chunk is not the root or when no configuration produced an engine; a
// single refused item does not fail the load.
sQENENGINE* qenIO_Load(sMEMX* memx, sUFO* ufo, int loadWorld) {
    // Without this reset, a file that has no version chunk would keep the number of the level
    // loaded before it.
    EditorVersion = 0;
    Loader l{memx, ufo, loadWorld, nullptr, nullptr, 0, 0, false, kNoUID, nullptr, -1};
    sUFO_ChunkHeader h;
    if (!ufoGetChunkHeader(ufo, &h)) {
        return nullptr;
    }
    if (h.id != QENIO_ROOT) {
        ufoSkipChunk(ufo);
        return nullptr;
    }
    LoadRootChildren(l);
    if (!l.engine) {
        return nullptr;
    }
    AfterLoad(l);
    return l.engine;
}

bool qenIO_ReadRaw(sUFO* ufo, void* destination, unsigned capacity) {
    // Taken before the data, since reading moves top. The number of bytes read must match it
    // exactly, so a payload longer than capacity reports false.
    unsigned size = ufo->top ? ufo->top->size : 0;
    return ufoGetChunkDataPieces(ufo, destination, 1, capacity) == size;
}
