#pragma once
// The story objects the player has collected (key cards, documents, a film, photographs), the
// pause screen's item text made from them, and the map button: holding it zooms the HUD map.

#include <cstdint>

class ZVBhv_Player;
class ZVBhv_PlayerCamera;
struct sQENOBJECT;
struct _GDB_DELMOR_SCENE;
struct QEN_OBJECT_DELMORMESH;

constexpr int PLR_INVENTORY_MAX = 32;
// Bytes the item text is built in, and of one item's text.
constexpr int PLR_INVENTORY_TEXT = 2048;
constexpr int PLR_INVENTORY_ITEM_TEXT = 256;

class ZVBhv_PlayerInventory {
public:
    ZVBhv_PlayerInventory() = default;
    virtual ~ZVBhv_PlayerInventory();
    ZVBhv_PlayerInventory(const ZVBhv_PlayerInventory&) = delete;
    ZVBhv_PlayerInventory& operator=(const ZVBhv_PlayerInventory&) = delete;

    void Create(ZVBhv_Player* player);
    void Destroy();
    // The map button; dt and ticks are not used.
    void Update(float dt, int ticks);
    // The collected story objects, by object or by the model scene they show. Each answers 1,
    // or 0 (with a warning when the list refuses the change).
    int AddCollected(const sQENOBJECT* object);
    int DeleteCollected(const sQENOBJECT* object);
    int DeleteCollected(const _GDB_DELMOR_SCENE* scene);
    int IsCollected(const sQENOBJECT* object);
    int IsCollected(const _GDB_DELMOR_SCENE* scene);
    int GetCollectedNum();
    // Writes the item text into the pause screen's items page.
    void RebuildItemsList();

    // Forgets the entries of an object the engine destroys.
    void Forget(const sQENOBJECT* object);

    sQENOBJECT* pPlayerObject = nullptr;
    ZVBhv_Player* pPlayer = nullptr;
    ZVBhv_PlayerCamera* pCamera = nullptr;
    // Model handles in the order of collection, compared by identity.
    const struct QEN_OBJECT_DELMORMESH* Collected[PLR_INVENTORY_MAX] = {};
    uint32_t CollectedNum = 0;

private:
    int Remove(uint32_t index);
    int Find(const _GDB_DELMOR_SCENE* scene) const;
};
