/*
 * Builds the setup payload of one class level per call, as a run of slave chunks from a fresh
 * ChunkBuilder, so that a test can load each level separately. The chunk ids are local to the
 * level: id 1 means something different in each function. Values are copied as they lie in memory,
 * so the argument's type fixes the payload size, four bytes for each single value here.
 */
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

// For example, inputs {7, 9} with the rest empty or zero give a single chunk: id 3, size 8, then
// the two UIDs, 16 bytes in all.
std::vector<uint8_t> smSetup(const std::vector<uint32_t>& inputs, uint32_t linkedUid,
                             uint32_t scriptFunction, const std::vector<uint32_t>& outputs) {
    ChunkBuilder b;
    if (!inputs.empty()) {
        b.slave(3, inputs.data(), inputs.size() * 4);
    }
    if (linkedUid) {
        b.slaveOf(4, linkedUid);
    }
    if (scriptFunction) {
        b.slaveOf(5, scriptFunction);
    }
    if (!outputs.empty()) {
        b.slave(6, outputs.data(), outputs.size() * 4);
    }
    return b.bytes();
}

std::vector<uint8_t> scSetup(uint32_t localUid, uint32_t notifiedUid, float bandAbove,
                             float bandBelow) {
    ChunkBuilder b;
    // Both UIDs share chunk 1 as one 8-byte payload, the local one first.
    const uint32_t managers[2] = {localUid, notifiedUid};
    b.slave(1, managers, sizeof managers).slaveOf(2, bandAbove).slaveOf(3, bandBelow);
    return b.bytes();
}

std::vector<uint8_t> alarmZoneSetup(float repeatTime, uint32_t alertOnly) {
    ChunkBuilder b;
    b.slaveOf(1, repeatTime).slaveOf(2, alertOnly);
    return b.bytes();
}

std::vector<uint8_t> alarmLightSetup(uint32_t colour) {
    ChunkBuilder b;
    b.slaveOf(1, colour);
    return b.bytes();
}
