#pragma once
// The game's side of the behaviour library record: the class registry, collision surfaces,
// the library's global flags and the data that stays resident for each level.

#include <cstdint>

#include "BHVLIB/BhvClassIds.h"
#include "CORE/Qen/Qen.h"

struct sMEMX;
struct sGDBSND;
class cGFXCONTEXT;

// What the launcher and menu screens keep of the library's resident data.
struct sLauncherData {
    sGDBSND* pMenuMusic;
};

constexpr int BHV_MAX_ZVCLASS = 256;
constexpr int BHV_NUM_SURFACES = 11;

extern sQENZVCLASS* ZVClassIDList[BHV_MAX_ZVCLASS];
extern uint32_t Surfaces[BHV_NUM_SURFACES];
// The entry of a surface kind, null for an index that names none: the index is a byte of a
// level object, and impacts on model meshes report 255.
uint32_t* bhvSurfaceKind(unsigned index);

// The library's global switches.
enum : uint32_t {
    BHV_GFLAG_TESTINGMODE = 0x1,
    BHV_GFLAG_GODMODE = 0x2,
    BHV_GFLAG_AUTOSKIP = 0x4,
    BHV_GFLAG_NOBLOOD = 0x8,
    BHV_GFLAG_FAKEFRONTEND = 0x10,
    BHV_GFLAG_FLYCAM = 0x20,
    BHV_GFLAG_ACCESSALLMISSIONS = 0x40,
    BHV_GFLAG_DEMODISC = 0x80,
};
extern uint32_t bhvGlobalFlags;

// Fills the record the shell hands to the engine; the first argument is not used.
void bhvLib_Initialize(unsigned version, sQENBEHAVIOURLIB* lib);

// Loads the launcher's effect maps, fonts and menu music into the graphics context and the
// launcher record; with touchOnly every file is read and released again, nothing installed.
void bhvlib_LoadLauncherData(int touchOnly, sLauncherData* data, cGFXCONTEXT* gfx);

// The record of a class, the run-time classes outside the registry included; null for an
// index that names no class.
sQENZVCLASS* bhvClassRecord(eBHVCLASS index);

// The record's entries.
void RegisterBehaviours();
int CountSurfaces();
void GetSurfaceName(int index, char* out);
int CountZVClass();
sQENZVCLASS* GetZVClassInfoPtr(int index);
void DoPriorityLoad(sMEMX* pool);
void FreePriorityData(sMEMX* pool);
void SetNoBlood(int on);
void SetGodMode(int on);
void SetFakeFrontEnd(int on);
void SetAccessAllMissions(int on);
void SetAutoSkip(int on);
void SetTestingMode(int on);
void SetFlyCam(int on);
void SetDemoDisc(int on);
