/*
 * Builds a level script in memory that holds a waypoint graph, its route matrix and the settings
 * functions a drone calls, then runs drones against it. Script() lays out the data, notes each
 * table's offset and installs the script as the level; the table accessors turn those offsets into
 * pointers into the running script's data. Tests change the tables through these pointers before
 * the drone starts, because the exported functions copy from them. Started() goes through the
 * whole sequence in the order it needs.
 */
#include "support/DroneRig.h"

#include <cstring>
#include <algorithm>
#include <cmath>
#include <deque>

#include "CORE/ScriptVM/QenVS.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "support/BhvSetupBuilder.h"
#include "support/ChunkBuilder.h"
#include "support/ScriptAssembler.h"

using namespace vsm;

namespace {

// Indexed by node number, as are the flags below; the edges name nodes by the same numbers.
const MTH_VECTOR3 kPositions[7] = {{0, 0, 100},   {100, 0, 100},  {100, 100, 100}, {0, 100, 100},
                                   {50, 50, 100}, {50, -60, 100}, {-60, 0, 100}};
const uint32_t kFlags[7] = {0, 0, 0, 0, GRAPHNODE_ALERT_ONLY, GRAPHNODE_REENTRY, GRAPHNODE_HOME};
const int kEdges[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 0}, {4, 1},
                         {4, 2}, {4, 3}, {5, 0}, {5, 1}, {6, 0}};

// Indices into offsets_, which has one entry for each of these six tables.
enum { kOrbitA, kOrbitB, kConfigA, kConfigB, kMatrix, kNodesAt };

// First hops by breadth-first search from every node, lowest index first.
std::vector<uint8_t> Routes(int n) {
    std::vector<std::vector<int>> adj(static_cast<size_t>(n));
    for (const auto& e : kEdges) {
        // Each edge is entered both ways, so the graph is undirected here.
        adj[size_t(e[0])].push_back(e[1]);
        adj[size_t(e[1])].push_back(e[0]);
    }
    for (auto& a : adj) {
        // Sorted neighbours make the search settle equal-length routes on the lowest first hop.
        std::sort(a.begin(), a.end());
    }
    // 255 means no route, and it also stays on the diagonal, where source and destination are the
    // same node.
    std::vector<uint8_t> m(size_t(n * n), 255);
    for (int s = 0; s < n; ++s) {
        std::vector<int> first(size_t(n), -1);
        std::deque<int> q;
        first[size_t(s)] = s;
        for (int h : adj[size_t(s)]) {
            first[size_t(h)] = h;
            q.push_back(h);
        }
        while (!q.empty()) {
            const int u = q.front();
            q.pop_front();
            for (int v : adj[size_t(u)]) {
                if (first[size_t(v)] < 0) {
                    // A node inherits the first hop of the node it was reached from, so the table
                    // holds where to go next from s and not the node before the destination.
                    first[size_t(v)] = first[size_t(u)];
                    q.push_back(v);
                }
            }
        }
        for (int d = 0; d < n; ++d) {
            if (d != s) {
                // Rows are destinations and columns are sources. From node 0 to node 2 the
                // neighbours 1, 3, 4, 5 and 6 are queued, node 1 reaches node 2 first, and so
                // entry 2 * 7 + 0 = 14 becomes 1.
                m[size_t(d * n + s)] = uint8_t(first[size_t(d)]);
            }
        }
    }
    m[size_t(5 * n + 0)] = 255; // node 0 has no route to node 5
    return m;
}

// Copies `words` words of the table record [level + 3 * set] into the record argument.
void OrbitCopy(ScriptAssembler& a, const std::string& name, uint32_t table, int words) {
    a.label(name).enter();
    for (int k = 0; k < words; ++k) {
        // The destination address goes on the stack first and stays beneath the loaded value until
        // STIV stores it.
        a.op16(PUSHFRAME, 12).op(LDI).pushi(4 * k).op(ADDPI);
        a.pushData(table + uint32_t(4 * k));
        // Argument 16 is the level and argument 8 the set: level 1 of set 1 selects record 1 + 3 *
        // 1 = 4, which is then scaled by the record size.
        a.op16(PUSHFRAME, 16).op(LDI).op16(PUSHFRAME, 8).op(LDI).pushi(3).op(MULI).op(ADDI);
        a.pushi(int32_t(sizeof(ORBIT_SETTINGS))).op(MULI).op(ADDPI);
        a.op(LDI).op(STIV);
    }
    a.leave();
}

