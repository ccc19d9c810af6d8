#pragma once
// An invisible volume across the player's path. The first time the player stands in it, it
// counts as reached, uncovers the level map inside it, flashes the HUD's sign and hands the
// player its respawn object. All check points form the list from which the level map chooses
// the floors it shows.

#include <cstdint>

#include "BHVLIB/ZVBhv_Linker.h"

// Bits of the check point's flags.
enum : uint32_t {
    CHECKPOINT_REVEALMAP = 0x1,   // uncover the map inside the volume when reached
    CHECKPOINT_MAPREVEALED = 0x2, // run time
    CHECKPOINT_REACHED = 0x4,     // run time
    CHECKPOINT_SAVED = CHECKPOINT_MAPREVEALED | CHECKPOINT_REACHED,
};

// The player is tested this far above its feet, so standing on the volume's floor counts.
constexpr float CHECKPOINT_TEST_HEIGHT = 0.1f;

class ZVBhv_CheckPoint : public ZVBhv_Linker {
public:
    explicit ZVBhv_CheckPoint(sQENOBJECT* object);
    ~ZVBhv_CheckPoint() override;

    static sQENZVCLASS UCID;
    static ZVBhv_CheckPoint* pFirstCheckPoint;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_CheckPoint)); }
    void OnStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;
    int OnActivate() override;
    int OnDeactivate() override;
    int OnSaveLevelState() override;
    int OnLoadLevelState() override;

    void SetupLoad(sUFO* ufo);
    void SetupSave(sUFO*, int) {}

    // Still waiting for the player (updates asked for).
    bool IsActivated() const;
    // Whether a world point lies in the volume.
    bool Contains(const MTH_VECTOR3& point) const;

    uint32_t RespawnUID;
    uint32_t CPFlags;
    float MapZoom;
    float LowestHeight;
    float HighestHeight;
    ZVBhv_CheckPoint* pPrev;
    ZVBhv_CheckPoint* pNext;

private:
    void Link();
    void Unlink();
};

// Answers whether a map vertex lies in the volume of the object the user value is.
int RevealMapCB(void* object, const MTH_VECTOR3& position);

void* CreateObjectZVBhv_CheckPoint(sQENOBJECT* object);
void SetupLoadZVBhv_CheckPoint(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_CheckPoint(sQENOBJECT* object, sUFO* ufo, int);
