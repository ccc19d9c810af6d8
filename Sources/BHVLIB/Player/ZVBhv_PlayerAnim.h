#pragma once
// The player's animation component. Only what the player's core calls so far is declared here.

#include <cstdint>

class ZVBhv_Player;
struct sGDBMBA;

class ZVBhv_PlayerAnim {
public:
    void Create(ZVBhv_Player* player, sGDBMBA* package, sGDBMBA* secondPackage);
    void Destroy();
    void Update(float dt);
    // The custom stack runs an animation system (a scripted animation plays).
    int HasCustomAnimSystem();

    // The update runs only while it is not 0; the player sets it every frame.
    uint32_t UpdateFlag = 0;
};
