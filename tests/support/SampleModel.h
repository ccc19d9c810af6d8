#pragma once
// The sample level's animated model: a skinned figure of two crossed panels hanging on one
// node, a package of two animations of that node (a turn and a lean, both looping), and the
// level-script function that plays them, cross-fading from one to the other at every loop and
// tinting the figure while the camera sees it in the middle of the screen.

#include <cstdint>
#include <vector>

#include "CORE/BLib/MthTypes.h"
#include "support/GdbBuilder.h"

class LevelFileBuilder;
struct sQENOBJECT;
struct SceneMesh;
class ScriptAssembler;
struct LevelFileLoad;

constexpr const char* kSampleSceneName = "FIGURE";
constexpr const char* kSampleAnimsName = "FIGURE_MOVES";
constexpr uint32_t kSampleModelNode = 0x100; // also its bone's and the tracks' id
constexpr uint32_t kSampleTurn = 1, kSampleLean = 2;
constexpr float kSampleAnimSeconds = 0.4f;   // each animation's length
constexpr float kSampleBlendSeconds = 0.15f; // the cross-fade
// Where the sample level's model stands: in the first room, in view of its camera.
constexpr float kSampleModelAt[3] = {320, 70, 0};
// The model's own ambient colour (0xRRGGBBAA) while the camera sees it in the middle third of
// the screen.
constexpr uint32_t kSampleTint = 0xff4020ff;

// The database entries, as their first loads read them.
GdbChunks sampleModelScene();
GdbChunks sampleModelAnimations();

// Two crossed upright panels of two materials on one bone, half width w, from z0 up to z1 (in
// the mesh's units: its scale and the loader's ten to a file unit make them world units), seen
// from every side.
SceneMesh sampleCrossedPanels(int16_t w, int16_t z0, int16_t z1);
// A scene of one node (the model's id) holding the one-bone mesh skinned to it, the box (file
// units: min x, y, z, then max) bounding both, and untextured materials of those colours.
GdbChunks sampleOneNodeScene(const SceneMesh& mesh, const float (&box)[6],
                             const std::vector<MTH_VECTOR3>& colours);
// A library of untextured materials of those colours, a little self-lit so that the shape
// reads in the dark.
void sampleMaterials(GdbChunks& c, const std::vector<MTH_VECTOR3>& colours);

// A mesh chunk of a one-bone mesh skinned to that node, with the image records the real
// building code makes of it (the renderer's buffer table left as it was).
void sampleMeshChunks(GdbChunks& c, const SceneMesh& mesh, uint32_t bone);
// The same for a mesh of several bones, given the payload of its skin bone chunk.
void sampleMeshChunks(GdbChunks& c, const SceneMesh& mesh, const std::vector<uint8_t>& bones);

// Rotation word of the keyframe codec (w left out) for a unit quaternion with w >= 0.
uint32_t sampleRotationWord(const sMTHQUAT& q);

// The level script: the model's function, then "main". Symbols of the level's objects come
// first in the table, so the natives' numbers depend on their count.
std::vector<uint8_t> sampleModelScript(int objectSymbols, int packageIndex);
// The same, open for other objects' functions to follow.
ScriptAssembler sampleModelAssembler(int objectSymbols, int packageIndex);
// Code offset of the model's function (the same whatever the counts).
uint32_t sampleModelFunction();

// The level file's shared-data entries of the scene and the package, and the database loads
// they make, for the level image.
std::vector<LevelFileLoad> sampleModelData(LevelFileBuilder& lf, int sceneIndex, int packageIndex);

// The sample model's object in the current level (the model carrying the script behaviour;
// the player's figure is a model too), or null.
sQENOBJECT* sampleModelInLevel();

// A model object of the scene at that shared-data index, standing at a place, with the
// script behaviour that runs the function.
void sampleModelObject(LevelFileBuilder& lf, uint32_t uid, int sceneIndex, const MTH_VECTOR3& at);
