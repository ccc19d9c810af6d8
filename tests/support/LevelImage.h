#pragma once
// A level's disc image as the shell's load reads it: the graphics database's index, then the
// level file's reads as the level loader makes them (recorded by running the loader), with
// the behaviour library's priority load in its place. Levels whose objects carry no
// behaviour start without tags.
//
//   GdbBuilder db, priority;
//   db.index({{"FX_BLANK", GDB_TYPE_MAP}});
//   priority.load("FX_BLANK", gdbMapEntry({}));
//   LevelFileBuilder lf;
//   lf.config({}).object(QEN_OBJECT_CAMERA).uid(1).camera({0, 0, 0}, {1, 0, 0}, 0, 1).end();
//   disc.file("LEVELS/KORVEL/IMAGE.BIN", levelImageFile(db, lf.bytes(), priority));

#include <cstdint>
#include <string>
#include <vector>

class GdbBuilder;

std::vector<uint8_t> levelImageBytes(const GdbBuilder& database,
                                     const std::vector<uint8_t>& levelFile,
                                     const GdbBuilder& priorityLoad);
// The same as a string, for DiscBuilder::file.
std::string levelImageFile(const GdbBuilder& database, const std::vector<uint8_t>& levelFile,
                           const GdbBuilder& priorityLoad);

// A small playable level: the behaviour library's blank map, a script module, a camera and
// a few nodes.
std::string sampleLevelImageFile();
