// Level file loader, shared level data and the camera, light and node types.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>

#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_IO.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_SD.h"
#include "Host/Memory/HostMemory.h"
#include "QenFixture.h"
#include "support/FakeGfxContext.h"
#include "support/GdbBuilder.h"
#include "support/GdbFixture.h"
#include "support/LevelFileBuilder.h"
#include "support/LevelPoolTest.h"
#include "support/TraceRecorder.h"
#include "support/WorldBuilder.h"

namespace {

// Fixture for loading built level files into a pool. The engine goes first on the way down, then
// the database, then the pool: the database is created from that pool and must not outlive it.
class LoaderTest : public LevelPoolTest {
protected:
    void SetUp() override {
        gEvents.clear();
        LevelPoolTest::SetUp();
    }
    void TearDown() override {
        ReleaseEngine();
        db_.reset();
        ClosePool();
        qenBH_Unregister();
        qenBL_SetBehaviourLibrary(nullptr);
    }
    sQENOBJECT* ByUID(uint32_t uid) { return qenOB_FindByUID(uid); }

    FakeGfxContext gfx_;
    std::unique_ptr<TestDatabase> db_;
};

// The cast is unchecked, so the caller must name the record that belongs to the object's type.
template <class T> T* Rec(sQENOBJECT* o) {
    return static_cast<T*>(o->pTypeData);
}

TEST_F(LoaderTest, LevelWithCamerasLightsAndNodes) {
    LevelConfig c;
    c.cameras = 10;
    c.lights = 3;
    c.uidCounter = 5000;
    // Every count distinct, so that each child lands in its own word.
    c.tags = 21;
    c.sharedData = 22;
    c.xgones = 23;
    c.sprites = 24;
    c.meshes = 25;
    c.word9 = 26;
    c.word12 = 27;
    c.delmorMeshes = 28;
    c.staticSize = 2000;
    LevelFileBuilder lf;
    lf.version(42).config(c).palette({0x11223344, 0x55667788}).mapSlot(3, "rock", 2, 0.5f);
    // Forty equal bytes: index 39 is the last, so the later check on it shows that the whole
    // script arrived.
    lf.script(std::vector<uint8_t>(40, 7));
    lf.currentTag(5);
    lf.object(QEN_OBJECT_CAMERA).uid(700).camera({1, 2, 3}, {4, 5, 6}, 0.25f, 0.9f).end();
    lf.object(QEN_OBJECT_LIGHT)
        .uid(701)
        .light({10, 0, 0}, 2, QEN_LIGHTFLAG_STATIC, {1, 2, 3}, -1, {7})
        .end();
    lf.object(QEN_OBJECT_XNODE).flags(0x20 | 0x100).uid(702).translation({7, 8, 9}).end();
    lf.object(QEN_OBJECT_XNODE).end(); // counted UID
    sQENENGINE* e = Load(lf);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(qenEN_GetCurrent(), e);
    EXPECT_EQ(EditorVersion, 42u);

    // The loader adds headroom to some counts: 10 cameras become 18, 3 lights become 11 and 28
    // delmor meshes become 220. The others set above are taken as they are.
    EXPECT_EQ(e->Config.CameraCount, 18);
    EXPECT_EQ(e->Config.LightCount, 11);
    EXPECT_EQ(e->Config.BehaviourCount, 2048);
    EXPECT_EQ(e->Config.XNodeCount, 1024);
    EXPECT_EQ(e->Config.DelMorMeshCount, 28 + 192);
    EXPECT_EQ(e->Config.TagCount, 21);
    EXPECT_EQ(e->Config.SharedDataCount, 22);
    EXPECT_EQ(e->Config.XGoneCount, 23);
    EXPECT_EQ(e->Config.SpriteCount, 24);
    EXPECT_EQ(e->Config.MeshCount, 25);
    EXPECT_EQ(e->Config.Count9, 26);
    EXPECT_EQ(e->Config.Count12, 27);
    // The object pool must hold every typed pool at its enlarged size plus 130 more, which here
    // makes 1528.
    EXPECT_EQ(e->Config.ObjectCount, 1024 + 18 + 23 + 24 + 25 + 26 + 11 + 27 + 220 + 130);
    EXPECT_EQ(e->Config.StaticDataSize, 2000);

    EXPECT_EQ(e->Palette[0], 0x11223344u);
    EXPECT_EQ(e->Palette[1], 0x55667788u);
    EXPECT_EQ(e->Palette[2], 0x00FF00FFu); // default entry kept
    EXPECT_STREQ(e->MapSlotNames[3], "rock");
    EXPECT_EQ(e->MapSlotCfg[3].Flags, 2u);
    EXPECT_EQ(e->MapSlotCfg[3].Mip, 0.5f);
    ASSERT_NE(e->ScriptThread.module, nullptr);
    EXPECT_EQ(e->ScriptThread.module[39], 7);
    EXPECT_EQ(e->ScriptThread.moduleSize, 40u); // bounds the machine's fetches

    sQENOBJECT* cam = ByUID(700);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->Tag, 5);
    auto* cr = Rec<sQENOBJ_CAMERA>(cam);
    EXPECT_EQ(cr->From.z, 3.0f);
    EXPECT_EQ(cr->At.x, 4.0f);
    EXPECT_EQ(cr->Roll, 0.25f);
    EXPECT_EQ(cr->Fov, 0.9f);
    EXPECT_EQ(cr->NearPlane + cr->FarPlane, 0.0f);

