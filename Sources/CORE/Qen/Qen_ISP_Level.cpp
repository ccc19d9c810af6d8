// Level start and end of the world: static locations into per-zone slices, zone boxes,
// zone dynamic lists.

#include <cstring>
#include <vector>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Gfx/GfxSceneServices.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_ISP.h"

namespace {

// Turns the world's tree of static locations into per-zone lists of objects and lights, and sets
// up the pool and list heads for dynamic objects. At level start the tree is walked twice, first
// to count what overlaps each zone and then to fill slices of two shared arrays, after which the
// tree itself is freed. Each zone's draw cache is then read from the image stream. Blocks come
// from the current engine's pool, so an engine must be current both when they are built and when
// they are given back.
constexpr uint32_t FLAG_STATICLOC = 8;

// The shared arrays the zones' static slices point into.
sQENOBJECT** staticObjects = nullptr;
// Kept apart from pStaticObjects and pStaticLights, which hold only pointers into these arrays, so
// that the arrays themselves can be freed.
sQENOBJECT** staticLights = nullptr;

sMEMX* levelPool() {
    sQENENGINE* engine = qenEN_GetCurrent();
    return engine ? engine->pMemx : nullptr;
}

// Blocks come back zeroed, and a size of zero gives null just as a failed allocation does. The
// size is passed on as an int, so a count read from data has to be range-checked by the caller.
void* alloc(size_t bytes, const char* name) {
    sMEMX* memx = levelPool();
    if (!memx || bytes == 0)
        return nullptr;
    void* p = memxAllocate(int(bytes), name, __FILE__, __LINE__, memx);
    if (p)
        std::memset(p, 0, bytes);
    return p;
}

// Leaves in walk order (first child pushed first, so the second is visited first). Child
// indices are checked against the block; a walk needing more than the stack stops.
template <typename Visit> void walkStatic(ISP_STATICLOCATION* root, Visit visit) {
    if (!root)
        return;
    // The node count is derived from the size of the memory block, so root must be the start of a
    // block from the pool and not a node inside one.
    uint32_t count = uint32_t(memxRealSize(root)) / sizeof(ISP_STATICLOCATION);
    uint32_t stack[ISP_STATIC_STACK];
    int top = 0;
    stack[top++] = 0;
    uint32_t visited = 0;
    while (top > 0) {
        uint32_t index = stack[--top];
        if (index >= count) {
            hlpERROR("\"Bad static location\" %u", index);
            continue;
        }
        // A tree visits each node once at most: more visits mean a child leads back up.
        if (++visited > count) {
            hlpERROR("\"Bad static location tree\": walk stopped");
            return;
        }
        ISP_STATICLOCATION& node = root[index];
        // Index 0 is the root and can't be a child, so a zero FirstChild marks a leaf. Second is a
        // child index in an inner node but refers to an object in a leaf.
        if (node.FirstChild == 0) {
            visit(node);
            continue;
        }
        // Both children are pushed together, so two free entries are needed before either is
        // written.
        if (top + 2 > ISP_STATIC_STACK) {
            hlpERROR("\"Static location tree too deep\": walk stopped");
            return;
        }
        stack[top++] = node.FirstChild;
        stack[top++] = node.Second;
    }
}

bool overlapsZone(const ISP_STATICLOCATION& leaf, const Dbvt::AABB& zone) {
    Dbvt::AABB box{leaf.Center[0], leaf.Center[1], leaf.Center[2],
                   leaf.Half[0],   leaf.Half[1],   leaf.Half[2]};
    return Dbvt::Overlap(box, zone);
}

uint32_t zoneCount() {
    return pISP ? pISP->ZoneCount : 0;
}

// Takes the pointer by reference and clears it even when there is no pool to free into, so a
// repeated release does nothing.
template <typename T> void release(T*& block) {
    if (block && levelPool()) {
        void* p = block;
        memxFree(p, levelPool());
    }
    block = nullptr;
}

// What level start built: a second level start gives the first one's blocks back.
void releaseLevelStart() {
    release(pFirstDynamicObject);
    release(DynaObjects);
    // Points into the DynaObjects block just released, so it is cleared and not freed.
    pFirstDynaFree = nullptr;
    release(pStaticObjCount);
    release(pStaticLightCount);
    release(pStaticObjects);
    release(pStaticLights);
    release(staticObjects);
    release(staticLights);
    release(pZoneBound);
}

void createZoneLists() {
    uint32_t zones = zoneCount();
    // At least one head is allocated, so a world without zones still gets a valid array.
    pFirstDynamicObject =
        static_cast<sDYNAOBJECT**>(alloc(sizeof(sDYNAOBJECT*) * (zones ? zones : 1), "DYNA_HEADS"));
    DynaObjects = static_cast<sDYNAOBJECT*>(alloc(sizeof(sDYNAOBJECT) * MAX_DYNA_OBJECTS, "DYNA"));
    pFirstDynaFree = DynaObjects;
    if (!DynaObjects)
        return;
    // Chains the whole pool in index order as the free list: entry 0 has no predecessor and the
    // last entry has no successor.
    for (int i = 0; i < MAX_DYNA_OBJECTS; ++i) {
        DynaObjects[i].pObject = nullptr;
        DynaObjects[i].pNext = i + 1 < MAX_DYNA_OBJECTS ? &DynaObjects[i + 1] : nullptr;
        DynaObjects[i].pPrev = i > 0 ? &DynaObjects[i - 1] : nullptr;
    }
}

} // namespace

