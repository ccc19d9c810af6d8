/*
 * Holds the parts of the audio context that need no driver: default parameter blocks, the volume
 * lookup, the reverb presets and the language mapping. InitSoundStruct overwrites the whole block,
 * so callers set their own fields after it and before creating the sound. The volume table is
 * filled by a static object's constructor, so GetVolume2dB depends on static initialisation having
 * run.
 */
#include "CORE/Aud/AudContext.h"

#include <cmath>

cAUDCONTEXT* pAudContext = nullptr;

namespace {
struct VolumeTable {
    VolumeTable() {
        // Set by hand because the logarithm of 0 is minus infinity.
        Aud_Volume2dBTable[0] = -60.0f;
        for (int i = 1; i < 256; ++i) {
            // Ten times the natural logarithm: entry 128 is about -6.9 and entry 1 about -55.5,
            // still above entry 0.
            Aud_Volume2dBTable[i] = static_cast<float>(10.0 * std::log(i / 256.0));
        }
    }
};
} // namespace

float Aud_Volume2dBTable[256];
// Exists for its constructor alone; nothing reads it.
static VolumeTable g_volumeTable;

// Records 1 to 23 are the published I3DL2 presets; 0 and 24 are silent.
const AUD_I3DL2_ENVIRONMENT Aud_EnvironmentEffects[25] = {
    {-10000, 0, 0.0f, 1.0f, 0.5f, -10000, 0.02f, -10000, 0.04f, 100.0f, 100.0f, 5000.0f},
    {-1000, -100, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f},
    {-1000, -6000, 0.0f, 0.17f, 0.10f, -1204, 0.001f, 207, 0.002f, 100.0f, 100.0f, 5000.0f},
    {-1000, -454, 0.0f, 0.40f, 0.83f, -1646, 0.002f, 53, 0.003f, 100.0f, 100.0f, 5000.0f},
    {-1000, -1200, 0.0f, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 100.0f, 60.0f, 5000.0f},
    {-1000, -6000, 0.0f, 0.50f, 0.10f, -1376, 0.003f, -1104, 0.004f, 100.0f, 100.0f, 5000.0f},
    {-1000, -300, 0.0f, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 100.0f, 100.0f, 5000.0f},
    {-1000, -476, 0.0f, 4.32f, 0.59f, -789, 0.020f, -289, 0.030f, 100.0f, 100.0f, 5000.0f},
    {-1000, -500, 0.0f, 3.92f, 0.70f, -1230, 0.020f, -2, 0.029f, 100.0f, 100.0f, 5000.0f},
    {-1000, 0, 0.0f, 2.91f, 1.30f, -602, 0.015f, -302, 0.022f, 100.0f, 100.0f, 5000.0f},
    {-1000, -698, 0.0f, 7.24f, 0.33f, -1166, 0.020f, 16, 0.030f, 100.0f, 100.0f, 5000.0f},
    {-1000, -1000, 0.0f, 10.05f, 0.23f, -602, 0.020f, 198, 0.030f, 100.0f, 100.0f, 5000.0f},
    {-1000, -4000, 0.0f, 0.30f, 0.10f, -1831, 0.002f, -1630, 0.030f, 100.0f, 100.0f, 5000.0f},
    {-1000, -300, 0.0f, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 100.0f, 100.0f, 5000.0f},
    {-1000, -237, 0.0f, 2.70f, 0.79f, -1214, 0.013f, 395, 0.020f, 100.0f, 100.0f, 5000.0f},
    {-1000, -270, 0.0f, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 100.0f, 100.0f, 5000.0f},
    {-1000, -3300, 0.0f, 1.49f, 0.54f, -2560, 0.162f, -613, 0.088f, 79.0f, 100.0f, 5000.0f},
    {-1000, -800, 0.0f, 1.49f, 0.67f, -2273, 0.007f, -2217, 0.011f, 50.0f, 100.0f, 5000.0f},
    {-1000, -2500, 0.0f, 1.49f, 0.21f, -2780, 0.300f, -2014, 0.100f, 27.0f, 100.0f, 5000.0f},
    {-1000, -1000, 0.0f, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100.0f, 100.0f, 5000.0f},
    {-1000, -2000, 0.0f, 1.49f, 0.50f, -2466, 0.179f, -2514, 0.100f, 21.0f, 100.0f, 5000.0f},
    {-1000, 0, 0.0f, 1.65f, 1.50f, -1363, 0.008f, -1153, 0.012f, 100.0f, 100.0f, 5000.0f},
    {-1000, -1000, 0.0f, 2.81f, 0.14f, 429, 0.014f, 648, 0.021f, 80.0f, 60.0f, 5000.0f},
    {-1000, -4000, 0.0f, 1.49f, 0.10f, -449, 0.007f, 1700, 0.011f, 100.0f, 100.0f, 5000.0f},
    {-10000, 0, 0.0f, 1.0f, 0.5f, -10000, 0.02f, -10000, 0.04f, 100.0f, 100.0f, 5000.0f},
};

