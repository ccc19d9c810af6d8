#pragma once
// What the front end shares with the in-game screens: whether it runs, the font slots of its
// texts, and the textures and sounds its start of game loads just in time. One front end runs
// at a time; everything here lives for the whole run.

#include <cstdint>

struct sGDBSND;

constexpr int FRONTEND_LOGO_MAPS = 3;
constexpr int FRONTEND_BACKGROUND_MAPS = 4;
constexpr int FRONTEND_DIFFICULTY_MAPS = 3;
constexpr int FRONTEND_HALF_MAPS = 2; // top, bottom
constexpr int FRONTEND_BADGE_MAPS = 4;
constexpr int FRONTEND_CTRL_CONFIGS = 3;
constexpr int FRONTEND_CTRL_LANGUAGES = 6;
constexpr int FRONTEND_CTRL_CONFIG_MAPS = FRONTEND_CTRL_CONFIGS * FRONTEND_CTRL_LANGUAGES * 2;
// Longest controller-layout picture name with its terminator ("Ctrl_Config01a_EN").
constexpr int FRONTEND_CTRL_CONFIG_NAME = 18;

class ZVBhv_FrontEndManager {
public:
    // 1 exactly while the front-end level runs; every reader takes its in-game branch otherwise.
    static uint32_t bIsStarted;
    // Set once the start-up legal movie has played; the level music waits for it.
    static uint32_t bPlayedLegalMovie;

    static constexpr int iTitleFontSlotIdx = 0;
    static constexpr int iTitleFontDarkSlotIdx = 1;
    static constexpr int iMenuFontSlotIdx = 2;
    static constexpr int iMenuFontDarkSlotIdx = 3;
    static constexpr int iSmallFontSlotIdx = 4;

    // Map ids, valid while the front-end level runs.
    static int32_t MapIdDuskVaneLogo[FRONTEND_LOGO_MAPS];
    static int32_t MapIdKessaBackground[FRONTEND_BACKGROUND_MAPS];
    static int32_t MapIdPhoenixSeal;
    static int32_t MapIdBackgroundCircleQuad;
    static int32_t MapIdDifficulty[FRONTEND_DIFFICULTY_MAPS];
    static int32_t MapIdKessa1[FRONTEND_HALF_MAPS];
    static int32_t MapIdKessa2[FRONTEND_HALF_MAPS];
    static int32_t MapIdDuskVaneBadge[FRONTEND_BADGE_MAPS];
    static int32_t MapIdController;
    static int32_t MapIdCtrlConfig[FRONTEND_CTRL_CONFIG_MAPS];

    static sGDBSND* pSndSelectDefault;
    static sGDBSND* pSndBackDefault;
    static sGDBSND* pSndSelectMain;
    static sGDBSND* pSndSelectProfile;
    static sGDBSND* pSndSelectDifficulty;
    static sGDBSND* pSndEnterNameBackspace;
    static sGDBSND* pSndEnterNameLetter;
    static sGDBSND* pSndCreateProfileSave;
    static sGDBSND* pSndControlAdjust;

    // Database names of the maps and sounds above, in their order.
    static const char* const kLogoMapNames[FRONTEND_LOGO_MAPS];
    static const char* const kBackgroundMapNames[FRONTEND_BACKGROUND_MAPS];
    static const char* const kPhoenixSealMapName;
    static const char* const kBackgroundCircleQuadMapName;
    static const char* const kDifficultyMapNames[FRONTEND_DIFFICULTY_MAPS];
    static const char* const kKessa1MapNames[FRONTEND_HALF_MAPS];
    static const char* const kKessa2MapNames[FRONTEND_HALF_MAPS];
    static const char* const kBadgeMapNames[FRONTEND_BADGE_MAPS];
    static const char* const kControllerMapName;
    static const char* const kSoundNames[9];
    // Name of MapIdCtrlConfig[index] into out (FRONTEND_CTRL_CONFIG_NAME bytes); an index out
    // of range gives an empty name.
    static void CtrlConfigMapName(int index, char* out);
};
