#include "support/PlayerCameraSettings.h"

#include <cstring>
#include <utility>

void playerCameraSettings(std::vector<uint32_t>& table) {
    const std::pair<int, float> words[] = {
        {1211, 20.0f}, // headroom at which the automatic pitch reaches its default
        {1212, 8.0f},  // the automatic pitch approaches over about 8 frames
        {1214, 0.05f}, // per tick, the automatic pitch target is followed by a twentieth
        {1215, 0.3f},  // default pitch: a little from above
        {1219, 0.6f},  // pitch limit below the target
        {1220, 1.0f},  // pitch limit above it
        {1224, 0.04f}, // automatic yaw speed at full deflection, per tick
        {1225, 4.0f},  // the view yaw follows the camera yaw over about 4 ticks
        {1226, 8.0f},  // roll decay
        {1227, 40.0f}, // orbit distance
        {1228, 10.0f}, // the distance limit drifts back over about 10 ticks
        {1230, 1.0f},  // field of view, radians
        {1231, 0.4f},  // first person, fully zoomed
        {1232, 1.4f},  // the eye on the head: first person unzoomed
        {1233, 1.0f},  // the scope
        {1238, 2.0f},  // look-at point: horizontal smoothing (twice this)
        {1240, 4.0f},  // ... rising
        {1241, 6.0f},  // ... falling
        {1242, 2.0f},  // ... rising in the scope view
        {1243, 2.0f},  // ... falling in the scope view
        {1244, 8.0f},  // side offset smoothing, x, y, z
        {1245, 8.0f},
        {1246, 8.0f},
        {1252, 1.0f}, // the visual position follows at once, x, y, z
        {1253, 1.0f},
        {1254, 1.0f},
        {1333, 0.5f}, // dodge mode halves the camera's turning
        {1335, 4.0f}, // the camera yaw follows the wanted yaw over about 4 ticks
        // First person where the ceiling comes within this of the feet: under the crawl space's
        // slab (14) and nowhere the standing or crouched figure goes else.
        {1360, 14.0f},
    };
    for (const auto& [word, value] : words) {
        std::memcpy(&table[size_t(word)], &value, sizeof value);
    }
}
