#pragma once
// Natives of the game library that act on the level's player. Without a player each traces
// once a level and answers 0.

#include "CORE/BLib/MthTypes.h"

struct sQENOBJECT;

enum : int {
    BHV_N_PLAYERKILL = 172,
    BHV_N_PLAYERRESET = 173,
    BHV_N_POWERUPADDLIFE = 174,
    BHV_N_POWERUPADDBATTERY = 175,
    BHV_N_PLAYERSETENTITIES = 185,
    BHV_N_PLAYERISHIDDENSOMEWHERE = 187,
    BHV_N_PLAYERISHIDDENINSHADOW = 188,
    BHV_N_PLAYERENABLEFATALITIES = 189,
    BHV_N_PLAYERTELEPORT = 190,
    BHV_N_PLAYEREXCLUDECOLLIDE = 191,
    BHV_N_PLAYERSTOPPUSHPULL = 192,
    BHV_N_PLAYERSETCUSTOMSTATE = 193,
    BHV_N_PLAYERSETCUSTOMPOSITION = 194,
    BHV_N_PLAYERSETCUSTOMDIRECTION = 195,
    BHV_N_PLAYERSETCUSTOMVISIBILITY = 196,
    BHV_N_PLAYERCUSTOMPLAYCUTSCENE = 197,
    BHV_N_PLAYERCUSTOMPLAYCUTSCENESEGMENT = 198,
    BHV_N_PLAYERISCOLLECTEDMESH = 199,
    BHV_N_PLAYERADDCOLLECTEDMESH = 200,
    BHV_N_PLAYERDELETECOLLECTED = 201,
    BHV_N_PLAYERGETLIFE = 206,
    BHV_N_PLAYERSETHAIRTELAPSECOEF = 186,
    BHV_N_PLAYERSELECTSKIN = 202,
    BHV_N_PLAYERDISABLEHAIR = 171,
    BHV_N_GMDISABLEDEVICES = 180,
    BHV_N_GMDISABLEWEAPONS = 181,
    BHV_N_GMRESETGEAR = 182,
    BHV_N_PLAYERISGEARACTIVE = 205,
};

int bhvnPlayerKill();
int bhvnPlayerReset(MTH_VECTOR3* position, MTH_VECTOR3* direction);
int bhvnPowerUpAddLife(float fraction);
int bhvnPowerUpAddBattery(float fraction);
int bhvnPlayerSetEntities(int active);
int bhvnPlayerIsHiddenSomewhere();
int bhvnPlayerIsHiddenInShadow();
int bhvnPlayerEnableFatalities(int enable);
int bhvnPlayerTeleport(MTH_VECTOR3* position, MTH_VECTOR3* direction);
int bhvnPlayerExcludeCollide(sQENOBJECT* object);
int bhvnPlayerStopPushPull();
int bhvnPlayerSetCustomState(int on, int invisible);
int bhvnPlayerSetCustomPosition(MTH_VECTOR3* position);
int bhvnPlayerSetCustomDirection(MTH_VECTOR3* direction);
int bhvnPlayerSetCustomVisibility(int on);
// The animation set is shared-data entry package; the cut-scene object's behaviour is handed
// on.
int bhvnPlayerCustomPlayCutScene(int package, int animation, sQENOBJECT* cutscene);
int bhvnPlayerCustomPlayCutSceneSegment(int package, int animation, sQENOBJECT* cutscene);
// The model scene is shared-data entry model.
int bhvnPlayerIsCollectedMesh(int model);
int bhvnPlayerAddCollectedMesh(int model);
int bhvnPlayerDeleteCollected(int model);
float bhvnPlayerGetLife();
// The time scale of the held meshes' swinging bodies.
int bhvnPlayerSetHairTElapseCoef(float coef);
// Selects a model of the player's model object by name, as "Mesh:SelectSkin" does.
int bhvnPlayerSelectSkin(const char* name);
// The player's gear: blocks, an empty reset, and whether an item is out (a gear id).
int bhvnPlayerDisableHair(int disable);
int bhvnGMDisableDevices(int disable);
int bhvnGMDisableWeapons(int disable);
int bhvnGMResetGear();
int bhvnPlayerIsGearActive(int gearId);
// 1 when the object is the level's player's, whose cast shadow the script then sets.
int bhvnPlayerSetCastRTShadow(sQENOBJECT* object, int cast);
