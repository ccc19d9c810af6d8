// The animation header names the mesh record before the engine's type enumeration does.
#include "CORE/Anm/DelMorAnm.h"
#include "BHVLIB/ZVBhv_Drone.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/GameManagerPending.h"
#include "BHVLIB/Npc_NG/RC_GraphNode.h"
#include "BHVLIB/ZVBhv_Detector.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_GlowFX.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "BHVLIB/ZVBhv_UtilsFx.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_SD.h"
#include "CORE/ScriptVM/QenVS.h"
#include "CORE/ScriptVM/Vse.h"

sQENZVCLASS ZVBhv_Drone::UCID =
    bhvMakeClass(BHVCLASS_Drone, &ZVBhv_SecurityComponent::UCID, CreateObjectZVBhv_Drone,
                 SetupLoadZVBhv_Drone, SetupSaveZVBhv_Drone, bhvClassInfo[BHVCLASS_Drone].TypeMask);

namespace {

// The flight advances in steps of this fixed length, so its result does not hang on the frame
// rate.
constexpr float kTick = 1.0f / 60.0f;
constexpr int kMaxFrameTicks = 600;
constexpr int kStatDrones = 9;
constexpr float kShieldReach = 5.0f;
constexpr float kShieldPerHit = 15.0f;
// Four shield hits of 15 seconds fill it; further hits cannot raise it above 60.
constexpr float kShieldMax = 60.0f;
constexpr uint32_t kSparkStart = 0xFFFFFFFFu;
constexpr uint32_t kSparkEnd = 0xFFFF0000u;

constexpr const char* kSoundNames[DRONE_SOUNDS] = {
    "BEEPS_DRONE_MOVE_1",       "BEEPS_DRONE_1",
    "ENVIR_CCTV_SERVO_1",       "WEAP_M60_FIRE",
    "IMP_DRONE_SHIELD",         "GEN_SFX_DRONE_SHIELD_ON",
    "GEN_SFX_DRONE_SHIELD_OFF", "GEN_SFX_DRONE_SHIELD",
};

// Lamps, shield centre and weapons are in the drone's own space. They need the drone's transform
// to become world positions, or a world point has to be brought into this space first, as OnShoot
// does.
const MTH_VECTOR3 kLamps[2] = {{2.0f, 4.0f, 1.7f}, {2.0f, -4.0f, 1.7f}};
const MTH_VECTOR3 kShieldCentre{-2.29f, 0.0f, -2.0f};
const MTH_VECTOR3 kWeapons[2] = {{1.1f, 3.8f, 0.0f}, {1.1f, -3.8f, 0.0f}};

// Glow sizes, second after-draw extents and colour masks by alert level.
constexpr float kLampSize[3] = {5.0f, 10.0f, 10.0f};
constexpr float kLampExtent[3] = {256.0f, 1024.0f, 1024.0f};
constexpr uint32_t kLampMask[3] = {0xFFFFFF00u, 0x00FF0000u, 0xFF000000u};

} // namespace

// Side 1 is the weapon at positive y; any other value gives the one at negative y.
const MTH_VECTOR3& droneWeaponPosition(int side) {
    return kWeapons[side == 1 ? 0 : 1];
}

void* CreateObjectZVBhv_Drone(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_Drone>(object);
}

