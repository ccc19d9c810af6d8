#pragma once
// A level engine with the behaviour library installed, objects whose transform and bound the
// tests move, and a recording game manager.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_Basic.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Qen/Qen.h"

class RecordingGameManager : public cGAMEMANAGERSERVICES {
public:
    RecordingGameManager() : previous_(gameManagerServicesInstall(this)) {}
    ~RecordingGameManager() override { gameManagerServicesInstall(previous_); }
    void RegisterSpawnedObject(ZVBhv_Basic* bhv) override { calls.push_back({"register", bhv}); }
    void UnregisterSpawnedObject(ZVBhv_Basic* bhv) override {
        calls.push_back({"unregister", bhv});
    }
    std::vector<std::pair<std::string, ZVBhv_Basic*>> calls;

private:
    cGAMEMANAGERSERVICES* previous_;
};

// What the test operation table saw of an object.
struct ObjectCounts {
    int updateWBound = 0;
    int updateCellID = 0;
};

class BhvTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void SetRunning(bool on);
    void SetEnding(bool on);
    // An XNODE (or DelMor mesh) at a position, with the test operation table.
    sQENOBJECT* Object(int16_t tag, const MTH_VECTOR3& at = {0, 0, 0},
                       uint32_t type = QEN_OBJECT_XNODE);
    template <class T = ZVBhv_Basic> T* Attach(sQENOBJECT* object, const sQENZVCLASS& cls) {
        EXPECT_EQ(qenBH_Attach(object, &cls), 1);
        return static_cast<T*>(object->pBehaviour->pInstance);
    }
    // After-load, start and post-start, as the game loop's start sends them.
    static void Start(sQENOBJECT* object);
    static int Update(sQENOBJECT* object, float dt);
    static void Move(sQENOBJECT* object, const MTH_VECTOR3& by);
    static MTH_VECTOR3 Position(sQENOBJECT* object);
    // The bound the test operation table answers for the object.
    static sQENBOUNDVOL& Bound(sQENOBJECT* object);

public:
    static std::map<sQENOBJECT*, ObjectCounts> counts;
    static sQENVTABLE table;

protected:
    int staticDataSize_ = 1024; // a subclass may need more before SetUp
    int xgoneCount_ = 0;        // volumes, made with their own type's table
    sMEMX pool_{};
    sQENENGINE* engine_ = nullptr;
    sGLOBAL_ENGINE* global_ = nullptr;
    sQENBEHAVIOURLIB lib_{};
    sQENOBTYPEINFO savedDelMor_{};
};

float Bits(uint32_t bits);
uint32_t Bits(float value);
