#pragma once
// Moves the player and prepares its collision queries. Only what the player's core calls so
// far is declared here.

class ZVBhv_Player;
class ZVBhv_PlayerVolume;

class ZVBhv_PlayerMotionSolver {
public:
    void Create(ZVBhv_Player* player, ZVBhv_PlayerVolume* volume);
    void SolveMovingObjects();
    void SolveMovingLinks();
    // One solve of a tick of dt seconds.
    void SolveMove(float dt);
};