// Expects leaves that hold UIDs. An object whose leaf box overlaps several zones is listed in each
// of them.
void qenISP_StaticLocationAsRuntimeFormat(ISP_STATICLOCATION* root) {
    uint32_t zones = zoneCount();
    releaseLevelStart();
    createZoneLists();
    pStaticObjCount = static_cast<uint16_t*>(alloc(2 * zones, "ISP_OBJCOUNT"));
    pStaticLightCount = static_cast<uint16_t*>(alloc(2 * zones, "ISP_LIGHTCOUNT"));
    pStaticObjects =
        static_cast<sQENOBJECT***>(alloc(sizeof(*pStaticObjects) * zones, "ISP_OBJSLICES"));
    pStaticLights =
        static_cast<sQENOBJECT***>(alloc(sizeof(*pStaticLights) * zones, "ISP_LIGHTSLICES"));
    pZoneBound = static_cast<Dbvt::AABB*>(alloc(sizeof(Dbvt::AABB) * zones, "ISP_ZONEBOUND"));
    for (uint32_t z = 0; z < zones && pZoneBound; ++z) {
        sISPZONEPORTALS* zone = qenISP_GetZone(z);
        if (!zone)
            continue;
        // Bounds stores minimum and maximum in pairs for each axis, so even indices give the low
        // corner and odd ones the high corner.
        float mn[3] = {zone->Bounds[0], zone->Bounds[2], zone->Bounds[4]};
        float mx[3] = {zone->Bounds[1], zone->Bounds[3], zone->Bounds[5]};
        pZoneBound[z].SetFromMinMax(mn, mx);
    }
    if (!zones || !pZoneBound || !pStaticObjCount || !pStaticLightCount)
        return;

    uint32_t totalObjects = 0, totalLights = 0;
    walkStatic(root, [&](ISP_STATICLOCATION& leaf) {
        sQENOBJECT* object = qenOB_FindByUID(leaf.Second);
        // The UID is overwritten with the object's address, which lets the second walk skip the
        // lookup. A UID that finds no object is passed over in both walks.
        leaf.Second = hostAddr(object);
        if (!object)
            return;
        object->Flags |= FLAG_STATICLOC;
        object->ZoneId = -1;
        bool light = object->Type == QEN_OBJECT_LIGHT;
        for (uint32_t z = 0; z < zones; ++z) {
            if (!overlapsZone(leaf, pZoneBound[z]))
                continue;
            uint16_t& count = light ? pStaticLightCount[z] : pStaticObjCount[z];
            if (count == 0xFFFF)
                continue; // a u16 counter must not wrap
            ++count;
            // Raised only together with a zone counter, so each total equals the sum of the zone
            // counts and the slices exactly fill the shared array.
            ++(light ? totalLights : totalObjects);
        }
    });
    sQENOBJECT** objects = staticObjects =
        static_cast<sQENOBJECT**>(alloc(sizeof(sQENOBJECT*) * totalObjects, "ISP_STATICOBJ"));
    sQENOBJECT** lights = staticLights =
        static_cast<sQENOBJECT**>(alloc(sizeof(sQENOBJECT*) * totalLights, "ISP_STATICLIGHT"));
    uint32_t o = 0, l = 0;
    for (uint32_t z = 0; z < zones; ++z) {
        // Each slice starts where the previous zone's ends: counts of 2, 0 and 3 give offsets 0, 2
        // and 2 in an array of 5.
        pStaticObjects[z] = objects ? objects + o : nullptr;
        pStaticLights[z] = lights ? lights + l : nullptr;
        o += pStaticObjCount[z];
        l += pStaticLightCount[z];
    }
    // The counters are about to be zeroed and reused as write positions, so their first values are
    // saved as the slice lengths.
    std::vector<uint16_t> limits(pStaticObjCount, pStaticObjCount + zones);
    std::vector<uint16_t> lightLimits(pStaticLightCount, pStaticLightCount + zones);
    std::memset(pStaticObjCount, 0, 2 * zones);
    std::memset(pStaticLightCount, 0, 2 * zones);
    walkStatic(root, [&](ISP_STATICLOCATION& leaf) {
        auto* object = hostPtr<sQENOBJECT>(leaf.Second);
        if (!object)
            return;
        bool light = object->Type == QEN_OBJECT_LIGHT;
        for (uint32_t z = 0; z < zones; ++z) {
            if (!overlapsZone(leaf, pZoneBound[z]))
                continue;
            uint16_t& count = light ? pStaticLightCount[z] : pStaticObjCount[z];
            // Entries left out when a counter reached 65535 in the first walk turn up again here,
            // and writing them would run into the next zone's slice.
            if (count >= (light ? lightLimits[z] : limits[z]))
                continue;
            sQENOBJECT** slice = light ? pStaticLights[z] : pStaticObjects[z];
            if (slice)
                slice[count] = object;
            ++count;
        }
    });
    // The slices now hold everything taken from the tree. Both remaining pointers to it are
    // cleared below so that neither outlives the block.
    if (root && levelPool()) {
        void* block = root;
        memxFree(block, levelPool());
    }
    if (sQENENGINE* engine = qenEN_GetCurrent())
        engine->pStaticLocations = nullptr;
    pISPLocations = nullptr;
}

