#pragma once
// The player's inventory. Only what the player's core calls so far is declared here.

class ZVBhv_Player;

class ZVBhv_PlayerInventory {
public:
    void Create(ZVBhv_Player* player);
    void Destroy();
    void Update(float dt, int ticks);
};
