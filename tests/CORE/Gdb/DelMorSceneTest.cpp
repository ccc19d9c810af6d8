/*
 * Builds small chunk files in memory, loads each through the scene loader and checks what the
 * scene structures then hold. ChunkBuilder nests the chunks, with each end() closing the innermost
 * open one, and the fixture turns the finished bytes into a scene allocated from a fresh pool.
 * Lengths in the file come out ten times larger in the scene, so a 2 written here is a 20 checked
 * below. Malformed input is expected to give a reduced scene and, in many cases, a trace message,
 * not a null result. Each scene loaded has to be given back through the fixture before the test
 * ends, as that is where leaks are caught.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/DelMorMaps.h"
#include "CORE/Gdb/DelMorScene.h"
#include "Host/Memory/HostMemory.h"
#include "support/ChunkBuilder.h"
#include "support/TraceRecorder.h"

namespace {

// Byte image of a node chunk as the loader reads it, so field order and sizes are part of the
// format. Two words, three floats, four floats and the parent index make 4 + 4 + 12 + 16 + 4 = 40
// bytes; padding would shift what the loader sees, which the assertion below rules out.
struct Node {
    uint32_t unused = 0, id;
    float t[3];
    float q[4];
    int32_t parent;
};
static_assert(sizeof(Node) == 40);

// The default quaternion is the identity. Others go in exactly as given, without normalising, so a
// test can feed the loader one that is not of unit length.
Node node(uint32_t id, int32_t parent, MTH_VECTOR3 t, sMTHQUAT q = {0, 0, 0, 1}) {
    return {0, id, {t.x, t.y, t.z}, {q.x, q.y, q.z, q.w}, parent};
}

// Two opposite corners of a box, minimum x, y, z first and then maximum x, y, z.
struct Box6 {
    float v[6];
};

// Fixture that owns the pool and the file bytes. A test calls Load, inspects the scene, then calls
// Free; it may repeat that pair, but the scene from one Load should be freed before the next,
// since Free expects the whole pool to be empty.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        memxInitialize(&pool_, hostMainMemory(), 4 * 1024 * 1024, 16);
        // Map ids come from state outside the pool. The materials test expects its first map to
        // receive id 0, which holds only if nothing registered earlier is left over.
        ps2_sys_DML_Reset();
    }
    void TearDown() override { memxRelease(&pool_); }
    // Opens the builder's bytes as a memory file and returns the loaded scene, which the caller
    // hands to Free. The bytes are kept in a member, so they stay in place after this returns.
    _GDB_DELMOR_SCENE* Load(ChunkBuilder& b) {
        file_ = b.bytes();
        sUFO ufo;
        EXPECT_EQ(ufoMemoryOpen(file_.data(), int(file_.size()), &ufo), 1);
        _GDB_DELMOR_SCENE* s = delmorScene_Load(&ufo, &pool_);
        // The loader must end exactly at the end of the file, including when it skips unknown
        // chunks or refuses oversized lists. Stopping short would leave a caller reading on from
        // the middle of a chunk.
        EXPECT_EQ(ufoGetPosition(&ufo), int(file_.size()));
        ufoClose(&ufo);
        return s;
    }
    // Releases the scene and then demands zero bytes in use, so one forgotten allocation, such as
    // a replaced list, fails the test that caused it.
    void Free(_GDB_DELMOR_SCENE* s) {
        delmorScene_Free(&pool_, s);
        EXPECT_EQ(memxGetUsedMem(&pool_), 0);
    }
    sMEMX pool_{};
    std::vector<uint8_t> file_;
};

// A model of a separate model list with a level-of-detail chunk.
void lodModel(ChunkBuilder& b, uint32_t group, float distance) {
    struct {
        uint32_t group;
        float distance;
    } lod{group, distance};
    // The box comes before the geometry chunk that holds the level-of-detail record. Both belong
    // to the same model, so each call adds one model to the node read last.
    b.slaveOf(0x20008, Box6{{-1, -1, -1, 1, 1, 1}}).master(0x80020009).slaveOf(0x20022, lod).end();
}

} // namespace

TEST_F(SceneTest, NewFormNodesSeparateModelsAndLookups) {
    ChunkBuilder b;
    // Announces three nodes and four models. Only three models follow, and the scene must report
    // the number found, not the number announced.
    b.master(0x80020000).slave(0x20001, {1, 2}).master(0x80020003);
    b.slave(0x20004, {3}).slave(0x2001F, {4});
    // The quaternion has length 2, so normalising takes its z from 2 to 1.
    b.slaveOf(0x20020, node(0xA, -1, {1, 2, 3}, {0, 0, 2, 0}));
    b.slaveOf(0x20021, Box6{{0, 0, 0, 1, 2, 3}});
    // These two models follow node 0 and so belong to it. The third comes after the next node
    // chunk and belongs to node 1, which is why model and node indices differ.
    lodModel(b, 7, 0);
    lodModel(b, 7, 50);
    b.slaveOf(0x20020, node(0xB, 0, {0, 0, 1}));
    lodModel(b, 7, 200);
    b.slaveOf(0x20020, node(0xA, 2, {0, 0, 0})); // duplicate id; its own parent
    b.end().master(0x80020027).slave(0x20028, {42}).end().end();
    // Has to exist before Load, as the messages of interest are produced during loading.
    TraceRecorder trace;
    _GDB_DELMOR_SCENE* s = Load(b);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->DataValue, 42);
    EXPECT_EQ(s->DefaultModel, -1);
    ASSERT_EQ(s->NodeCount, 3);
    EXPECT_EQ(s->ModelCount, 3); // the count chunk said 4; three were given
    EXPECT_EQ(s->CollisionKind, uint32_t(GDB_DELMOR_COLLISION_NONE));
    const _GDB_DELMOR_SCENENODE& n0 = s->pNodes[0];
    EXPECT_EQ(n0.Parent, -1);
    EXPECT_FLOAT_EQ(n0.Translation.y, 20.0f);
    EXPECT_FLOAT_EQ(n0.Rotation.z, 1.0f); // normalised
    EXPECT_FLOAT_EQ(n0.BoxMax.z, 30.0f);
    EXPECT_EQ(s->pNodes[1].Parent, 0);
    EXPECT_EQ(s->pNodes[2].Parent, -1);
    EXPECT_TRUE(trace.contains("made a root"));
    // Models take their node's id, group and rest transform.
    const _GDB_DELMOR_MODEL& m2 = s->pModels[2];
    EXPECT_EQ(m2.Id, 0xBu);
    EXPECT_EQ(m2.LodGroup, 7u);
    EXPECT_FLOAT_EQ(m2.RestTranslation.z, 10.0f);
    EXPECT_EQ(m2.pScene, s);
    EXPECT_EQ(m2.Node, 1);
    EXPECT_FLOAT_EQ(m2.BoxMin.x, -10.0f);
    EXPECT_EQ(m2.RenderData.StaticVB, -1);
    // Lookups.
    EXPECT_EQ(delmorScene_GetModelFromId(s, 0xA), 0);
    EXPECT_EQ(delmorScene_GetModelFromId(s, 0xC), -1);
    EXPECT_EQ(delmorScene_GetModelFromId(nullptr, 0xA), -1);
    // Nodes 0 and 2 share this id, and the first one wins.
    EXPECT_EQ(delmorScene_GetNodeFromId(s, 0xA), 0);
    EXPECT_EQ(delmorScene_GetNodeFromId(s, 0xB), 1);
    // The group's models start at distances 0, 50 and 200, and the lookup picks the last one whose
    // start has been reached. So 10 gives model 0, 50 gives model 1 because the limit itself
    // counts, and 500 gives model 2. A distance of -1 lies before the first start and gives no
    // model.
    struct Lod {
        float distance;
        int model;
    } lods[] = {{10, 0}, {50, 1}, {500, 2}, {-1, -1}};
    for (const Lod& l : lods)
        EXPECT_EQ(delmorScene_GetModelFromIdAndLOD(s, 7, l.distance), l.model) << l.distance;
    EXPECT_EQ(delmorScene_GetModelFromIdAndLOD(s, 8, 500), -1);
    // Node 1 matches both the first and the last row; the first must win, giving 3 and not 9. Row
    // order therefore matters to whoever writes such a table.
    GDB_DELMOR_ANIMLODMAP table[] = {{0xB, 3}, {0xA, 2}, {0xB, 9}};
    delmorScene_InitAnimLODs(s, table, 3);
    EXPECT_EQ(s->pNodes[0].AnimLod, 2u);
    EXPECT_EQ(s->pNodes[1].AnimLod, 3u);
    Free(s);
}

TEST_F(SceneTest, OldFormNodesBecomeParentRelative) {
    // Node 0 turned a quarter about z at (1, 0, 0); node 1 at (1, 2, 0) in model space.
    float h = std::sqrt(0.5f);
    ChunkBuilder b;
    b.master(0x80020000).master(0x80020003).slave(0x20004, {2});
    b.slaveOf(0x20005, node(0x1, -1, {1, 0, 0}, {0, 0, h, h}));
    b.slaveOf(0x20005, node(0x2, 0, {1, 2, 0}));
    b.end().end();
    _GDB_DELMOR_SCENE* s = Load(b);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->ModelCount, 2);
    // The root keeps its transform. The child lies 20 along world y from its parent, whose
    // x axis the turn carries onto world y: 20 along the parent's own x. Unturned in model
    // space, it is turned back a quarter against its parent.
    EXPECT_FLOAT_EQ(s->pNodes[0].Translation.x, 10.0f);
    // In model space the child is (1, 2, 0) - (1, 0, 0) = (0, 2, 0) from its parent. Undoing the
    // parent's quarter turn gives (2, 0, 0), which scales to (20, 0, 0).
    const _GDB_DELMOR_SCENENODE& c = s->pNodes[1];
    EXPECT_NEAR(c.Translation.x, 20.0f, 1e-4f);
    EXPECT_NEAR(c.Translation.y, 0.0f, 1e-4f);
    // A quaternion and its negation are the same rotation, so the sign of z is left open. The next
    // check fixes the direction instead: z and w must have opposite signs, which means a turn
    // backwards.
    EXPECT_NEAR(std::fabs(c.Rotation.z), h, 1e-5f);
    EXPECT_NEAR(c.Rotation.z, -c.Rotation.w, 1e-5f);
    EXPECT_NEAR(c.Rotation.x, 0.0f, 1e-5f);
    // Old form: each node is a model, found by its id.
    EXPECT_EQ(s->pModels[1].Id, 0x2u);
    EXPECT_EQ(s->pModels[1].Node, 1);
    Free(s);
}

TEST_F(SceneTest, BonesBoxesAndCollisionNodes) {
    ChunkBuilder b;
    b.master(0x80020000).master(0x80020003).slave(0x20004, {2});
    b.slaveOf(0x20005, node(0x10, -1, {0, 0, 0}));
    b.slaveOf(0x20005, node(0x20, 0, {0, 0, 0}));
    b.slaveOf(0x20008, Box6{{0, 0, 0, 2, 2, 2}});
    // Two bones: the first names node 0x20 and is a root (255), the second names no node.
    std::vector<uint8_t> bones{2};
    // Appends one packed bone record: a 4-byte id, a 1-byte parent and 18 floats, 4 + 1 + 72 = 77
    // bytes. The floats start at the odd offset 5, hence a byte array filled by memcpy and not a
    // struct, which would be padded.
    auto bone = [&](uint32_t id, uint8_t parent, float weight) {
        uint8_t rec[77] = {};
        std::memcpy(rec, &id, 4);
        rec[4] = parent;
        // In order: first rotation (length 2, to be normalised), first translation, inverse bind
        // rotation, inverse bind translation, one further float, then the three partial weights
        // from index 15 on.
        float f[18] = {0, 0, 0, 2, 1, 2, 3, 0, 0, 0, 1, 4, 5, 6, 0, weight, 0.5f, 0.25f};
        std::memcpy(rec + 5, f, sizeof(f));
        bones.insert(bones.end(), rec, rec + 77);
    };
    bone(0x20, 255, 0.75f);
    bone(0x99, 0, 0.1f);
    struct Obb {
        float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        float c[3], h[3];
        int32_t a, b;
    };
    std::vector<uint8_t> tree(4);
    uint32_t count = 3;
    std::memcpy(tree.data(), &count, 4);
    // Box 0 has two valid children. Box 1 names itself, which would send a walk round forever, and
    // box 2 names index 7 in a tree of three.
    for (Obb o : {Obb{{}, {1, 2, 3}, {1, 1, 1}, 1, 2}, Obb{{}, {0, 0, 0}, {1, 1, 1}, 1, -1},
                  Obb{{}, {0, 0, 0}, {1, 1, 1}, 7, -1}}) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&o);
        tree.insert(tree.end(), p, p + sizeof(o));
    }
    b.master(0x80020009)
        .slave(0x2000C, bones.data(), bones.size())
        .slave(0x20013, tree.data(), tree.size())
        .end();
    struct Placement {
        float p[3];
        float q[4];
        uint32_t bone;
    };
    // The second word announces two collision nodes; three follow, so the last has to be dropped
    // with a trace.
    b.master(0x80020017).slave(0x20001, {0, 2});
    b.master(0x80020002).slaveOf(0x80020003, Placement{{1, 0, 0}, {0, 0, 0, 1}, 0x99});
    // Two shape chunks for one collision node. The later one makes it a cylinder and supplies the
    // sizes 0.5 and 2, read back as 5 and 20.
    b.slave(0x20005, {0}).slaveOf(0x20006, std::array<float, 2>{0.5f, 2.0f}).end();
    b.master(0x80020002).slaveOf(0x80020003, Placement{{0, 0, 0}, {0, 0, 0, 1}, 0x77});
    b.slaveOf(0x20004, std::array<float, 3>{1, 2, 3}).end();
    b.master(0x80020002).slaveOf(0x20005, 1.0f).end(); // beyond the count
    b.end().end().end();
    TraceRecorder trace;
    _GDB_DELMOR_SCENE* s = Load(b);
    ASSERT_NE(s, nullptr);
    // The box, bones, tree and collision nodes all came after the second node chunk, so they
    // belong to model 1 and not to model 0.
    const _GDB_DELMOR_MODEL& m = s->pModels[1];
    ASSERT_EQ(m.BoneCount, 2u);
    const GDB_DELMOR_SKINNODE& b0 = m.pBones[0];
    EXPECT_EQ(b0.Parent, 255u);
    EXPECT_EQ(b0.Node, 1);
    EXPECT_FLOAT_EQ(b0.FirstRotation.w, 1.0f); // normalised
    EXPECT_FLOAT_EQ(b0.FirstTranslation.x, 10.0f);
    EXPECT_FLOAT_EQ(b0.InvBindRotation.w, 1.0f);
    EXPECT_FLOAT_EQ(b0.InvBindTranslation.z, 60.0f);
    EXPECT_FLOAT_EQ(b0.PartialWeights[0], 0.75f);
    EXPECT_FLOAT_EQ(b0.PartialWeights[2], 0.25f);
    // An id that matches no node falls back to index 0 here, whereas a collision node whose bone
    // is not found gets -1.
    EXPECT_EQ(m.pBones[1].Node, 0); // names no node
    EXPECT_EQ(m.Node, 1);           // the first bone's node
    // Oriented boxes: scaled, children checked.
    ASSERT_EQ(m.ObbCount, 3u);
    EXPECT_TRUE(m.Flags & GDB_DELMOR_MODEL_OBBTREE);
    EXPECT_FLOAT_EQ(m.pObbs[0].Centre.z, 30.0f);
    EXPECT_FLOAT_EQ(m.pObbs[0].HalfSize.x, 10.0f);
    EXPECT_EQ(m.pObbs[0].FirstChild, 1);
    EXPECT_EQ(m.pObbs[0].SecondChild, 2);
    EXPECT_EQ(m.pObbs[1].FirstChild, -1); // points at itself
    EXPECT_EQ(m.pObbs[2].FirstChild, -1); // past the tree
    // Collision nodes: the last shape wins; the bone looked up among the model's bones.
    ASSERT_EQ(m.ComoNodeCount, 2);
    EXPECT_EQ(m.pComoNodes[0].Kind, uint32_t(GDB_COMO_CYLINDER));
    EXPECT_FLOAT_EQ(m.pComoNodes[0].Sizes[0], 5.0f);
    EXPECT_FLOAT_EQ(m.pComoNodes[0].Sizes[1], 20.0f);
    EXPECT_FLOAT_EQ(m.pComoNodes[0].Position.x, 10.0f);
    // The placement names id 0x99, which is the second bone of this model. That id matches no
    // scene node, so the match must have come from the bone list.
    EXPECT_EQ(m.pComoNodes[0].Bone, 1);
    EXPECT_EQ(m.pComoNodes[1].Kind, uint32_t(GDB_COMO_BOX));
    EXPECT_FLOAT_EQ(m.pComoNodes[1].Sizes[2], 30.0f);
    EXPECT_EQ(m.pComoNodes[1].Bone, -1);
    EXPECT_TRUE(trace.contains("collision node beyond"));
    Free(s);

    // The first model takes the collision nodes that follow it like any other.
    ChunkBuilder first;
    first.master(0x80020000).master(0x80020003).slave(0x20004, {1});
    first.slaveOf(0x20005, node(0x10, -1, {0, 0, 0}));
    first.master(0x80020017).slave(0x20001, {0, 1});
    first.master(0x80020002).slaveOf(0x80020003, Placement{{1, 0, 0}, {0, 0, 0, 1}, 0x99});
    first.slaveOf(0x20004, std::array<float, 3>{1, 2, 3}).end();
    first.end().end().end();
    s = Load(first);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->ModelCount, 1);
    ASSERT_EQ(s->pModels[0].ComoNodeCount, 1);
    EXPECT_EQ(s->pModels[0].pComoNodes[0].Kind, uint32_t(GDB_COMO_BOX));
    Free(s);
}

// Oriented-box trees as the file gives them: the boxes, each with its two child indices.
std::vector<uint8_t> obbTree(const std::vector<std::pair<int32_t, int32_t>>& children) {
    // Seventeen 4-byte fields with no padding, 68 bytes per box, so the struct can be copied to
    // the file as it stands. The child indices have no defaults and must be set for each box.
    struct Obb {
        float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        float c[3] = {0, 0, 0}, h[3] = {1, 1, 1};
        int32_t a, b;
    };
    std::vector<uint8_t> tree(4);
    const uint32_t count = uint32_t(children.size());
    std::memcpy(tree.data(), &count, 4);
    for (auto [first, second] : children) {
        Obb o;
        o.a = first;
        o.b = second;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&o);
        tree.insert(tree.end(), p, p + sizeof(o));
    }
    return tree;
}

// A walk visits each box once and holds a box beside each on its path: a box named by a
// second parent is cut from it, and a tree deeper than the walk can hold is refused whole.
TEST_F(SceneTest, BoxTreesKeepOneParentPerBoxAndABoundedDepth) {
    // Makes a tree of the given depth with one box per level: chain(3) gives {1, -1}, {2, -1},
    // {-1, -1}. The last box is a leaf, so no index points past the end.
    auto chain = [](int depth) {
        std::vector<std::pair<int32_t, int32_t>> c;
        for (int i = 0; i + 1 < depth; ++i) {
            c.push_back({i + 1, -1});
        }
        c.push_back({-1, -1});
        return c;
    };
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> children;
        bool kept;
        const char* trace;
    };
    // The first two cases sit on either side of the depth limit, so an off-by-one in the check
    // shows up in one of them. The long chain would take a check that recursed once per box 40,000
    // calls deep.
    const Case cases[] = {
        {"as deep as kept", chain(GDB_DELMOR_MAX_OBB_DEPTH), true, ""},
        {"one deeper", chain(GDB_DELMOR_MAX_OBB_DEPTH + 1), false, "deeper than 256"},
        {"a chain of 40,000", chain(40000), false, "deeper than 256"},
        {"a box with two parents", {{1, 2}, {2, 3}, {-1, -1}, {-1, -1}}, true, "second parent"},
        {"a box named twice by one", {{1, 1}, {-1, -1}}, true, "second parent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> tree = obbTree(c.children);
        ChunkBuilder b;
        b.master(0x80020000).master(0x80020003).slave(0x20004, {1});
        b.slaveOf(0x20005, node(0x10, -1, {0, 0, 0}));
        b.master(0x80020009).slave(0x20013, tree.data(), tree.size()).end();
        b.end().end();
        // A new recorder for each case, so a message from an earlier one can neither satisfy nor
        // spoil the check on the trace.
        TraceRecorder trace;
        _GDB_DELMOR_SCENE* s = Load(b);
        ASSERT_NE(s, nullptr);
        const _GDB_DELMOR_MODEL& m = s->pModels[0];
        EXPECT_EQ(m.pObbs != nullptr, c.kept);
        EXPECT_EQ((m.Flags & GDB_DELMOR_MODEL_OBBTREE) != 0, c.kept);
        // A refused tree must leave nothing behind: no array, no flag and a zero count. A tree
        // that is merely cut keeps all its boxes, and just the surplus link becomes -1.
        EXPECT_EQ(m.ObbCount, c.kept ? c.children.size() : 0u);
        // An empty expected text means total silence, so a valid tree at the limit must not cause
        // a warning.
        EXPECT_TRUE(*c.trace ? trace.contains(c.trace) : trace.lines().empty());
        if (c.kept && *c.trace) {
            EXPECT_EQ(m.pObbs[0].FirstChild, 1);
            // With two boxes, box 0 named box 1 in both slots and the second naming is dropped.
            // With four, box 2 is a rightful second child of box 0.
            EXPECT_EQ(m.pObbs[0].SecondChild, c.children.size() == 2 ? -1 : 2);
            if (c.children.size() == 4) {
                EXPECT_EQ(m.pObbs[1].FirstChild, -1); // box 2 is box 0's
                // The surviving child stays in its slot; it does not move up into the one that was
                // cleared.
                EXPECT_EQ(m.pObbs[1].SecondChild, 3);
            }
        }
        Free(s);
    }
}

// A second bone list after the vertices took the first: the render data keeps its own list,
// alive until the scene is freed.
TEST_F(SceneTest, BonesGivenAgainAfterTheVerticesLeaveTheRenderDataItsOwn) {
    // Writes a count byte and that many 77-byte bone records with consecutive ids, each marked as
    // a root by parent 255. The rest is zero, since this test tells the lists apart by count and
    // id.
    auto boneList = [](uint8_t count, uint32_t firstId) {
        std::vector<uint8_t> bones{count};
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t rec[77] = {};
            const uint32_t id = firstId + i;
            std::memcpy(rec, &id, 4);
            rec[4] = 255;
            bones.insert(bones.end(), rec, rec + 77);
        }
        return bones;
    };
    const std::vector<uint8_t> first = boneList(2, 0x20), second = boneList(3, 0x40);
    ChunkBuilder b;
    b.master(0x80020000).master(0x80020003).slave(0x20004, {1});
    b.slaveOf(0x20005, node(0x10, -1, {0, 0, 0}));
    b.slaveOf(0x20008, Box6{{0, 0, 0, 2, 2, 2}});
    // The order is the point: bones, then vertices, then bones again. The vertex chunk hands the
    // first list to the render data, so the second must replace the model's list without freeing
    // the one still in use.
    b.master(0x80020009)
        .slave(0x2000C, first.data(), first.size())
        .slave(0x2000B, {})
        .slave(0x2000C, second.data(), second.size())
        .end();
    b.end().end();
    TraceRecorder trace;
    _GDB_DELMOR_SCENE* s = Load(b);
    ASSERT_NE(s, nullptr);
    const _GDB_DELMOR_MODEL& m = s->pModels[0];
    ASSERT_EQ(m.BoneCount, 3u);
    EXPECT_EQ(m.pBones[0].Id, 0x40u);
    const GDB_DELMOR_RENDERDATA& r = m.RenderData;
    ASSERT_EQ(r.BoneCount, 2u);
    ASSERT_NE(r.pBones, nullptr);
    ASSERT_NE(r.pBones, m.pBones);
    // Blocks taken now must not land on the render data's list.
    std::vector<void*> probes;
    for (int i = 0; i < 4; ++i) {
        probes.push_back(memxAllocate(2 * 92, "probe", __FILE__, __LINE__, &pool_));
        ASSERT_NE(probes.back(), nullptr);
        std::memset(probes.back(), 0xEE, 2 * 92);
    }
    EXPECT_EQ(r.pBones[0].Id, 0x20u);
    EXPECT_EQ(r.pBones[1].Id, 0x21u);
    // The probes come from the same pool, so they must go back before Free checks that nothing is
    // in use.
    for (void* p : probes) {
        memxFree(p, &pool_);
    }
    Free(s); // both lists given back
}

TEST_F(SceneTest, MaterialsAndMaps) {
    struct Material {
        float colours[9];
        float values[2];
        int32_t diffuse, map2, env;
    };
    ChunkBuilder b;
    // The second word is the number of materials. The map count arrives in a later chunk, after
    // the materials that refer to maps by index.
    b.master(0x80020000).master(0x8002000D).slave(0x2000E, {0, 2});
    b.slave(0x2001E, {1, 0}); // before any material: skipped
    b.slaveOf(0x2000F, Material{{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, {}, 1, 2, -1});
    // Extra values for the material read just before, here the first. The second material gets no
    // such chunk and so shows the defaults: 32, full opacity and a reflection of 1.
    struct {
        uint32_t w0, a;
        float self, opacity, c, reflection;
    } second{9, 64, 0.5f, 0.5f, 0.25f, 0.0f};
    b.slaveOf(0x20015, second);
    b.slaveOf(0x2000F, Material{{}, {}, 0, -1, 1});
    // The second word holds the bits of a float: 0x40000000 is 2.0, read back below as ValueE. The
    // chunk applies to the second material, the latest one read.
    b.slave(0x2001E, {0, 0x40000000}); // map 0, 2.0f
    b.slaveOf(0x2000F, Material{});    // beyond the count
    b.slave(0x20010, {2});
    // This map form has a fourth word, stored as Extra; the form used for the next map lacks it
    // and leaves Extra at 0. The three bytes after it are the average colour of this map.
    b.slave(0x20017, {1, 64, 32, 77}).slave(0x2001B, "\x10\x20\x30", 3);
    b.slave(0x20011, {7, 8, 8});
    b.slave(0x20016, {1, 4, 4}); // beyond the count
    b.end().end();
    TraceRecorder trace;
    _GDB_DELMOR_SCENE* s = Load(b);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->MaterialCount, 2);
    const _GDB_DELMOR_MATERIAL& a = s->pMaterials[0];
    // The value 0.5 is the fifth colour float, so the diffuse colour is the second triple of the
    // nine.
    EXPECT_FLOAT_EQ(a.Diffuse.g, 0.5f);
    EXPECT_EQ(a.DiffuseMap, 1);
    EXPECT_EQ(a.MapIndex2, -1); // map 2: past the two maps
    EXPECT_EQ(a.MapIndex3, -1);
    EXPECT_EQ(a.Word0, 9u);
    EXPECT_EQ(a.ValueA, 64u);
    // Opacity is scaled from 0..1 to 0..127: 0.5 * 127 = 63.5, and the default of the other
    // material is the full 127.
    EXPECT_FLOAT_EQ(a.Opacity, 63.5f);
    EXPECT_FLOAT_EQ(a.Reflection, 0.0f);
    const _GDB_DELMOR_MATERIAL& d = s->pMaterials[1];
    EXPECT_EQ(d.ValueA, 32u);
    EXPECT_FLOAT_EQ(d.Opacity, 127.0f);
    EXPECT_FLOAT_EQ(d.Reflection, 1.0f);
    EXPECT_EQ(d.EnvironmentMap, 1);
    EXPECT_EQ(d.MapIndex3, 0);
    EXPECT_FLOAT_EQ(d.ValueE, 2.0f);
    ASSERT_EQ(s->MapCount, 2);
    EXPECT_EQ(s->pMaps[0].Width, 64u);
    EXPECT_EQ(s->pMaps[0].Height, 32u);
    EXPECT_EQ(s->pMaps[0].Extra, 77u);
    EXPECT_EQ(s->pMaps[0].Id, 0);  // registered under the lowest free id
    EXPECT_EQ(s->pMaps[1].Id, -1); // format 7 has no pixels
    EXPECT_EQ(s->pMaps[0].AverageColour[2], 0x30);
    EXPECT_EQ(s->pMaps[1].Extra, 0u);
    EXPECT_TRUE(trace.contains("material beyond"));
    EXPECT_TRUE(trace.contains("map beyond"));
    Free(s);
}

TEST_F(SceneTest, EmptyAndRefusedScenes) {
    ChunkBuilder none;
    none.master(0x80020000).end();
    _GDB_DELMOR_SCENE* s = Load(none);
    ASSERT_NE(s, nullptr);
    // A scene with no model list reports ALL, while the first test, which has models, expects
    // NONE.
    EXPECT_EQ(s->CollisionKind, uint32_t(GDB_DELMOR_COLLISION_ALL));
    EXPECT_EQ(s->DataValue, -1);
    Free(s);

    TraceRecorder trace;
    ChunkBuilder huge;
    // A count too large to accept drops the whole node list, yet the scene itself is still
    // returned and the trace names the refused count.
    huge.master(0x80020000).master(0x80020003).slave(0x20004, {70000});
    huge.slaveOf(0x20020, node(1, -1, {0, 0, 0})).end().end();
    s = Load(huge);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->NodeCount, 0);
    EXPECT_EQ(s->pNodes, nullptr);
    EXPECT_TRUE(trace.contains("70000"));
    Free(s);

    ChunkBuilder other;
    // An unfamiliar outer chunk is not an error: it gives an empty scene, and Load still checks
    // that the file was read to its end.
    other.master(0x80030000).slave(0x1, {1}).end();
    s = Load(other);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ModelCount, 0);
    Free(s);

    // A second model list that cannot be held leaves no models behind from the first, and the
    // nodes' loading stops there: a later list is not taken.
    ChunkBuilder twice;
    twice.master(0x80020000).master(0x80020003).slave(0x20004, {1}).slave(0x2001F, {2});
    twice.slaveOf(0x20020, node(0xA, -1, {0, 0, 0})).slaveOf(0x20008, Box6{});
    // The count of 60000 is refused after the first list already holds a model. Were the last
    // chunk, with its acceptable count of 1, still taken, pModels would not be null below.
    twice.slave(0x2001F, {60000}).slave(0x2001F, {1}).end().end();
    s = Load(twice);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pModels, nullptr);
    EXPECT_EQ(s->ModelCount, 0);
    // Also shows that the first model list was returned to the pool when it was dropped, as the
    // scene no longer points to it.
    Free(s);
}
