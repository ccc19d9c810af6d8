/*
 * Passes the events of a scene object to one function of the level script and sets the object's
 * update slot, draw entry and mobility from the script flags. Start game asks for the block size,
 * allocates, delivers the start event and then sets the started mark. Events without a case of
 * their own reach the script only while that mark stands. Draw and the update event work as a pair
 * for scripts that run when drawn: a draw opens the update slot and the update closes it.
 */
#include "BHVLIB/ZVBhv_Script.h"

#include <cstring>

#include "BHVLIB/BhvClassIds.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/ScriptVM/Vse.h"

sQENZVCLASS ZVBhv_Script::UCID = bhvMakeClass(
    BHVCLASS_Script, &ZVBhv_Linker::UCID, CreateObjectZVBhv_Script, SetupLoadZVBhv_Script,
    SetupSaveZVBhv_Script, bhvClassInfo[BHVCLASS_Script].TypeMask);

void* CreateObjectZVBhv_Script(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_Script>(object);
}

void SetupLoadZVBhv_Script(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_Script*>(bhvInstance(object))) {
        bhv->ZVBhv_Script::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_Script(sQENOBJECT*, sUFO*, int) {}

ZVBhv_Script::ZVBhv_Script(sQENOBJECT* object)
    : ZVBhv_Linker(object), OwnTable{}, ScriptFunction(0), pPrivate(nullptr),
      ScriptFlags(ZVBHV_SCRIPT_UPDATE) {}

ZVBhv_Script::~ZVBhv_Script() = default;

// Chunk 1 holds the function's code offset, chunk 2 the whole flag word, which replaces the
// constructor's default. Other ids are skipped to keep the reader aligned.
void ZVBhv_Script::SetupLoad(sUFO* ufo) {
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        if (h.id == 1) {
            ufoGetChunkData(ufo, &ScriptFunction);
        } else if (h.id == 2) {
            ufoGetChunkData(ufo, &ScriptFlags);
        } else {
            ufoSkipChunk(ufo);
        }
    }
    ufoEndMaster(ufo);
}

// Appends the address of the field, not its value, behind the base class's entries. A negative
// count or a full list goes back unchanged, so nothing is written past the end.
int ZVBhv_Script::GetVseSymbolRefs(uint32_t* list) {
    const int count = ZVBhv_Linker::GetVseSymbolRefs(list);
    if (count < 0 || count >= BHV_MAX_OBJECT_REFS) {
        return count;
    }
    list[count] = hostAddr(&ScriptFunction);
    return count + 1;
}

// Bit 0x400 is enough by itself; 0x1000 alone matches only with the bloody flag.
int ZVBhv_Script::IsInGroup(unsigned mask) {
    if (mask & 0x400) {
        return 1;
    }
    return (ScriptFlags & ZVBHV_SCRIPT_BLOODY) && (mask & 0x1000) ? 1 : 0;
}

// The format string has one letter for each of the seven arguments, so both must change together.
uint32_t ZVBhv_Script::Call(uint32_t event, sQENOBJECT* sender, int hi, int lo, float dt) {
    // Arguments pass the call as words: no console pointer goes through the variadic list.
    const uint32_t* r =
        vseThreadCall(ScriptFunction, "pppiiif", 7, pObject.word(), hostAddr(sender),
                      pPrivate.word(), event, uint32_t(hi), uint32_t(lo), double(dt));
    return r ? *r : 0;
}

void ZVBhv_Script::Draw(sQENOBJECT* object) {
    auto* bhv = static_cast<ZVBhv_Script*>(bhvInstance(object));
    if (!bhv) {
        return;
    }
    // The type's own table is used because the object's Draw entry is this function.
    if (bhv->ScriptFlags & ZVBHV_SCRIPT_DRAW) {
        sQENVTABLE* typeTable = object->pVTable->GetVTablePtr(object);
        typeTable->Draw(object);
    }
    if (bhv->ScriptFlags & ZVBHV_SCRIPT_UPDATEIFDRAWN) {
        bhv->SlotFlags() |= BHV_SLOT_UPDATE;
    }
}

int ZVBhv_Script::OnEvent(QEN_EVENT event, sQENOBJECT* sender, int hi, int lo) {
    switch (uint32_t(event)) {
        case QEN_EVENT_STARTGAME: {
            // Cleared first, so the size question reaches the script with a null block.
            pPrivate = nullptr;
            const uint32_t size = Call(QEN_ZVBHVEVENT_SCRIPTBLOCKSIZE, sender, hi, lo);
            // The size comes from the level's script: a negative one takes no memory.
            if (int32_t(size) < 0) {
                hlpERROR("\"ZVBhv_Script\": object %u asks for %d bytes", pObject->UID,
                         int32_t(size));
            } else if (size) {
                pPrivate = qenEN_DynAlloc(int(size));
            }
            // Sent after the allocation, so the script can fill its block here.
            Call(QEN_EVENT_STARTGAME, sender, hi, lo);
            ScriptFlags |= ZVBHV_SCRIPT_STARTED;
            if (ScriptFlags & ZVBHV_SCRIPT_UPDATE) {
                SlotFlags() |= BHV_SLOT_UPDATE;
            }
            // Both flags need the hook: one to draw, the other to notice a draw.
            if (ScriptFlags & (ZVBHV_SCRIPT_UPDATEIFDRAWN | ZVBHV_SCRIPT_DRAW)) {
                SetVTable(&OwnTable);
                OwnTable.Draw = &ZVBhv_Script::Draw;
                pObject->Flags |= 0x1;
            }
            ZVBhv_Linker::OnStartGame();
            if (!(ScriptFlags & ZVBHV_SCRIPT_MOVEABLE)) {
                SetMoveable(0);
            }
            return 1;
        }
        case QEN_EVENT_ENDGAME:
            // The script hears of the end while its block still exists.
            Call(QEN_EVENT_ENDGAME, sender, hi, lo);
            if (pPrivate) {
                qenEN_DynFree(pPrivate);
                pPrivate = nullptr;
            }
            ScriptFlags &= ~uint32_t(ZVBHV_SCRIPT_STARTED);
            SlotFlags() &= ~BHV_SLOT_UPDATE;
            SetMoveable(1);
            ZVBhv_Linker::OnEndGame();
            return 1;
        case QEN_EVENT_UPDATE: {
            // dt travels as raw bits in hi: 1.0f arrives as 0x3F800000.
            float dt;
            std::memcpy(&dt, &hi, sizeof dt);
            Call(QEN_EVENT_UPDATE, sender, hi, lo, dt);
            // Closed until the next Draw opens it again.
            if (ScriptFlags & ZVBHV_SCRIPT_UPDATEIFDRAWN) {
                SlotFlags() &= ~BHV_SLOT_UPDATE;
            }
            ZVBhv_Linker::OnUpdate(dt);
            return 1;
        }
        case QEN_EVENT_GETACTIONINFO:
            return Call(QEN_EVENT_GETACTIONINFO, sender, hi, 0) ? 1 : 0;
        case QEN_EVENT_AFTERLOAD:
            ZVBhv_Linker::OnAfterLoad();
            return 1;
        default:
            // Before start game and after end game the event counts as unhandled. Later the
            // script's answer is dropped and 1 returned.
            if (!(ScriptFlags & ZVBHV_SCRIPT_STARTED)) {
                return 0;
            }
            Call(uint32_t(event), sender, hi, lo);
            return 1;
    }
}
