#pragma once
// Builds level files (the loader's chunk tree) in memory on top of ChunkBuilder.
//
//   LevelFileBuilder lf;
//   lf.config({.tags = 8, .cameras = 2})
//     .palette({0x11223344})
//     .mapSlot(3, "rock", 2, 0.5f)
//     .object(QEN_OBJECT_CAMERA).uid(77).camera({1, 2, 3}, {4, 5, 6}, 0.1f, 0.9f).end();
//   std::vector<uint8_t> file = lf.bytes();
//
// Faulty files go through chunks(), which exposes the builder inside the open master.

#include <cstdint>
#include <string>
#include <vector>

#include "CORE/BLib/MthTypes.h"
#include "support/ChunkBuilder.h"

// Configuration children as the file gives them (child id in the comment); -1 = left out.
struct LevelConfig {
    int32_t tags = 16;         // 1
    int32_t objects = 99;      // 2 (overridden by the loader)
    int32_t behaviours = 99;   // 3 (overridden)
    int32_t sharedData = 8;    // 4
    int32_t xnodes = 99;       // 5 (overridden)
    int32_t cameras = 2;       // 6
    int32_t xgones = 0;        // 7
    int32_t sprites = 0;       // 8
    int32_t meshes = 0;        // 9
    int32_t lights = 2;        // 10
    int32_t staticSize = 1024; // 11
    int32_t word9 = 0;         // 12
    int64_t uidCounter = -1;   // 13
    int32_t word12 = 0;        // 14
    int32_t delmorMeshes = 0;  // 15
};

class LevelFileBuilder {
public:
    explicit LevelFileBuilder(uint32_t rootId = 0x80000001);

    LevelFileBuilder& version(uint32_t editorVersion);
    LevelFileBuilder& config(const LevelConfig& c);
    LevelFileBuilder& palette(const std::vector<uint32_t>& colours);
    LevelFileBuilder& mapSlot(int index, const std::string& name, uint32_t flags = 0,
                              float value = 0);
    LevelFileBuilder& sharedData(int index, int kind, const std::string& name);
    LevelFileBuilder& currentTag(int16_t tag);
    LevelFileBuilder& staticLocations(const std::vector<uint8_t>& bytes);
    LevelFileBuilder& script(const std::vector<uint8_t>& bytes);
    LevelFileBuilder& worldHeader(const std::vector<uint8_t>& bytes);
    // World master with one zone-portal chunk (child 3).
    LevelFileBuilder& world(const std::vector<uint8_t>& zonePortals);
    LevelFileBuilder& shadowColors(uint32_t count, const std::vector<uint32_t>& base,
                                   const std::vector<uint32_t>& colours);

    // Object master: type first; end() closes it.
    LevelFileBuilder& object(uint32_t type);
    LevelFileBuilder& flags(uint32_t flags);
    LevelFileBuilder& handler(uint16_t id);
    LevelFileBuilder& classId(const uint8_t (&id)[16]);
    LevelFileBuilder& slotFlags(int32_t flags);
    LevelFileBuilder& rawSetup(const std::vector<uint8_t>& bytes);
    LevelFileBuilder& fileWord(const std::vector<uint8_t>& bytes);
    LevelFileBuilder& uid(uint32_t uid);
    LevelFileBuilder& classSetup(const std::vector<uint8_t>& bytes);
    LevelFileBuilder& translation(const MTH_VECTOR3& v);
    LevelFileBuilder& camera(const MTH_VECTOR3& from, const MTH_VECTOR3& at, float roll, float fov);
    // Light container: position, range, flags, colour and group; shadow < 0 leaves chunk 7 out.
    LevelFileBuilder& light(const MTH_VECTOR3& position, float range, uint16_t flags,
                            const std::vector<uint8_t>& colour, float shadow = -1,
                            const std::vector<uint8_t>& group = {});
    LevelFileBuilder& end();

    ChunkBuilder& chunks() { return b_; }
    // Object masters begun so far.
    int objectCount() const { return objects_; }
    const std::vector<uint8_t>& bytes() { return b_.bytes(); }

private:
    ChunkBuilder b_;
    int objects_ = 0;
};