    sQENOBJECT* light = ByUID(701);
    ASSERT_NE(light, nullptr);
    auto* lr = Rec<sQENOBJ_LIGHT>(light);
    EXPECT_EQ(lr->ShadowFactor, 0.5f);
    EXPECT_EQ(lr->Color[2], 3);
    EXPECT_EQ(lr->DLightGroup, 7);
    // The light sits at x = 10 with radius 2, so its bound runs from 8 to 12.
    EXPECT_EQ(lr->Bound.WMin.x, 8.0f); // bound refreshed after the load
    EXPECT_EQ(lr->Bound.OMax.x, 12.0f);
    EXPECT_EQ(lr->Bound.WRadius, 2.0f);
    EXPECT_EQ(light->Flags & 0x401u, 0x401u);

    sQENOBJECT* node = ByUID(702);
    ASSERT_NE(node, nullptr);
    // The file held 0x120.
    EXPECT_EQ(node->Flags, 0x100u); // replaced, 0x20 cleared
    auto* x = Rec<sMTHXFORM>(node);
    EXPECT_EQ(x->Ref.m[3][1], 8.0f);
    // The inverse has to follow the loaded translation: y = 8 gives -8.
    EXPECT_EQ(x->IRef.m[3][1], -8.0f);

    // The counted UID came before the counter was set from the file.
    sQENOBJECT* counted = qenOB_GetFirstByTag(5);
    bool found = false;
    for (; counted; counted = qenOB_GetNextByTag(counted)) {
        // The node without a UID in the file can only be told by what it is not: a node in tag 5
        // other than 702.
        found = found || (counted->Type == QEN_OBJECT_XNODE && counted->UID != 702);
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(e->UIDCounter, 5000u);
}

TEST_F(LoaderTest, FileWithoutRootOrConfigurationYieldsNoEngine) {
    // A different root id, so the valid configuration inside must not be enough to get an engine.
    LevelFileBuilder other(0x80000099);
    other.config({});
    EXPECT_EQ(Load(other), nullptr);
    LevelFileBuilder empty;
    // A palette with no configuration before it has no engine to go into, which is what the trace
    // reports.
    empty.palette({1});
    TraceRecorder rec;
    EXPECT_EQ(Load(empty), nullptr);
    EXPECT_TRUE(rec.contains("before the configuration"));
}

// Each refused item is traced and the level still loads the object after it.
TEST_F(LoaderTest, RefusedInputsKeepTheRestLoading) {
    struct Case {
        const char* name;
        void (*add)(LevelFileBuilder&);
        const char* trace;
    };
    // Each case sits just past a limit or is of the wrong kind, and names the trace it must leave.
    // The first, for instance, has 257 entries of 4 bytes, which gives the 1028 in its message.
    const Case cases[] = {
        {"palette over 256",
         [](LevelFileBuilder& lf) { lf.palette(std::vector<uint32_t>(257, 7)); },
         "palette of 1028 bytes refused"},
        {"map slot 160", [](LevelFileBuilder& lf) { lf.mapSlot(160, "x"); },
         "map slot 160 refused"},
        {"map slot name", [](LevelFileBuilder& lf) { lf.mapSlot(1, std::string(32, 'n')); },
         "map slot name of 32 bytes refused"},
        {"shared index", [](LevelFileBuilder& lf) { lf.sharedData(8, 16, "snd"); },
         "shared data index 8 refused"},
        {"shared name", [](LevelFileBuilder& lf) { lf.sharedData(1, 16, std::string(40, 's')); },
         "shared data name of 40 bytes refused"},
        {"current tag", [](LevelFileBuilder& lf) { lf.currentTag(16); }, "current tag 16 refused"},
        {"object word",
         [](LevelFileBuilder& lf) {
             lf.object(QEN_OBJECT_XNODE).fileWord({1, 2, 3, 4, 5}).end();
         },
         "object word of 5 bytes refused"},
        {"light colour",
         [](LevelFileBuilder& lf) {
             lf.object(QEN_OBJECT_LIGHT).light({0, 0, 0}, 1, 0, {1, 2, 3, 4}).end();
         },
         "light colour of 4 bytes, the first 3 kept"},
        {"light group",
         [](LevelFileBuilder& lf) {
             lf.object(QEN_OBJECT_LIGHT).light({0, 0, 0}, 1, 0, {1, 2, 3}, -1, {1, 2}).end();
         },
         "light group of 2 bytes, the first 1 kept"},
        {"container type",
         [](LevelFileBuilder& lf) {
             // Camera data inside a node: the chunk is well formed but does not suit the type of
             // the object being loaded.
             lf.object(QEN_OBJECT_XNODE).camera({1, 1, 1}, {2, 2, 2}, 0, 1).end();
         },
         "for an object of type 1 refused"},
        {"model index",
         [](LevelFileBuilder& lf) {
             lf.object(QEN_OBJECT_DELMORMESH);
             lf.chunks().master(0x80000009).slaveOf(1, 99).end();
             lf.end();
         },
         "model index 99 refused"},
        {"second configuration", [](LevelFileBuilder& lf) { lf.config({}); },
         "second configuration refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelFileBuilder lf;
        LevelConfig cfg;
        cfg.xgones = 2;
        // Slot 1 is filled before the bad item. The case with an over-long name aims at the same
        // slot, so "kept" must survive it.
        lf.config(cfg).mapSlot(1, "kept");
        c.add(lf);
        // Comes after the bad item, so finding it shows that the reader skipped the refused data
        // and stayed in step with the file.
        lf.object(QEN_OBJECT_CAMERA).uid(900).end();
        TraceRecorder rec;
        sQENENGINE* e = Load(lf);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(rec.contains(c.trace)) << (rec.lines().empty() ? "" : rec.lines().back());
        EXPECT_NE(ByUID(900), nullptr);
        EXPECT_STREQ(e->MapSlotNames[1], "kept");
        // The first default entry is still there, so the palette that was too long was not copied
        // in part either.
        EXPECT_EQ(e->Palette[0], 0xFFFFFFFFu);
        qenEN_Release();
        qenEN_Destroy(e);
        // The engine was destroyed by hand; a pointer left here would have the fixture release it
        // again.
        engine_ = nullptr;
    }
}

// An over-long colour or group gives the field its leading bytes and spills into nothing else.
TEST_F(LoaderTest, OverLongLightBytesKeepTheirLeadingBytes) {
    LevelFileBuilder lf;
    // The colour field takes 1, 2, 3 and the group takes 9; the bytes 4 and 8 are dropped.
    lf.config({}).object(QEN_OBJECT_LIGHT).uid(5).light({0, 0, 0}, 2, 0, {1, 2, 3, 4}, -1, {9, 8});
    lf.end();
    TraceRecorder rec;
    sQENENGINE* e = Load(lf);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(ByUID(5), nullptr);
    const auto* l = static_cast<const sQENOBJ_LIGHT*>(ByUID(5)->pTypeData);
    EXPECT_EQ(l->Color[0], 1);
    EXPECT_EQ(l->Color[2], 3);
    EXPECT_EQ(l->DLightGroup, 9);
    // One trace for the colour and one for the group.
    EXPECT_EQ(rec.count("kept"), 2);
    qenEN_Release();
    qenEN_Destroy(e);
    engine_ = nullptr;
}

TEST_F(LoaderTest, RawSetupWithoutScratchIsRefused) {
    gOnEvent = nullptr;
    qenBH_Register(5, RecordingEventFnc);
    LevelFileBuilder lf;
    lf.config({}).object(QEN_OBJECT_XNODE).handler(5).uid(1).rawSetup({1, 2, 3, 4}).end();
    // Same handler, but 8000 bytes of setup data instead of 4. The object must get no setup event
    // at all, rather than one with part of its data.
    lf.object(QEN_OBJECT_XNODE).handler(5).uid(2).rawSetup(std::vector<uint8_t>(8000, 1)).end();
    TraceRecorder rec;
    ASSERT_NE(Load(lf), nullptr);
    std::vector<int> first = EventsOf(ByUID(1));
    EXPECT_NE(std::find(first.begin(), first.end(), int(QEN_EVENT_SETUP)), first.end());
    std::vector<int> second = EventsOf(ByUID(2));
    EXPECT_EQ(std::find(second.begin(), second.end(), int(QEN_EVENT_SETUP)), second.end());
    EXPECT_TRUE(rec.contains("no scratch buffer of 8000 bytes"));
    qenBH_Unregister();
}

// Class setup chunks go root class first; AFTERLOAD follows the object's own class's chunk.
std::vector<std::string> gSetupLog;
// Reads all chunks left in the stream it is given and adds each value to one entry. A class that
// is handed exactly one chunk logs "root:11"; one that was handed two would log "root:11:22".
void LogSetup(const char* who, sUFO* ufo) {
    sUFO_ChunkHeader h;
    std::string text = who;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        // Reset for each chunk, so a read that delivers nothing shows as 0 and not as the previous
        // value.
        uint32_t v = 0;
        ufoGetChunkData(ufo, &v);
        text += ":" + std::to_string(v);
    }
    gSetupLog.push_back(text);
}
void RootSetup(sQENOBJECT*, sUFO* u) {
    LogSetup("root", u);
}
void MidSetup(sQENOBJECT*, sUFO* u) {
    LogSetup("mid", u);
}
void OwnSetup(sQENOBJECT*, sUFO* u) {
    LogSetup("own", u);
}

int gClassInstance;
const sQENZVCLASS* gOwnClass;
// Answers the class query by writing gOwnClass through the address passed in HiParm, notes the
// after-load event in the same log as the setups so that their order can be compared, and passes
// everything on to the recorder.
int ClassEvents(QEN_EVENT event, sQENOBJECT* object, sQENOBJECT* sender, uint32_t hi, uint32_t lo) {
    if (event == QEN_EVENT_GETCLASS) {
        *hostPtr<const sQENZVCLASS*>(hi) = gOwnClass;
    }
    if (event == QEN_EVENT_AFTERLOAD) {
        gSetupLog.push_back("afterload");
    }
    return RecordingEventFnc(event, object, sender, hi, lo);
}
// Shared by the three classes. It installs ClassEvents on the behaviour, without which the class
// query would go unanswered; the returned address merely stands in for an instance.
void* CreateClassObject(sQENOBJECT* object) {
    object->pBehaviour->pEventFnc = ClassEvents;
    return &gClassInstance;
}

// The first field links a class to its base, so the chain runs from kOwn over kMid to kRoot. The
// ids start with 9, 8 and 7, and the level file picks kOwn by the 7.
const sQENZVCLASS kRoot = {nullptr, CreateClassObject, {9}, RootSetup, nullptr,
                           "Root",  nullptr,           1,   0};
const sQENZVCLASS kMid = {&kRoot, CreateClassObject, {8}, MidSetup, nullptr, "Mid", nullptr, 1, 0};
const sQENZVCLASS kOwn = {&kMid, CreateClassObject, {7}, OwnSetup, nullptr, "Own", nullptr, 1, 0};
const sQENZVCLASS* kClasses[] = {&kRoot, &kMid, &kOwn};

TEST_F(LoaderTest, ClassSetupChunksGoRootFirst) {
    static sQENBEHAVIOURLIB lib{};
    lib.CountZVClass = [] { return 3; };
    lib.GetZVClassInfoPtr = [](int i) { return const_cast<sQENZVCLASS*>(kClasses[i]); };
    qenBL_SetBehaviourLibrary(&lib);
    gOwnClass = &kOwn;
    gSetupLog.clear();
    // Builds a small chunk stream of its own holding one 32-bit value under id 1, which is what
    // LogSetup reads back.
    auto chunk = [](uint32_t value) {
        ChunkBuilder b;
        b.slaveOf(1, value);
        return b.bytes();
    };
    const uint8_t id[16] = {7};
    LevelFileBuilder lf;
    lf.config({}).object(QEN_OBJECT_XNODE).uid(3).classId(id).slotFlags(1);
    // The chunks carry no class name; their order alone assigns 11 to the root, 22 to the middle
    // class and 33 to the object's own.
    lf.classSetup(chunk(11)).classSetup(chunk(22)).classSetup(chunk(33)).end();
    ASSERT_NE(Load(lf), nullptr);
    EXPECT_EQ(gSetupLog, (std::vector<std::string>{"root:11", "mid:22", "own:33", "afterload"}));
    EXPECT_EQ(ByUID(3)->pBehaviour->Flags, 1u);

    // A class the library does not know leaves the object without a behaviour, traced.
    TraceRecorder rec;
    // The trace prints all 16 id bytes as hex: AB, 01 and fourteen zero bytes, 32 digits in all.
    const uint8_t unknown[16] = {0xAB, 1};
    LevelFileBuilder other;
    other.config({}).object(QEN_OBJECT_XNODE).uid(4).classId(unknown).slotFlags(1).end();
    qenEN_Release();
    qenEN_Destroy(engine_);
    engine_ = nullptr;
    ASSERT_NE(Load(other), nullptr);
    // The object itself must still be loaded; only its behaviour is missing.
    ASSERT_NE(ByUID(4), nullptr);
    EXPECT_EQ(ByUID(4)->pBehaviour, nullptr);
    EXPECT_TRUE(rec.contains("unknown class AB010000000000000000000000000000"));
}

// A level with two rooms, a static light and a camera.
LevelFileBuilder TwoRoomLevel() {
    WorldBuilder w;
    const float a[3] = {0, 0, 0}, b[3] = {10, 10, 10}, c[3] = {10, 0, 0}, d[3] = {20, 10, 10};
    w.Zone(a, b);
    w.Zone(c, d);
    w.Portal(0, 1);
    w.CellPerZone();
    StaticTreeBuilder statics;
    const float centre[3] = {5, 5, 5}, half[3] = {1, 1, 1};
    statics.Leaf(701, centre, half);
    // The tree nodes go into the file as raw bytes, in the memory layout of ISP_STATICLOCATION.
    std::vector<uint8_t> tree(statics.nodes.size() * sizeof(ISP_STATICLOCATION));
    std::memcpy(tree.data(), statics.nodes.data(), tree.size());
    LevelFileBuilder lf;
    lf.config({}).worldHeader(w.HeaderBytes()).world(w.ZoneBytes()).staticLocations(tree);
    lf.object(QEN_OBJECT_CAMERA).uid(700).end();
    lf.object(QEN_OBJECT_LIGHT).uid(701).light({5, 5, 5}, 2, QEN_LIGHTFLAG_STATIC, {1}).end();
    return lf;
}

// Callers that go on using the fixture must set engine_ to null afterwards, because this destroys
// the engine without touching that pointer.
void ReleaseLevel(sQENENGINE* e) {
    // The shell's order: the world, the objects, the engine.
    qenISP_Reset(1);
    qenEN_Release();
    qenEN_Destroy(e);
}

// The world path: the header words the loader owns are cleared (the zone block's size put in),
// the zone records are chained in the zone table with their draw-cache word cleared, and the
// installed world has its portals' back indices.
TEST_F(LoaderTest, WorldZonesAreChainedAndInstalled) {
    WorldBuilder w;
    const float a[3] = {0, 0, 0}, b[3] = {10, 10, 10}, c[3] = {10, 0, 0}, d[3] = {20, 10, 10};
    w.Zone(a, b);
    w.Zone(c, d);
    // One portal each way, so each room has a single portal and both back indices must come out as
    // 0.
    w.Portal(0, 1);
    w.Portal(1, 0);
    w.CellPerZone();
    std::vector<uint8_t> header = w.HeaderBytes(), zones = w.ZoneBytes();
    auto* h = reinterpret_cast<sISPHEADER*>(header.data());
    // Junk in the words that the loader has to set itself; if it took the header as it stands, the
    // checks below would find these values.
    h->SizeB = h->SizeZones = h->PtrA = 0xAAAAAAAA;
    uint32_t first = 0;
    // A zone record begins with its own size, so the first word is also the offset of the second
    // record. The chained zones must lie exactly that far apart.
    std::memcpy(&first, zones.data(), 4);
    const uint32_t stale = 0xBBBBBBBB;
    std::memcpy(&zones[offsetof(sISPZONEPORTALS, DrawCache)], &stale, 4);
    std::memcpy(&zones[first + offsetof(sISPZONEPORTALS, DrawCache)], &stale, 4);
    LevelFileBuilder lf;
    lf.config({}).worldHeader(header).world(zones);
    ASSERT_NE(Load(lf), nullptr);

    ASSERT_NE(pISP, nullptr);
    EXPECT_EQ(pISP->SizeB, 0u);
    EXPECT_EQ(pISP->PtrA, 0u);
    EXPECT_EQ(pISP->SizeZones, uint32_t(zones.size()));
    sISPZONEPORTALS* z0 = qenISP_GetZone(0);
    sISPZONEPORTALS* z1 = qenISP_GetZone(1);
    ASSERT_TRUE(z0 && z1);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(z1), reinterpret_cast<uint8_t*>(z0) + first);
    EXPECT_EQ(z0->DrawCache, 0u);
    EXPECT_EQ(z1->DrawCache, 0u);
    EXPECT_EQ(qenISP_GetPortal(z0, 0)->BackIndex, 0);
    EXPECT_EQ(qenISP_GetPortal(z1, 0)->BackIndex, 0);
    // The world is taken down while its engine still exists, as in ReleaseLevel.
    qenISP_Reset(1);
}