void SetupLoadZVBhv_Drone(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_Drone*>(bhvInstance(object))) {
        bhv->ZVBhv_Drone::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_Drone(sQENOBJECT*, sUFO*, int) {}

// TargetNode and ReachedSync use -1 for none, because 0 is a valid node index. The two Blink
// phases start half a cycle apart, so the lamps flash in turn.
ZVBhv_Drone::ZVBhv_Drone(sQENOBJECT* object)
    : ZVBhv_SecurityComponent(object), pXForm(nullptr), Accumulator(0.0f),
      TickCount(0), OwnTable{}, SettingsSet{}, Configuration{}, SymbolRef(0),
      SetupValue3(0xFFFFFFFFu), PackageName{}, GraphPrefix{}, DroneFlags(0),
      ProjectileKind(ZVBHV_STANDARD_PROJECTILE(2)), pAnim(nullptr),
      pPackage(nullptr), pGlow{nullptr, nullptr}, Blink{0.0f, 0.5f}, Searching(0),
      DarknessTarget(0.0f), Darkness(0.0f), PositionColour(0xFFFFFFFFu), AlertLevel(0),
      PreviousAlertLevel(0), MotorId(0), GunId(0), pDetector(nullptr), Orb{}, pMatrix(nullptr),
      pNodes(nullptr), ReachedSync(-1), pLinks(nullptr), Nodes(0), CurrentNode(0), PreviousNode(0),
      TargetNode(-1), Synchronised(0), State(STATE_PATROL), PreviousState(STATE_PATROL), Step(0),
      ShieldTime(0.0f), GunsOut(0), ImpactPoint{}, ImpactDirection{},
      FireTimer(0.0f), TargetPosition{}, Goal{}, GunSide(0), Muzzle{}, ShotDirection{}, Jam(), IR(),
      ShootFX(), Sounds{}, ShieldId(0), CoefTraced(0), FlightTraced(0) {}

ZVBhv_Drone::~ZVBhv_Drone() = default;

// Appends the address of SymbolRef, which SetupLoad fills from chunk 2. A negative count or a full
// list is handed back unchanged, so nothing is written past the list.
int ZVBhv_Drone::GetVseSymbolRefs(uint32_t* list) {
    const int count = ZVBhv_Linker::GetVseSymbolRefs(list);
    if (count < 0 || count >= BHV_MAX_OBJECT_REFS) {
        return count;
    }
    list[count] = hostAddr(&SymbolRef);
    return count + 1;
}

namespace {

// A text chunk read whole into its field: what does not fit is dropped, the text always ends.
void ReadText(sUFO* ufo, unsigned size, char (&out)[DRONE_NAME_SIZE], const char* what) {
    std::memset(out, 0, sizeof out);
    if (size > DRONE_NAME_SIZE) {
        hlpERROR("\"ZVBhv_Drone\": %s of %u bytes cut to %d", what, size, DRONE_NAME_SIZE - 1);
    }
    char buffer[DRONE_NAME_SIZE] = {};
    const unsigned keep = std::min(size, unsigned(DRONE_NAME_SIZE));
    if (keep) {
        ufoReadPieces(ufo, buffer, keep, 1, sizeof buffer);
    }
    // Skipping the chunk drops whatever did not fit, so the next header is read from the right
    // place. The copy then leaves out the last byte, which the memset above has made zero.
    ufoSkipChunk(ufo);
    std::memcpy(out, buffer, DRONE_NAME_SIZE - 1);
}

} // namespace

// Reads the settings chunk by chunk, in any order. DroneFlags is cleared first, so a drone without
// chunk 6 has no flags; the other fields keep the values they had when their chunk is absent.
void ZVBhv_Drone::SetupLoad(sUFO* ufo) {
    DroneFlags = 0;
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        uint32_t word = 0;
        switch (h.id) {
            case 2:
                if (zvbuSetupWords(ufo, h.size, &word, 1)) {
                    SymbolRef = word;
                }
                break;
            case 3:
                if (zvbuSetupWords(ufo, h.size, &word, 1)) {
                    SetupValue3 = word;
                }
                break;
            case 4:
                ReadText(ufo, h.size, PackageName, "animation package name");
                break;
            case 5:
                ReadText(ufo, h.size, GraphPrefix, "graph prefix");
                break;
            case 6:
                if (zvbuSetupWords(ufo, h.size, &word, 1)) {
                    DroneFlags = word;
                }
                break;
            case 7:
                if (zvbuSetupWords(ufo, h.size, &word, 1)) {
                    ProjectileKind = ZVBHV_STANDARD_PROJECTILE(int32_t(word));
                }
                break;
            default:
                ufoSkipChunk(ufo);
                break;
        }
    }
    ufoEndMaster(ufo);
}

// --- Start and end ----------------------------------------------------------------------------

void ZVBhv_Drone::RunScripts() {
    const bool spy = IsSpy();
    const char* orbit[2] = {spy ? "DefaultSpyDroneOrbitSettings" : "DefaultDroneOrbitSettings",
                            spy ? "UserSpyDroneOrbitSettings" : "UserDroneOrbitSettings"};
    const char* config[2] = {spy ? "DefaultSpyDroneConfig" : "DefaultDroneConfig",
                             spy ? "UserSpyDroneConfig" : "UserDroneConfig"};
    // Gives 0 for a script function that is not there. The loops below skip such a name, so the
    // user scripts are optional.
    auto offset = [](const char* name) -> uint32_t {
        void* code = qenVS_GetCodeExportPtr(name);
        return code ? qenVS_CodePtr2Offset(code) : 0;
    };
    for (const char* name : orbit) {
        const uint32_t fn = offset(name);
        if (!fn) {
            continue;
        }
        // Each function runs six times, for three alert levels in two sets. The default script
        // comes before the user one, so the user script can overwrite just the values it cares
        // about. OnUpdate takes set 0 at normal time and set 1 at any other time coefficient.
        for (int level = 0; level < 3; ++level) {
            for (int set = 0; set < 2; ++set) {
                vseThreadCall(fn, "pvipvi", 4, pObject.get(), level, &SettingsSet[set][level], set);
            }
        }
    }
    for (const char* name : config) {
        if (const uint32_t fn = offset(name)) {
            vseThreadCall(fn, "pvpv", 2, pObject.get(), &Configuration[0]);
        }
    }
    // What the script wrote steers the flight every tick: a value that is not a finite number
    // would spread through the whole flight state, so it becomes 0.
    int bad = 0;
    auto clean = [&bad](float* values, int count) {
        for (int i = 0; i < count; ++i) {
            if (!std::isfinite(values[i])) {
                values[i] = 0.0f;
                ++bad;
            }
        }
    };
    for (auto& set : SettingsSet) {
        for (ORBIT_SETTINGS& record : set) {
            clean(record.v, ORBIT_SETTING_COUNT);
        }
    }
    clean(Configuration, DRONE_CONFIG);
    if (bad) {
        hlpERROR("\"ZVBhv_Drone\": %d settings of object %u not finite numbers, taken as 0", bad,
                 pObject->UID);
    }
}

