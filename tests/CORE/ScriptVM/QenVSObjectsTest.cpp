/*
 * Checks how scripts see engine objects: the walk that gathers symbol objects, event delivery, and
 * the flag and tag natives. HandEngine lays a zeroed engine in script test memory and points the
 * global qenEngine at it for as long as it lives, so a test must make it before calling anything
 * that reads the engine.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CORE/Qen/Qen.h"
#include "CORE/ScriptVM/QenVS.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "CORE/ScriptVM/VseNatives.h"
#include "support/ScriptAssembler.h"

namespace {

// A level engine laid out by hand: tags chained 5 -> 2 -> 7, objects in each tag's list.
struct HandEngine {
    HandEngine() {
        uint8_t* base = scriptTestMemory(6u << 20);
        std::memset(base, 0, 1u << 20);
        engine = reinterpret_cast<sQENENGINE*>(base);
        tags = reinterpret_cast<sQENTAG*>(base + sizeof(sQENENGINE));
        objects = reinterpret_cast<sQENOBJECT*>(base + sizeof(sQENENGINE) + 16 * sizeof(sQENTAG));
        xgoneData = base + (512u << 10);
        engine->pTags = tags;
        for (int i = 0; i < 16; ++i) {
            // Zero is a valid tag index, so cleared memory would not end a chain; -1 does.
            tags[i].NextUsed = -1;
        }
        engine->FirstTag = 5;
        tags[5].NextUsed = 2;
        tags[2].NextUsed = 7;
        link(5, {0, 1});
        link(2, {2, 3, 4});
        link(7, {5});
        previous = qenEngine;
        qenEngine = engine;
    }
    ~HandEngine() { qenEngine = previous; }
    // Needs at least one id, since the list head is taken from ids[0]. The ids become a null-ended
    // list in the order given.
    void link(int tag, std::vector<int> ids) {
        tags[tag].pFirst = &objects[ids[0]];
        for (size_t k = 0; k < ids.size(); ++k) {
            sQENOBJECT& o = objects[ids[k]];
            o.Tag = int16_t(tag);
            o.pNext = k + 1 < ids.size() ? &objects[ids[k + 1]] : nullptr;
        }
    }
    sQENENGINE* engine;
    sQENTAG* tags;
    sQENOBJECT* objects;
    uint8_t* xgoneData;
    sQENENGINE* previous;
};

void collect(void* object, void* user) {
    static_cast<std::vector<void*>*>(user)->push_back(object);
}

TEST(QenVSObjects, SymbolWalkFollowsTheTagChainAndSkipsHiddenObjects) {
    HandEngine h;
    h.objects[1].Flags = 0x8; // static location: no symbol
    h.objects[3].Type = QEN_OBJECT_XGONE;
    h.objects[3].pTypeData = h.xgoneData;
    h.xgoneData[22] = 1; // kept out of the table by its level-file byte
    h.objects[4].Type = QEN_OBJECT_XGONE;
    // The second block starts 64 bytes on, so its byte 22 is still zero and object 4 stays in the
    // walk, unlike object 3.
    h.objects[4].pTypeData = h.xgoneData + 64;
    cVSESERVICES services;
    std::vector<void*> seen;
    services.ForEachSymbolObject(&collect, &seen);
    std::vector<void*> expected = {&h.objects[0], &h.objects[2], &h.objects[4], &h.objects[5]};
    EXPECT_EQ(seen, expected);
}

std::vector<uint32_t> gEvents;
int recordEvent(QEN_EVENT e, sQENOBJECT*, sQENOBJECT*, uint32_t hi, uint32_t lo) {
    gEvents = {uint32_t(e), hi, lo};
    return 42;
}

TEST(QenVSObjects, EventsFlagsAndTags) {
    HandEngine h;
    sQENOBJECT& o = h.objects[0];
    EXPECT_EQ(vs_SendEvent(&o, 20, nullptr, 1, 2), 0); // no behaviour: nothing is called
    sQENBHVSLOT slot{nullptr, 0, &recordEvent};
    o.pBehaviour = &slot;
    EXPECT_EQ(vs_SendEvent(&o, 20, nullptr, 1, 2), 42);
    EXPECT_EQ(gEvents, (std::vector<uint32_t>{20, 1, 2}));

    // Through the script: flags, signed tags.
    h.objects[2].Tag = -3;
    sQENOBJECT* target = &h.objects[2];
    ScriptAssembler w;
    w.label("flags").op(vsm::PUSHBP).op(vsm::SETBP).sym(119).op16(vsm::PUSHFRAME, 8).op(vsm::LDP);
    // Eight bytes are released after one argument and twelve after two: four per argument plus
    // four for the symbol pushed first.
    w.xcall(1, 0).op16(vsm::RELEASE, 8).sym(121).op16(vsm::PUSHFRAME, 8).op(vsm::LDP).pushi(1);
    w.xcall(2, 0).op16(vsm::RELEASE, 12).op(vsm::SPFROMBP).op(vsm::POPBP).op(vsm::RET);
    w.label("tag").op(vsm::PUSHBP).op(vsm::SETBP).sym(122).op16(vsm::PUSHFRAME, 8).op(vsm::LDP);
    w.xcall(1, 1).op16(vsm::RELEASE, 8).op(vsm::SPFROMBP).op(vsm::POPBP).op(vsm::RET);
    ScriptRig rig2(w.build());
    qenVS_AddEngineNatives(rig2.engine);
    vseThreadCall(w.codeOffset("flags"), "p", 1, target);
    // Flags began at zero, so the two natives between them set exactly these two bits.
    EXPECT_EQ(target->Flags, 0x80001u);
    uint32_t* r = vseThreadCall(w.codeOffset("tag"), "p", 1, target);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(int32_t(*r), -3);
}

} // namespace
