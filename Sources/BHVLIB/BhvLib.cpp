/*
 * Implements the behaviour library's side of the engine interface: bhvLib_Initialize fills in a
 * record of function addresses, and the class, surface, level and switch calls are reached through
 * it. RegisterBehaviours fills ZVClassIDList, first with placeholder records and then with the
 * built classes; CountZVClass and GetZVClassInfoPtr read that list, so they report no classes
 * until it has run. The switch setters all edit the one word bhvGlobalFlags. Priority data forms a
 * stack headed by gpPriorityData, pushed by DoPriorityLoad and popped by FreePriorityData.
 */
#include "BHVLIB/BhvLib.h"

#include <array>
#include <cstring>
#include <iterator>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvNatives.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBehaviour.h"
#include "BHVLIB/ZVBhv_Basic.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_AlarmLight.h"
#include "BHVLIB/ZVBhv_AlarmZone.h"
#include "BHVLIB/ZVBhv_CameraDetector.h"
#include "BHVLIB/ZVBhv_CameraType01.h"
#include "BHVLIB/ZVBhv_DoubleGunTurret.h"
#include "BHVLIB/ZVBhv_Beam.h"
#include "BHVLIB/ZVBhv_Laser.h"
#include "BHVLIB/ZVBhv_Drone.h"
#include "BHVLIB/ZVBhv_LaserWall.h"
#include "BHVLIB/ZVBhv_LaserWallUnit.h"
#include "BHVLIB/ZVBhv_SensorLaserShapes.h"
#include "BHVLIB/ZVBhv_UpDownLaser.h"
#include "BHVLIB/ZVBhv_CheckPoint.h"
#include "BHVLIB/ZVBhv_ProximitySensor.h"
#include "BHVLIB/ZVBhv_Linker.h"
#include "BHVLIB/ZVBhv_Script.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/GfxContext.h"

sQENZVCLASS* ZVClassIDList[BHV_MAX_ZVCLASS];
uint32_t Surfaces[BHV_NUM_SURFACES];
uint32_t bhvGlobalFlags;

// Hands out the live entry, so a write through the pointer changes that surface kind for every
// reader. The index is unsigned, so a negative number converted on the way in becomes huge and
// also gives null.
uint32_t* bhvSurfaceKind(unsigned index) {
    return index < unsigned(BHV_NUM_SURFACES) ? &Surfaces[index] : nullptr;
}

namespace {

struct sSURFACE {
    const char* Name;
    uint32_t Flag;
};

// The position is the surface index, and entry i from 1 on carries the single bit 1 << (7 + i):
// entry 4, "Mirror", has 0x800. The array size is fixed by BHV_NUM_SURFACES, so a forgotten entry
// would still compile and leave a null name for GetSurfaceName to copy.
constexpr sSURFACE kSurfaces[BHV_NUM_SURFACES] = {
    {"Standard", 0},
    {"BackWall", 0x100},
    {"Auto Climb", 0x200},
    {"Auto Clamber", 0x400},
    {"Mirror", 0x800},
    {"Hidden Player", 0x1000},
    {"Shootable Pipe (Gas)", 0x2000},
    {"ShootPipe(Gas ViewLaser)", 0x4000},
    {"Lower Player Temperature", 0x8000},
    {"Raise Player Temperature", 0x10000},
    {"Sprite Stairs", 0x20000},
};

// Records of the classes whose code is not built yet: named and identified, but without a
// create function, so the loader finds no class to attach for them. Their parents are linked
// when the registry is filled, so parent walks reach the built records.
std::array<sQENZVCLASS, BHVCLASS_RECORDS> MakePending() {
    std::array<sQENZVCLASS, BHVCLASS_RECORDS> records{};
    for (int i = 0; i < BHVCLASS_RECORDS; ++i) {
        records[i] = bhvMakeClass(eBHVCLASS(i), nullptr, nullptr, nullptr, nullptr,
                                  bhvClassInfo[i].TypeMask);
    }
    return records;
}
std::array<sQENZVCLASS, BHVCLASS_RECORDS> gPending = MakePending();

// A block of the pool it was loaded for, the size the console gives it.
struct sPRIORITYDATA {
    ConsolePtr<sGDBMAP> pMap;
    ConsolePtr<sPRIORITYDATA> pNext;
};
// Holds only while ConsolePtr stays 4 bytes wide; two plain 64-bit pointers would make the block
// 16 bytes.
static_assert(sizeof(sPRIORITYDATA) == 8);
sPRIORITYDATA* gpPriorityData;

// Only the lowest bit of the argument counts: 1 or 3 sets the switch, while 0 or 2 clears it.
void SetGlobalFlag(uint32_t bit, int on) {
    bhvGlobalFlags = (on & 1) ? (bhvGlobalFlags | bit) : (bhvGlobalFlags & ~bit);
}

void SetSecurityDraw(int) {}
void NewGame(void*, int) {}
void StartLevel() {
    ZVBehaviour::SetTElapseCoef(1.0f);
    zvbuPendingSpawnReset();
    zvbuAnimNodeTraceReset();
}
// Puts the time coefficient back to 1, so a value set by a script during the level does not last
// beyond it.
void EndLevel() {
    ZVBehaviour::SetTElapseCoef(1.0f);
}
void InitializeSymbols() {
    bhvInitializeSymbols();
}
int AutoCheck(char*) {
    return 1;
}
void RegisterSpeechSystem(void*) {}

} // namespace

