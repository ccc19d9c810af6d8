#include "support/SampleGameManager.h"

#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBehaviour.h"
#include "CORE/Qen/Qen.h"
#include "support/LevelFileBuilder.h"
#include "support/LevelImage.h"
#include "support/HudArt.h"
#include "support/PixelFont.h"
#include "support/PlayerFigure.h"
#include "support/SampleImpacts.h"
#include "support/SampleExplosions.h"
#include "support/SampleHudSounds.h"
#include "support/SampleLaserWall.h"
#include "support/SampleLevelMap.h"
#include "support/SampleLive.h"
#include "support/SampleParticles.h"
#include "support/SampleSound.h"
#include "support/ScriptAssembler.h"

using namespace vsm;

namespace {

// Natives by their number among the engine's, then the game library's after the engine's.
enum : uint16_t {
    kGetPosition = 100,
    kXGoneIsVectorIn = 131,
    kJitLoadMap = 150,
    kLoadMap = 151,
    kGdbFree = 152,
    kFontSetSlot = 163
};
constexpr uint16_t kLibraryNatives = 189;
enum : uint16_t {
    kIoReadInt = kLibraryNatives + 0,
    kIoWriteInt = kLibraryNatives + 1,
    kSetLetterBox = kLibraryNatives + 25,
    kSetShake = kLibraryNatives + 27,
    kSetSmoke = kLibraryNatives + 29,
    kSetFadeIO = kLibraryNatives + 91,
    kPlayMovie = kLibraryNatives + 100,
    kSetCountDown = kLibraryNatives + 105,
    kGetDifficultyLevel = kLibraryNatives + 92,
    kAfterDrawText = kLibraryNatives + 93,
    kShootInRange = kLibraryNatives + 21,
    kSetFailMovieName = kLibraryNatives + 108,
    kPlayerKill = kLibraryNatives + 172,
    kPowerUpAddRel = kLibraryNatives + 176,
    kIsCollectedMesh = kLibraryNatives + 199,
    kAddCollectedMesh = kLibraryNatives + 200,
    kPowerUpGetCount = kLibraryNatives + 179,
    kSetGearSettings = kLibraryNatives + 183,
    kPlayerTeleport = kLibraryNatives + 190,
    kPlayerSetCustomState = kLibraryNatives + 193,
    kPlayerSetCustomPosition = kLibraryNatives + 194,
    kPlayerSetCustomDirection = kLibraryNatives + 195,
    kIsGearActive = kLibraryNatives + 205,
    kActionTouched = kLibraryNatives + 216,
    kActionDeviceTouched = kLibraryNatives + 218,
    kMusicStart = kLibraryNatives + 226,
    kLevelSwitch = kLibraryNatives + 233,
};
// The effect maps in the words the filters and the HUD read them from; the HUD's art has a
// sheet for each of its words (support/HudArt.h).
struct EffectMap {
    const char* name;
    int word;
};
// The particles draw with word 0's sheet, the general one (support/HudArt.h).
const EffectMap kEffectMaps[] = {{"FX_BLANK", 3},    {"FX_HUD0", 0},      {"FX_HUD1", 1},
                                 {"FX_HUD10", 10},   {"FX_HUD14", 14},    {"FX_HUD16", 16},
                                 {"FX_HUD15", 15},   {"FX_SCANLINES", 6}, {"FX_STATIC_A", 7},
                                 {"FX_STATIC_B", 8}, {"FX_DECALS", 2}};
constexpr int kDifficultySettings = 36;
// A full battery lasts this many seconds of the retinal scanner.
constexpr int kScannerBatterySetting = 1;
constexpr float kScannerBatterySeconds = 30.0f;
// The retinal scanner's power-up type, and its status texts in the general table.
constexpr int kGivesScanner = 41;
constexpr int kScannerTextsFrom = 119;
const char* const kScannerTexts[] = {"ACQUIRING RETINA", "MAPPING VESSELS", "MATCHING PATTERN",
                                     "VERIFYING",        "RETINA RECORDED", "TARGET LOST",
                                     "SEARCHING"};
constexpr int kIoGroupId = 1, kIoLevelId = 2;
constexpr const char* kLevelTextTable = "ENG_KORVEL_MLT";
// The level's music plays from this track slot.
constexpr int kMusicSlot = 4;
constexpr int kAlertSlot = 3;
// Where the counts go in their lines.
constexpr uint32_t kDifficultyDigit = 12, kReloadDigits = 9, kAlertDigit = 6;
constexpr int kFontSlots = 3;
// The gear rows the script writes: the gun's (type 10, public gear id 1), which also holds the
// fire delay of every weapon, the frag grenades' (type 4, gear id 7), and one for each device (gear
// ids 12 to 18: infra-red, scanner, spy camera, camouflage, dodge, health pack, battery pack). The
// devices that run on the battery carry no refills. No view starts zoomed.
struct GearRow {
    int id;
    int32_t maximum, clip, amount;
    float fireDelay;
};
constexpr GearRow kGearRows[] = {{1, 60, 12, 24, 0.25f}, {7, 5, 1, 3, 0},  {12, 0, 0, 0, 0},
                                 {13, 0, 0, 0, 0},       {14, 3, 0, 1, 0}, {15, 0, 0, 0, 0},
                                 {16, 3, 0, 1, 0},       {17, 5, 0, 1, 0}, {18, 5, 0, 1, 0}};
constexpr int kGearWords = 11, kGearFireDelayWord = 10;
// The power-up types that give the gun, then its default rounds; the gear id it is out as.
constexpr int kGivesGun = 10, kGivesGunRounds = 30, kGunGear = 1;
// The power-up type that gives frag grenades with the count the script passes, and its count.
constexpr int kGivesFrags = 25, kFragsGiven = 3;
// The gear line as it starts, room for two digits of rounds, and where the rounds go.
constexpr char kGearLine[] = "Rounds 0  Gun out 0\0";
constexpr uint32_t kRoundsDigits = 7;
constexpr char kGearLineTail[] = "  Gun out ";
// The inventory line as it starts, and where its count goes.
constexpr char kCollectedLine[] = "Collected 0";
constexpr uint32_t kCollectedDigit = 10;
// The game manager draws the level's fonts this high.
constexpr int kLevelFontHeight = 24;

uint32_t dataString(ScriptAssembler& a, const char* text) {
    return a.dataBytes(text, std::strlen(text) + 1);
}

} // namespace