// Copies the first words of one configuration table into the record argument. There is no set or
// level to select, so the source addresses are fixed when the script is assembled.
void ConfigCopy(ScriptAssembler& a, const std::string& name, uint32_t table, int words) {
    a.label(name).enter();
    for (int k = 0; k < words; ++k) {
        a.op16(PUSHFRAME, 8).op(LDI).pushi(4 * k).op(ADDPI);
        a.pushData(table + uint32_t(4 * k)).op(LDI).op(STIV);
    }
    a.leave();
}

} // namespace

void DroneFixture::SetUp() {
    CameraFixture::SetUp();
    // The synchronisation nodes and level statistics are static and would otherwise carry over
    // from one test to the next.
    ZVBhv_GameManager::ClearSynchroNodes();
    ZVBhv_GameManager::LevelStats[9] = 0;
}

void DroneFixture::TearDown() {
    CameraFixture::TearDown();
    // The level services hold the script's engine and thread, so they are emptied before the
    // script is destroyed.
    qenVSSvc_SetLevel({});
    script_.reset();
    ZVBhv_GameManager::ClearSynchroNodes();
}

void DroneFixture::Script(const DroneGraphPlan& plan) {
    ScriptAssembler a;
    a.dataAlign(4);
    // Six records: two sets of three levels.
    const std::vector<float> zeros(6 * ORBIT_SETTING_COUNT, 0.0f);
    offsets_[kOrbitA] = a.dataBytes(zeros.data(), zeros.size() * 4);
    offsets_[kOrbitB] = a.dataBytes(zeros.data(), zeros.size() * 4);
    offsets_[kConfigA] = a.dataBytes(zeros.data(), DRONE_CONFIG * 4);
    offsets_[kConfigB] = a.dataBytes(zeros.data(), DRONE_CONFIG * 4);

    std::vector<uint8_t> matrix(GRAPHMATRIX_HEADER, 0);
    // Only the count word follows the plan; the routes are built for all seven nodes even when the
    // count says otherwise.
    const int32_t count = plan.count == INT32_MIN ? kNodes : plan.count;
    std::memcpy(matrix.data(), &count, 4);
    const std::vector<uint8_t> routes = Routes(kNodes);
    matrix.insert(matrix.end(), routes.begin(), routes.end());
    // Rounds the size up to a multiple of four, so that 53 bytes become 56 and the node table
    // after it stays aligned.
    matrix.resize((matrix.size() + 3) & ~size_t(3), 0);
    offsets_[kMatrix] = a.dataBytes(matrix.data(), matrix.size());
    std::vector<RC_GRAPH_NODE> nodes(kNodes);
    for (int i = 0; i < kNodes; ++i) {
        RC_GRAPH_NODE& n = nodes[size_t(i)];
        std::memset(&n, 0, sizeof n);
        n.Position = kPositions[i];
        n.Flags = kFlags[i];
    }
    if (plan.nanNode) {
        nodes[3].Position.x = std::nanf("");
    }
    if (plan.syncStop) {
        nodes[2].Flags |= GRAPHNODE_SYNC_STOP;
        nodes[2].SyncGroup = 3;
        nodes[2].SyncCount = 2;
    }
    offsets_[kNodesAt] = a.dataBytes(nodes.data(), nodes.size() * sizeof(RC_GRAPH_NODE));
    const uint32_t link = a.dataWord(0);
    if (plan.matrix) {
        a.exportData(plan.prefix + "_GRAPHMATRIX", offsets_[kMatrix]);
    }
    if (plan.nodes) {
        a.exportData(plan.prefix + "_GRAPHNODE", offsets_[kNodesAt]);
    }
    // The link symbol is exported even when the matrix or the nodes are left out.
    a.exportData(plan.prefix + "_GRAPHLINK", link);

    if (plan.scripts) {
        const std::string spy = plan.spyNames ? "Spy" : "";
        OrbitCopy(a, "OrbitA", offsets_[kOrbitA], ORBIT_SETTING_COUNT);
        ConfigCopy(a, "ConfigA", offsets_[kConfigA], DRONE_CONFIG);
        a.exportCode("Default" + spy + "DroneOrbitSettings", "OrbitA");
        a.exportCode("Default" + spy + "DroneConfig", "ConfigA");
        if (plan.userScripts) {
            // The user functions copy just 10 orbit words and 9 configuration entries, so the rest
            // of each record keeps what the default functions wrote.
            OrbitCopy(a, "OrbitB", offsets_[kOrbitB], 10);
            ConfigCopy(a, "ConfigB", offsets_[kConfigB], 9);
            a.exportCode("User" + spy + "DroneOrbitSettings", "OrbitB");
            a.exportCode("User" + spy + "DroneConfig", "ConfigB");
        }
    }
    // The old rig is destroyed first; assignment alone would build the new one while the old one
    // still existed.
    script_.reset();
    script_ = std::make_unique<ScriptRig>(a.build());
    qenVSSvc_SetLevel(
        {script_->engine, script_->thread, nullptr, nullptr, nullptr, nullptr, nullptr});
}