void RegisterBehaviours() {
    // Entries from BHVCLASS_COUNT on must stay null, because CountZVClass takes the first null as
    // the end of the list.
    std::memset(ZVClassIDList, 0, sizeof ZVClassIDList);
    for (int i = 0; i < BHVCLASS_COUNT; ++i) {
        ZVClassIDList[i] = &gPending[i];
    }
    // Classes built so far; each later class puts its record at its index here.
    ZVClassIDList[BHVCLASS_ZVBehaviour] = &ZVBehaviour::UCID;
    ZVClassIDList[BHVCLASS_Player] = &ZVBhv_Player::UCID;
    ZVClassIDList[BHVCLASS_GameManager] = &ZVBhv_GameManager::UCID;
    ZVClassIDList[BHVCLASS_Basic] = &ZVBhv_Basic::UCID;
    ZVClassIDList[BHVCLASS_Linker] = &ZVBhv_Linker::UCID;
    ZVClassIDList[BHVCLASS_Script] = &ZVBhv_Script::UCID;
    ZVClassIDList[BHVCLASS_SecurityComponent] = &ZVBhv_SecurityComponent::UCID;
    ZVClassIDList[BHVCLASS_SecurityManager] = &ZVBhv_SecurityManager::UCID;
    ZVClassIDList[BHVCLASS_AlarmLight] = &ZVBhv_AlarmLight::UCID;
    ZVClassIDList[BHVCLASS_AlarmZone] = &ZVBhv_AlarmZone::UCID;
    ZVClassIDList[BHVCLASS_CheckPoint] = &ZVBhv_CheckPoint::UCID;
    ZVClassIDList[BHVCLASS_ProximitySensor] = &ZVBhv_ProximitySensor::UCID;
    ZVClassIDList[BHVCLASS_CameraDetector] = &ZVBhv_CameraDetector::UCID;
    ZVClassIDList[BHVCLASS_CameraType01] = &ZVBhv_CameraType01::UCID;
    ZVClassIDList[BHVCLASS_DoubleGunTurret] = &ZVBhv_DoubleGunTurret::UCID;
    ZVClassIDList[BHVCLASS_Laser] = &ZVBhv_Laser::UCID;
    ZVClassIDList[BHVCLASS_SensorLaser] = &ZVBhv_SensorLaser::UCID;
    ZVClassIDList[BHVCLASS_InvisibleLaser] = &ZVBhv_InvisibleLaser::UCID;
    ZVClassIDList[BHVCLASS_DangerousLaser] = &ZVBhv_DangerousLaser::UCID;
    ZVClassIDList[BHVCLASS_PlaneSensorLaser] = &ZVBhv_PlaneSensorLaser::UCID;
    ZVClassIDList[BHVCLASS_FanSensorLaser] = &ZVBhv_FanSensorLaser::UCID;
    ZVClassIDList[BHVCLASS_UpDownLaser] = &ZVBhv_UpDownLaser::UCID;
    ZVClassIDList[BHVCLASS_LaserWall] = &ZVBhv_LaserWall::UCID;
    ZVClassIDList[BHVCLASS_LaserWallUnit] = &ZVBhv_LaserWallUnit::UCID;
    ZVClassIDList[BHVCLASS_Beam] = &ZVBhv_Beam::UCID;
    ZVClassIDList[BHVCLASS_BeamElectric] = &ZVBhv_BeamElectric::UCID;
    ZVClassIDList[BHVCLASS_Drone] = &ZVBhv_Drone::UCID;
    // This has to follow the assignments above: bhvClassRecord reads ZVClassIDList, so linking
    // earlier would tie the placeholders to placeholder parents even where a built class exists.
    // Only placeholder records get their parent here.
    for (int i = 0; i < BHVCLASS_RECORDS; ++i) {
        const eBHVCLASS parent = bhvClassInfo[i].Parent;
        gPending[i].pParent = parent == BHVCLASS_NONE ? nullptr : bhvClassRecord(parent);
    }
}