// Starts the motor and gun sounds once and keeps their ids for the whole game; OnUpdate moves them
// along with the drone. Orb.Position must be set before this call. Without an audio context both
// ids stay 0, which the rest of the code takes as no sound.
void ZVBhv_Drone::StartSounds() {
    MotorId = GunId = 0;
    if (!pAudContext) {
        return;
    }
    MTH_VECTOR3 at = Orb.Position;
    auto start = [&](int sound, float outer) {
        AUD_CAKE_SOUND rec;
        pAudContext->InitSoundStruct(&rec);
        rec.sound = Sounds[sound];
        rec.position = at;
        rec.volume = 1.0f;
        rec.pitch = 1.0f;
        rec.outerRadius = outer;
        rec.innerRadius = 50.0f;
        return pAudContext->QuickPlaySound(&rec, -1);
    };
    MotorId = start(DRONE_SND_MOTOR, 250.0f);
    GunId = start(DRONE_SND_GUN, 500.0f);
    if (GunId) {
        // The gun sound runs muted from the start, and OnUpdate raises its volume only while
        // GunSide is not 0.
        pAudContext->SetSoundVolume(GunId, 0.0f);
    }
}

// The order of the steps counts. The position must be known before lamps, detector and sounds are
// placed, the graph is found before the patrol state begins, and the scripts have to fill the
// settings before the first flight update, whose matrix then places the detector.
void ZVBhv_Drone::OnStartGame() {
    const bool spy = IsSpy();
    Flags |= ZVBHV_FLAG_TARGETTABLE | ZVBHV_FLAG_AUTOAIMABLE;
    for (int i = 0; i < DRONE_SOUNDS; ++i) {
        Sounds[i] = qenSD_JitLoadSND(kSoundNames[i]);
    }
    ++ZVBhv_GameManager::LevelStats[kStatDrones];
    ShieldTime = 0.0f;
    GunsOut = 0;
    PreviousState = STATE_PATROL;
    ZVBhv_SecurityComponent::OnStartGame();

    SetVTable(&OwnTable);
    OwnTable.Draw = static_cast<void (*)(sQENOBJECT*)>(&ZVBhv_Drone::Draw);
    pObject->Flags |= BHV_OBFLAG_DRAWN;
    PositionColour = 0xFFFFFFFFu;
    Accumulator = 0.0f;
    Searching = 0;
    DarknessTarget = Darkness = 0.0f;

    pAnim = nullptr;
    pPackage = nullptr;
    if (!spy) {
        pPackage = PackageName[0] ? gdbLoadMBA(PackageName) : nullptr;
        if (pPackage && pObject->Type == QEN_OBJECT_DELMORMESH && pObject->pTypeData) {
            sQENENGINE* engine = qenEngine;
            pAnim = delmoranmSysCreate(
                static_cast<struct QEN_OBJECT_DELMORMESH*>(pObject->pTypeData.get()), pPackage,
                engine ? engine->pMemx : nullptr);
        }
        if (!pAnim) {
            // The guns then count as deployed or retracted at once.
            hlpERROR("\"ZVBhv_Drone\": object %u has no animation (package \"%s\")", pObject->UID,
                     PackageName);
        }
    }

    // A fresh record drops speed and turn rates left from an earlier game; only the position is
    // taken over from the object.
    Orb = OrbitRef{};
    pXForm = VtGetXFormPtr();
    if (sMTHXFORM* x = XForm()) {
        Orb.Position = {x->Ref.m[3][0], x->Ref.m[3][1], x->Ref.m[3][2]};
    } else {
        VtGetPosition(&Orb.Position);
    }
    Synchronised = 0;
    ReachedSync = -1;

    pGlow[0] = pGlow[1] = nullptr;
    Blink[0] = 0.0f;
    Blink[1] = 0.5f;
    if (!spy) {
        for (int i = 0; i < 2; ++i) {
            MTH_VECTOR3 at = kLamps[i];
            if (XForm()) {
                // The lamp offsets are turned into world positions here. With no transform the
                // glow is created at the bare offset.
                mthX_ApplyV3(XForm(), &at);
            }
            ZVBhv_GlowFX* glow = zvbuSpawnGlowFX(pObject, at);
            pGlow[i] = glow;
            if (!glow) {
                continue;
            }
            glow->GlowFlags = 27;
            glow->FadeIn = glow->FadeOut = 0.2f;
            glow->Size = 5.0f;
            glow->Colour = 0xFFFFFFFFu;
            glow->StreakWidth = 8.0f;
            glow->StreakHeight = 512.0f;
            // A glow that could not be created is left null, and each later use tests for that. A
            // registered one has to be unregistered before it is destroyed, which OnEndGame does.
            ZVBhv_GameManager::RegisterAfterDraw(glow->GetObject());
        }
    }

    MTH_VECTOR3 at = Orb.Position;
    MTH_VECTOR3 direction{1.0f, 0.0f, 0.0f};
    // The reach and angle given here are only a start: OnUpdate sets the angle and both radii anew
    // from Configuration, and UpdateDetector moves the detector along with the drone.
    sQENOBJECT* d = zvbuSpawnDetector(ZVBHV_DETECTOR_NPC, pObject, &at, &direction, 100.0f, 60.0f,
                                      255, 255, 0, 0, 1, 1, 0.7853982f, 0.0f, 0.0f, 0.0f);
    pDetector = d ? static_cast<ZVBhv_Detector*>(bhvInstance(d)) : nullptr;
    if (ZVBhv_Detector* det = pDetector) {
        det->SetPlaced(1);
    }

    FindGraph();
    GrphInitialize();
    SetState(STATE_PATROL);
    StartSounds();

    RunScripts();
    // The flight starts on the settings for normal time and alert level 0. One update then builds
    // the matrix that UpdateDetector reads.
    Orb.Settings = SettingsSet[0][0];
    Orb.Update();
    UpdateDetector();

    if (!spy && pAnim) {
        delmoranmSysPushAnim(pAnim, 1, 1.0f, 0.0f, 2, nullptr);
    }
    GunSide = 0;
    TickCount = 0;
    RegisterDrawInMap();
    Jam.Strength = 6.0f;
    Jam.Glow = 0;
    Jam.pOwner = pObject;
    Jam.OnStartGame();
    IR.OnStartGame();
    IR.GetMaster(pObject);
    ShootFX.OnStartGame(pObject);
    SlotFlags() |= BHV_SLOT_UPDATE;
}

