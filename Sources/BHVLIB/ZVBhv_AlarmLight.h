#pragma once
// A rotating warning light: two beams turning about the light's z axis while its manager is
// alerted (or, with no manager, between an activate and a deactivate event), and a glow that
// flares when a beam points at the camera.

#include <cstdint>

#include "Host/Memory/ConsolePtr.h"
#include "BHVLIB/ZVBhv_SecurityComponent.h"

class ZVBhv_GlowFX;

enum : uint32_t { ALARMLIGHT_STANDALONE = 0x1 };

constexpr uint32_t ALARMLIGHT_COLOUR = 0xFFFF4040;
constexpr float ALARMLIGHT_SPEED = 16.0f; // radians a second
// The beams: pairs of faces along the axis, each face out to this far and this big.
constexpr int ALARMLIGHT_STEPS = 12;
constexpr float ALARMLIGHT_REACH = 20.0f;
// Above this |cos| between the view and a beam the glow flares.
constexpr float ALARMLIGHT_FLARE_COS = 0.7f;

class ZVBhv_AlarmLight : public ZVBhv_SecurityComponent {
public:
    explicit ZVBhv_AlarmLight(sQENOBJECT* object);
    ~ZVBhv_AlarmLight() override;

    static sQENZVCLASS UCID;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_AlarmLight)); }
    void OnStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;
    int OnActivate() override;
    int OnDeactivate() override;

    void SetupLoad(sUFO* ufo);
    void SetupSave(sUFO*, int) {}

    SECURITYMANAGER_ALERT_TYPE GetAlertLevelInternal() const { return OwnLevel; }
    // The draw entry of the light's operation table.
    static void Draw(sQENOBJECT* object);
    void Draw();
    void DrawCone(unsigned, float angle);

    float GetBeamAngle() const { return BeamAngle; }
    float GetSecondAngle() const { return SecondAngle; }
    uint32_t GetLightFlags() const { return LightFlags; }
    uint8_t GetMapSlot() const { return MapSlot; }
    ZVBhv_GlowFX* GetGlow() const { return pGlow; }
    uint32_t GetColour() const { return Colour; }

private:
    // The level the light shows: its own when standalone, else its local manager's.
    SECURITYMANAGER_ALERT_TYPE Level();
    void GlowOff();

    float BeamAngle;
    float SecondAngle;
    ConsolePtr<ZVBehaviour> pEffects[2];
    sQENVTABLE OwnTable;
    uint32_t LightFlags;
    SECURITYMANAGER_ALERT_TYPE OwnLevel;
    uint8_t MapSlot;
    ConsolePtr<ZVBhv_GlowFX> pGlow;
    uint32_t Colour;
};

void* CreateObjectZVBhv_AlarmLight(sQENOBJECT* object);
void SetupLoadZVBhv_AlarmLight(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_AlarmLight(sQENOBJECT* object, sUFO* ufo, int);
