#pragma once
// A small level engine in a pool of its own, a recording event function and a recording
// behaviour class, shared by the engine tests.

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

#include "CORE/BLib/Memx.h"
#include "CORE/Qen/Qen.h"

// One event as the recording event function saw it: event, receiver, sender, HiParm, LoParm.
using Ev = std::tuple<int, sQENOBJECT*, sQENOBJECT*, uint32_t, uint32_t>;

extern std::vector<Ev> gEvents;
// Called for every recorded event; its answer is the event function's answer.
extern std::function<int(const Ev&)> gOnEvent;
// Recording event function and a class whose instances use it.
int RecordingEventFnc(QEN_EVENT event, sQENOBJECT* object, sQENOBJECT* sender, uint32_t hi,
                      uint32_t lo);
extern const sQENZVCLASS RecordingClass;
// Events of the recorded list that went to one receiver.
std::vector<int> EventsOf(sQENOBJECT* object);

class QenTest : public ::testing::Test {
protected:
    // Pool sizes small enough to exhaust in a test.
    static sQENENGINECONFIG SmallConfig();
    void SetUp() override;
    void TearDown() override;
    // Replaces the current engine by one built from the configuration.
    void Rebuild(const sQENENGINECONFIG& config);
    void SetRunning(bool on);
    sQENOBJECT* Node(int16_t tag, uint32_t priority = 0) {
        return qenOB_Create(QEN_OBJECT_XNODE, tag, priority);
    }
    sQENOBJECT* WithBehaviour(sQENOBJECT* object);

    sMEMX pool_{};
    sQENENGINE* engine_ = nullptr;
    sGLOBAL_ENGINE* global_ = nullptr;
    sQENOBTYPEINFO savedTypes_[4]{};
};
