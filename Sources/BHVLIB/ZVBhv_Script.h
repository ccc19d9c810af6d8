#pragma once
// Hands every event of its object to one function of the level script, with a private block
// the script sizes at start game, so a script can be the behaviour of a scene object.

#include "Host/Memory/ConsolePtr.h"
#include "BHVLIB/ZVBhv_Linker.h"

enum : uint32_t {
    ZVBHV_SCRIPT_STARTED = 0x1,
    ZVBHV_SCRIPT_UPDATE = 0x2,
    ZVBHV_SCRIPT_UPDATEIFDRAWN = 0x4,
    ZVBHV_SCRIPT_DRAW = 0x8,
    ZVBHV_SCRIPT_MOVEABLE = 0x10,
    ZVBHV_SCRIPT_BLOODY = 0x20,
};

// Asked of the script before start game: the size of the private block it wants.
constexpr uint32_t QEN_ZVBHVEVENT_SCRIPTBLOCKSIZE = 0x2001;

class ZVBhv_Script : public ZVBhv_Linker {
public:
    explicit ZVBhv_Script(sQENOBJECT* object);
    ~ZVBhv_Script() override;

    static sQENZVCLASS UCID;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_Script)); }
    int GetVseSymbolRefs(uint32_t* list) override;
    int OnEvent(QEN_EVENT event, sQENOBJECT* sender, int hi, int lo) override;
    int IsInGroup(unsigned mask) override;

    void SetupLoad(sUFO* ufo);
    void SetupSave(sUFO*, int) {}
    void SetBloodyGroup() { ScriptFlags |= ZVBHV_SCRIPT_BLOODY; }

    uint32_t GetScriptFunction() const { return ScriptFunction; }
    void SetScriptFunction(uint32_t codeOffset) { ScriptFunction = codeOffset; }
    uint32_t GetScriptFlags() const { return ScriptFlags; }
    void SetScriptFlags(uint32_t flags) { ScriptFlags = flags; }
    void* GetPrivate() const { return pPrivate; }

    // The object's Draw entry while the script hooks drawing.
    static void Draw(sQENOBJECT* object);

private:
    // The script's 32-bit answer; 0 when nothing ran.
    uint32_t Call(uint32_t event, sQENOBJECT* sender, int hi, int lo, float dt = 0.0f);

    sQENVTABLE OwnTable;
    uint32_t ScriptFunction; // code offset in the level's script module
    ConsolePtr<void> pPrivate;
    uint32_t ScriptFlags;
};
static_assert(sizeof(ZVBhv_Script) == (sizeof(void*) == 4 ? 148 : 152) + 19 * 4 + 12);

void* CreateObjectZVBhv_Script(sQENOBJECT* object);
void SetupLoadZVBhv_Script(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_Script(sQENOBJECT* object, sUFO* ufo, int);