// A zone record must lie within the zone block: one ending at the block's end is chained, one
// a byte longer is refused with a trace.
TEST_F(LoaderTest, ZoneRecordsMustLieWithinTheirBlock) {
    // The block holds a single record, so its size is the block's size. With 0 added it ends right
    // at the end of the block; with 1 it reaches a byte beyond.
    for (uint32_t extra : {0u, 1u}) {
        SCOPED_TRACE(extra);
        WorldBuilder w;
        const float a[3] = {0, 0, 0}, b[3] = {10, 10, 10};
        w.Zone(a, b);
        w.CellPerZone();
        std::vector<uint8_t> zones = w.ZoneBytes();
        const uint32_t size = uint32_t(zones.size()) + extra;
        std::memcpy(zones.data(), &size, 4);
        LevelFileBuilder lf;
        lf.config({}).worldHeader(w.HeaderBytes()).world(zones);
        TraceRecorder rec;
        sQENENGINE* e = Load(lf);
        // The engine is there in both rounds: a refused zone does not stop the level from loading.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(rec.contains("zone record 0 of " + std::to_string(size) + " bytes at 0 refused"),
                  extra != 0);
        ReleaseLevel(e);
        engine_ = nullptr;
    }
}

// A 0x61 run's chunks are read as further root children; an object's transform child 2 is a
// whole transform, matrix and inverse, taken as it stands.
TEST_F(LoaderTest, InlineRunAndWholeTransform) {
    sMTHXFORM x{};
    MTH_VECTOR3 z{0, 0, 1}, t{1, 2, 3};
    // A rotation as well as a translation, so that an inverse rebuilt from the translation alone
    // would not match.
    mthMat43_ComputeRotateAxisFpu(&x.Ref, &z, 0.5f);
    mthX_SetTranslation(&x, &t, 1);
    LevelFileBuilder lf;
    lf.config({});
    // Opened here and closed after the object, so the tag and the object are read from inside the
    // run; tag 3 on the object shows that both took effect in order.
    lf.chunks().master(0x61);
    lf.currentTag(3).object(QEN_OBJECT_XNODE).uid(9);
    lf.chunks().master(0x80000001).slaveOf(2, x).end();
    lf.end();
    lf.chunks().end();
    ASSERT_NE(Load(lf), nullptr);
    sQENOBJECT* o = ByUID(9);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Tag, 3);
    // Compared byte for byte, matrix and inverse together, so even a rounding difference from
    // recomputing would show.
    EXPECT_EQ(std::memcmp(o->pVTable->GetXFormPtr(o), &x, sizeof x), 0);
}