std::vector<GdbIndexEntry> sampleGameManagerIndex() {
    std::vector<GdbIndexEntry> index;
    for (const EffectMap& m : kEffectMaps) {
        if (std::strcmp(m.name, "FX_BLANK") != 0) {
            index.push_back({m.name, GDB_TYPE_MAP});
        }
    }
    index.push_back({kSampleHudFontName, GDB_TYPE_MAP});
    index.push_back({kSampleFontName, GDB_TYPE_MAP});
    index.push_back({kSampleMusicName, GDB_TYPE_SND});
    index.push_back({kSampleSirenName, GDB_TYPE_SND});
    for (const GdbIndexEntry& entry : sampleImpactIndex()) {
        index.push_back(entry);
    }
    for (const GdbIndexEntry& entry : sampleExplosionIndex()) {
        index.push_back(entry);
    }
    for (const GdbIndexEntry& entry : sampleHudSoundIndex()) {
        index.push_back(entry);
    }
    for (const char* table :
         {kLevelTextTable, "ENG_SYSTEM_MLT", "ENG_MEMORYCARD_MLT", "ENG_CREDITSPS2_MLT"}) {
        index.push_back({table, GDB_TYPE_MLT});
    }
    return index;
}

void gameManagerObject(LevelFileBuilder& lf, uint32_t uid, const MTH_VECTOR3& at) {
    uint8_t manager[16];
    bhvClassIdBytes(BHVCLASS_GameManager, manager);
    lf.object(QEN_OBJECT_XNODE).uid(uid).translation(at);
    lf.classId(manager).classSetup({}).classSetup({}).classSetup({});
    lf.end();
}