// Takes down what OnStartGame created and clears each pointer and id, so nothing keeps pointing at
// destroyed objects. The base class is ended last.
void ZVBhv_Drone::OnEndGame() {
    if (!IsSpy()) {
        UnregisterDrawInMap();
        // The animation was created from the package, so it has to go before the package is freed.
        if (pAnim) {
            delmoranmSysDestroy(pAnim);
        }
        if (pPackage) {
            gdbFree(pPackage.get());
        }
    }
    pAnim = nullptr;
    pPackage = nullptr;
    if (ZVBhv_Detector* d = pDetector) {
        zvbuDestroyObject(d->GetObject());
    }
    pDetector = nullptr;
    for (auto& glow : pGlow) {
        if (ZVBhv_GlowFX* g = glow) {
            // Unregistering comes first; otherwise the after-draw registration would outlive the
            // glow object.
            ZVBhv_GameManager::UnregisterAfterDraw(g->GetObject());
            zvbuDestroyObject(g->GetObject());
        }
        glow = nullptr;
    }
    Jam.OnEndGame();
    IR.OnEndGame();
    ShootFX.OnEndGame();
    if (pAudContext) {
        for (uint32_t* id : {&MotorId, &GunId, &ShieldId}) {
            if (*id) {
                pAudContext->StopSound(*id, 0.0f);
            }
            *id = 0;
        }
    }
    // The graph pointers are only dropped, not freed, and Nodes goes to 0 to match.
    pMatrix = nullptr;
    pNodes = nullptr;
    pLinks = nullptr;
    Nodes = 0;
    ZVBhv_SecurityComponent::OnEndGame();
}

// --- Activation and shots ---------------------------------------------------------------------

bool ZVBhv_Drone::IsActiveSlot() {
    return SlotBit(BHV_SLOT_UPDATE) != 0;
}

// Undoes OnDeactivate step by step: updates, lamps, detector and motor sound. The motor was only
// muted, so raising its volume is enough.
int ZVBhv_Drone::OnActivate() {
    SlotFlags() |= BHV_SLOT_UPDATE;
    if (!IsSpy()) {
        for (auto& glow : pGlow) {
            if (ZVBhv_GlowFX* g = glow) {
                g->GetObject()->Flags |= BHV_OBFLAG_DRAWN;
            }
        }
    }
    if (ZVBhv_Detector* d = pDetector) {
        d->Activate();
    }
    if (pAudContext && MotorId) {
        pAudContext->SetSoundVolume(MotorId, 1.0f);
    }
    return 1;
}

// Stops the updates and with them the flight, so the drone stays where it is. Lamps and detector
// are objects of their own and have to be switched off one by one.
int ZVBhv_Drone::OnDeactivate() {
    SlotFlags() &= ~uint32_t(BHV_SLOT_UPDATE);
    if (!IsSpy()) {
        for (auto& glow : pGlow) {
            if (ZVBhv_GlowFX* g = glow) {
                g->GetObject()->Flags &= ~uint32_t(BHV_OBFLAG_DRAWN);
            }
        }
    }
    if (ZVBhv_Detector* d = pDetector) {
        d->Deactivate();
    }
    if (pAudContext && MotorId) {
        pAudContext->SetSoundVolume(MotorId, 0.0f);
    }
    return 1;
}

// The id of the sound is dropped, so a sound started this way cannot be moved or stopped later
// through the drone.
void ZVBhv_Drone::PlayAt(int sound, MTH_VECTOR3& at, float first, float volume, float pitch,
                         float second, int play) {
    const uint32_t id =
        zvbuPlayGMSound(Sounds[sound].get(), at, 1, first, volume, pitch, second, play, 2);
    (void)id;
}