TEST_F(LoaderTest, LevelsLoadedAndReleasedTwoHundredTimesGiveThePoolBack) {
    LevelFileBuilder lf = TwoRoomLevel();
    int freeAfterFirst = 0;
    for (int i = 0; i < 200; ++i) {
        sQENENGINE* e = Load(lf);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(pISP, nullptr);
        ASSERT_NE(DBVTSAT.pArray, nullptr);
        ReleaseLevel(e);
        engine_ = nullptr;
        // The node pool's array went back with the level: the next load must not free it.
        ASSERT_EQ(DBVTSAT.pArray, nullptr);
        ASSERT_EQ(pISP, nullptr);
        if (i == 0)
            freeAfterFirst = memxGetFreeMem(&pool_);
        // The reference is taken after the first cycle and not before it, so memory that stays in
        // use after one load is allowed for. Anything lost on each further cycle changes the
        // number.
        ASSERT_EQ(memxGetFreeMem(&pool_), freeAfterFirst) << "cycle " << i;
    }
}

TEST_F(LoaderTest, NothingOfAPlayedLevelOutlivesItsEngine) {
    LevelFileBuilder lf = TwoRoomLevel();
    sQENENGINE* e = Load(lf);
    ASSERT_NE(e, nullptr);
    qenISP_StartLevel();
    ASSERT_NE(pZoneBound, nullptr);
    ASSERT_NE(pStaticLights, nullptr);
    // The light in the first room is counted for zone 0.
    EXPECT_EQ(pStaticLightCount[0], 1);
    sQENOBJECT* camera = ByUID(700);
    sQENOBJECT* light = ByUID(701);
    // The camera goes into the tree group and the light into the always group, so the level end
    // has both kinds of registration to undo.
    qenISP_RegisterDynamic(camera, ISP_DLOC_GROUP_TREE);
    qenISP_RegisterDynamic(light, ISP_DLOC_GROUP_ALWAYS);
    ASSERT_NE(DBVTTREE_DYNA.pRoot, nullptr);

    // Level end: the pools give their arrays back, so nothing may still point into them.
    qenISP_EndLevel();
    EXPECT_EQ(DBVTSAT.pArray, nullptr);
    EXPECT_EQ(DANCSAT.pArray, nullptr);
    EXPECT_EQ(DBVTTREE_DYNA.pRoot, nullptr);
    EXPECT_EQ(pFirstDANC, nullptr);
    // The objects outlive the level end, so a handle or flag left on them would refer to a
    // registration that is gone.
    for (sQENOBJECT* o : {camera, light}) {
        EXPECT_EQ(o->DynHandle, 0u);
        EXPECT_FALSE(o->Flags & QEN_OBFLAG_DYNAMIC);
    }
    qenISP_ReleaseDynamic(camera); // harmless now

    // The level end covers the dynamic side; the per-zone tables and the object lists are checked
    // only after the world and engine are released.
    ReleaseLevel(e);
    engine_ = nullptr;
    EXPECT_EQ(pZoneBound, nullptr);
    EXPECT_EQ(pStaticLights, nullptr); // no static lights, as the lighting expects
    EXPECT_EQ(pStaticLightCount, nullptr);
    EXPECT_EQ(pStaticObjects, nullptr);
    EXPECT_EQ(pStaticObjCount, nullptr);
    EXPECT_EQ(pFirstDynamicObject, nullptr);
    EXPECT_EQ(DynaObjects, nullptr);
    EXPECT_EQ(pFirstDynaFree, nullptr);
}

