#pragma once
// Setup chunks of the behaviour framework's classes, as a level file's object child 9 holds
// them (one payload per class level, from the root class down), for LevelFileBuilder:
//
//   lf.object(QEN_OBJECT_XNODE).uid(40).classId(id)
//     .classSetup(bhvRootSetup())           // ZVBehaviour: reads nothing
//     .classSetup(bhvBasicSetup(0x20))      // ZVBhv_Basic: flag word
//     .classSetup(bhvLinkerSetup(7, -1))    // ZVBhv_Linker: parent UID and node
//     .end();

#include <cstdint>
#include <vector>

// A setup chunk of the root class level: nothing in it.
std::vector<uint8_t> bhvRootSetup();
std::vector<uint8_t> bhvBasicSetup(uint32_t flags);
std::vector<uint8_t> bhvLinkerSetup(uint32_t parentUid, int32_t node);

// The security classes' levels. Empty lists and zero words are left out, as an editor writes a
// manager without links.
std::vector<uint8_t> smSetup(const std::vector<uint32_t>& inputs, uint32_t linkedUid,
                             uint32_t scriptFunction, const std::vector<uint32_t>& outputs);
std::vector<uint8_t> scSetup(uint32_t localUid, uint32_t notifiedUid, float bandAbove = 50.0f,
                             float bandBelow = 50.0f);
std::vector<uint8_t> alarmZoneSetup(float repeatTime, uint32_t alertOnly);
std::vector<uint8_t> alarmLightSetup(uint32_t colour);