// Each hit gives sparks and an impact sound. A hit close to the shield centre also raises the
// shield, pushes the drone and makes it spin.
int ZVBhv_Drone::OnShoot(ZVBHV_SHOOT* shoot) {
    if (!shoot) {
        return 1;
    }
    sMTHXFORM* x = XForm();
    MTH_VECTOR3 impact = shoot->Impact;
    MTH_VECTOR3 normal = shoot->Normal;
    // The hit is kept in the drone's own space, for the distance test against kShieldCentre and so
    // that the later sparks in OnUpdate stick to the same spot while the drone moves.
    if (x) {
        mthX_IApplyV3(x, &impact);
        mthX_IApplyN3(x, &normal);
    }
    ImpactPoint = impact;
    ImpactDirection = mth::scale(normal, -1.0f);
    MTH_VECTOR3 sparkAt = shoot->Impact;
    MTH_VECTOR3 sparkDir = shoot->Normal;
    zvbuSpawnSpark(&sparkAt, &sparkDir, kSparkStart, kSparkEnd);

    if (mth::length(mth::sub(ImpactPoint, kShieldCentre)) <= kShieldReach) {
        // The switch-on sound and the running shield sound start only when the shield was down; a
        // hit on a raised shield just adds time.
        if (!(ShieldTime > 0.0f)) {
            MTH_VECTOR3 at = shoot->Impact;
            zvbuPlayGMSound(Sounds[DRONE_SND_SHIELD_ON].get(), at, 1, 300.0f, 1.0f, 1.0f, 20.0f, 0,
                            2);
            ShieldId = zvbuPlayGMSound(Sounds[DRONE_SND_SHIELD].get(), at, 0, 300.0f, 1.0f, 1.0f,
                                       70.0f, -1, 2);
        }
        // A shot without a direction (or damage that is not a number) pushes nothing.
        const float len = mth::length(shoot->Direction);
        // The direction is brought to unit length and scaled by twice the damage, so a shot of
        // damage 10 adds a speed of 20 whatever the length of its direction.
        const MTH_VECTOR3 push = len > 0.0f && std::isfinite(len)
                                     ? mth::scale(shoot->Direction, shoot->Damage * 2.0f / len)
                                     : MTH_VECTOR3{};
        if (std::isfinite(push.x) && std::isfinite(push.y) && std::isfinite(push.z)) {
            Orb.Velocity = mth::add(Orb.Velocity, push);
        }
        // The sine of the tick count serves as a kick between -1 and 1 that varies from hit to hit
        // without drawing a random number. The offset gives yaw a different value from pitch.
        Orb.PitchRateRequest += std::sin(float(TickCount));
        Orb.YawRateRequest += std::sin(float(TickCount) + 45.0f);
        // From 50 seconds left, a hit brings it to 60 and not to 65.
        ShieldTime = std::min(ShieldTime + kShieldPerHit, kShieldMax);
    }
    // Comes after the shield time is raised, so the effect gets the new value. A hit outside the
    // shield, with none raised, passes 0.
    ShootFX.Spawn(ShieldTime);
    MTH_VECTOR3 at = shoot->Impact;
    zvbuPlayGMSound(Sounds[DRONE_SND_IMPACT].get(), at, 1, 300.0f, 1.0f, 1.0f - 0.2f * mthRand(),
                    70.0f, 0, 2);
    return 1;
}

// Accepts the signal only for the group of the node the drone is at now, and only while it is
// being updated. OnUpdate clears the mark at its end, so it has to be used by the ticks of that
// update.
int ZVBhv_Drone::OnGroupSynchronized(int group, int) {
    RC_GRAPH_NODE* node = Node(CurrentNode);
    if (IsActiveSlot() && node && group == node->SyncGroup) {
        Synchronised = 1;
    }
    return 1;
}

// Folds the alert levels into two answers: 0 when calm, 1 for any level above 0.
int ZVBhv_Drone::GetExternalState() {
    return GetAlertLevel() > 0 ? 1 : 0;
}

// Reads the detector's held flag from its last run; no new test is made. A drone without a
// detector sees nothing.
bool ZVBhv_Drone::Sees() const {
    const ZVBhv_Detector* d = pDetector;
    return d && (d->GetDFlags() & DETECTOR_HELD);
}

// --- Per frame ---------------------------------------------------------------------------------

