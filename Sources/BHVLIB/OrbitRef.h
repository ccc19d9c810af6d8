#pragma once
// The drones' flight model: requests to look at and go to points become smoothed pitch and yaw
// rates and smoothed speeds along the body's own axes, integrated once per fixed tick of 1/60 s
// (rates in radians per tick, speeds in units per tick), banking into turns.

#include "CORE/BLib/MthTypes.h"

enum : int {
    ORBIT_BANK = 0,
    ORBIT_PITCH_SMOOTH = 1,
    ORBIT_YAW_SMOOTH = 2,
    ORBIT_FORWARD_SMOOTH = 3,
    ORBIT_LATERAL_SMOOTH = 4,
    ORBIT_VERTICAL_SMOOTH = 5,
    ORBIT_PITCH_GAIN = 6,
    ORBIT_YAW_GAIN = 7,
    ORBIT_FORWARD_GAIN = 8,
    ORBIT_LATERAL_GAIN = 9,
    ORBIT_VERTICAL_GAIN = 10,
    ORBIT_REACH = 17,
    ORBIT_FACING = 18,
    ORBIT_SETTING_COUNT = 19,
};

struct ORBIT_SETTINGS {
    float v[ORBIT_SETTING_COUNT];
};
static_assert(sizeof(ORBIT_SETTINGS) == 76);

class OrbitRef {
public:
    // Clears everything but the matrix; answers the position.
    MTH_VECTOR3& ResetState();
    void Update();
    void ThinkAboutLookAt(const MTH_VECTOR3& point, float yaw, float pitch);
    void ThinkAboutGoAt(const MTH_VECTOR3& point, float forward, float lateral, float vertical);
    void BeginCollide() {}
    void AddCollide(const MTH_VECTOR3&, const MTH_VECTOR3&) {}
    void EndCollide();

    // Whether every rate, speed, angle, the velocity and the matrix are finite numbers.
    bool IsFinite() const;

    // Rows forward, left, up and position from the angles and the roll.
    static void BuildMatrix(sMTHMATRIX43* m, float yaw, float pitch, float roll,
                            const MTH_VECTOR3& position);

    MTH_VECTOR3 Forward() const { return Row(0); }
    MTH_VECTOR3 Left() const { return Row(1); }
    MTH_VECTOR3 Up() const { return Row(2); }
    MTH_VECTOR3 Row(int i) const { return {Matrix.m[i][0], Matrix.m[i][1], Matrix.m[i][2]}; }

    ORBIT_SETTINGS Settings{};
    sMTHMATRIX43 Matrix{};
    float PitchRateRequest = 0.0f, PitchRate = 0.0f;
    float YawRateRequest = 0.0f, YawRate = 0.0f;
    float ForwardRequest = 0.0f, Forward_ = 0.0f;
    float LateralRequest = 0.0f, Lateral = 0.0f;
    float VerticalRequest = 0.0f, Vertical = 0.0f;
    float Pitch = 0.0f, Yaw = 0.0f;
    MTH_VECTOR3 PreviousPosition{}, Position{}, LastStep{};
    MTH_VECTOR3 Velocity{};
};