TEST_F(LoaderTest, CountsThatCannotBeHeldAreRefused) {
    // A zone count in a world header that no World chunk installed sizes nothing.
    std::vector<uint8_t> header(0x60, 0);
    // Over a thousand million zones, put where the header keeps its zone count. The node pool must
    // still be sized from the object count, with 2048 as the least, so at 4096 nodes or more.
    const uint32_t zones = 0x40000000;
    std::memcpy(&header[0x50], &zones, 4);
    LevelFileBuilder lf;
    lf.config({}).worldHeader(header);
    sQENENGINE* e = Load(lf);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(DBVTSAT.Capacity, uint32_t(2 * std::max(e->Config.ObjectCount, 2048)));
    qenEN_Release();
    qenEN_Destroy(e);
    engine_ = nullptr;

    // Configuration counts whose totals do not fit a count.
    TraceRecorder trace;
    LevelConfig huge;
    // The loader adds 8 to the camera count, and INT32_MAX - 4 + 8 no longer fits in a signed
    // 32-bit integer.
    huge.cameras = INT32_MAX - 4;
    LevelFileBuilder big;
    big.config(huge);
    EXPECT_EQ(Load(big), nullptr);
    EXPECT_TRUE(trace.contains("configuration counts too large"));
    // Counts that fit but whose tables the level's pool cannot hold.
    LevelConfig large;
    // Fits an int with ease, but even at four bytes an entry the table would need 200 million
    // bytes.
    large.sharedData = 50000000;
    LevelFileBuilder tooBig;
    tooBig.config(large);
    {
        // A recorder of its own, so the message must come from this load and not from the one
        // before.
        TraceRecorder noRoom;
        EXPECT_EQ(Load(tooBig), nullptr);
        EXPECT_TRUE(noRoom.contains("\"Level file\": engine not created"));
    }

    // A node pool whose byte size would wrap is refused, the pool left as it was.
    qenISP_SetDynamicBVTSize(0x7FFFFFFF);
    EXPECT_TRUE(trace.contains("node pool of 2147483647 nodes refused"));
}