void ZVBhv_Drone::OnUpdate(float dt) {
    // A frozen drone skips flight, detector and sounds, but the effects at the end of the method
    // still run.
    if (!IsFreezed()) {
        const bool spy = IsSpy();
        PreviousAlertLevel = AlertLevel;
        AlertLevel = GetAlertLevel();
        const float coef = GetTElapseCoef();
        const int level = AlertLevel >= 0 && AlertLevel <= 2 ? AlertLevel : 0;
        // A level outside 0 to 2 flies on the settings of level 0, which keeps the index inside
        // the table.
        Orb.Settings = SettingsSet[coef == 1.0f ? 0 : 1][level];
        if (AlertLevel >= 0 && AlertLevel <= 2) {
            if (ZVBhv_Detector* d = pDetector) {
                // Each alert level has three values in a row: radius, sound radius and angle.
                // Level 2 reads entries 6 to 8. Outside the three levels the detector keeps its
                // last values.
                const float* c = &Configuration[AlertLevel * 3];
                d->SetAngle(c[2]);
                d->SetRadius(c[0]);
                d->SetRadiusSound(c[1]);
            }
        }

        // A time coefficient that is not a number above 0 would never let the ticks end, and
        // a tiny one would ask for more ticks than a frame can run: the time beyond ten seconds
        // of flight in one frame is dropped.
        if (coef > 0.0f && std::isfinite(coef) && std::isfinite(dt)) {
            // Below 1 the coefficient gives more ticks for the same dt: a dt of 1/60 at 0.5 adds
            // two ticks, at 1 it adds one.
            Accumulator += dt / coef;
        } else if (!CoefTraced) {
            CoefTraced = 1;
            hlpERROR("\"ZVBhv_Drone\": time coefficient %g: object %u does not tick", double(coef),
                     pObject->UID);
        }
        if (!(Accumulator <= kMaxFrameTicks * kTick)) {
            if (!CoefTraced) {
                CoefTraced = 1;
                hlpERROR("\"ZVBhv_Drone\": time coefficient %g: object %u ticks at most %d times "
                         "a frame",
                         double(coef), pObject->UID, kMaxFrameTicks);
            }
            // A coefficient of 0.001 turns a dt of 1/60 into nearly 17 seconds, which is cut here
            // to 10, or 600 ticks.
            Accumulator = kMaxFrameTicks * kTick;
        }
        // What is left below one tick stays in Accumulator for the next frame, so no time is lost
        // and some frames may run no tick at all. The shield time falls with the ticks, so it
        // follows the drone's time and not dt.
        while (Accumulator >= kTick) {
            SysUpdate();
            Accumulator -= kTick;
            if (ShieldTime > 0.0f) {
                ShieldTime = std::max(ShieldTime - kTick, 0.0f);
            }
        }

        // The comparison with 0 is reliable because the countdown above stops at exactly 0.
        if (ShieldTime != 0.0f) {
            Darkness = 0.0f;
            MTH_VECTOR3 at = ImpactPoint;
            MTH_VECTOR3 dir = ImpactDirection;
            if (XForm()) {
                // The stored hit goes back into world space with the present transform, so the
                // sparks come from the struck spot even after the drone has moved on.
                mthX_ApplyV3(XForm(), &at);
                mthX_ApplyN3(XForm(), &dir);
            }
            // True for about one frame in eight.
            if (int(mthRand() * 1023.0f) < 128) {
                zvbuSpawnSpark(&at, &dir, kSparkStart, kSparkEnd);
            }
        }
        if (!spy) {
            // The flag is written on each update in both directions, so the lamps come back by
            // themselves once the shield is down and the drone is no longer parked.
            const bool hide = ShieldTime != 0.0f || IsParked();
            for (auto& glow : pGlow) {
                if (ZVBhv_GlowFX* g = glow) {
                    uint32_t& f = g->GetObject()->Flags;
                    f = hide ? (f & ~uint32_t(BHV_OBFLAG_DRAWN)) : (f | BHV_OBFLAG_DRAWN);
                }
            }
        }
        MTH_VECTOR3 at = Orb.Position;
        if (pAudContext) {
            for (uint32_t id : {MotorId, GunId}) {
                if (id) {
                    pAudContext->SetSoundPosition(id, &at, nullptr, 0);
                }
            }
        }
        if (!spy && pAnim) {
            delmoranmSysIntegrateTime(pAnim, XForm(), dt);
        }
        UpdateDetector();
        ZVBhv_SecurityComponent::OnUpdate(dt);

        if (GunSide != 0) {
            if (mthRand() < 0.1f) {
                // About one frame in ten throws a cartridge while a gun is firing. GunSide also
                // signs the sideways speed, so with 1 it flies towards positive y and with -1
                // towards negative y, away from the hull on either side.
                MTH_VECTOR3 local = droneWeaponPosition(GunSide);
                const float r1 = mthRand();
                const float r2 = mthRand();
                const float r3 = mthRand();
                MTH_VECTOR3 velocity{(r1 - 0.5f) * 0.5f, float(GunSide) * 0.4f, r2 * 0.5f + 0.1f};
                // The table's first model is the cartridge the guns eject.
                if (_GDB_DELMOR_SCENE* scene = ZVBhv_GameManager::OBJECT[0]) {
                    ParticleSystem.AddObject(scene, pObject, &local, &velocity, 6.0f, 1.0f + r3,
                                             nullptr);
                }
            }
            if (pAudContext && GunId) {
                const float a = float(TickCount) / 60.0f;
                pAudContext->SetSoundVolume(GunId, 1.0f);
                // Three waves multiplied make the gun's pitch drift without an obvious rhythm.
                // Their product stays within -1 and 1, so the pitch never leaves 0.95 to 1.05.
                pAudContext->SetSoundPitch(GunId, 1.0f + std::sin(a) * std::cos(a + 46.0f) *
                                                             std::sin(a + 1.6f) * 0.05f);
            }
        } else if (pAudContext && GunId) {
            pAudContext->SetSoundVolume(GunId, 0.0f);
        }
        // Beeps when the alert has just dropped, for example from 2 to 1; a rise is silent here.
        if (AlertLevel < PreviousAlertLevel) {
            zvbuPlayGMSound(Sounds[DRONE_SND_BEEP].get(), at, 1, 200.0f, 1.0f, 1.0f, 20.0f, 0, 2);
        }
        // The colour is refreshed only now and then: at one tick a frame this comes to every half
        // second.
        if (TickCount % 30 == 0 && pGfxContext) {
            PositionColour = pGfxContext->GetPositionColor(Orb.Position, 0, pObject);
        }
        // A node reached during the ticks is reported once, after all ticks of the frame, and the
        // index then returns to -1.
        if (RC_GRAPH_NODE* node = Node(ReachedSync)) {
            ZVBhv_GameManager::NotifySynchroReachNode(node->SyncGroup, node->SyncCount);
        }
        ReachedSync = -1;
        Synchronised = 0;
    }
    // The jam effect is advanced only while the drone can be seen; the calls below do not depend
    // on visibility.
    if (pGfxContext && pGfxContext->CheckVisible(VtGetBoundPtr())) {
        Jam.OnUpdate(dt);
    }
    IR.OnUpdate(dt);
    if (ShootFX.Active) {
        ShootFX.OnUpdate(dt);
    }
}

