// A drone over a waypoint graph the input writes into a level script: the node count word, the
// routing bytes and the node records (flags, groups, positions), under a prefix the input may
// spoil; its setup chunks (flags, the two texts of any length, the projectile kind); its orbit
// settings and configuration as the script's functions write them (any floats); then 300 frames
// in which the input raises and lowers the alert, shoots it (any point, direction and damage),
// orders it home, to nodes, teleports it, adds synchronisation counts, synchronises groups and
// changes the time coefficient. Nothing may read outside the script's memory, crash or hang.
#include "FuzzEngine.h"
#include "FuzzHost.h"
#include "FuzzLowStack.h"
#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/BhvNativesDrone.h"
#include "BHVLIB/Npc_NG/RC_GraphNode.h"
#include "BHVLIB/ZVBhv_Drone.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_SecurityComponent.h"
#include "BHVLIB/ZVBhv_SecurityManager.h"
#include "BHVLIB/ZVLevelMap.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "support/FakeGfxContext.h"
#include "support/LevelFileBuilder.h"
#include "support/ScriptAssembler.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

sQENBEHAVIOURLIB gLibrary{};
constexpr int kFrames = 300;
constexpr uint32_t kManager = 100;
constexpr uint32_t kDrone = 101;

// Hands out the input byte by byte and gives zeros once it runs dry, so a short input still drives
// every frame. A drained reader makes value() return 0.0, because a zero selector byte sends it to
// real().
struct Reader {
    const uint8_t* data;
    size_t size;
    uint8_t next() {
        if (!size) {
            return 0;
        }
        --size;
        return *data++;
    }
    // Joins four bytes with the lowest first, so 01 02 00 00 gives 0x201.
    uint32_t word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) {
            w |= uint32_t(next()) << (8 * i);
        }
        return w;
    }
    // Reinterprets the word's bits instead of converting its number, so NaN, infinities and
    // denormals all reach the code under test.
    float real() {
        const uint32_t w = word();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    // Mostly tame values, now and then any bits.
    float value(float tame) { return next() & 7 ? tame * float(next()) / 64.0f : real(); }
};

// Copies the record words kept in the data into the record argument (last argument at +8).
void Copy(ScriptAssembler& a, const char* name, uint32_t table, int words, int frame) {
    // Emits one unrolled load and store per word, so the function has no loop. `frame` is the
    // offset of the argument that holds the record's address.
    a.label(name).enter();
    for (int k = 0; k < words; ++k) {
        // The destination goes on the stack first: the argument is loaded through the frame, then
        // advanced by 4 * k. The value from the data follows, and STIV stores it there.
        a.op16(vsm::PUSHFRAME, uint16_t(frame)).op(vsm::LDI).pushi(4 * k).op(vsm::ADDPI);
        a.pushData(table + uint32_t(4 * k)).op(vsm::LDI).op(vsm::STIV);
    }
    a.leave();
    a.exportCode(name, name);
}

int runInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    // Library setup is done once per process. Later inputs reuse the registered behaviours, so
    // anything static that a run changes has to be put back before it returns.
    if (!ready) {
        fuzzHostReady();
        mthInitializeModule();
        bhvLib_Initialize(0, &gLibrary);
        qenBL_SetBehaviourLibrary(&gLibrary);
        qenBL_RegisterBehaviours();
        ready = true;
    }
    Reader in{data, size};
    // Bit 0 takes the node count word from the input, bit 1 spoils the prefix, bit 2 leaves out
    // the node export and bit 3 makes a spy drone.
    const uint8_t mode = in.next();

    // The level script.
    ScriptAssembler a;
    a.dataAlign(4);
    // Between 0 and 8 nodes. The routing table always gets n * n bytes, even when the count word
    // claims another number.
    const int n = in.next() % 9;
    std::vector<uint8_t> matrix(GRAPHMATRIX_HEADER + size_t(n * n), 0);
    const uint32_t count = (mode & 1) ? in.word() : uint32_t(n);
    std::memcpy(matrix.data(), &count, 4);
    for (size_t i = GRAPHMATRIX_HEADER; i < matrix.size(); ++i) {
        // The first byte picks the kind: three values in four give an entry from 0 to n, the rest
        // a raw byte that may name a node far past the table.
        matrix[i] = (in.next() & 3) ? uint8_t(in.next() % (n + 1)) : in.next();
    }
    // Pads the block with zeros to whole words, so 13 bytes would become 16.
    matrix.resize((matrix.size() + 3) & ~size_t(3), 0);
    const uint32_t m = a.dataBytes(matrix.data(), matrix.size());
    // Keeps one record even for n = 0, so the exported node block is never empty.
    std::vector<RC_GRAPH_NODE> nodes(size_t(n > 0 ? n : 1));
    for (RC_GRAPH_NODE& node : nodes) {
        std::memset(&node, 0, sizeof node);
        node.Flags = in.next();
        // Spans -8 to 247, so negative groups occur as well.
        node.SyncGroup = int32_t(in.next()) - 8;
        node.SyncCount = int32_t(in.next() % 4);
        node.Position = {in.value(100.0f), in.value(100.0f), in.value(20.0f)};
    }
    const uint32_t g = a.dataBytes(nodes.data(), nodes.size() * sizeof(RC_GRAPH_NODE));
    std::vector<float> orbit(ORBIT_SETTING_COUNT), config(DRONE_CONFIG);
    for (float& v : orbit) {
        v = in.value(1.0f);
    }
    for (float& v : config) {
        v = in.value(100.0f);
    }
    const uint32_t o = a.dataBytes(orbit.data(), orbit.size() * 4);
    const uint32_t c = a.dataBytes(config.data(), config.size() * 4);
    // The exports below start with "G_", so the "BAD" prefix matches none of them.
    const char* prefix = (mode & 2) ? "BAD" : "G";
    a.exportData(std::string("G_GRAPHMATRIX").c_str(), m);
    if (!(mode & 4)) {
        a.exportData("G_GRAPHNODE", g);
    }
    // Orbit functions write through the argument at +12, the one before the last, and
    // configuration functions through the last at +8. Plain and spy drones share the same two
    // tables.
    Copy(a, "DefaultDroneOrbitSettings", o, ORBIT_SETTING_COUNT, 12);
    Copy(a, "DefaultDroneConfig", c, DRONE_CONFIG, 8);
    Copy(a, "DefaultSpyDroneOrbitSettings", o, ORBIT_SETTING_COUNT, 12);
    Copy(a, "DefaultSpyDroneConfig", c, DRONE_CONFIG, 8);

    // The level: a manager and the drone.
    LevelFileBuilder lf;
    LevelConfig level;
    level.tags = 1100;
    level.staticSize = 64 * 1024;
    // The frame loop finds its objects by walking tag 1, so both objects are placed under it.
    lf.config(level).currentTag(1);
    uint8_t classId[16];
    bhvClassIdBytes(BHVCLASS_SecurityManager, classId);
    lf.object(QEN_OBJECT_XNODE).uid(kManager).translation({0, 0, 0}).classId(classId);
    for (int k = 0; k < 4; ++k) {
        lf.classSetup({});
    }
    lf.end();
    ChunkBuilder component, own;
    const uint32_t managers[2] = {kManager, kManager};
    component.slave(1, managers, sizeof managers);
    own.slaveOf(6, uint32_t(in.next()) | ((mode & 8) ? DRONE_FLAG_SPY : 0));
    // Up to 99 characters with no terminator. The prefix below is also written without one, so the
    // chunk size alone marks where each text ends.
    std::vector<uint8_t> text(in.next() % 100, 'A');
    own.slave(4, text.data(), text.size());
    own.slave(5, prefix, std::strlen(prefix));
    own.slaveOf(7, int32_t(in.next()) - 2);
    bhvClassIdBytes(BHVCLASS_Drone, classId);
    lf.object(QEN_OBJECT_XNODE).uid(kDrone).translation({10, 10, 10}).classId(classId);
    // Setup chunks are matched to class levels by position: three empty ones must come first so
    // that the component and drone chunks land on the last two levels.
    for (int k = 0; k < 3; ++k) {
        lf.classSetup({});
    }
    lf.classSetup(component.bytes());
    lf.classSetup(own.bytes());
    lf.end();
    std::vector<uint8_t> file = lf.bytes();

    FakeGfxContext gfx;
    uint32_t mapColours[12 * 6] = {};
    // These statics point at a local array, so both ways out of this function set them back to
    // null.
    ZVBhv_GameManager::DrawMapColor = mapColours;
    ZVBhv_GameManager::DrawMapSize = 12;
    FuzzEngine engine(8 * 1024 * 1024);
    sQENENGINE* e = engine.Load(file, true);
    if (!e) {
        ZVBhv_GameManager::DrawMapColor = nullptr;
        ZVBhv_GameManager::DrawMapSize = 0;
        return 0;
    }
    ScriptRig rig(a.build());
    // The script and the running flag are in place before the start event, so its handlers can
    // already use them.
    qenVSSvc_SetLevel({rig.engine, rig.thread, nullptr, nullptr, nullptr, nullptr, nullptr});
    e->Flags |= QEN_ENFLAG_RUNNING;
    qenEV_SendToAll(QEN_EVENT_STARTGAME, nullptr, 0, 0);
    ZVLevelMap map;
    sQENOBJECT* drone = qenOB_FindByUID(kDrone);
    sQENOBJECT* manager = qenOB_FindByUID(kManager);

    for (int f = 0; f < kFrames; ++f) {
        // In x, bit 0 raises the alarm, bit 1 fires a shot, bits 2 to 4 choose a drone command and
        // bit 7 lengthens the time step. y is the command's argument.
        const uint8_t x = in.next(), y = in.next();
        if (x & 1) {
            MTH_VECTOR3 at{in.value(100.0f), in.value(100.0f), 10.0f};
            ZVBhv_SecurityComponent::TriggerAlarm(&at, nullptr, ZVBHV_ALARM_TYPE(1), manager);
        }
        if (x & 2) {
            ZVBHV_SHOOT shot{};
            shot.Damage = in.value(1.0f);
            shot.Impact = {in.value(20.0f), in.value(20.0f), in.value(20.0f)};
            shot.Direction = {in.value(1.0f), 0, in.value(1.0f)};
            shot.Normal = {0, in.value(1.0f), 0};
            qenEV_Send(drone, QEN_EVENT_SHOOT, nullptr, hostAddr(&shot), 0);
        }
        // For example, x = 0x0C gives 3, a teleport. Values 0 and 7 issue no command.
        switch ((x >> 2) & 7) {
            case 1:
                // An even y passes the manager, an object that is not a drone.
                bhvnDroneGotoHome((y & 1) ? drone : manager);
                break;
            case 2:
                // Gives -2 to 9, which reaches below the first node and past the last even with
                // eight nodes.
                bhvnDroneGotoNode(drone, int(y % 12) - 2);
                break;
            case 3:
                bhvnDroneTeleport(drone, int(y % 12) - 2, (y & 0x80) ? 0x2016 : 0);
                break;
            case 4:
                bhvnDroneNodeAddSyncCount(drone, int(y % 12) - 2, int(int8_t(in.next())));
                break;
            case 5:
                qenEV_SendToAll(QEN_EVENT(0x2016), nullptr, y % 8, 1);
                break;
            case 6:
                // An odd y takes any float bits. An even y leaves only 0 or 2 after the remainder,
                // so the coefficient is 0.0 or 1.0.
                ZVBehaviour::SetTElapseCoef((y & 1) ? in.real() : float(y % 4) * 0.5f);
                break;
            default:
                break;
        }
        const float dt = (x & 0x80) ? 0.5f : 1.0f / 30.0f;
        for (sQENOBJECT* obj = qenOB_GetFirstByTag(1); obj; obj = qenOB_GetNextByTag(obj)) {
            if (obj->pBehaviour && (obj->pBehaviour->Flags & 0x1)) {
                uint32_t bits;
                // The event parameter is a 32-bit word, so the time step travels as raw float
                // bits; a plain conversion would turn 0.5 into 0.
                std::memcpy(&bits, &dt, 4);
                qenEV_Send(obj, QEN_EVENT_UPDATE, nullptr, bits, 0);
            }
        }
        ZVBhv_SecurityManager::CalculateAlertLevel();
        ZVBhv_SecurityManager::m_StackNum = 0;
        if (drone) {
            drone->pVTable->Draw(drone);
            if (ZVBehaviour* bhv = bhvInstance(drone)) {
                bhv->DrawInMap(&map, 10.0f, 1.0f);
            }
        }
        // Empties what the fake context recorded, which would otherwise pile up over 300 frames.
        gfx.clear();
        gfx.squares.clear();
        gfx.alphaFaces.clear();
        gfx.alphaFaceArgs.clear();
        ZVBhv_GameManager::UpdateSynchroNodes();
        // Queued objects are destroyed only here, after the tag walk and the drawing have finished
        // with them.
        qenOB_FlushDestroyQueue();
    }
    // The coefficient is static and would otherwise carry over into the next input.
    ZVBehaviour::SetTElapseCoef(1.0f);
    e->Flags |= QEN_ENFLAG_ENDPASS;
    qenEV_SendToAll(QEN_EVENT_ENDGAME, nullptr, 0, 0);
    e->Flags &= ~uint16_t(QEN_ENFLAG_ENDPASS | QEN_ENFLAG_RUNNING);
    // Drops the pointers to the rig's engine and thread while the rig still exists.
    qenVSSvc_SetLevel({});
    ZVBhv_GameManager::DrawMapColor = nullptr;
    ZVBhv_GameManager::DrawMapSize = 0;
    ZVBhv_SecurityManager::SetNoAlert(0);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
