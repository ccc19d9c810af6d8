#pragma once
// The sample level's game manager: a node first among the level's behaviours, and the level
// script's "GameManager" and "AfterDraw" exports. The script fills the effect maps the screen
// filters, the HUD and the particles read (the HUD art's sheets, the first of them holding the
// particles' shapes, scanlines, two static pictures and the blank map), names the particles'
// palettes, loads the project's pixel font into font slots 0-2, names the radio call's two heads
// (support/SampleLive.h), names the level's text table, sets the laser walls' colours
// (support/SampleLaserWall.h), sets every difficulty setting to its normal value, writes the gear
// rows of the gun and the devices, and draws the level's name, a pause hint, the difficulty, the
// reload count and the gun's rounds and whether it is out over every frame. A
// separate function, for an object of its own, gives the player the gun and its rounds in the
// level's first frame, keeps the reload count in the group state, reloads the level when CROSS
// is touched, fails the mission when SQUARE is touched, sends the player back to the first room
// from the far end of the third, plays the intro movie at the run's first load, fades the level
// in, starts the level's music (a streamed sound from the chime's bank entry), plays a few
// screen effects early on, runs the particles' driver (support/SampleParticles.h), and a second
// in starts a countdown whose every report it keeps. The explosions' sheet, bangs and driver are
// support/SampleExplosions.h's.
// (The script's natives read no direction button, so the effects follow the level's frames.)

#include <cstdint>
#include <vector>

#include "CORE/BLib/MthTypes.h"
#include "support/GdbBuilder.h"

class LevelFileBuilder;
class ScriptAssembler;
struct ObjectStartLoad;
class TextureBankBuilder;

constexpr const char* kSampleFontName = "PIXELFONT";
// Font slot 0, the HUD's: the same glyphs set tight.
constexpr const char* kSampleHudFontName = "PIXELFONT_HUD";
constexpr const char* kSampleLevelTitle = "KORVEL";
constexpr const char* kSamplePauseHint = "START: pause";
// Where the lines are drawn, in 2D screen units (at the left, between the HUD's battery and
// its weapon panel), and their colour (RGBA).
constexpr int kSampleTitleAt[2] = {24, 160};
constexpr int kSampleHintAt[2] = {24, 184};
constexpr int kSampleDifficultyAt[2] = {24, 208};
constexpr int kSampleReloadsAt[2] = {24, 232};
constexpr int kSampleAlertAt[2] = {24, 256};
constexpr int kSampleGearAt[2] = {24, 280};
constexpr int kSampleCollectedAt[2] = {24, 304};
constexpr uint32_t kSampleTextColour = 0xF0E0A0FF;
// The function of the object that drives the sample (reloads, the count, the screen effects),
// and the script data export holding the count.
constexpr const char* kSampleDriverLabel = "SampleDriver";
constexpr const char* kReloadCountExport = "ReloadCount";
// The security manager's level function, which keeps each level it is told in the data export;
// the after-draw shows it as "ALERT n".
constexpr const char* kSampleAlertFunction = "SecurityAlert";
constexpr const char* kSampleAlertExport = "AlertLevel";
// The script data export holding the gear line as last drawn ("Rounds n  Gun out n").
constexpr const char* kSampleGearLineExport = "GearLine";
// The one holding the inventory line ("Collected n": whether the figure's own scene is among
// the collected objects, as the script adds it at the level's start).
constexpr const char* kSampleCollectedLineExport = "CollectedLine";
// The figure's scene's place among the level's shared data, where the script names it.
constexpr int kSamplePlayerSceneIndex = 2;
// The game-over movie the failure screen plays, after the language's prefix
// ("MOVIES/GENERIC/E_OVER.PSS").
constexpr const char* kSampleGameOverMovie = "OVER";
// The movie the run's first load opens with, from the level's folder of movies
// ("MOVIES/KORVEL/intro.PSS").
constexpr const char* kSampleIntroMovie = "intro";

// At its start the level fades in from this colour over this time; then, counted in the level's
// frames (which stop while paused), the effects below.
constexpr uint32_t kSampleFadeColour = 0x000000FF;
constexpr float kSampleFadeSeconds = 1.0f;
constexpr float kSampleShake[2] = {0.5f, 1.0f}; // amplitude, seconds
constexpr uint32_t kSampleSmokeColours[2] = {0xA0A0A0C0, 0x60606000};
enum class SampleEffect { LetterboxIn, LetterboxOut, Shake, SmokeOn, SmokeOff };
struct SampleEffectStep {
    int frame;
    SampleEffect what;
};
constexpr SampleEffectStep kSampleEffectSteps[] = {{10, SampleEffect::SmokeOn},
                                                   {15, SampleEffect::Shake},
                                                   {20, SampleEffect::LetterboxIn},
                                                   {45, SampleEffect::LetterboxOut},
                                                   {50, SampleEffect::SmokeOff}};
// The countdown: started at this frame of the level, for this long; the script's data export
// holding the seconds left at its last report.
constexpr int kSampleCountDownFrame = 60;
constexpr float kSampleCountDownSeconds = 90.0f;
constexpr const char* kSampleCountDownExport = "CountDownLeft";
// Once every effect is over and the bars are gone, in a load left unpaused (the game's frames
// run at about a hundred a second).
constexpr int kSampleEffectsOverAt = 130;

// The database index entries the game manager's start loads: the font, the music (the level's
// track in slot 4, the siren as the alert track in slot 3) and the text tables.
std::vector<GdbIndexEntry> sampleGameManagerIndex();
// The game-manager node: an XNODE placed at `at`, with its class and three empty setups.
void gameManagerObject(LevelFileBuilder& lf, uint32_t uid, const MTH_VECTOR3& at);
// What the game manager's start reads: the effect maps (their pictures go into the bank, after
// the level's), loaded by the script during event 0, the font, during event 5, then the text
// tables.
ObjectStartLoad gameManagerStartLoad(uint32_t uid, TextureBankBuilder& bank);
// The exports, appended after the level's other functions; the intro played or not, the
// automatic radio message announced or not (support/SampleLive.h). The player
// (object symbol `player`) is sent back to the first room when it stands in the volume of
// symbol `roomEnd`, and shot at every kSampleHazardFrames while it stands in the volume of
// symbol `hazard`.
void gameManagerScriptExports(ScriptAssembler& a, int objectSymbols, const char* headName,
                              bool intro, bool message, int player, int roomEnd, int hazard);
// The hazard's shot: from this far above the player, its power, range and kill range.
constexpr int kSampleHazardFrames = 120;
constexpr float kSampleHazardShot[4] = {15.0f, 0.2f, 30.0f, 20.0f};
// Where the player is sent back to, and the way it faces there.
constexpr float kSampleSentBackTo[3] = {200, 0, 1};
constexpr float kSampleSentBackFacing[3] = {1, 0, 0};
// The entrance of the run's first load (with the intro): the sequence hides the figure and
// keeps the level camera's shot while it puts the player at a mark by the first room's west
// wall, facing the doorway to the second room; a second later it hands the player back.
constexpr float kSampleEntranceMark[3] = {40, 0, 1};
constexpr float kSampleEntranceFacing[3] = {1, 0, 0};
constexpr int kSampleEntranceEndFrame = 61;
