#pragma once
// The player's tuning block: 1,520 words the level script writes by index, so every index
// here is part of the interface between the level scripts and the program.

#include <cstdint>
#include <cstring>

constexpr int ZVBHV_PLR_SETTINGS_WORDS = 1520;
// What every word holds before the script writes it; nothing tests for it.
constexpr uint32_t ZVBHV_PLR_SETTING_UNSET = 0x14031973;

// Word indices whose role the program fixes.
enum ZVBHV_PLR_SETTING_WORD : int {
    PLRSET_SOUNDS = 0, // 77 sound pointers, one per player sound type
    PLRSET_SOUND_COUNT = 77,
    PLRSET_UNSETFLOATS = 78, // 78..95: -1.0
    PLRSET_UNSETFLOATS_END = 95,
    PLRSET_TAKEDOWNS = 96, // 15 entries of 10 words
    PLRSET_TAKEDOWN_SIZE = 10,
    PLRSET_TAKEDOWN_COUNT = 15,
    PLRSET_TAKEDOWN_ANIM = 0,
    PLRSET_TAKEDOWN_BOXMIN = 1,
    PLRSET_TAKEDOWN_BOXMAX = 4,
    PLRSET_TAKEDOWN_SOUNDS = 7,
    PLRSET_PAIRS = 246, // 429 pairs: normal value, dodge-mode value
    PLRSET_PAIR_COUNT = 429,
    PLRSET_ANIMPACKAGE0 = 1188,
    PLRSET_ANIMPACKAGE1 = 1189,
    PLRSET_NODEIDS = 1190, // element ids of skeleton nodes 0..20
    PLRSET_NODE_COUNT = 21,
    PLRSET_CAM_WEAPON0 = 1215,
    PLRSET_AIMPITCH_BELOW = 1219,
    PLRSET_AIMPITCH_ABOVE = 1220,
    PLRSET_CAM_WEAPON1 = 1227,
    PLRSET_TARGETWORDS = 1263, // 4 words copied into the targeting's record
    PLRSET_RANGES = 1267,      // 4 range tables: five bounds and a count
    PLRSET_RANGE_SIZE = 6,     // the count is the last word
    PLRSET_RANGE_BOUNDS = 5,
    PLRSET_RANGE_COUNT = 4,
    PLRSET_RANGE_FORWARD = 1267,
    PLRSET_RANGE_BACKWARD = 1273,
    PLRSET_RANGE_LATERAL = 1279,
    PLRSET_RANGE_WALLROPE = 1285,
    PLRSET_VOLUME_STAND = 1291, // 7 floats per collision volume
    PLRSET_VOLUME_CROUCH = 1298,
    PLRSET_VOLUME_ROPE = 1305,
    PLRSET_VOLUME_SIZE = 7,
    PLRSET_TEMP_DRIFT = 1319,
    PLRSET_TEMP_RISE = 1320,
    PLRSET_TEMP_FALL = 1321,
    PLRSET_NOHIDE_TIME = 1322,
    PLRSET_HIDE_DELAY = 1323,
    PLRSET_FOOTSTEP_WALK = 1325,
    PLRSET_FOOTSTEP_RUN = 1326,
    PLRSET_BATTERY_RECHARGE = 1329,
    PLRSET_DODGE_TIMECOEF = 1332,
    PLRSET_DODGE_SPEED = 1333,
    PLRSET_SECTOR_FORWARD = 1336, // widths of the stick's sectors
    PLRSET_SECTOR_BACKWARD = 1337,
    PLRSET_SECTOR_CLIMBFORWARD = 1338,
    PLRSET_SECTOR_CLIMBBACKWARD = 1339,
    PLRSET_VISUALTURN_CURVE = 1342,
    PLRSET_SMOOTHING = 1343, // x, y, z divisors
    PLRSET_SMOOTHING_DODGE = 1346,
    PLRSET_TILT_GROW = 1349,
    PLRSET_TILT_SHRINK = 1350,
    PLRSET_AIRVENT_HEIGHT = 1360,
    PLRSET_LIFE = 1361,
    PLRSET_FIDGET_MIN = 1371, // seconds between two fidgets
    PLRSET_FIDGET_MAX = 1372,
    PLRSET_JUMP_CLEARANCE = 1384,
    PLRSET_FLOOR_TIME = 1457,     // longest time lying
    PLRSET_FLOOR_HITDELAY = 1458, // hit-reaction delay while lying, and on getting up
    PLRSET_FLOOR_GETUPDELAY = 1459,
    PLRSET_HIT_DELAY = 1460,
    PLRSET_FLOOR_SWINGS = 1461, // int: stick swings on one axis that get the player up
    PLRSET_ALIGN_RANGE = 1470,  // the camera's align lock while lying and acting
    PLRSET_ALIGN_SPEED_ACTION = 1471,
    PLRSET_ALIGN_SPEED = 1472, // on the ground
    PLRSET_ALIGN_STEP = 1473,
    PLRSET_ROPE_ACTION_DISTANCE = 1483,
    PLRSET_ROPE_ACTION_ANGLE = 1484,
    PLRSET_ROPE_SEGMENTS = 1488,
    PLRSET_ROPE_SEGMENT_MASS = 1499,
    PLRSET_FATALITY_DISTANCE = 1515,
};

