#pragma once
// The sample level's radio conversation: two talking heads ("ORRO" and "TAVRIEN", a face panel
// with eyes and a mouth on the sample figure's node, three morph targets: the eyelids 0 and 1,
// the mouth 2), their two voices (our own syllable tones with a lip-sync curve and a time code
// each, the second voice silent while the first talks), the communication text table the time
// codes name, and the script's part: the head names and the table for the game manager's start,
// the figure's animation package as the heads' animations, a "PlayMessageCB" call some seconds
// into the level, and "PlayerPlayMessage", which keeps the game's reports in a data export; and,
// when the level wants it, an automatic radio message ("PlayMessage") a few seconds in, which
// the player takes with its communicator while the heads talk in the player's window.

#include <cstdint>
#include <string>
#include <vector>

#include "support/GdbBuilder.h"

class GdbBuilder;
class LevelFileBuilder;
class TextureBankBuilder;
class ScriptAssembler;
struct LevelFileLoad;

constexpr const char* kSampleHeadNames[2] = {"ORRO", "TAVRIEN"};
// The heads' voices, then the player's, which has no lip-sync curve: the figure has no mouth
// to move.
constexpr const char* kSampleVoiceNames[3] = {"VOICE_ORRO", "VOICE_TAVRIEN", "VOICE_KORVEL"};
constexpr const char* kSampleCommTable = "ENG_KORVEL_COM_MLT";
// The level's cut-scene table: the intro movie's time codes name its texts 2 to 4.
constexpr const char* kSampleCutSceneTable = "ENG_KORVEL_CS_MLT";
constexpr const char* kSampleCutSceneLines[5] = {"", "", "Korvel. The archive is below us.",
                                                 "The guards change every ninety seconds.",
                                                 "Go quietly."};
// What the time codes show, in the table's order.
constexpr const char* kSampleCommLines[3] = {"Orro: the door ahead is open.",
                                             "Tavrien: keep to the shadows.", "Korvel: on my way."};
// The level frame that makes the call, and the id the script gives it.
constexpr int kSampleCallFrame = 360;
constexpr int kSampleCallId = 7;
// The voices' rate and length; the first talks over [0, kSampleVoiceTurn) seconds, the second
// and the player's from kSampleVoiceTurn on.
constexpr uint32_t kSampleVoiceRate = 24000;
constexpr float kSampleVoiceSeconds = 3.0f;
constexpr float kSampleVoiceTurn = 1.5f;
// The script data export of the reports: their count, then the last one's id and end flag.
constexpr const char* kSampleCallReportsExport = "CallReports";

// The database entries, as their loads read them (voice 2 the player's).
GdbChunks sampleHeadScene(int head);
GdbChunks sampleVoiceSound(int voice);
std::vector<GdbIndexEntry> sampleLiveIndex();
// A picture of the monitor's static (region 0 the whole picture): sparse grey dots, see-through
// between them, from the seed.
GdbChunks sampleStaticPicture(TextureBankBuilder& bank, uint32_t seed);

// The level file's shared-data entries of the voices (at kSampleVoiceIndices), and the loads
// they make.
std::vector<LevelFileLoad> sampleLiveData(LevelFileBuilder& lf);
// The game manager's start: the heads, loaded after the fonts, and the cut-scene and the
// communication tables, loaded after the level's own table.
void sampleLiveHeadLoads(GdbBuilder& loads);
void sampleLiveCommLoad(GdbBuilder& loads);

// The game manager's part, after its function: the code for its event 4 (the animation
// table) at kSampleLiveAnimsLabel, which the dispatch jumps to and which returns from the
// function itself; the head names, the cut-scene and communication tables and
// "PlayerPlayMessage" with their exports.
constexpr const char* kSampleLiveAnimsLabel = "GameManager.anims";
void sampleLiveGameManagerCode(ScriptAssembler& a, int objects);
// Inline in the driver's update: the call at kSampleCallFrame of the level's frame count.
void sampleLiveCall(ScriptAssembler& a, int objects, uint32_t frames,
                    const std::string& labelPrefix);
// With the message wanted (the data word `wanted` not 0), the automatic radio message at
// kSampleMessageFrame of the level's frame count, inline in the driver's update: the first
// head's voice, then the player's.
void sampleLiveMessage(ScriptAssembler& a, int objects, uint32_t frames, uint32_t wanted,
                       const std::string& labelPrefix);
// About four seconds into the level.
constexpr int kSampleMessageFrame = 240;
// The shared-data indices the voices take: the heads' after the level's first entries, the
// player's after the surveillance's.
constexpr int kSampleVoiceIndices[3] = {6, 7, 15};