sQENZVCLASS* bhvClassRecord(eBHVCLASS index) {
    if (index < 0 || index >= BHVCLASS_RECORDS) {
        return nullptr;
    }
    // Indexes from BHVCLASS_COUNT up have no registry entry and go straight to their placeholder.
    // The null test covers calls made before RegisterBehaviours, which also get the placeholder.
    return index < BHVCLASS_COUNT && ZVClassIDList[index] ? ZVClassIDList[index] : &gPending[index];
}

int CountSurfaces() {
    return BHV_NUM_SURFACES;
}

// The copy is not bounded, so the caller's buffer must hold the longest name: 24 characters, as in
// "Lower Player Temperature", plus the terminator, 25 bytes in all.
void GetSurfaceName(int index, char* out) {
    if (!out) {
        return;
    }
    const char* name =
        (index >= 0 && index < BHV_NUM_SURFACES) ? kSurfaces[index].Name : "##ERROR##";
    std::strcpy(out, name);
}

int CountZVClass() {
    int count = 0;
    while (count < BHV_MAX_ZVCLASS && ZVClassIDList[count]) {
        ++count;
    }
    return count;
}

sQENZVCLASS* GetZVClassInfoPtr(int index) {
    // Only an index outside the array is reported. One inside it but past the registered classes
    // returns null without a message.
    if (index < 0 || index >= BHV_MAX_ZVCLASS) {
        hlpERROR("\"GetZVClassInfoPtr\": class index %d refused", index);
        return nullptr;
    }
    return ZVClassIDList[index];
}

void DoPriorityLoad(sMEMX* pool) {
    auto* entry = static_cast<sPRIORITYDATA*>(
        memxAllocate(int(sizeof(sPRIORITYDATA)), "PriorityData", __FILE__, __LINE__, pool));
    if (!entry) {
        return;
    }
    // The entry joins the stack before its map is loaded, so a missing map still leaves an entry,
    // with a null pMap, for the matching FreePriorityData to pop.
    entry->pNext = gpPriorityData;
    gpPriorityData = entry;
    entry->pMap = gdbLoadMAP("FX_BLANK");
    if (!entry->pMap) {
        hlpERROR("\"FX_BLANK\": priority map not found");
        return;
    }
    if (pGfxContext) {
        pGfxContext->SetMapSlot(entry->pMap, -1);
    }
}

// Pops one entry, the newest, so pools must be released in the reverse order of their loading and
// each call must pass the pool that entry was allocated from.
void FreePriorityData(sMEMX* pool) {
    sPRIORITYDATA* entry = gpPriorityData;
    if (!entry) {
        return;
    }
    // The next pointer has to be read out before the block that holds it goes back to the pool.
    gpPriorityData = entry->pNext;
    if (entry->pMap) {
        gdbFree(entry->pMap);
    }
    void* memory = entry;
    memxFree(memory, pool);
}

void SetNoBlood(int on) {
    SetGlobalFlag(BHV_GFLAG_NOBLOOD, on);
}
void SetGodMode(int on) {
    SetGlobalFlag(BHV_GFLAG_GODMODE, on);
}
void SetFakeFrontEnd(int on) {
    SetGlobalFlag(BHV_GFLAG_FAKEFRONTEND, on);
}
void SetAccessAllMissions(int on) {
    SetGlobalFlag(BHV_GFLAG_ACCESSALLMISSIONS, on);
}
void SetAutoSkip(int on) {
    SetGlobalFlag(BHV_GFLAG_AUTOSKIP, on);
}
void SetTestingMode(int on) {
    SetGlobalFlag(BHV_GFLAG_TESTINGMODE, on);
}
void SetFlyCam(int on) {
    SetGlobalFlag(BHV_GFLAG_FLYCAM, on);
}
void SetDemoDisc(int on) {
    SetGlobalFlag(BHV_GFLAG_DEMODISC, on);
}