// The values go in by position, so reordering the fields of AUD_BASIC_SOUND would silently shift
// them.
int cAUDCONTEXT::InitSoundStruct(AUD_BASIC_SOUND* b) {
    *b = AUD_BASIC_SOUND{nullptr, AUD_PRIORITY_DEFAULT,  1.0f,    1.0f,
                         0.0f,    AUD_FLAG_SELF_DESTROY, nullptr, nullptr,
                         0};
    return 1;
}

// Cleared first, which leaves the pointers null and the position at the origin. The defaults give
// full volume at radius 10 and none at 20.
int cAUDCONTEXT::InitSoundStruct(AUD_CAKE_SOUND* b) {
    *b = AUD_CAKE_SOUND{};
    b->priority = AUD_PRIORITY_DEFAULT;
    b->volume = 1.0f;
    b->pitch = 1.0f;
    b->outerRadius = 20.0f;
    b->outerVolume = 0.0f;
    b->innerRadius = 10.0f;
    b->innerVolume = 1.0f;
    b->direction = {0.0f, 0.0f, 1.0f};
    b->param = {1.0f, 1.0f};
    b->flags = AUD_FLAG_SELF_DESTROY;
    b->effects = {0, 0, -2000, -2000, 1.0f, 0, 0.0f, 0, 0.0f};
    return 1;
}

// Environment 0 is one of the two silent records.
int cAUDCONTEXT::InitSoundStruct(AUD_ROOM* b) {
    *b = AUD_ROOM{0xFFFFFFFFu, nullptr, AUD_PRIORITY_DEFAULT, 1.0f, 1.0f, nullptr, nullptr, nullptr,
                  0,           0};
    return -1;
}

// Room handles of 0 stand for no room until the caller fills them in.
int cAUDCONTEXT::InitSoundStruct(AUD_JUNCTION* b) {
    *b = AUD_JUNCTION{
        0, 0, 0.25f, 20.0f, 1.0f, 1.0f, 0.5f, {1.0f, 1.0f}, {0, 0, 0}, {0.0f, 0.0f, 1.0f}, 0};
    return 1;
}

float cAUDCONTEXT::GetVolume2dB(float volume) {
    // The negated test sends NaN to the floor too.
    if (!(volume > 0.0f)) {
        return -60.0f;
    }
    if (volume >= 1.0f) {
        return 0.0f;
    }
    // Both ends are handled above, so the index stays within 0 to 255. A volume of 0.5 reads entry
    // 128, and anything below 1/256 reads entry 0.
    return Aud_Volume2dBTable[static_cast<int>(volume * 256.0f)];
}

int cAUDCONTEXT::SetLanguage(GDB_MLT_LANGUAGE language) {
    // The argument is signed, so this reaches the virtual overload and not this unsigned one
    // again.
    return SetLanguage(
        static_cast<AUD_SPOKEN_LANGUAGE>(language == 2 ? 1 : (language == 3 ? 2 : 0)));
}

const char* cAUDCONTEXT::GetPrefixLanguage(AUD_SPOKEN_LANGUAGE language) {
    return language == 1 ? "F_" : (language == 2 ? "G_" : "");
}

// Null outside 0 to 24. The record is part of the constant table and must not be freed.
const AUD_I3DL2_ENVIRONMENT* cAUDCONTEXT::GetEnvironmentData(AUD_I3DL2_ENVIRONMENT_PRESET preset) {
    return (preset >= 0 && preset < 25) ? &Aud_EnvironmentEffects[preset] : nullptr;
}