// One fixed tick: lamps, flight, decisions, collisions, and last the object's transform. Writing
// the transform at the end lets it carry the flight state left by the checks before it.
void ZVBhv_Drone::SysUpdate() {
    ++TickCount;
    // Covers 2 percent of the remaining gap per tick, so after 60 ticks about 70 percent of the
    // way is done.
    Darkness += (DarknessTarget - Darkness) * 0.02f;
    const int level = AlertLevel >= 0 && AlertLevel <= 2 ? AlertLevel : 0;
    if (!IsSpy()) {
        // One cycle takes a second at level 0, half a second at level 1 and a third at level 2.
        const float step = float(AlertLevel + 1) / 60.0f;
        for (int i = 0; i < 2; ++i) {
            Blink[i] -= step;
            if (!(Blink[i] > 0.0f)) {
                Blink[i] += 1.0f;
            }
            ZVBhv_GlowFX* g = pGlow[i];
            if (!g) {
                continue;
            }
            // The sixth power makes a short flash with a long dark part: phase 1 gives 254, but
            // phase 0.5 only 3. The value fits the low byte, which all three masks leave empty for
            // it.
            const uint32_t intensity =
                uint32_t(mthTruncSaturate(std::pow(Blink[i], 6.0f) * 254.0f));
            g->Size = kLampSize[level];
            g->StreakHeight = kLampExtent[level];
            g->Colour = (g->Colour & kLampMask[level]) | intensity;
        }
    }
    // Kept so that a tick whose flight overflows can be taken back below.
    const MTH_VECTOR3 lastPosition = Orb.Position;
    const float lastYaw = Orb.Yaw, lastPitch = Orb.Pitch;
    Orb.Update();
    Think();
    // Settings the script chose too large would overflow the flight into values that are no
    // numbers, which the drone's matrix would then carry for the rest of the level: the tick
    // is undone and the flight starts over from rest there.
    if (!Orb.IsFinite()) {
        if (!FlightTraced) {
            FlightTraced = 1;
            hlpERROR("\"ZVBhv_Drone\": flight of object %u overflowed, stopped", pObject->UID);
        }
        Orb.ResetState() = lastPosition;
        Orb.Yaw = std::isfinite(lastYaw) ? lastYaw : 0.0f;
        Orb.Pitch = std::isfinite(lastPitch) ? lastPitch : 0.0f;
        // The matrix has to be rebuilt as well, since it is what gets copied into the object's
        // transform at the end of the tick.
        OrbitRef::BuildMatrix(&Orb.Matrix, Orb.Yaw, Orb.Pitch, 0.0f, Orb.Position);
    }

    // Half the edge of the collision box: a spy drone tests a box of edge 1, the others one of
    // edge 4.
    const float half = IsSpy() ? 0.5f : 2.0f;
    MTH_VECTOR3 centre = Orb.Position;
    MTH_VECTOR3 extent{half, half, half};
    sQENHITVOL vol{};
    qenGC_InitHitVol(&vol, 0, &centre, &extent, 0xFFFFFFFFu, pObject);
    qenGC_FindHitVol(&vol);
    if (vol.ImpactCount) {
        Orb.BeginCollide();
        // The loop stops at QEN_MAX_VOLIMPACTS even if ImpactCount is larger, so it does not read
        // past the stored impacts.
        const uint32_t n = std::min<uint32_t>(vol.ImpactCount, QEN_MAX_VOLIMPACTS);
        for (uint32_t i = 0; i < n; ++i) {
            sQENHITVOLIMPACT& hit = vol.pImpacts.get()[i];
            if (sQENOBJECT* o = hit.pObject) {
                // The flags are tested one by one, so a single contact can send several events to
                // the same object. An impact without an object sends none but still counts for the
                // collision.
                if (DroneFlags & DRONE_FLAG_ACTIVATE) {
                    qenEV_Send(o, QEN_EVENT(20), pObject, 0, 0);
                }
                if (DroneFlags & DRONE_FLAG_DEACTIVATE) {
                    qenEV_Send(o, QEN_EVENT(21), pObject, 0, 0);
                }
                if (DroneFlags & DRONE_FLAG_ACTION) {
                    qenEV_Send(o, QEN_EVENT(22), pObject, 0, 0);
                }
                if (DroneFlags & DRONE_FLAG_TOUCH) {
                    qenEV_Send(o, QEN_EVENT(0x2013), pObject, 0, 0);
                }
            }
            Orb.AddCollide(hit.Point, mth::scale(hit.Normal, -1.0f));
        }
        Orb.EndCollide();
    }
    if (DroneFlags & DRONE_FLAG_TOUCH) {
        // The touch event has a wider reach than the collision: this box is twice as large in each
        // direction, so objects the drone merely passes close by receive it too.
        MTH_VECTOR3 twice{half * 2.0f, half * 2.0f, half * 2.0f};
        sQENHITVOL big{};
        qenGC_InitHitVol(&big, 0, &centre, &twice, 0xFFFFFFFFu, pObject);
        qenGC_FindHitVol(&big);
        const uint32_t n = std::min<uint32_t>(big.ImpactCount, QEN_MAX_VOLIMPACTS);
        for (uint32_t i = 0; i < n; ++i) {
            if (sQENOBJECT* o = big.pImpacts.get()[i].pObject) {
                qenEV_Send(o, QEN_EVENT(0x2013), pObject, 0, 0);
            }
        }
    }
    if (sMTHXFORM* x = XForm()) {
        x->Ref = Orb.Matrix;
        // The inverse, the cell and the bound all derive from the matrix just copied, so they are
        // updated after it.
        mthX_UpdateIRef(x);
        VtUpdateCellID();
        VtUpdateWBound();
    }
}

