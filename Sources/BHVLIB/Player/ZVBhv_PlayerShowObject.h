#pragma once
// One of the player's show-object windows: up to two animated heads (or an object) framed
// with borders, a tint, a moving scan band, static noise and a level meter fed with the
// voice level. It opens and closes with an animation; the heads blink and move their mouths.

#include <cstdint>

#include "BHVLIB/CMenu_DelMorMesh.h"

struct _GDB_DELMOR_SCENE;
struct QEN_OBJECT_DELMORMESH;
struct DELMORANM_SYSTEM;
struct sQENOBJECT;
class ZVBhv_Player;

enum ZVBHV_PLR_SHOWOBJECT_TYPE : int32_t {
    ZVBHV_PLR_SHOWOBJECT_BOX = 0,   // a plain box
    ZVBHV_PLR_SHOWOBJECT_RIGHT = 1, // right-hand talking head
    ZVBHV_PLR_SHOWOBJECT_LEFT = 2,  // left-hand talking head
};

enum ZVBHV_PLR_SHOWOBJECT_STATE : int32_t {
    ZVBHV_PLR_SHOWOBJECT_CLOSED = 0,
    ZVBHV_PLR_SHOWOBJECT_OPENING = 1,
    ZVBHV_PLR_SHOWOBJECT_OPENED = 2,
    ZVBHV_PLR_SHOWOBJECT_CLOSING = 3,
};

constexpr int PLR_SHOWOBJECT_BARS = 22;

struct sPLRSHOWOBJECTSLOT {
    _GDB_DELMOR_SCENE* pScene = nullptr; // null: empty
    DELMORANM_SYSTEM* pAnim = nullptr;
    int32_t CurrentAnim = -1;
    CMenu_DelMorMesh Viewer;
};

class ZVBhv_PlayerShowObject {
public:
    ZVBhv_PlayerShowObject() = default;
    virtual ~ZVBhv_PlayerShowObject();
    ZVBhv_PlayerShowObject(const ZVBhv_PlayerShowObject&) = delete;
    ZVBhv_PlayerShowObject& operator=(const ZVBhv_PlayerShowObject&) = delete;

    void Create(ZVBhv_Player* player);
    void Destroy();
    // Closed, and both viewers emptied.
    void Init();
    void Update(float dt);
    // A scene in a slot with a framing (1 right-hand head, 2 left-hand head); closes the window.
    void SetObject(_GDB_DELMOR_SCENE* scene, int type, unsigned slot);
    void PlayAnim(int id, float duration, float blend, unsigned flags, unsigned slot);
    int GetCurrentAnimID(unsigned slot);
    void Open();
    void Close();
    int IsOpened();
    int IsClosed();
    // The noise bars rise with the level.
    void SetSoundSystem(float level);
    void SetMouthOpen(float weight);
    // Static noise over the picture for that long (a head switch).
    void DrawNoise(float seconds);
    // The slot drawn; the other is hidden.
    void SelectDraw(unsigned slot);
    // The model the slot shows (null: none).
    struct QEN_OBJECT_DELMORMESH* GetObject(unsigned slot);
    void OnAfterDraw();

    // How far open the window is (0..1) in its state.
    float Openness() const;

    float FastBars[PLR_SHOWOBJECT_BARS] = {};
    float SlowBars[PLR_SHOWOBJECT_BARS] = {};
    float BarPhase = 0.0f;
    float ScanBand = 0.0f;
    int32_t State = ZVBHV_PLR_SHOWOBJECT_CLOSED;
    float Progress = 0.0f;
    int32_t Type = ZVBHV_PLR_SHOWOBJECT_BOX;
    float Mouth = 0.0f;
    float BlinkLength = 0.0f;
    float BlinkWait = 0.0f;
    float BlinkLeft = 0.0f;
    sPLRSHOWOBJECTSLOT Slots[2];
    float NoiseTime = 0.0f;
    sQENOBJECT* pPlayerObject = nullptr;
    ZVBhv_Player* pPlayer = nullptr;

    // The background flicker's clock, shared by every window.
    static float sBackgroundClock;

private:
    void DrawBox(float o);
    void DrawHeads(float o);
    // The slot's animation system, while the model it animates still exists.
    DELMORANM_SYSTEM* LiveAnim(unsigned slot) const;
};

// The rectangle's outline in anti-aliased lines one pixel wide.
void DrawOutlineBox(int x, int y, int w, int h, unsigned colour);
