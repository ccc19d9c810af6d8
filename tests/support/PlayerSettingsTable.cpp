#include "support/PlayerSettingsTable.h"

#include "support/PlayerCameraSettings.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "support/PlayerRigFigure.h"

namespace {

uint32_t bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

} // namespace

std::vector<uint32_t> playerSettingsTable() {
    std::vector<uint32_t> t(ZVBHV_PLR_SETTINGS_WORDS, ZVBHV_PLR_SETTING_UNSET);
    // The presets, as the player writes them before asking the script.
    for (int i = 0; i < PLRSET_SOUND_COUNT; ++i) {
        t[size_t(i)] = 0;
    }
    for (int i = PLRSET_UNSETFLOATS; i <= PLRSET_UNSETFLOATS_END; ++i) {
        t[size_t(i)] = bits(-1.0f);
    }
    for (int k = 0; k < PLRSET_TAKEDOWN_COUNT; ++k) {
        const size_t e = size_t(PLRSET_TAKEDOWNS + PLRSET_TAKEDOWN_SIZE * k);
        for (int i = PLRSET_TAKEDOWN_BOXMIN; i < PLRSET_TAKEDOWN_SOUNDS; ++i) {
            t[e + size_t(i)] = bits(-1.0f);
        }
        for (int i = PLRSET_TAKEDOWN_SOUNDS; i < PLRSET_TAKEDOWN_SIZE; ++i) {
            t[e + size_t(i)] = 0xFFFFFFFFu;
        }
    }
    for (int i = 0; i < 2 * PLRSET_PAIR_COUNT; ++i) {
        t[size_t(PLRSET_PAIRS + i)] = 0;
    }
    t[PLRSET_ANIMPACKAGE0] = t[PLRSET_ANIMPACKAGE1] = 0;
    for (int i = 0; i < PLRSET_RANGE_SIZE * PLRSET_RANGE_COUNT; ++i) {
        t[size_t(PLRSET_RANGES + i)] = 0;
    }

    for (int i = 0; i < PLRSET_NODE_COUNT; ++i) {
        t[size_t(PLRSET_NODEIDS + i)] = kRigFigureNodeIds[i];
    }
    // Until the takedowns have animations of their own, each takes its box from the idle (3),
    // which the figure's package holds.
    for (int k = 0; k < PLRSET_TAKEDOWN_COUNT; ++k) {
        t[size_t(PLRSET_TAKEDOWNS + PLRSET_TAKEDOWN_SIZE * k + PLRSET_TAKEDOWN_ANIM)] = 3;
    }
    // Collision volumes: camera drop, height, half width, step height, eye heights (plain,
    // scope, start).
    const float stand[PLRSET_VOLUME_SIZE] = {
        0, kPlayerHeight, kPlayerHalfWidth, kPlayerStepHeight, 16, 16, 16};
    const float crouch[PLRSET_VOLUME_SIZE] = {0, 11, kPlayerHalfWidth, kPlayerStepHeight, 9, 9, 9};
    const float rope[PLRSET_VOLUME_SIZE] = {
        0, kPlayerHeight, kPlayerHalfWidth, kPlayerStepHeight, 16, 16, 16};
    for (int i = 0; i < PLRSET_VOLUME_SIZE; ++i) {
        t[size_t(PLRSET_VOLUME_STAND + i)] = bits(stand[i]);
        t[size_t(PLRSET_VOLUME_CROUCH + i)] = bits(crouch[i]);
        t[size_t(PLRSET_VOLUME_ROPE + i)] = bits(rope[i]);
    }
    // No smoothing: the visual position and the tilt follow at once.
    for (int i = PLRSET_SMOOTHING; i <= PLRSET_TILT_SHRINK; ++i) {
        t[size_t(i)] = bits(1.0f);
    }
    // The temperature holds at its maximum until a surface moves it.
    t[PLRSET_TEMP_DRIFT] = bits(0.0f);
    t[PLRSET_TEMP_RISE] = bits(0.5f);
    t[PLRSET_TEMP_FALL] = bits(0.5f);
    // The stick's four sectors a quarter turn each; two lateral speed ranges, 0 to 5 and 5 to 10;
    // dodging at half the world's pace, the player at its own.
    for (int i = PLRSET_SECTOR_FORWARD; i <= PLRSET_SECTOR_CLIMBBACKWARD; ++i) {
        t[size_t(i)] = bits(1.5707964f);
    }
    const float lateral[] = {0.0f, 5.0f, 10.0f};
    for (size_t i = 0; i < std::size(lateral); ++i) {
        t[PLRSET_RANGE_LATERAL + i] = bits(lateral[i]);
    }
    t[PLRSET_RANGE_LATERAL + PLRSET_RANGE_BOUNDS] = uint32_t(std::size(lateral));
    t[PLRSET_VISUALTURN_CURVE] = bits(1.0f);
    t[PLRSET_DODGE_TIMECOEF] = bits(0.5f);
    t[PLRSET_DODGE_SPEED] = bits(2.0f);
    t[PLRSET_HIT_DELAY] = bits(0.5f);
    t[PLRSET_HIDE_DELAY] = bits(1.0f);
    t[PLRSET_LIFE] = bits(100.0f);
    t[PLRSET_ROPE_SEGMENTS] = 8;
    // Idle: a fidget every 3 to 6 s; lying at most 4 s, or until the stick swings past 3 times;
    // the camera's align lock stays off.
    t[PLRSET_FIDGET_MIN] = bits(3.0f);
    t[PLRSET_FIDGET_MAX] = bits(6.0f);
    t[PLRSET_FLOOR_TIME] = bits(4.0f);
    t[PLRSET_FLOOR_HITDELAY] = bits(1.0f);
    t[PLRSET_FLOOR_GETUPDELAY] = bits(0.25f);
    t[PLRSET_FLOOR_SWINGS] = 3;
    for (int i = PLRSET_ALIGN_RANGE; i <= PLRSET_ALIGN_STEP; ++i) {
        t[size_t(i)] = bits(0.0f);
    }
    // Walking: the body turns up to a quarter turn each way toward the camera stick, leans a
    // little into the stick, crouch-walks in first person at 0.05 to 0.1 a tick, and the
    // sideways and crouched walks follow the stick over about 4 ticks.
    t[1340] = t[1341] = bits(1.5707964f);
    t[1352] = bits(0.5f);
    t[1353] = bits(1.0f);
    t[1356] = bits(0.3f);
    t[1362] = bits(0.05f);
    t[1363] = bits(0.1f);
    t[1382] = bits(4.0f);
    // Falling: gravity 0.08 a tick each tick (half of it in dodge mode) up to 4 a tick; in the
    // air the forward fall drifts at 0.3 a tick, 0.8 pushed, the others at 0.5, and the stick
    // follows over 8 ticks (4 on landing); the fall off the wall rope brakes by half a tick.
    t[1357] = bits(0.08f);
    t[1358] = bits(1.0f);
    t[1359] = bits(0.5f);
    t[1364] = bits(0.0f);
    for (int w : {1417, 1421, 1425, 1429}) {
        t[size_t(w)] = bits(4.0f);
    }
    t[1418] = bits(8.0f);
    t[1419] = t[1423] = t[1427] = bits(0.3f);
    t[1420] = bits(0.5f);
    t[1424] = t[1428] = bits(0.2f);
    t[1434] = bits(2.0f);
    t[1438] = bits(4.0f);
    // The rolls follow the stick over 4 ticks (their speeds are the events'); a turn round takes
    // 1 s for a whole circle.
    t[1374] = t[1376] = bits(4.0f);
    t[1365] = bits(1.0f);
    // The ledge, for a figure 18 high: shuffling 0.2 a tick each way; hanging with the edge 17.5
    // above the feet, just above the 17 that the lowering drops them; reaching 6 ahead, past a
    // marked lip 1 proud of its wall when lowered 3 out from the lip; the top found within 5
    // under the grab ray (more than a tick's fall); the wall rays 1 under the top and 2 to each
    // side, the hands 4 ahead of them and moving 2; walls up to 0.5 rad askew; turning to the
    // wall at 1 s a circle, blending in over 0.2 s out of a fall; pulling up to 7 ahead; back or
    // forward held from the grab acting after 0.3 s.
    const std::pair<int, float> ledge[] = {{1168, 0.2f}, {1170, 0.2f}, {1462, 17.5f}, {1463, 6.0f},
                                           {1464, 5.0f}, {1465, 0.2f}, {1466, 1.0f},  {1467, 2.0f},
                                           {1468, 0.5f}, {1469, 1.0f}, {1474, 4.0f},  {1475, 2.0f},
                                           {1479, 7.0f}, {1481, 0.3f}, {1482, 0.3f}};
    for (const auto& [word, value] : ledge) {
        t[size_t(word)] = bits(value);
    }
    // Against a wall: the stick followed over 4 ticks; the feet probed 3 to the side; pressing
    // to the wall 0.5 s; wall rays 8 long from 10 over the feet, walls up to 0.5 rad askew;
    // turning to the wall at 1 s a circle; the camera's align lock left off.
    const std::pair<int, float> wall[] = {{1366, 4.0f}, {1368, 5.0f},  {1370, 0.5f}, {1448, 4.0f},
                                          {1450, 0.5f}, {1451, 10.0f}, {1452, 1.0f}, {1453, 0.0f},
                                          {1454, 0.0f}, {1455, 0.0f},  {1456, 0.0f}};
    for (const auto& [word, value] : wall) {
        t[size_t(word)] = bits(value);
    }
    // The pipe slides down 0.1 a tick before its factors.
    t[1180] = bits(0.1f);
    // The grappling rope: offered from 60 away within 0.8 rad; thrown at 0.4/40 s a unit,
    // straightened in 0.25 s, the facing turned at 1 s a circle; the pull ends at most 45 short
    // of the rope's reach; the body's yaw follows over 10 ticks; the swing steps 0.05 rad a tick
    // and settles by 2 % a tick to 0.1 rad, swaying 0.05 rad, never past 0.6; the camera's align
    // lock left off.
    const std::pair<int, float> grapple[] = {
        {1483, 60.0f}, {1484, 0.8f},  {1489, 0.4f}, {1490, 0.25f}, {1493, 0.0f},  {1495, 0.0f},
        {1496, 0.0f},  {1497, 1.0f},  {1499, 1.0f}, {1506, 60.0f}, {1507, 10.0f}, {1508, 0.05f},
        {1509, 0.0f},  {1510, 0.05f}, {1511, 0.0f}, {1512, 0.6f},  {1513, 0.1f},  {1514, 0.02f}};
    for (const auto& [word, value] : grapple) {
        t[size_t(word)] = bits(value);
    }
    // The wall rope: climbing 0.5 a tick, rappelling 0.4 a tick while the smoothed stick is at
    // most 0.5 and 1.2 up to 1 (a stick followed over 4 ticks); the rope ends 2 over the floor
    // under the wall and reaches at most 150; each grip held a quarter of a second; the climb
    // ends 20 under the anchor.
    const std::pair<int, float> wallRope[] = {
        {1110, 0.5f},  {1111, 0.5f},  {1112, 0.5f},  {1113, 0.4f},  {1114, 1.0f},   {1115, 1.2f},
        {1285, 0.0f},  {1286, 0.5f},  {1287, 1.0f},  {1485, 2.0f},  {1487, 150.0f}, {1494, 0.0f},
        {1500, 0.25f}, {1501, 0.25f}, {1502, 0.25f}, {1503, 0.25f}, {1504, 20.0f},  {1505, 4.0f}};
    for (const auto& [word, value] : wallRope) {
        t[size_t(word)] = bits(value);
    }
    t[PLRSET_RANGE_WALLROPE + PLRSET_RANGE_BOUNDS] = 3;
    playerCameraSettings(t);
    return t;
}