// Brings the detector in line with the drone's state and place. It uses Orb.Matrix and not the
// object's transform, so the flight must have been updated before the call.
void ZVBhv_Drone::UpdateDetector() {
    ZVBhv_Detector* d = pDetector;
    if (!d) {
        return;
    }
    if (IsParked()) {
        d->OnDeactivate();
    } else {
        d->OnActivate();
    }
    if (sMTHXFORM* dx = d->VtGetXFormPtr()) {
        const sMTHMATRIX43& m = Orb.Matrix;
        // The axes are passed round by one place: the drone's first axis becomes the detector's
        // third, its second the first and its third the second. Such a rotation of rows keeps the
        // handedness, so the result is still a plain rotation and the quick inverse below holds.
        for (int c = 0; c < 3; ++c) {
            dx->Ref.m[0][c] = m.m[1][c];
            dx->Ref.m[1][c] = m.m[2][c];
            dx->Ref.m[2][c] = m.m[0][c];
            dx->Ref.m[3][c] = m.m[3][c];
        }
        mthMat43_ComputeInversePOSROT(&dx->Ref, &dx->IRef);
    }
    d->Apply(this);
    // A jammed drone and one in its shield state cannot detect anything, whatever was set above.
    if (IsJammed() || State == STATE_SHIELD) {
        d->Deactivate();
    } else {
        d->Activate();
    }
    // The target is refreshed only during an alert, so after it ends TargetPosition still holds
    // the last reported place.
    if (GetAlertLevel() > 0) {
        if (ZVBhv_SecurityManager* m = GetLocalManager()) {
            tSecurityManagerNg_Info info{};
            m->GetAlertInfo(&info);
            TargetPosition = info.Position;
        }
    }
}

// --- Script orders -----------------------------------------------------------------------------

bool ZVBhv_Drone::GotoHome() {
    // The order is taken only from patrol or on the way back. In any other state it is refused
    // without a message, and the caller learns it from the result.
    if (State != STATE_PATROL && State != STATE_RETURN) {
        return false;
    }
    SetState(STATE_GOHOME);
    return true;
}

// An unknown node is refused with an error, a busy drone silently. A drone already on its way to a
// node may be sent to another one.
bool ZVBhv_Drone::GotoNode(int node) {
    if (!Node(node)) {
        hlpERROR("\"ZVBhv_Drone\": go to node %d of object %u refused (graph of %d nodes)", node,
                 pObject->UID, Nodes);
        return false;
    }
    if (State != STATE_PATROL && State != STATE_GOHOME && State != STATE_RETURN &&
        State != STATE_GOTONODE) {
        return false;
    }
    // Set before the state changes, so the new state finds its goal in place.
    TargetNode = node;
    SetState(STATE_GOTONODE);
    return true;
}

// Unlike the two orders above this works in any state. Flight, nodes and state all start afresh at
// the given node, so no old goal pulls the drone away.
bool ZVBhv_Drone::Teleport(int node, int event) {
    const RC_GRAPH_NODE* n = Node(node);
    if (!n) {
        hlpERROR("\"ZVBhv_Drone\": teleport to node %d of object %u refused (graph of %d nodes)",
                 node, pObject->UID, Nodes);
        return false;
    }
    Orb.ResetState() = n->Position;
    CurrentNode = PreviousNode = node;
    TargetNode = -1;
    SetState(STATE_PATROL);
    // Runs one frame at once, so that object and detector stand at the new place before the event
    // goes out. At a time coefficient of 1 this is at least one tick; a frozen drone makes none.
    OnUpdate(1.0f / 60.0f);
    qenEV_Send(pObject, QEN_EVENT(event), nullptr, 0, 0);
    return true;
}

// Changes the count stored in the graph node itself, not in the drone, and OnUpdate passes that
// count on when the node is reached.
bool ZVBhv_Drone::NodeAddSyncCount(int node, int number) {
    RC_GRAPH_NODE* n = Node(node);
    if (!n) {
        hlpERROR("\"ZVBhv_Drone\": synchronisation count of node %d of object %u refused (graph "
                 "of %d nodes)",
                 node, pObject->UID, Nodes);
        return false;
    }
    ZVBhv_NpcNg::NodeAddSyncCount(n, number);
    return true;
}
