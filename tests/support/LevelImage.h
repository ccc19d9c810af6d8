#pragma once
// A level's disc image as the shell's load reads it: the graphics database's index, then the
// level file's reads as the level loader makes them (recorded by running the loader), with
// the behaviour library's priority load and the shared data's loads in their places, then
// what the level's start reads and the tags around each object's start-game event.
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

class DiscBuilder;
class GdbBuilder;

// A database load the level file makes (shared data): the entry's first load as
// GdbBuilder::load records it, read once the loader is past that many bytes of the file.
struct LevelFileLoad {
    size_t after;
    std::vector<uint8_t> sequence;
};

// What an object's start-game event reads (its script's loads), between that event's tags.
struct ObjectStartLoad {
    uint32_t uid;
    std::vector<uint8_t> sequence;
};

// atStart: what the level's start reads after the level file (map-slot loads, zone caches).
std::vector<uint8_t> levelImageBytes(const GdbBuilder& database,
                                     const std::vector<uint8_t>& levelFile,
                                     const GdbBuilder& priorityLoad,
                                     const std::vector<uint8_t>& atStart = {},
                                     const std::vector<LevelFileLoad>& loads = {},
                                     const std::vector<ObjectStartLoad>& startLoads = {});
// The same as a string, for DiscBuilder::file.
std::string levelImageFile(const GdbBuilder& database, const std::vector<uint8_t>& levelFile,
                           const GdbBuilder& priorityLoad, const std::vector<uint8_t>& atStart = {},
                           const std::vector<LevelFileLoad>& loads = {},
                           const std::vector<ObjectStartLoad>& startLoads = {});

// Native maps kept in a level's texture bank: the image holds each map's level count, the
// bank its palette (already in the device's order and alpha range) and levels, in load order.
class TextureBankBuilder {
public:
    // The image's part of a map of that size: a checkerboard of the colour in two shades.
    std::vector<uint8_t> map(unsigned width, unsigned height, unsigned levels, uint32_t rgb);
    // A picture of one level: 256 palette entries 0xRRGGBBAA (alpha 0..255) and its indices.
    std::vector<uint8_t> picture(unsigned width, unsigned height,
                                 const std::vector<uint32_t>& palette,
                                 const std::vector<uint8_t>& pixels);
    // One level of a radial gradient: the colour at its full brightness in the middle, fading
    // to black at the edge.
    std::vector<uint8_t> radial(unsigned side, uint32_t rgb);
    std::string bytes() const { return std::string(bank_.begin(), bank_.end()); }

private:
    void palette(uint32_t rgb);
    std::vector<uint8_t> bank_;
};

// A level's folder as the disc holds it: IMAGE.BIN, TEXTURES.BIN (when there is a bank) and
// LOADSCR.TGA (when there is a loading screen).
struct LevelFolder {
    std::string image, bank, loadingScreen;
};
void writeLevelFolder(DiscBuilder& disc, const std::string& folder, const LevelFolder& level);

// A full-size loading screen: 640 by 464, 24 bits, a vertical ramp of the colour.
std::string loadingScreenFile(uint32_t rgb);

// The sample level with its bank and loading screen: three lit, textured rooms in a row, with
// floors, walls and ceilings, each a zone, joined by doorway portals; a camera, a light per
// room, two sprites and two extruded pillars placed in their rooms, an animated model
// (support/SampleModel.h) whose script plays it, the player's figure and its animations
// (support/PlayerFigure.h),
// a hum and a chime that a script plays while another glides the camera down the rooms
// (support/SampleSound.h); the third room's lasers and electric beam (support/SampleLasers.h);
// a laser wall, a fan and a curtain of lasers (support/SampleLaserWall.h); the behaviour
// library's blank map. The chime plays from the
// streamed-sound bank (writeSampleStreamBank). With the intro, the run's first load opens with
// "MOVIES/KORVEL/intro.PSS" (support/SampleGameManager.h). With the message, an automatic radio
// message comes a few seconds in (support/SampleLive.h): the disc a person plays has both.
LevelFolder sampleLevel(bool intro = true, bool message = true);
// The colours (0xRRGGBB) of the sample level's floor maps, room by room (stone, metal, snow),
// and of the pool's water.
constexpr uint32_t kSampleFloorColours[3] = {0xB08850, 0x8090A0, 0xE8ECF4};
constexpr uint32_t kSampleWaterColour = 0x3868B0;
// The sample level's pillars: where each stands (the middle of its footing) and half its
// width; they are 120 units high.
constexpr float kSamplePillarsAt[2][2] = {{600, -80}, {1000, 60}};
constexpr float kSamplePillarHalf = 25;
// Where the sample level's camera starts.
constexpr float kSampleCameraFrom[3] = {60, -40, 100};
// The level camera's unique id.
constexpr uint32_t kSampleCameraUid = 10;