// The set of values the script is asked to write: 0..2 at level start, then one per state.
enum ZVBHV_PLR_SETTING_EVENT : int {
    ZVBHV_PLR_SETTING_START0 = 0,
    ZVBHV_PLR_SETTING_START1 = 1,
    ZVBHV_PLR_SETTING_START2 = 2,
    ZVBHV_PLR_SETTING_PUSHPULL = 3,
    ZVBHV_PLR_SETTING_SHOT = 4,
    ZVBHV_PLR_SETTING_SHOTC = 5,
    ZVBHV_PLR_SETTING_DIESHOTC = 6,
    ZVBHV_PLR_SETTING_DIEALONGSHOT = 7,
    ZVBHV_PLR_SETTING_CLOSEUP = 8,
    ZVBHV_PLR_SETTING_SEARCH = 9,
    ZVBHV_PLR_SETTING_PLAYMESSAGE = 10,
    ZVBHV_PLR_SETTING_DIESHOT = 11,
    ZVBHV_PLR_SETTING_DIEFALL = 12,
    ZVBHV_PLR_SETTING_REPULSE = 13,
    ZVBHV_PLR_SETTING_FATALITY = 16,
    ZVBHV_PLR_SETTING_FATALITYCOMBOS = 17,
    ZVBHV_PLR_SETTING_ROLLF = 18,
    ZVBHV_PLR_SETTING_ROLLB = 19,
    ZVBHV_PLR_SETTING_ALONGS = 21,
    ZVBHV_PLR_SETTING_STAY = 22,
    ZVBHV_PLR_SETTING_STAYFLOOR = 23,
    ZVBHV_PLR_SETTING_STOPF = 24,
    ZVBHV_PLR_SETTING_STOPWALLF = 25,
    ZVBHV_PLR_SETTING_STAYC = 26,
    ZVBHV_PLR_SETTING_MOVECLIMBF = 27,
    ZVBHV_PLR_SETTING_MOVEF = 29,
    ZVBHV_PLR_SETTING_MOVEROLLF = 30,
    ZVBHV_PLR_SETTING_MOVECF = 31,
    ZVBHV_PLR_SETTING_MOVECB = 32,
    ZVBHV_PLR_SETTING_MOVECLR = 33, // MoveCL and MoveCR
    ZVBHV_PLR_SETTING_MOVEB = 34,
    ZVBHV_PLR_SETTING_MOVELR = 36, // MoveL and MoveR
    ZVBHV_PLR_SETTING_FALLF = 41,
    ZVBHV_PLR_SETTING_FALLS = 42,
    ZVBHV_PLR_SETTING_FALLB = 43,
    ZVBHV_PLR_SETTING_FALLLR = 44, // FallL and FallR
    ZVBHV_PLR_SETTING_RECEPTIONF = 45,
    ZVBHV_PLR_SETTING_RECEPTIONS = 46,
    ZVBHV_PLR_SETTING_RECEPTIONB = 47,
    ZVBHV_PLR_SETTING_RECEPTIONLR = 48, // ReceptionL and ReceptionR
    ZVBHV_PLR_SETTING_CLIMB = 50,
    ZVBHV_PLR_SETTING_RESET = 51,
    ZVBHV_PLR_SETTING_ROPEALONGG = 52,
    ZVBHV_PLR_SETTING_ROPECEILING = 53,
    ZVBHV_PLR_SETTING_LADDER = 55,
    ZVBHV_PLR_SETTING_CLAMBER = 56,
    ZVBHV_PLR_SETTING_INTERACT = 57,
    ZVBHV_PLR_SETTING_FIRSTPERSONGUN = 58,
    ZVBHV_PLR_SETTING_GRABBODY = 59,
    ZVBHV_PLR_SETTING_HIDE = 60,
    ZVBHV_PLR_SETTING_LOOKAT = 62,
    ZVBHV_PLR_SETTING_PLAYHINT = 64,
    ZVBHV_PLR_SETTING_PIPE = 65,
    ZVBHV_PLR_SETTING_PUNCHKICK = 67,
    ZVBHV_PLR_SETTING_CUSTOMANIM = 68,
    ZVBHV_PLR_SETTING_MOVETURN = 69,
};

// The block as the script sees it: words it writes floats, integers, ids or pointers into.
struct ZVBHV_PLR_SETTINGS {
    uint32_t Words[ZVBHV_PLR_SETTINGS_WORDS];

    uint32_t Word(int i) const { return Words[i]; }
    float Float(int i) const {
        float f;
        std::memcpy(&f, &Words[i], sizeof f);
        return f;
    }
    void SetWord(int i, uint32_t v) { Words[i] = v; }
    void SetFloat(int i, float v) { std::memcpy(&Words[i], &v, sizeof v); }
};
static_assert(sizeof(ZVBHV_PLR_SETTINGS) == 6080);