ObjectStartLoad gameManagerStartLoad(uint32_t uid, TextureBankBuilder& bank) {
    std::vector<std::string> system(kScannerTextsFrom + std::size(kScannerTexts), "");
    for (size_t i = 0; i < std::size(kScannerTexts); ++i) {
        system[kScannerTextsFrom + i] = kScannerTexts[i];
    }
    system[10] = "Continue";
    system[13] = "PAUSED";
    system[14] = "Quit the game?";
    system[16] = "Controller %d removed (port %d)";
    // The script's event 0 loads the maps the level has not loaded already, in their order.
    GdbBuilder loads;
    for (const EffectMap& m : kEffectMaps) {
        if (std::strncmp(m.name, "FX_HUD", 6) == 0) {
            loads.load(m.name, hudArtBankEntry(bank, m.word));
        }
    }
    loads.load("FX_SCANLINES",
               gdbMapEntry({.width = 64, .height = 64, .native = bank.map(64, 64, 1, 0x406040)}));
    loads.load("FX_STATIC_A", sampleStaticPicture(bank, 1));
    loads.load("FX_STATIC_B", sampleStaticPicture(bank, 2));
    sampleImpactSheetLoads(loads, bank);
    loads.load(kSampleFireballName, sampleFireballEntry(bank));
    loads.load(kSampleHudFontName, pixelFontEntry(kLevelFontHeight, true))
        .load(kSampleFontName, pixelFontEntry(kLevelFontHeight));
    sampleLiveHeadLoads(loads);
    sampleImpactSoundLoads(loads);
    loads.raw(sampleBlastSoundLoads());
    loads.load(kLevelTextTable, gdbTextEntry(0, {kSampleLevelTitle, kSamplePauseHint}));
    sampleLiveCommLoad(loads);
    loads.load("ENG_SYSTEM_MLT", gdbTextEntry(0, system))
        .load("ENG_MEMORYCARD_MLT", gdbTextEntry(0, {"Memory card"}))
        .load("ENG_CREDITSPS2_MLT", gdbTextEntry(0, {"Credits"}));
    sampleHudSoundLoads(loads);
    loads.load(kSampleMusicName, sampleMusicSound()).load(kSampleSirenName, sampleSirenSound());
    return {uid, loads.sequence()};
}

