#pragma once
// One of the player's show-object overlay windows. Only what the player's core calls so far is
// declared here.

class ZVBhv_Player;

class ZVBhv_PlayerShowObject {
public:
    void Create(ZVBhv_Player* player);
    void Destroy();
    void Update(float dt);
    void OnAfterDraw();
};
