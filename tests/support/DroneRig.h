#pragma once
// Drones on a security test level. The level script exports a waypoint graph under a prefix
// (a square round 0-1-2-3 at height 100, an alert-only node 4 in its middle, a re-entry node 5
// south of the 0-1 side, a home node 6 west of node 0; node 0 has no route to node 5) and the
// default and user orbit-settings and configuration functions: the default ones write whole
// records from the tables the test fills, the user ones overwrite the first words of each
// record from tables of their own (orbit words 0-9, configuration entries 0-8).

#include <array>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "BHVLIB/Npc_NG/RC_GraphNode.h"
#include "BHVLIB/OrbitRef.h"
#include "BHVLIB/ZVBhv_Drone.h"
#include "support/CameraRig.h"

struct DroneGraphPlan {
    std::string prefix = "SQ";
    bool matrix = true, nodes = true;
    int32_t count = INT32_MIN; // the matrix's count word; INT32_MIN: the real count
    bool nanNode = false;      // node 3's x is not a number
    bool syncStop = false;     // node 2 is a synchronisation stop of group 3, count 2
    bool spyNames = false;     // the functions are exported under the spy drones' names
    bool scripts = true;       // no functions at all
    bool userScripts = true;   // the user functions too
};

class DroneFixture : public CameraFixture {
protected:
    static constexpr int kNodes = 7;
    static constexpr uint32_t kManager = 80;

    void SetUp() override;
    void TearDown() override;

    // The level script with the graph and functions (replacing the fixture's own script).
    void Script(const DroneGraphPlan& plan = {});
    // A drone at a position (an XNODE), its manager's UID, its flags and graph prefix; not
    // started.
    ZVBhv_Drone* MakeDrone(uint32_t uid, const MTH_VECTOR3& at, uint32_t flags = 0,
                           const std::string& prefix = "SQ", uint32_t manager = kManager);
    // A manager, the script and a started drone whose records are filled with working values.
    ZVBhv_Drone* Started(uint32_t flags = 0, const MTH_VECTOR3& at = {5, 5, 100},
                         const DroneGraphPlan& plan = {});

    // The script's tables (filled before the drone starts: the functions copy them).
    ORBIT_SETTINGS* DefaultOrbit(); // [set * 3 + level]
    ORBIT_SETTINGS* UserOrbit();
    float* DefaultConfig();
    float* UserConfig();
    RC_GRAPH_NODE* GraphNodes();
    uint8_t* GraphMatrix();
    // Working settings: every smoothing 0.2, gains 0.02 (turns), 0.5 (speeds), reach 4,
    // facing 0.5; configuration radius 100, sound 60, cone 45 degrees, chase 200, fire 0.1 s.
    void WorkingValues();

    static MTH_VECTOR3 NodeAt(int i);
    void Frames(int n, float dt = 1.0f / 60.0f);

private:
    std::unique_ptr<ScriptRig> script_;
    std::array<uint32_t, 6> offsets_{};
};