// Reverses the leaf conversion, address back to UID, and needs leaves in runtime form because
// Second is read as an address.
void qenISP_StaticLocationAsSaveFormat(ISP_STATICLOCATION* root) {
    walkStatic(root, [](ISP_STATICLOCATION& leaf) {
        auto* object = hostPtr<sQENOBJECT>(leaf.Second);
        if (!object)
            return;
        object->Flags &= ~FLAG_STATICLOC;
        leaf.Second = object->UID;
    });
}

ISP_STATICLOCATION* qenISP_GetStaticLocationsRoot() {
    return pISPLocations;
}

void qenISP_StartLevel() {
    DrawTypeFlags = 0xFFFF;
    sQENENGINE* engine = qenEN_GetCurrent();
    pISPLocations = engine ? engine->pStaticLocations : nullptr;
    pFirstDANC = nullptr;
    ISPParseMode = 0;
    qenISP_StaticLocationAsRuntimeFormat(pISPLocations);
    // Caches are read from the stream one after another, so the zones must be visited in the order
    // in which the image stores them.
    for (uint32_t z = 0; z < zoneCount(); ++z)
        qenISP_PS2_Load_PreCacheZone(pISP, qenISP_GetZone(z));
    // The context releases only caches it was told were built: without this the zone buffers
    // and the world's map slots outlive the level.
    if (pGfxContext)
        pGfxContext->ISP_ResetCache();
}

