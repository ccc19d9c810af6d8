#pragma once
// The sample level's sound and its camera's path: a looping hum placed in the middle room,
// played as a positioned sound from where its object stands, a chime from the disc's
// streamed-sound bank played once when the level starts, and the level camera gliding down the
// rooms and back, so the hum swells and fades as the camera passes it. Both sounds are encoded
// by our own ADPCM encoder; level-script functions play them and move the camera, as the
// model's function plays its animations.

#include <cstdint>
#include <string>
#include <vector>

#include "CORE/BLib/MthTypes.h"
#include "support/GdbBuilder.h"

class DiscBuilder;
class LevelFileBuilder;
class ScriptAssembler;
struct LevelFileLoad;

constexpr const char* kSampleHumName = "HUM";
constexpr const char* kSampleChimeName = "CHIME";
// The level's music: the chime's bank entry again, looped by the game manager's music.
constexpr const char* kSampleMusicName = "DEMO";
// The chime's entry in the streamed-sound bank.
constexpr const char* kSampleStreamName = "DEMO.VAG";
// The alert track: a two-tone siren looped by the game manager's music, from the bank too.
constexpr const char* kSampleSirenName = "SIREN";
constexpr const char* kSampleSirenStreamName = "SIREN.VAG";
constexpr uint32_t kSampleSoundRate = 48000;
// Where the hum's object stands (the middle room) and how far it is heard.
constexpr float kSampleHumAt[3] = {620, 100, 40};
constexpr float kSampleHumRange = 450;
// The camera holds still this long after the level starts, then glides this far down the
// rooms (+x) and back, a whole glide taking the period.
constexpr float kSampleCameraHold = 3.0f;
constexpr float kSampleCameraTravel = 1080;
constexpr float kSampleCameraPeriod = 12.0f;

// The database entries, as their first loads read them.
GdbChunks sampleHumSound();
GdbChunks sampleChimeSound();
GdbChunks sampleMusicSound();
GdbChunks sampleSirenSound();
std::vector<GdbIndexEntry> sampleSoundIndex();

// The streamed-sound bank (STRVAG.HDR and STRVAG.DAT) holding the chime and the siren.
void writeSampleStreamBank(DiscBuilder& disc);
// The chime's and the siren's samples as the bank holds them, each after its 48-byte header.
std::vector<uint8_t> sampleChimeBlocks();
std::vector<uint8_t> sampleSirenBlocks();
// The code offset of a function of the sample level's script.
uint32_t sampleScriptOffset(const std::string& label);

// The level file's shared-data entries of both sounds, and the database loads they make.
std::vector<LevelFileLoad> sampleSoundData(LevelFileBuilder& lf, int humIndex, int chimeIndex);

// The whole level script: the model's function and "main", then the sound's and the camera's
// functions, then the player's exports (support/PlayerFigure.h). Symbols of the level's
// objects come first in the table.
// The symbols of the level's objects the script names.
struct SampleObjectSymbols {
    int camera = 0, model = 0, player = 0, roomEnd = 0;
    int pillar = 0; // the one the map outlines
    int hazard = 0; // the square that hurts the player standing on it
};
std::vector<uint8_t> sampleLevelScript(int objectSymbols, int packageIndex, int humIndex,
                                       int chimeIndex, const SampleObjectSymbols& symbols,
                                       bool intro, bool message);

// A node whose script behaviour keeps the reload count of the game manager's exports, reloads
// the level on CROSS and plays the screen effects.
void sampleDriverObject(LevelFileBuilder& lf, uint32_t uid, const MTH_VECTOR3& at);
// A node standing at kSampleHumAt whose script behaviour plays both sounds.
void sampleSoundObject(LevelFileBuilder& lf, uint32_t uid);
// The script behaviour that moves a camera along the path: given inside the camera's open
// object, after its container.
void sampleCameraPath(LevelFileBuilder& lf);
