#pragma once
// The player's inventory. Only what the player's core calls so far is declared here.

class ZVBhv_Player;
struct sQENOBJECT;
struct _GDB_DELMOR_SCENE;

class ZVBhv_PlayerInventory {
public:
    void Create(ZVBhv_Player* player);
    void Destroy();
    void Update(float dt, int ticks);
    // The collected story objects, by object or by the model scene they show.
    int AddCollected(const sQENOBJECT* object);
    int DeleteCollected(const sQENOBJECT* object);
    int DeleteCollected(const _GDB_DELMOR_SCENE* scene);
    int IsCollected(const sQENOBJECT* object);
    int IsCollected(const _GDB_DELMOR_SCENE* scene);
    int GetCollectedNum();
};