// The static slices and the dynamic pool stay allocated here; qenISP_ForgetLevel or the next level
// start releases them.
void qenISP_EndLevel() {
    DrawTypeFlags = 0xFFFF;
    ISPParseMode = 0;
    qenISP_DynamicEndLevel();
}

void qenISP_ForgetLevel() {
    qenISP_Reset(1);
    // Runs while the dynamic pool and the zone heads still exist, since releaseLevelStart frees
    // both.
    qenISP_DynamicForget();
    releaseLevelStart();
    pISPLocations = nullptr;
}

// A zone that already has a DrawCache is left alone and nothing is read from the stream for it.
void qenISP_PS2_Load_PreCacheZone(sISPHEADER*, sISPZONEPORTALS* zone) {
    if (!zone || zone->DrawCache)
        return;
    auto* head = static_cast<sISPZONECACHE*>(alloc(sizeof(sISPZONECACHE), "ZONECACHE"));
    if (!head)
        return;
    if (strmImageRead(head, sizeof(*head)) != sizeof(*head))
        std::memset(head, 0, sizeof(*head));
    // An address read from the image means nothing in this run, so the field stays zero until the
    // entries are loaded.
    head->Entries = 0;
    zone->DrawCache = hostAddr(head);
    if (head->Count == 0)
        return;
    // The count comes from the image: entries that cannot all be held are refused whole.
    uint64_t bytes = uint64_t(head->Count) * ISP_ZONECACHE_ENTRY_SIZE;
    // The product is formed in 64 bits so it can't wrap, and is held to what alloc can pass on as
    // an int.
    auto* entries =
        bytes <= 0x7FFFFFFF ? static_cast<uint8_t*>(alloc(size_t(bytes), "ZONECACHE")) : nullptr;
    if (!entries) {
        hlpERROR("\"Bad zone cache\" %u entries", head->Count);
        head->Count = 0;
        return;
    }
    if (strmImageRead(entries, unsigned(bytes)) != bytes)
        std::memset(entries, 0, size_t(bytes));
    head->Entries = hostAddr(entries);
    for (uint32_t i = 0; i < head->Count; ++i) {
        uint8_t* entry = entries + size_t(i) * ISP_ZONECACHE_ENTRY_SIZE;
        auto* buffer = reinterpret_cast<CVertexBuffer*>(entry + ISP_ZONECACHE_VB_OFFSET);
        // Comes before the slot check, so an entry without a usable map slot still loads its
        // buffer.
        buffer->LoadFromImage(levelPool());
        uint32_t slotIndex;
        std::memcpy(&slotIndex, entry, 4);
        PS2_MAPSLOT* slot = gfxGetMapSlot(int(slotIndex));
        if (!slot || !slot->info)
            continue;
        if (!HasTrilinearOveride(int(slotIndex))) {
            CPS2_Texture* texture = slot->texture;
            if (texture && texture->mpHeader) {
                texture->mpHeader->flags |= TEXHDR_NEAREST_MIPMAP;
                texture->SetGSRegisters(-5.0f, 0);
            }
        }
        if (!HasMipmapOveride(int(slotIndex))) {
            uint16_t vertices = 0;
            if (buffer->pHeader)
                std::memcpy(&vertices, buffer->pHeader + 0x0C, 2);
            CalculateKandL(slot, buffer->pPositions, buffer->pUVs, vertices, 1.0f, 1.0f, 1.0f);
        }
    }
}