namespace {

enum : uint16_t { GDB_MAPFLAG_RESIDENT = 0x400 };

// A missing file installs nothing rather than handing the context a null map.
sGDBMAP* LoadLauncherMap(const char* name, int touchOnly) {
    sGDBMAP* map = gdbLoadMAP(name);
    if (!map) {
        hlpERROR("\"%s\": launcher map not found", name);
        return nullptr;
    }
    // The flag goes on before the caller releases the map with gdbFree; a touch-only pass leaves
    // the map's flags as they were.
    if (!touchOnly) {
        map->flags |= GDB_MAPFLAG_RESIDENT;
    }
    return map;
}

} // namespace

void bhvlib_LoadLauncherData(int touchOnly, sLauncherData* data, cGFXCONTEXT* gfx) {
    static const char* const kMaps[] = {"fx_blank",   "ld_main_0",    "ld_main_1",  "ld_main_2",
                                        "ld_main_3",  "ld_main_4",    "ld_main_5",  "ld_start_0",
                                        "ld_start_1", "ld_start_2",   "ld_start_3", "ld_start_4",
                                        "ld_start_5", "press_start32"};
    static const char* const kFonts[] = {"FONTMENU_M", "FONTCOMBO", "FONT_JAP1", "FONT_JAP2",
                                         "FONT_JAP3"};
    // The slot number is the position in the list, so reordering the names moves maps to other
    // slots: "ld_start_0" belongs to slot 7. A missing file skips its slot without shifting the
    // later ones.
    for (int slot = 0; slot < int(std::size(kMaps)); ++slot) {
        if (sGDBMAP* map = LoadLauncherMap(kMaps[slot], touchOnly)) {
            if (!touchOnly && gfx) {
                gfx->SetMapSlot(map, slot);
            }
            // The reference taken by the load is given back in both modes, after the context has
            // been handed the map.
            gdbFree(map);
        }
    }
    for (int slot = 0; slot < int(std::size(kFonts)); ++slot) {
        if (sGDBMAP* map = LoadLauncherMap(kFonts[slot], touchOnly)) {
            if (!touchOnly && gfx) {
                gfx->SetFontSlot(map, slot);
            }
            gdbFree(map);
        }
    }
    sGDBSND* music = gdbLoadSND("MENUMUSIC");
    // Unlike the maps, the music is not released when it is kept: the launcher record receives the
    // pointer, null included if the load failed.
    if (touchOnly) {
        if (music) {
            gdbFree(music);
        }
    } else if (data) {
        data->pMenuMusic = music;
    }
}

void bhvLib_Initialize(unsigned, sQENBEHAVIOURLIB* lib) {
    if (lib) {
        lib->SetSecurityDraw = SetSecurityDraw;
        lib->RegisterBehaviours = RegisterBehaviours;
        lib->NewGame = NewGame;
        lib->StartLevel = StartLevel;
        lib->EndLevel = EndLevel;
        lib->InitializeSymbols = InitializeSymbols;
        lib->AutoCheck = AutoCheck;
        lib->CountSurfaces = CountSurfaces;
        lib->GetSurfaceName = GetSurfaceName;
        lib->CountZVClass = CountZVClass;
        lib->GetZVClassInfoPtr = GetZVClassInfoPtr;
        lib->DoPriorityLoad = DoPriorityLoad;
        lib->FreePriorityData = FreePriorityData;
        lib->SetNoBlood = SetNoBlood;
        lib->SetGodMode = SetGodMode;
        lib->SetFakeFrontEnd = SetFakeFrontEnd;
        lib->SetAccessAllMissions = SetAccessAllMissions;
        lib->SetAutoSkip = SetAutoSkip;
        lib->RegisterSpeechSystem = RegisterSpeechSystem;
        lib->SetTestingMode = SetTestingMode;
        lib->SetFlyCam = SetFlyCam;
        lib->SetDemoDisc = SetDemoDisc;
        lib->Version = 1000;
    }
    // Runs even without a record, and restores each surface kind to its table value.
    for (int i = 0; i < BHV_NUM_SURFACES; ++i) {
        Surfaces[i] = kSurfaces[i].Flag;
    }
    // The mask 0xfd covers every switch bit except god mode, which is then set, so the low byte
    // always ends as 0x02. Bits above it survive: 0x1f9 becomes 0x102.
    bhvGlobalFlags = (bhvGlobalFlags & ~0xfdu) | BHV_GFLAG_GODMODE;
}