void gameManagerScriptExports(ScriptAssembler& a, int objects, const char* headName, bool intro,
                              bool message, int player, int roomEnd, int hazard) {
    auto native = [objects](uint16_t n) { return uint16_t(objects + n); };
    a.dataAlign(4);
    const uint32_t map = a.dataWord(0);
    std::vector<uint32_t> effectNames;
    for (const EffectMap& m : kEffectMaps) {
        effectNames.push_back(dataString(a, m.name));
    }
    const uint32_t font = dataString(a, kSampleFontName);
    const uint32_t hudFont = dataString(a, kSampleHudFontName);
    const uint32_t head = dataString(a, headName);
    const uint32_t title = dataString(a, kSampleLevelTitle);
    const uint32_t hint = dataString(a, kSamplePauseHint);
    const uint32_t textTable = dataString(a, kLevelTextTable);
    const uint32_t difficulty = dataString(a, "Difficulty: 0");
    const uint32_t reloads = a.dataBytes("Reloads: 0\0\0", 13);
    const uint32_t music = dataString(a, kSampleMusicName);
    const uint32_t siren = dataString(a, kSampleSirenName);
    const uint32_t alertLine = dataString(a, "ALERT 0");
    const uint32_t gameOverMovie = dataString(a, kSampleGameOverMovie);
    const uint32_t introMovie = dataString(a, kSampleIntroMovie);
    a.dataAlign(4);
    const uint32_t countDownLeft = a.dataWord(0);
    const uint32_t reloadCount = a.dataWord(0);
    const uint32_t frames = a.dataWord(0);
    const uint32_t alertLevel = a.dataWord(0);
    // Data, so that the code and its offsets are the same either way.
    const uint32_t introWanted = a.dataWord(intro ? 1 : 0);
    const uint32_t messageWanted = a.dataWord(message ? 1 : 0);
    const uint32_t entering = a.dataWord(0);
    const uint32_t playerAt = a.dataBytes(kSampleSentBackTo, sizeof kSampleSentBackTo);
    const float nowhere[3] = {};
    const uint32_t shotFrom = a.dataBytes(nowhere, sizeof nowhere);
    a.dataAlign(4);
    const uint32_t onHazard = a.dataWord(0);
    const uint32_t sentBackTo = a.dataBytes(kSampleSentBackTo, sizeof kSampleSentBackTo);
    const uint32_t sentBackFacing =
        a.dataBytes(kSampleSentBackFacing, sizeof kSampleSentBackFacing);
    const uint32_t startAt = a.dataBytes(kSamplePlayerAt, sizeof kSamplePlayerAt);
    const uint32_t entranceMark = a.dataBytes(kSampleEntranceMark, sizeof kSampleEntranceMark);
    const uint32_t entranceFacing =
        a.dataBytes(kSampleEntranceFacing, sizeof kSampleEntranceFacing);
    const SampleParticleTables palettes = sampleParticleTables(a);
    a.dataAlign(4);
    std::vector<uint32_t> gearRows;
    for (const GearRow& g : kGearRows) {
        uint32_t words[kGearWords] = {uint32_t(g.maximum), uint32_t(g.clip), uint32_t(g.amount)};
        std::memcpy(&words[kGearFireDelayWord], &g.fireDelay, 4);
        gearRows.push_back(a.dataBytes(words, sizeof words));
    }
    const uint32_t rounds = a.dataWord(0);
    const uint32_t gunOut = a.dataWord(0);
    const uint32_t gearLine = a.dataBytes(kGearLine, sizeof kGearLine);
    const uint32_t collectedLine = a.dataBytes(kCollectedLine, sizeof kCollectedLine);

    // Frame: table +8, event +12. Event 0 fills the effect maps, event 5 loads the fonts.
    a.label("GameManager").enter();
    a.op16(PUSHFRAME, 12).op(LDI).jump(JZ, "GameManager.effects");
    a.op16(PUSHFRAME, 12).op(LDI).pushi(5).op(EQI).jump(JNZ, "GameManager.fonts");
    a.op16(PUSHFRAME, 12).op(LDI).pushi(11).op(EQI).jump(JNZ, "GameManager.gear");
    a.op16(PUSHFRAME, 12).op(LDI).pushi(2).op(EQI).jump(JNZ, "GameManager.sounds");
    a.op16(PUSHFRAME, 12).op(LDI).pushi(9).op(EQI).jump(JNZ, kSampleMapCountLabel);
    a.op16(PUSHFRAME, 12).op(LDI).pushi(10).op(EQI).jump(JNZ, kSampleMapRowsLabel);
    a.op16(PUSHFRAME, 12).op(LDI).pushi(4).op(EQI).jump(JNZ, kSampleLiveAnimsLabel);
    // Events 7 and 8 name the palettes' entry counts and their colours.
    a.op16(PUSHFRAME, 12).op(LDI).pushi(7).op(EQI).jump(JZ, "GameManager.noCounts");
    a.op16(PUSHFRAME, 8).op(LDP).pushData(palettes.counts).op(STPV);
    a.label("GameManager.noCounts");
    a.op16(PUSHFRAME, 12).op(LDI).pushi(8).op(EQI).jump(JZ, "GameManager.done");
    a.op16(PUSHFRAME, 8).op(LDP).pushData(palettes.colours).op(STPV);
    a.jump(JMP, "GameManager.done");

    a.label("GameManager.effects");
    for (size_t m = 0; m < effectNames.size(); ++m) {
        a.sym(native(kJitLoadMap)).pushData(effectNames[m]).xcall(1, 1).op16(RELEASE, 8);
        a.op16(PUSHFRAME, 8).op(LDP).pushi(kEffectMaps[m].word * 4).op(ADDPI);
        a.op(PUSHRET).op(STPV);
    }
    sampleExplosionEffectWords(a, objects);
    // The walls take their colours as they start, after this first event of the manager's.
    sampleLaserWallColourCall(a, objects);
    a.jump(JMP, "GameManager.done");

    // Event 2 fills the sound words: the hits' and the bangs'.
    a.label("GameManager.sounds");
    sampleImpactSoundTable(a, objects);
    sampleBlastSoundTable(a, objects);
    a.jump(JMP, "GameManager.done");

    // The HUD's font in slot 0, the level's in the others.
    a.label("GameManager.fonts");
    for (const auto& [name, first, end] :
         {std::tuple{hudFont, 0, 1}, std::tuple{font, 1, kFontSlots}}) {
        a.sym(native(kLoadMap)).pushData(name).xcall(1, 1).op16(RELEASE, 8);
        a.pushData(map).op(PUSHRET).op(STPV);
        for (int slot = first; slot < end; ++slot) {
            a.sym(native(kFontSetSlot)).pushData(map).op(LDP).pushi(slot).xcall(2, 0);
            a.op16(RELEASE, 12);
        }
        a.sym(native(kGdbFree)).pushData(map).op(LDP).xcall(1, 0).op16(RELEASE, 8);
    }

    // Event 11 writes the gear rows.
    a.label("GameManager.gear");
    for (size_t g = 0; g < gearRows.size(); ++g) {
        a.sym(native(kSetGearSettings)).pushi(kGearRows[g].id).pushData(gearRows[g]);
        a.xcall(2, 0).op16(RELEASE, 12);
    }

    a.jump(JMP, "GameManager.done");

    a.label("GameManager.done").pushi(0).op(SETRET).leave();
    sampleMapColourEvents(a, objects);
    sampleLiveGameManagerCode(a, objects);

    a.label("GameManager.head").enter().pushData(head).op(SETRET).leave();
    a.label("GameManager.textTable").enter().pushData(textTable).op(SETRET).leave();
    a.label("GameManager.groupId").enter().pushi(kIoGroupId).op(SETRET).leave();
    a.label("GameManager.levelId").enter().pushi(kIoLevelId).op(SETRET).leave();

    // Frame: slot +8. The level's track and the alert track: the others stay empty.
    a.label("GameManager.music").enter();
    a.op16(PUSHFRAME, 8).op(LDI).pushi(kAlertSlot).op(EQI).jump(JZ, "GameManager.calm");
    a.pushData(siren).op(SETRET).leave();
    a.label("GameManager.calm");
    a.op16(PUSHFRAME, 8).op(LDI).pushi(kMusicSlot).op(EQI).jump(JZ, "GameManager.noMusic");
    a.pushData(music).op(SETRET).leave();
    a.label("GameManager.noMusic").pushi(0).op(SETRET).leave();

    // Frame: difficulty +8, table +12. Every setting at its normal value but the scanner's
    // battery time.
    a.label("GameManager.difficulty").enter();
    for (int i = 0; i < kDifficultySettings; ++i) {
        a.op16(PUSHFRAME, 12).op(LDP).pushi(i * 4).op(ADDPI);
        a.pushf(i == kScannerBatterySetting ? kScannerBatterySeconds : 1.0f).op(STPV);
    }
    a.leave();

    // The counts are written into their lines as digits: the script has no formatting.
    auto digit = [&a] { a.pushi(10).op(MODI).pushi('0').op(ADDI); };
    a.label("AfterDraw").enter();
    a.pushData(difficulty + kDifficultyDigit);
    a.sym(native(kGetDifficultyLevel)).xcall(0, 1).op16(RELEASE, 4).op(PUSHRET);
    digit();
    a.op(STCV);
    // A count below 100 in one or two digits from `at`, then what follows it from where the
    // digits end.
    auto count = [&](uint32_t at, uint32_t value, const std::string& label,
                     const std::function<void(uint32_t)>& after) {
        a.pushData(value).op(LDI).pushi(10).op(LTI).jump(JZ, label + ".tens");
        a.pushData(at).pushData(value).op(LDI);
        digit();
        a.op(STCV);
        after(at + 1);
        a.jump(JMP, label + ".done");
        a.label(label + ".tens");
        a.pushData(at).pushData(value).op(LDI).pushi(10).op(DIVI);
        digit();
        a.op(STCV).pushData(at + 1).pushData(value).op(LDI);
        digit();
        a.op(STCV);
        after(at + 2);
        a.label(label + ".done");
    };
    count(reloads + kReloadDigits, reloadCount, "AfterDraw.reloads",
          [&](uint32_t end) { a.pushData(end).pushi(0).op(STCV); });
    // The gear line: the gun's rounds, then whether it is out.
    a.pushData(rounds);
    a.sym(native(kPowerUpGetCount)).pushi(kGivesGun).xcall(1, 1).op16(RELEASE, 8).op(PUSHRET);
    a.op(STIV);
    a.pushData(gunOut);
    a.sym(native(kIsGearActive)).pushi(kGunGear).xcall(1, 1).op16(RELEASE, 8).op(PUSHRET);
    a.op(STIV);
    count(gearLine + kRoundsDigits, rounds, "AfterDraw.rounds", [&](uint32_t end) {
        for (size_t i = 0; kGearLineTail[i]; ++i) {
            a.pushData(end++).pushi(kGearLineTail[i]).op(STCV);
        }
        a.pushData(end++).pushData(gunOut).op(LDI);
        digit();
        a.op(STCV).pushData(end).pushi(0).op(STCV);
    });
    a.pushData(alertLine + kAlertDigit).pushData(alertLevel).op(LDI);
    digit();
    a.op(STCV);
    a.pushData(collectedLine + kCollectedDigit);
    a.sym(native(kIsCollectedMesh)).pushi(kSamplePlayerSceneIndex).xcall(1, 1).op16(RELEASE, 8);
    a.op(PUSHRET);
    digit();
    a.op(STCV);
    for (const auto& [text, at] :
         {std::pair{title, kSampleTitleAt}, std::pair{hint, kSampleHintAt},
          std::pair{difficulty, kSampleDifficultyAt}, std::pair{reloads, kSampleReloadsAt},
          std::pair{alertLine, kSampleAlertAt}, std::pair{gearLine, kSampleGearAt},
          std::pair{collectedLine, kSampleCollectedAt}}) {
        a.sym(native(kAfterDrawText)).pushData(text).pushi(at[0]).pushi(at[1]);
        a.pushi(0).pushi(0).pushi(int32_t(kSampleTextColour)).xcall(6, 0).op16(RELEASE, 28);
    }
    a.leave();

    // An object's script function. Frame: event +20. The count goes up with every save of the
    // group state, which every level switch makes, and comes back with its load. The screen
    // effects run on the level's frames, which stop while the game is paused.
    auto is = [&a](uint32_t event, const std::string& label) {
        a.op16(PUSHFRAME, 20).op(LDI).pushi(int32_t(event)).op(EQI).jump(JNZ, label);
    };
    const std::string r = kSampleDriverLabel;
    a.label(r).enter();
    is(QEN_EVENT_STARTGAME, r + ".start");
    is(QEN_EVENT_UPDATE, r + ".update");
    is(QEN_ZVBHVEVENT_SAVEGROUPSTATE, r + ".save");
    is(QEN_ZVBHVEVENT_LOADGROUPSTATE, r + ".load");
    // The block size asked before the start, and every other event: none, nothing to do.
    a.label(r + ".done").pushi(0).op(SETRET).leave();
    a.label(r + ".start");
    a.pushData(frames).pushi(0).op(STIV);
    a.pushData(entering).pushi(0).op(STIV);
    a.sym(native(kSetFadeIO)).pushi(int32_t(kSampleFadeColour)).pushf(kSampleFadeSeconds);
    a.pushi(1).xcall(3, 0, 0x2).op16(RELEASE, 16);
    // The game manager's start leaves the music one mute request, given back here.
    a.sym(native(kMusicStart)).pushi(1).xcall(1, 0).op16(RELEASE, 8);
    a.sym(native(kSetFailMovieName)).pushi(0).pushData(gameOverMovie).xcall(2, 0);
    a.op16(RELEASE, 12);
    a.jump(JMP, r + ".done");

    a.label(r + ".update");
    a.pushData(frames).pushData(frames).op(LDI).pushi(1).op(ADDI).op(STIV);
    // The level's first frame puts the player at its start, facing down the rooms, as a level
    // places its player once the game is set up: the camera starts behind it from there, at the
    // pitch of the controller configuration the game manager chose after the player's start.
    a.pushData(frames).op(LDI).pushi(1).op(EQI).jump(JZ, r + ".placed");
    a.sym(native(kPlayerTeleport)).pushData(startAt).pushData(sentBackFacing).xcall(2, 1);
    a.op16(RELEASE, 12);
    // The level gives the player the gun and its rounds once, as it starts (the count of
    // either type is not read), three frag grenades and the retinal scanner.
    for (auto [type, count] : {std::pair{kGivesGun, 0},
                               {kGivesGunRounds, 0},
                               {kGivesFrags, kFragsGiven},
                               {kGivesScanner, 0}}) {
        a.sym(native(kPowerUpAddRel)).pushi(type).pushi(count).xcall(2, 1).op16(RELEASE, 12);
    }
    // The figure's own scene goes into the inventory, so that the after-draw has one to count.
    a.sym(native(kAddCollectedMesh)).pushi(kSamplePlayerSceneIndex).xcall(1, 1);
    a.op16(RELEASE, 8);
    // With the intro, the level opens with the entrance; what begins it ends it.
    a.pushData(introWanted).op(LDI).jump(JZ, r + ".placed");
    a.pushData(entering).pushi(1).op(STIV);
    a.sym(native(kPlayerSetCustomState)).pushi(1).pushi(1).xcall(2, 1).op16(RELEASE, 12);
    a.sym(native(kPlayerSetCustomPosition)).pushData(entranceMark).xcall(1, 1);
    a.op16(RELEASE, 8);
    a.sym(native(kPlayerSetCustomDirection)).pushData(entranceFacing).xcall(1, 1);
    a.op16(RELEASE, 8);
    a.label(r + ".placed");
    a.pushData(entering).op(LDI).jump(JZ, r + ".entered");
    a.pushData(frames).op(LDI).pushi(kSampleEntranceEndFrame).op(LTI).jump(JNZ, r + ".entered");
    a.pushData(entering).pushi(0).op(STIV);
    a.sym(native(kPlayerSetCustomState)).pushi(0).pushi(0).xcall(2, 1).op16(RELEASE, 12);
    a.label(r + ".entered");
    // The run's first load opens with the intro, faded out and in, in its second frame: by then
    // the count a reload carries over has come back, and the sounds the start played have
    // reached the audio kit (a movie taking the stream file in the level's first frame leaves
    // the kit a stream without its file).
    a.pushData(introWanted).op(LDI).jump(JZ, r + ".played");
    a.pushData(frames).op(LDI).pushi(2).op(EQI).jump(JZ, r + ".played");
    a.pushData(reloadCount).op(LDI).jump(JNZ, r + ".played");
    a.sym(native(kPlayMovie)).pushData(introMovie).pushi(1).xcall(2, 1).op16(RELEASE, 12);
    a.label(r + ".played");
    a.pushCode(kSampleParticleDriverLabel).op(CALL);
    sampleLiveCall(a, objects, frames, r);
    sampleLiveMessage(a, objects, frames, messageWanted, r);
    a.op16(PUSHFRAME, 8).op(LDF).pushCode(kSampleExplosionDriverLabel).op(CALL).op16(RELEASE, 4);
    // A second in, a countdown starts, reported to "CountDownCallBack".
    a.pushData(frames).op(LDI).pushi(kSampleCountDownFrame).op(EQI).jump(JZ, r + ".counting");
    a.sym(native(kSetCountDown)).pushf(kSampleCountDownSeconds).pushi(0);
    a.xcall(2, 0, 0x1).op16(RELEASE, 12);
    a.label(r + ".counting");
    int step = 0;
    for (const SampleEffectStep& e : kSampleEffectSteps) {
        const std::string next = r + ".step" + std::to_string(step++);
        a.pushData(frames).op(LDI).pushi(e.frame).op(EQI).jump(JZ, next);
        switch (e.what) {
            case SampleEffect::LetterboxIn:
            case SampleEffect::LetterboxOut:
                a.sym(native(kSetLetterBox)).pushi(e.what == SampleEffect::LetterboxIn);
                a.xcall(1, 0).op16(RELEASE, 8);
                break;
            case SampleEffect::Shake:
                a.sym(native(kSetShake)).pushf(kSampleShake[0]).pushf(kSampleShake[1]);
                a.xcall(2, 0, 0x3).op16(RELEASE, 12);
                break;
            case SampleEffect::SmokeOn:
            case SampleEffect::SmokeOff:
                a.sym(native(kSetSmoke)).pushi(e.what == SampleEffect::SmokeOn);
                a.pushi(int32_t(kSampleSmokeColours[0])).pushi(int32_t(kSampleSmokeColours[1]));
                a.xcall(3, 0).op16(RELEASE, 16);
                break;
        }
        a.label(next);
    }
    // The far end of the last room sends the player back to the first.
    a.sym(uint16_t(objects + kGetPosition)).sym(uint16_t(player)).op(LDP).pushData(playerAt);
    a.xcall(2, 0).op16(RELEASE, 12);
    a.sym(uint16_t(objects + kXGoneIsVectorIn)).sym(uint16_t(roomEnd)).op(LDP).pushData(playerAt);
    a.xcall(2, 1).op16(RELEASE, 12).op(PUSHRET).jump(JZ, r + ".stays");
    a.sym(native(kPlayerTeleport)).pushData(sentBackTo).pushData(sentBackFacing).xcall(2, 1);
    a.op16(RELEASE, 12);
    a.label(r + ".stays");
    // The hazard square: every so many frames the player stands on it, a shot in range from
    // above its head. The count starts again whenever it steps off.
    a.sym(uint16_t(objects + kXGoneIsVectorIn)).sym(uint16_t(hazard)).op(LDP).pushData(playerAt);
    a.xcall(2, 1).op16(RELEASE, 12).op(PUSHRET).jump(JNZ, r + ".onHazard");
    a.pushData(onHazard).pushi(0).op(STIV);
    a.jump(JMP, r + ".offHazard");
    a.label(r + ".onHazard");
    a.pushData(onHazard).pushData(onHazard).op(LDI).pushi(1).op(ADDI).op(STIV);
    a.pushData(onHazard).op(LDI).pushi(kSampleHazardFrames).op(LTI).jump(JNZ, r + ".offHazard");
    a.pushData(onHazard).pushi(0).op(STIV);
    for (uint32_t k = 0; k < 3; ++k) {
        a.pushData(shotFrom + 4 * k).pushData(playerAt + 4 * k).op(LDF);
        if (k == 2) {
            a.pushf(kSampleHazardShot[0]).op(ADDF);
        }
        a.op(STFV);
    }
    a.sym(native(kShootInRange)).sym(uint16_t(player)).op(LDP).pushData(shotFrom);
    a.pushf(kSampleHazardShot[1]).pushf(kSampleHazardShot[2]).pushf(kSampleHazardShot[3]);
    a.xcall(5, 0, 0x1C).op16(RELEASE, 24);
    a.label(r + ".offHazard");
    // The device button with the gun drawn kills the player, whose death fails the mission:
    // the screen and the music fade, the game-over movie plays, then the choice to continue or
    // quit. Reading the button takes its press, so it is read only then: with the gun holstered
    // the press is the scanner's.
    a.sym(native(kIsGearActive)).pushi(kGunGear).xcall(1, 1).op16(RELEASE, 8).op(PUSHRET);
    a.jump(JZ, r + ".action");
    a.sym(native(kActionDeviceTouched)).xcall(0, 1).op16(RELEASE, 4).op(PUSHRET);
    a.jump(JZ, r + ".action");
    a.sym(native(kPlayerKill)).xcall(0, 1).op16(RELEASE, 4);
    a.label(r + ".action");
    a.sym(native(kActionTouched)).xcall(0, 1).op16(RELEASE, 4).op(PUSHRET);
    a.jump(JZ, r + ".done");
    a.sym(native(kLevelSwitch)).pushData(title).xcall(1, 0).op16(RELEASE, 8);
    a.jump(JMP, r + ".done");
    a.label(r + ".save");
    a.sym(native(kIoWriteInt)).pushData(reloadCount).op(LDI).pushi(1).op(ADDI);
    a.xcall(1, 0).op16(RELEASE, 8);
    a.jump(JMP, r + ".done");
    a.label(r + ".load");
    a.pushData(reloadCount);
    a.sym(native(kIoReadInt)).xcall(0, 1).op16(RELEASE, 4).op(PUSHRET);
    a.op(STIV);
    a.jump(JMP, r + ".done");

    sampleParticleDriver(a, objects, frames);
    sampleExplosionDriver(a, objects, frames);

    // Frame: the argument +8, the seconds left +12.
    a.label("CountDownCallBack").enter();
    a.pushData(countDownLeft).op16(PUSHFRAME, 12).op(LDI).op(STIV);
    a.leave();

    // The security manager's level function. Frame: level +8.
    a.label(kSampleAlertFunction).enter();
    a.pushData(alertLevel).op16(PUSHFRAME, 8).op(LDI).op(STIV);
    a.leave();

    a.exportCode("GameManager", "GameManager");
    a.exportCode("CountDownCallBack", "CountDownCallBack");
    a.exportData(kSampleCountDownExport, countDownLeft);
    a.exportCode("SetTextDataEx", "GameManager.textTable");
    a.exportCode("GetIoGroupID", "GameManager.groupId");
    a.exportCode("GetIoLevelID", "GameManager.levelId");
    a.exportCode("GetMusicData", "GameManager.music");
    a.exportCode("DifficultyLevelSetting", "GameManager.difficulty");
    a.exportCode("AfterDraw", "AfterDraw");
    a.exportData(kReloadCountExport, reloadCount);
    a.exportData(kSampleAlertExport, alertLevel);
    a.exportData(kSampleGearLineExport, gearLine);
    a.exportData(kSampleCollectedLineExport, collectedLine);
}
