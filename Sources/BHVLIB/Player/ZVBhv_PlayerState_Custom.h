#pragma once
// Level scripts and cut-scenes drive the player through a short stack of instructions that the
// player's script calls push; the state runs them each tick, oldest first, and plays cut-scene
// animations on the player's custom animation stack.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"
#include "CORE/Qen/Qen.h"
#include "Host/Memory/ConsolePtr.h"

class ZVBhv_SimpleCutsceneCam;

enum ZVBHV_PLR_ST_CUSTOM_INST_TYPE : uint32_t {
    ZVBHV_PLR_ST_CUSTOM_PLAYANIM = 0,
    ZVBHV_PLR_ST_CUSTOM_SETPOSITION = 1,
    ZVBHV_PLR_ST_CUSTOM_SETDIRECTION = 2,
    ZVBHV_PLR_ST_CUSTOM_SETVOLUME = 3,
    ZVBHV_PLR_ST_CUSTOM_SETVISIBILITY = 4,
    ZVBHV_PLR_ST_CUSTOM_SETSTATE = 5,
    ZVBHV_PLR_ST_CUSTOM_SETCAMERA = 6,
    ZVBHV_PLR_ST_CUSTOM_SETCLOSEUP = 7,
    ZVBHV_PLR_ST_CUSTOM_SETENTITY = 8,
    ZVBHV_PLR_ST_CUSTOM_PLAYCUTSCENE = 9,
    ZVBHV_PLR_ST_CUSTOM_END = 10,
};

constexpr int ZVBHV_PLR_ST_CUSTOM_STACK = 10;

struct sZVBHVPLRCUSTOMINST {
    uint32_t Type;
    uint32_t Args[4];
};
static_assert(sizeof(sZVBHVPLRCUSTOMINST) == 20);

// Bits of the custom state's flag word.
enum : uint32_t {
    ZVBHV_PLR_CUSTOM_MARKFINISHED = 0x1, // the cut-scene's end only marks its camera finished
    ZVBHV_PLR_CUSTOM_INVISIBLE = 0x2,
};

class ZVBhv_PlayerState_Custom : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_NO_SETTINGS;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_KEPT;

    int Init() override;
    int Shut() override;
    // Entered only through the player's custom request.
    int CheckConditions() override { return 0; }
    int Update60() override;

    // Scripts decide how many instructions a sequence pushes: one past the stack is refused
    // with a trace (answers 0) rather than written past it.
    int PushStack(uint32_t type, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);
    // At the start of a sequence: runs what is pending when this state is current, and empties
    // the stack in every case.
    void InitStack();
    // Runs the pending instructions, oldest first, and empties the stack; answers
    // ZVBHV_PLR_STATE_SWITCHED after the switch to the hang, else 0.
    int ExecuteStack();

    int32_t Count = 0;
    sZVBHVPLRCUSTOMINST Stack[ZVBHV_PLR_ST_CUSTOM_STACK] = {};
    // The object of the behaviour an entry names (a close-up's helper, a cut-scene's camera),
    // so that one destroyed before the entry runs is taken for none.
    sQENKEPTOBJECT Kept[ZVBHV_PLR_ST_CUSTOM_STACK];
    ConsolePtr<ZVBhv_SimpleCutsceneCam> CutsceneCam;
    sQENKEPTOBJECT CutsceneCamObject;
    int32_t CutsceneRunning = 0;
    uint32_t Flags = 0;

private:
    int Execute(sZVBHVPLRCUSTOMINST inst, const sQENKEPTOBJECT& kept);
    int SetStateInstruction(ZVBhv_PlayerState* target);
    void PlayCutScene(const sZVBHVPLRCUSTOMINST& inst);
    void End();
    void StopCutScene();
};
