#include "support/BhvSetupBuilder.h"

#include "support/ChunkBuilder.h"

std::vector<uint8_t> bhvRootSetup() {
    return {};
}

std::vector<uint8_t> bhvBasicSetup(uint32_t flags) {
    ChunkBuilder b;
    b.slaveOf(1, flags);
    return b.bytes();
}

std::vector<uint8_t> bhvLinkerSetup(uint32_t parentUid, int32_t node) {
    ChunkBuilder b;
    b.slaveOf(1, parentUid).slaveOf(2, node);
    return b.bytes();
}
