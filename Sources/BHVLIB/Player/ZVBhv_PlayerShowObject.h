#pragma once
// One of the player's show-object overlay windows. Only what the player's core calls so far is
// declared here.

struct _GDB_DELMOR_SCENE;
struct QEN_OBJECT_DELMORMESH;
class ZVBhv_Player;

class ZVBhv_PlayerShowObject {
public:
    void Create(ZVBhv_Player* player);
    void Destroy();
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
    // The model object the slot shows (null: none).
    struct QEN_OBJECT_DELMORMESH* GetObject(unsigned slot);
    void OnAfterDraw();
};