TEST_F(LoaderTest, ShadowColoursTakeTheirBase) {
    LevelFileBuilder lf;
    lf.config({}).shadowColors(2, {0xC0, 0x11223300}, {0xFFFFFFFF, 0xFFFFFFFF});
    sQENENGINE* e = Load(lf);
    ASSERT_NE(e, nullptr);
    // The base 0xC0 has zero in its upper three bytes, so it counts as black and replaces the
    // 0xFFFFFFFF from the file. The second base has colour in it and leaves its entry alone.
    EXPECT_EQ(e->ShadowColors[0], 0xC0u);
    EXPECT_EQ(e->ShadowColors[1], 0xFFFFFFFFu); // base not black: kept
    EXPECT_EQ(e->ShadowBaseColors[1], 0x11223300u);

    TraceRecorder rec;
    LevelFileBuilder over;
    // Two base colours, 8 bytes, for a single light. Only that list is refused: the matching list
    // of one entry still sets the first shadow colour to 3.
    over.config({}).shadowColors(1, {1, 2}, {3});
    qenEN_Release();
    qenEN_Destroy(e);
    e = Load(over);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(rec.contains("8 bytes of shadow colours for 1 lights refused"));
    EXPECT_EQ(e->ShadowColors[0], 3u);
}

TEST_F(LoaderTest, SharedDataLoadsByKind) {
    GdbBuilder db;
    db.index({{"boom", GDB_TYPE_SND}}).load("boom", gdbSoundEntry(8));
    // Made before the level is loaded, since the loader looks up the shared data by name in it.
    db_ = std::make_unique<TestDatabase>(db, &pool_);
    ASSERT_TRUE(db_->opened());
    LevelFileBuilder lf;
    // Entries 0 and 2 ask for the same sound and must end up with the same data. Entry 3 names
    // something the database does not hold, and entry 4 gives a kind that does not load "boom";
    // both stay null.
    lf.config({})
        .sharedData(0, 16, "boom")
        .sharedData(2, 16, "boom")
        .sharedData(3, 8192, "nobody")
        .sharedData(4, 5, "boom");
    TraceRecorder trace;
    sQENENGINE* e = Load(lf);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->pSharedData[0], gdbGetEntrie("boom")->data);
    EXPECT_EQ(e->pSharedData[2], gdbGetEntrie("boom")->data);
    EXPECT_EQ(e->pSharedData[3], nullptr);
    EXPECT_EQ(e->pSharedData[4], nullptr);
    EXPECT_TRUE(trace.contains("\"Unkown Data Type!!\""));
    EXPECT_EQ(qenSD_GetEntrieAt(2), gdbGetEntrie("boom"));
    // An index outside the table, below or above, gives null.
    EXPECT_EQ(qenSD_GetMBAAt(-1), nullptr);
    EXPECT_EQ(qenSD_GetMBAAt(99), nullptr);
}

TEST_F(LoaderTest, DefaultPalette) {
    LevelFileBuilder lf;
    lf.config({});
    sQENENGINE* e = Load(lf);
    ASSERT_NE(e, nullptr);
    // Repeats the generator behind the default colours. The state keeps all 32 bits from draw to
    // draw; only the returned number loses its top bit.
    uint32_t state = 1806;
    auto draw = [&state] {
        state = state * 1103515245u + 12345u;
        return state & 0x7FFFFFFFu;
    };
    uint32_t expected = 0;
    // Starts at entry 0 although only entry 6 is compared, because each entry uses up three draws,
    // including those that end with a preset colour. Entry 6 therefore needs draws 19 to 21.
    for (int i = 0; i <= 6; ++i) {
        // The three initializers run from left to right, so red takes the first draw, green the
        // second and blue the third. The low byte is 255 for each entry.
        uint32_t r = draw(), g = draw(), b = draw();
        expected = (r & 255) << 24 | (g & 255) << 16 | (b & 255) << 8 | 255;
    }
    EXPECT_EQ(e->Palette[6], expected);
    // Entry 5 is preset and not drawn, yet its three draws were counted above.
    EXPECT_EQ(e->Palette[5], 0xFFFF00FFu);
}

} // namespace
