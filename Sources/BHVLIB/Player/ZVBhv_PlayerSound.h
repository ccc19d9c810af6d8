#pragma once
// The player's sound component. Only what the player's core calls so far is declared here.

class ZVBhv_Player;

class ZVBhv_PlayerSound {
public:
    void Create(ZVBhv_Player* player);
    void Destroy();
    void Update(float dt);
    // The cue of a health pack used by itself.
    void utlPushHealth();
};
