#pragma once
// One panel of a laser wall: a sprite that draws a shimmering quad of laser light with a
// scrolling bar over it and plays the panel's hum. It keeps no state but its animation: every
// frame it reads its wall (its master) for colours, opacities, state and power levels, and it
// collides only while the wall is on.

#include <cstdint>

#include "BHVLIB/ZVBhv_Linker.h"

class ZVBhv_LaserWall;
struct sGDBSND;
struct sQENOBJ_SPRITE;

// Unit flag: the panel's texture is mirrored across and the bar scrolls along the other axis.
constexpr uint32_t LASERWALLUNIT_MIRRORED = 0x1;

// Each corner's colour wanders around the wall's: offsets in 1/32767 steps of 100 colour
// units, heading for a new random target every one to six seconds.
struct tLWUColor {
    int16_t Offsets[4]; // red, green, blue, opacity
    int16_t Rates[4];   // per second
    float TimeLeft;
};

class ZVBhv_LaserWallUnit : public ZVBhv_Linker {
public:
    explicit ZVBhv_LaserWallUnit(sQENOBJECT* object);
    ~ZVBhv_LaserWallUnit() override;

    static sQENZVCLASS UCID;
    static int m_MapId;
    static ConsolePtr<sGDBSND> pSnd;
    static sQENVTABLE Vtable;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_LaserWallUnit)); }
    void OnStartGame() override;
    void OnPostStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;

    void SetupLoad(sUFO* ufo);
    void SetupSave(sUFO*, int) {}

    void Draw();
    static void Draw(sQENOBJECT* object);
    void ReorganizeSprite();
    // Told by the wall before it changes its own state: 2 powering down, 0 powering up.
    void UpdatePower(char state);
    static void InitDeltaColor(tLWUColor* wanderer, int reset);
    static void UpdateColor(float dt, tLWUColor* wanderer);
    static uint32_t MakeColor(int red, int green, int blue, int opacity, const tLWUColor* wanderer,
                              uint8_t* r, uint8_t* g, uint8_t* b, uint8_t* a);
    void SetUCoord(float u);
    void SetVCoord(float v);
    float GetUCoord(int corner) const;
    float GetVCoord(int corner) const;

    void PlaySound();
    void StopSound();
    void UpdateSound();

    // The wall this unit belongs to, null when its master is none.
    ZVBhv_LaserWall* GetWall();
    uint32_t GetHumHandle() const { return HumHandle; }
    float GetHalfExtent1() const { return HalfExtent1; }
    float GetHalfExtent2() const { return HalfExtent2; }
    float GetVSpeed() const { return VSpeed; }
    float GetScrollSign() const { return ScrollSign; }
    uint32_t GetUnitFlags() const { return UnitFlags; }
    const tLWUColor& GetWanderer(int i) const { return Wanderers[i]; }

private:
    // The sprite record, null when the object is of another type (nothing is drawn then).
    sQENOBJ_SPRITE* Sprite();
    void SetCollide(bool on);

    tLWUColor Wanderers[4];
    uint32_t HumHandle;
    float HalfExtent1;
    float HalfExtent2;
    uint32_t UnitFlags;
    uint32_t Drawn;
    float VSpeed;
    float ScrollSign;
    bool NoWallTraced;
};

void* CreateObjectZVBhv_LaserWallUnit(sQENOBJECT* object);
void SetupLoadZVBhv_LaserWallUnit(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_LaserWallUnit(sQENOBJECT* object, sUFO* ufo, int);
