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
