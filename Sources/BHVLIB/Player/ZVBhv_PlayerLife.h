#pragma once
// The player's life and the battery of its vision devices, kept in step with the HUD gauges,
// and the relay of the security manager's alert level to the HUD.

#include <cstdint>

#include "Host/Memory/ConsolePtr.h"

class ZVBhv_Player;
class ZVBhv_PlayerCamera;
struct sQENOBJECT;

// Bit of the life's flags: the need for a health power-up has been reported.
constexpr uint32_t ZVBHV_PLR_LIFE_NEEDREPORTED = 0x1;

class ZVBhv_PlayerLife {
public:
    void Create(ZVBhv_Player* player);
    void Destroy();
    // Recharges the battery by dt over the settings' recharge time; god mode and the life
    // cheat refill.
    void Update(float dt, int ticks);
    float Get() const { return life; }
    // Clamps into 0..lifeMax and shows it; at 0 a carried health pack is used by itself unless
    // noPack, a hard profile or a deadly shot forbids it. Answers 1 when the value was fatal
    // and no pack saved the player.
    int Set(float value, int noPack);
    // A loss rumbles the pad in proportion.
    int Add(float delta);
    void Reset() { Set(lifeMax, 0); }
    int IsBad() const { return life <= lifeMax * 0.66f ? 1 : 0; }
    int IsVeryBad() const { return life <= lifeMax * 0.33f ? 1 : 0; }
    int IsDead() const { return life <= 0.0f ? 1 : 0; }
    // Clamps into 0..batteryMax and shows it; answers 1 when the value was 0 or less.
    int BatterySet(float value);
    void BatteryAdd(float delta) { BatterySet(battery + delta); }
    float BatteryGet() const { return battery; }
    void BatteryReset() { BatterySet(batteryMax); }

    ConsolePtr<sQENOBJECT> object;
    ConsolePtr<ZVBhv_Player> player;
    ConsolePtr<ZVBhv_PlayerCamera> camera;
    float lifeMax = 0.0f;
    float life = 0.0f;
    float batteryMax = 0.0f;
    float battery = 0.0f;
    uint32_t flags = 0;
};

class ZVBhv_PlayerAlert {
public:
    void Create(ZVBhv_Player* player);
    void Destroy();
    void Update(float dt, int ticks);

    ConsolePtr<sQENOBJECT> object;
    ConsolePtr<ZVBhv_Player> player;
    ConsolePtr<ZVBhv_PlayerCamera> camera;
};