// Like the other accessors, needs Script() to have run, and its pointer is good only until the
// script is replaced.
ORBIT_SETTINGS* DroneFixture::DefaultOrbit() {
    return reinterpret_cast<ORBIT_SETTINGS*>(script_->thread->dataBase + offsets_[kOrbitA]);
}
ORBIT_SETTINGS* DroneFixture::UserOrbit() {
    return reinterpret_cast<ORBIT_SETTINGS*>(script_->thread->dataBase + offsets_[kOrbitB]);
}
float* DroneFixture::DefaultConfig() {
    return reinterpret_cast<float*>(script_->thread->dataBase + offsets_[kConfigA]);
}
float* DroneFixture::UserConfig() {
    return reinterpret_cast<float*>(script_->thread->dataBase + offsets_[kConfigB]);
}
RC_GRAPH_NODE* DroneFixture::GraphNodes() {
    return reinterpret_cast<RC_GRAPH_NODE*>(script_->thread->dataBase + offsets_[kNodesAt]);
}
uint8_t* DroneFixture::GraphMatrix() {
    return script_->thread->dataBase + offsets_[kMatrix];
}

MTH_VECTOR3 DroneFixture::NodeAt(int i) {
    return kPositions[i];
}

void DroneFixture::WorkingValues() {
    for (int r = 0; r < 6; ++r) {
        // Both tables get the same values, so the user functions change nothing until a test edits
        // their table.
        for (ORBIT_SETTINGS* table : {DefaultOrbit(), UserOrbit()}) {
            float* v = table[r].v;
            for (int k = 1; k <= 5; ++k) {
                v[k] = 0.2f;
            }
            v[ORBIT_BANK] = 2.0f;
            v[ORBIT_PITCH_GAIN] = v[ORBIT_YAW_GAIN] = 0.02f;
            v[ORBIT_FORWARD_GAIN] = v[ORBIT_LATERAL_GAIN] = v[ORBIT_VERTICAL_GAIN] = 0.5f;
            v[ORBIT_REACH] = 4.0f;
            v[ORBIT_FACING] = 0.5f;
        }
    }
    for (float* c : {DefaultConfig(), UserConfig()}) {
        for (int level = 0; level < 3; ++level) {
            c[level * 3 + 0] = 100.0f;
            c[level * 3 + 1] = 60.0f;
            // A quarter of pi, 45 degrees in radians.
            c[level * 3 + 2] = 0.7853982f;
        }
        c[DRONE_CFG_CHASE] = 200.0f;
        c[DRONE_CFG_FIRE_INTERVAL] = 0.1f;
    }
}

ZVBhv_Drone* DroneFixture::MakeDrone(uint32_t uid, const MTH_VECTOR3& at, uint32_t flags,
                                     const std::string& prefix, uint32_t manager) {
    auto* d = static_cast<ZVBhv_Drone*>(
        Make(uid, ZVBhv_Drone::UCID, scSetup(manager, manager), {}, nullptr, at));
    ChunkBuilder b;
    b.slaveOf(6, flags);
    // The length passed is that of the text alone, without a terminating null.
    b.slave(5, prefix.data(), prefix.size());
    LoadSetup(d->GetObject(), ZVBhv_Drone::UCID, b.bytes());
    return d;
}

ZVBhv_Drone* DroneFixture::Started(uint32_t flags, const MTH_VECTOR3& at,
                                   const DroneGraphPlan& plan) {
    Manager(kManager, smSetup({}, 0, 0, {}));
    Script(plan);
    // Has to come after Script(), which creates the tables full of zeros, and before StartAll(),
    // when the drone's settings are copied.
    WorkingValues();
    ZVBhv_Drone* d = MakeDrone(90, at, flags, plan.prefix);
    StartAll();
    if (ZVBhv_Detector* det = d->GetDetector()) {
        // The detector exists only once the drone has started, and it goes ahead of the objects
        // already in the list.
        started_.insert(started_.begin(), det->GetObject());
    }
    return d;
}

void DroneFixture::Frames(int n, float dt) {
    for (int i = 0; i < n; ++i) {
        Frame(dt);
    }
}
