#pragma once
// What the scripted states reach of the cut-scene camera and of the switches before those
// behaviours land. The bodies (PlayerCutscenePending.cpp) are minimal and weak, and report each
// call to the player's pending recorder.

class ZVBhv_SimpleCutsceneCam;
class ZVBhv_Linker;

// The shot is over: the camera's done target gets the action event.
void plrCutsceneCamSendDone(ZVBhv_SimpleCutsceneCam* camera);
// Asks the camera to end its shot on its own next update (bit 0 of its state flags).
void plrCutsceneCamMarkFinished(ZVBhv_SimpleCutsceneCam* camera);
// The camera's shared flag: the close-up has already hidden the HUD for its own view.
void plrCutsceneCamSetAlreadyIn(int on);

// The swipe card the switches share (null until a swipe-card switch starts).
ZVBhv_Linker* plrSwitchSwipeCard();
// What plrSwitchSwipeCard answers until the switches land.
void plrPendingSetSwipeCard(ZVBhv_Linker* card);
