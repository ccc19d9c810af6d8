/*
 * Assembles a level file in memory as a tree of nested chunks, all through one ChunkBuilder. The
 * constructor opens the root master and leaves it open, so later chunks become its children. Most
 * calls append a finished chunk to whichever master is open at that moment, while object() opens
 * one that stays open until end(). Child ids mean something only within their parent, and nothing
 * here checks the nesting, so the order of calls decides what a chunk is: id 4 holds static
 * locations under the root but setup bytes under an object.
 */
#include "support/LevelFileBuilder.h"

LevelFileBuilder::LevelFileBuilder(uint32_t rootId) {
    b_.master(rootId);
}

LevelFileBuilder& LevelFileBuilder::version(uint32_t editorVersion) {
    // The fixed size zero-fills the rest: all 21 bytes are written, 12 of text and 9 zeros.
    const char software[21] = "test builder";
    b_.master(0x8000000A).slave(1, software, sizeof(software)).slaveOf(2, editorVersion).end();
    return *this;
}

LevelFileBuilder& LevelFileBuilder::config(const LevelConfig& c) {
    b_.master(0x80000001);
    // Indexed by child id minus one, so the 0 in the thirteenth place must stay: it keeps word12
    // at id 14 and delmorMeshes at id 15.
    const int32_t words[] = {c.tags,   c.objects, c.behaviours,  c.sharedData,
                             c.xnodes, c.cameras, c.xgones,      c.sprites,
                             c.meshes, c.lights,  c.staticSize,  c.word9,
                             0,        c.word12,  c.delmorMeshes};
    for (uint32_t id = 1; id <= 15; ++id) {
        if (id == 13) {
            // The counter is 64 bits wide so that a negative can mean "leave the chunk out" while
            // values up to 0xFFFFFFFF can still be written. The other fourteen children are
            // written whatever they hold.
            if (c.uidCounter >= 0) {
                b_.slaveOf(13, uint32_t(c.uidCounter));
            }
            continue;
        }
        b_.slaveOf(id, words[id - 1]);
    }
    b_.end();
    return *this;
}

LevelFileBuilder& LevelFileBuilder::palette(const std::vector<uint32_t>& colours) {
    b_.slave(2, colours.data(), colours.size() * 4);
    return *this;
}

LevelFileBuilder& LevelFileBuilder::mapSlot(int index, const std::string& name, uint32_t flags,
                                            float value) {
    // The second master nests inside the first, hence two ends. The name goes in without a
    // terminator: "rock" is passed as 4 bytes.
    b_.master(0x80000004)
        .slaveOf(1, index)
        .slave(2, name.data(), name.size())
        .master(0x80000003)
        .slaveOf(1, flags)
        .slaveOf(2, value)
        .end()
        .end();
    return *this;
}

LevelFileBuilder& LevelFileBuilder::sharedData(int index, int kind, const std::string& name) {
    b_.master(0x80000005).slaveOf(1, index).slaveOf(2, kind).slave(3, name.data(), name.size());
    b_.end();
    return *this;
}

LevelFileBuilder& LevelFileBuilder::currentTag(int16_t tag) {
    b_.slaveOf(1, tag);
    return *this;
}

LevelFileBuilder& LevelFileBuilder::staticLocations(const std::vector<uint8_t>& bytes) {
    b_.slave(4, bytes.data(), bytes.size());
    return *this;
}

LevelFileBuilder& LevelFileBuilder::script(const std::vector<uint8_t>& bytes) {
    b_.slave(6, bytes.data(), bytes.size());
    return *this;
}

LevelFileBuilder& LevelFileBuilder::worldHeader(const std::vector<uint8_t>& bytes) {
    b_.slave(3, bytes.data(), bytes.size());
    return *this;
}

LevelFileBuilder& LevelFileBuilder::world(const std::vector<uint8_t>& zonePortals) {
    b_.master(0x81100008).slave(3, zonePortals.data(), zonePortals.size()).end();
    return *this;
}

LevelFileBuilder& LevelFileBuilder::shadowColors(uint32_t count, const std::vector<uint32_t>& base,
                                                 const std::vector<uint32_t>& colours) {
    // The count is written as given, not derived from the two lists, so the caller has to keep
    // them in agreement.
    b_.master(0x80020001)
        .slaveOf(0x10002, count)
        .slave(0x10003, base.data(), base.size() * 4)
        .slave(0x10004, colours.data(), colours.size() * 4)
        .end();
    return *this;
}

LevelFileBuilder& LevelFileBuilder::object(uint32_t type) {
    b_.master(0x80000002).slaveOf(1, type);
    // Counted on opening, so objectCount() read just before object() gives that object's
    // zero-based place in the file; sampleLevel relies on this for its script symbols.
    ++objects_;
    return *this;
}

LevelFileBuilder& LevelFileBuilder::flags(uint32_t flags) {
    b_.slaveOf(2, flags);
    return *this;
}

LevelFileBuilder& LevelFileBuilder::handler(uint16_t id) {
    b_.slaveOf(3, id);
    return *this;
}

LevelFileBuilder& LevelFileBuilder::classId(const uint8_t (&id)[16]) {
    b_.slave(8, id, 16);
    return *this;
}

LevelFileBuilder& LevelFileBuilder::slotFlags(int32_t flags) {
    b_.slaveOf(5, flags);
    return *this;
}

LevelFileBuilder& LevelFileBuilder::rawSetup(const std::vector<uint8_t>& bytes) {
    b_.slave(4, bytes.data(), bytes.size());
    return *this;
}

LevelFileBuilder& LevelFileBuilder::fileWord(const std::vector<uint8_t>& bytes) {
    b_.slave(6, bytes.data(), bytes.size());
    return *this;
}

LevelFileBuilder& LevelFileBuilder::uid(uint32_t uid) {
    b_.slaveOf(7, uid);
    return *this;
}

LevelFileBuilder& LevelFileBuilder::classSetup(const std::vector<uint8_t>& bytes) {
    b_.slave(9, bytes.data(), bytes.size());
    return *this;
}

LevelFileBuilder& LevelFileBuilder::translation(const MTH_VECTOR3& v) {
    b_.master(0x80000001).slaveOf(1, v).end();
    return *this;
}

LevelFileBuilder& LevelFileBuilder::camera(const MTH_VECTOR3& from, const MTH_VECTOR3& at,
                                           float roll, float fov) {
    b_.master(0x80000002).slaveOf(1, from).slaveOf(2, at).slaveOf(3, roll).slaveOf(4, fov).end();
    return *this;
}

LevelFileBuilder& LevelFileBuilder::light(const MTH_VECTOR3& position, float range, uint16_t flags,
                                          const std::vector<uint8_t>& colour, float shadow,
                                          const std::vector<uint8_t>& group) {
    b_.master(0x80000006)
        .slaveOf(1, position)
        .slaveOf(3, range)
        .slaveOf(4, flags)
        .slave(5, colour.data(), colour.size());
    // Zero is a real value and gets written; only a negative shadow, the default, drops the chunk.
    if (shadow >= 0) {
        b_.slaveOf(7, shadow);
    }
    // An empty group drops its chunk, whereas an empty colour above still produces one.
    if (!group.empty()) {
        b_.slave(10, group.data(), group.size());
    }
    b_.end();
    return *this;
}

LevelFileBuilder& LevelFileBuilder::end() {
    // Call once per object(), after its last child.
    b_.end();
    return *this;
}
