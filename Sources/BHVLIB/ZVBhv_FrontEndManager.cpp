/*
 * Holds the storage behind the front end's shared statics and the database names that go with
 * them, and builds the names of the controller-layout pictures from an index. The map ids and
 * sound pointers start at zero and are only defined here, not loaded. Each name array runs
 * parallel to its id array, so a change of order in one must be made in the other.
 */
#include "BHVLIB/ZVBhv_FrontEndManager.h"

#include <cstdio>

// The game manager clears this in its OnStartGame and tests it in OnPostStartGame, so it has to be
// set between the two for the front-end branch to be taken.
uint32_t ZVBhv_FrontEndManager::bIsStarted = 0;
uint32_t ZVBhv_FrontEndManager::bPlayedLegalMovie = 0;

int32_t ZVBhv_FrontEndManager::MapIdDuskVaneLogo[FRONTEND_LOGO_MAPS] = {};
int32_t ZVBhv_FrontEndManager::MapIdKessaBackground[FRONTEND_BACKGROUND_MAPS] = {};
int32_t ZVBhv_FrontEndManager::MapIdPhoenixSeal = 0;
int32_t ZVBhv_FrontEndManager::MapIdBackgroundCircleQuad = 0;
int32_t ZVBhv_FrontEndManager::MapIdDifficulty[FRONTEND_DIFFICULTY_MAPS] = {};
int32_t ZVBhv_FrontEndManager::MapIdKessa1[FRONTEND_HALF_MAPS] = {};
int32_t ZVBhv_FrontEndManager::MapIdKessa2[FRONTEND_HALF_MAPS] = {};
int32_t ZVBhv_FrontEndManager::MapIdDuskVaneBadge[FRONTEND_BADGE_MAPS] = {};
int32_t ZVBhv_FrontEndManager::MapIdController = 0;
int32_t ZVBhv_FrontEndManager::MapIdCtrlConfig[FRONTEND_CTRL_CONFIG_MAPS] = {};

sGDBSND* ZVBhv_FrontEndManager::pSndSelectDefault = nullptr;
sGDBSND* ZVBhv_FrontEndManager::pSndBackDefault = nullptr;
sGDBSND* ZVBhv_FrontEndManager::pSndSelectMain = nullptr;
sGDBSND* ZVBhv_FrontEndManager::pSndSelectProfile = nullptr;
sGDBSND* ZVBhv_FrontEndManager::pSndSelectDifficulty = nullptr;
sGDBSND* ZVBhv_FrontEndManager::pSndEnterNameBackspace = nullptr;
sGDBSND* ZVBhv_FrontEndManager::pSndEnterNameLetter = nullptr;
sGDBSND* ZVBhv_FrontEndManager::pSndCreateProfileSave = nullptr;
sGDBSND* ZVBhv_FrontEndManager::pSndControlAdjust = nullptr;

const char* const ZVBhv_FrontEndManager::kLogoMapNames[FRONTEND_LOGO_MAPS] = {
    "DuskVane01", "DuskVane02", "DuskVane03"};
const char* const ZVBhv_FrontEndManager::kBackgroundMapNames[FRONTEND_BACKGROUND_MAPS] = {
    "KessaBackgrnd01", "KessaBackgrnd02", "KessaBackgrnd03", "KessaBackgrnd04"};
const char* const ZVBhv_FrontEndManager::kPhoenixSealMapName = "Phoenix_seal";
const char* const ZVBhv_FrontEndManager::kBackgroundCircleQuadMapName = "backgrnd01";
const char* const ZVBhv_FrontEndManager::kDifficultyMapNames[FRONTEND_DIFFICULTY_MAPS] = {
    "Difficulty_easy", "Difficulty_medium", "Difficulty_hard"};
const char* const ZVBhv_FrontEndManager::kKessa1MapNames[FRONTEND_HALF_MAPS] = {"Kessa_top",
                                                                                "Kessa_bottom"};
const char* const ZVBhv_FrontEndManager::kKessa2MapNames[FRONTEND_HALF_MAPS] = {"Kessa_02_top",
                                                                                "Kessa_02_bottom"};
const char* const ZVBhv_FrontEndManager::kBadgeMapNames[FRONTEND_BADGE_MAPS] = {
    "DuskVaneBadge01", "DuskVaneBadge02", "DuskVaneBadge03", "DuskVaneBadge04"};
const char* const ZVBhv_FrontEndManager::kControllerMapName = "Controller01";
// The position is the only link between a name and its pointer: entry 0 belongs to
// pSndSelectDefault, entry 8 to pSndControlAdjust.
const char* const ZVBhv_FrontEndManager::kSoundNames[9] = {
    "GEN_SYS_SELECT",  "SYS_BACK",     "SYS_MAIN",       "SYS_PROFILE", "SYS_DIFFICULTY",
    "SYS_NAME_REMOVE", "SYS_NAME_ADD", "SYS_LOAD_START", "SYS_CONTROL"};

void ZVBhv_FrontEndManager::CtrlConfigMapName(int index, char* out) {
    static const char* const kLanguages[FRONTEND_CTRL_LANGUAGES] = {"EN", "DE", "FR",
                                                                    "SP", "IT", "DU"};
    // The valid range is 0..35. The empty name is written before returning, so out must hold at
    // least one byte even for a bad index.
    if (index < 0 || index >= FRONTEND_CTRL_CONFIG_MAPS) {
        out[0] = '\0';
        return;
    }
    // Configuration by configuration, language by language, half a before half b.
    const int config = index / (FRONTEND_CTRL_LANGUAGES * 2);
    // Each configuration spans 12 indices, two for each language. Index 17 gives configuration 1,
    // language 8 % 6 = 2 and half b, hence "Ctrl_Config02b_FR".
    const int language = index / 2 % FRONTEND_CTRL_LANGUAGES;
    const char half = char('a' + index % 2);
    // The number is printed from 1 with two digits. Names come to 17 characters, which with the
    // terminator fills the 18 bytes exactly.
    std::snprintf(out, FRONTEND_CTRL_CONFIG_NAME, "Ctrl_Config%02d%c_%s", config + 1, half,
                  kLanguages[language]);
}
