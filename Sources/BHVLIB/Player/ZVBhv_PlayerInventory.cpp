/*
 * Holds the model handles of the objects the player has picked up and turns them into the text of
 * the pause screen's items page. Adding or deleting an entry changes the list first and then
 * rebuilds the whole text, finding each line by way of handle, scene, entry name hash, table row
 * and text number. Create empties the list and enters the inventory in a file-wide table, through
 * which an engine hook drops the entries of destroyed objects. The per-frame update is separate
 * from the list: it only turns the map button into HUD map flags, a crouch lock and a sound, and
 * does nothing without a player.
 */
#include "BHVLIB/Player/ZVBhv_PlayerInventory.h"

#include <cstring>

#include "BHVLIB/GUI_Manager.h"
#include "BHVLIB/GameManagerPending.h"
#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_HUDEx.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Japanese.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"

namespace {

using GM = ZVBhv_GameManager;

constexpr unsigned kTextHeading = 29;
constexpr uint32_t kJapaneseEdition = 2;
constexpr uint16_t kJapaneseLineEnd = 0x8000;
constexpr uint16_t kJapaneseItemMark = 36;

// Ties the element name of a model to the number of its text in the general text table. Rows may
// share a text, as those with 104 do.
struct Item {
    const char* name;
    unsigned text;
};
// Rows 6 and 10 name the same element: row 10 is never the first match.
constexpr Item kItems[17] = {
    {"SWIPECARD_RED", 98},
    {"SWIPECARD_BLUE", 99},
    {"SWIPECARD_GREEN", 100},
    {"1069PAPER", 101},
    {"BLACKBOOK", 102},
    {"REDCELL_TECHNICIANS", 103},
    {"REDCELLSOLDIERS2", 104},
    {"DDCCODES", 105},
    {"PROJECTORFILM", 106},
    {"ITEM_PORTRAIT_A", 107},
    {"REDCELLSOLDIERS2", 104},
    {"BANKGUARDS01", 104},
    {"ITEM_PORTRAIT_B", 104},
    {"ITEM_SIDEARM", 108},
    {"ITEM_SIDEARM_CLIP", 109},
    {"SUICIDENOTE", 110},
    {"CD", 111},
};

// The live inventories, so that an object the engine destroys leaves their lists.
constexpr int kMostInventories = 4;
// A null slot is free. Slots are reused, so free ones can lie between taken ones.
ZVBhv_PlayerInventory* gInventories[kMostInventories] = {};

// The hook carries no inventory of its own, so each listed one is told; one that does not hold the
// object stays as it was.
void forgetObject(sQENOBJECT* object) {
    for (ZVBhv_PlayerInventory* inventory : gInventories) {
        if (inventory) {
            inventory->Forget(object);
        }
    }
}

// Can run again for the same inventory, since Create may be called more than once; it still takes
// a single slot.
void enlist(ZVBhv_PlayerInventory* inventory) {
    qenOB_AddForgetHook(&forgetObject);
    for (ZVBhv_PlayerInventory*& slot : gInventories) {
        if (slot == inventory) {
            return;
        }
    }
    // Needs the full search above to have failed: a free slot can come before the one this
    // inventory already holds, and taking it would list the inventory twice.
    for (ZVBhv_PlayerInventory*& slot : gInventories) {
        if (!slot) {
            slot = inventory;
            return;
        }
    }
}

// Without this the hook would call Forget on an inventory that no longer exists.
void unlist(const ZVBhv_PlayerInventory* inventory) {
    for (ZVBhv_PlayerInventory*& slot : gInventories) {
        if (slot == inventory) {
            slot = nullptr;
        }
    }
}

// The type is checked before the cast because pTypeData is only a model handle for that type. Null
// and other objects both give null, which callers treat as "not in the list".
const struct QEN_OBJECT_DELMORMESH* handleOf(const sQENOBJECT* object) {
    return object && object->Type == QEN_OBJECT_DELMORMESH
               ? static_cast<const struct QEN_OBJECT_DELMORMESH*>(object->pTypeData.get())
               : nullptr;
}

const _GDB_DELMOR_SCENE* sceneOf(const struct QEN_OBJECT_DELMORMESH* handle) {
    return handle ? handle->pScene.get() : nullptr;
}

// The first row naming the entry's scene (-1: none).
int rowOf(const struct QEN_OBJECT_DELMORMESH* handle, const uint32_t (&ids)[17]) {
    const _GDB_DELMOR_SCENE* scene = sceneOf(handle);
    const sGDBENTRIE* entry = scene ? scene->pEntry.get() : nullptr;
    // A handle without a scene or entry is treated like an unknown name: it stays collected but
    // gets no line.
    if (!entry) {
        return -1;
    }
    for (int r = 0; r < 17; ++r) {
        if (ids[r] == entry->nameHash) {
            return r;
        }
    }
    return -1;
}

} // namespace

ZVBhv_PlayerInventory::~ZVBhv_PlayerInventory() {
    unlist(this);
}

// Starts with an empty list on each call. A null player is accepted: the three pointers become
// null and Update then returns early.
void ZVBhv_PlayerInventory::Create(ZVBhv_Player* player) {
    if (plrPendingRecording()) {
        plrPendingCall("Inventory.Create");
    }
    pPlayer = player;
    pPlayerObject = player ? player->GetObject() : nullptr;
    pCamera = player ? &player->Camera : nullptr;
    for (const struct QEN_OBJECT_DELMORMESH*& entry : Collected) {
        entry = nullptr;
    }
    CollectedNum = 0;
    enlist(this);
}

// Drops only the borrowed pointers. The list and the slot in the table stay until the next Create
// or the destructor.
void ZVBhv_PlayerInventory::Destroy() {
    if (plrPendingRecording()) {
        plrPendingCall("Inventory.Destroy");
    }
    pPlayerObject = nullptr;
    pPlayer = nullptr;
    pCamera = nullptr;
}

// Compares the button with the map's LARGE flag, so the sound and the crouch lock change once per
// press or release, while the condition flag is written every call.
void ZVBhv_PlayerInventory::Update(float, int ticks) {
    if (plrPendingRecording()) {
        plrPendingCall("Inventory.Update", ticks);
    }
    if (!pPlayer) {
        return;
    }
    ZVBhv_HUDEx_Element_Map& map = GM::HUDEx.Map;
    // With the small map forced, the LARGE flag still follows the button, but the zoom sound is
    // left out.
    const bool blocked = (map.MapFlags & HUDEX_MAP_SMALLFORCED) != 0;
    if (GM::Input.IsButtonPressed(0, ZVBHV_INPUT_BUTTON_MENU0)) {
        ZVBhv_Condition::sFlags |= ZVBHV_COND_DEVICE_MAP;
        if (!(map.MapFlags & HUDEX_MAP_LARGE)) {
            // Crouch is looked at only at the moment the map opens; pressing it later in the same
            // hold sets no lock. Release clears the lock either way.
            if (pPlayer->CondCrouchPressed.IsTrue()) {
                pPlayer->StatusFlags |= PLR_STATUS_CROUCHLOCK;
            }
            map.MapFlags |= HUDEX_MAP_LARGE;
            if (!blocked) {
                pPlayer->Sound.utlPushMapZoom();
            }
        }
    } else {
        ZVBhv_Condition::sFlags &= ~ZVBHV_COND_DEVICE_MAP;
        if (map.MapFlags & HUDEX_MAP_LARGE) {
            pPlayer->StatusFlags &= ~PLR_STATUS_CROUCHLOCK;
            map.MapFlags &= ~HUDEX_MAP_LARGE;
            if (!blocked) {
                pPlayer->Sound.utlPushMapZoom();
            }
        }
    }
}

int ZVBhv_PlayerInventory::AddCollected(const sQENOBJECT* object) {
    // Only a model has a scene to name the item by: anything else would be read as one.
    const struct QEN_OBJECT_DELMORMESH* handle = handleOf(object);
    if (!handle) {
        hlpWARNING("\"Not a model object, not collected!!\"");
        return 0;
    }
    // Checked before the size, so a duplicate offered to a full list is reported as a duplicate.
    for (uint32_t i = 0; i < CollectedNum; ++i) {
        if (Collected[i] == handle) {
            hlpWARNING("\"Object already in!!\"");
            return 0;
        }
    }
    if (CollectedNum >= PLR_INVENTORY_MAX) {
        hlpWARNING("\"Too Many objects!!\"");
        return 0;
    }
    Collected[CollectedNum++] = handle;
    RebuildItemsList();
    return 1;
}

// Closes the gap to keep the order of collection: removing index 1 from a, b, c leaves a, c and a
// null, with a count of 2. The index must be below CollectedNum, or the unsigned count could wrap
// at 0. The text is left to the caller.
int ZVBhv_PlayerInventory::Remove(uint32_t index) {
    for (uint32_t i = index; i + 1 < CollectedNum; ++i) {
        Collected[i] = Collected[i + 1];
    }
    Collected[--CollectedNum] = nullptr;
    return 1;
}

// Gives the first entry showing this scene. A null scene would match a handle that has none, so
// callers rule out null first.
int ZVBhv_PlayerInventory::Find(const _GDB_DELMOR_SCENE* scene) const {
    for (uint32_t i = 0; i < CollectedNum; ++i) {
        if (sceneOf(Collected[i]) == scene) {
            return int(i);
        }
    }
    return -1;
}

int ZVBhv_PlayerInventory::DeleteCollected(const sQENOBJECT* object) {
    const struct QEN_OBJECT_DELMORMESH* handle = handleOf(object);
    for (uint32_t i = 0; handle && i < CollectedNum; ++i) {
        if (Collected[i] == handle) {
            Remove(i);
            RebuildItemsList();
            return 1;
        }
    }
    hlpWARNING("\"This Object was not collected before, and you try to suppress it from the "
               "inventory!!\"");
    return 0;
}

// Takes out one entry only: a second object showing the same scene stays collected.
int ZVBhv_PlayerInventory::DeleteCollected(const _GDB_DELMOR_SCENE* scene) {
    const int i = scene ? Find(scene) : -1;
    if (i < 0) {
        hlpWARNING("\"This Object was not collected before, and you try to suppress it from the "
                   "inventory!!\"");
        return 0;
    }
    Remove(uint32_t(i));
    RebuildItemsList();
    return 1;
}

int ZVBhv_PlayerInventory::IsCollected(const sQENOBJECT* object) {
    const struct QEN_OBJECT_DELMORMESH* handle = handleOf(object);
    for (uint32_t i = 0; handle && i < CollectedNum; ++i) {
        if (Collected[i] == handle) {
            return 1;
        }
    }
    return 0;
}

int ZVBhv_PlayerInventory::IsCollected(const _GDB_DELMOR_SCENE* scene) {
    return scene && Find(scene) >= 0 ? 1 : 0;
}

int ZVBhv_PlayerInventory::GetCollectedNum() {
    return int(CollectedNum);
}

void ZVBhv_PlayerInventory::Forget(const sQENOBJECT* object) {
    const struct QEN_OBJECT_DELMORMESH* handle = handleOf(object);
    // The index stands still after a removal, because the next entry has just moved into its
    // place.
    for (uint32_t i = 0; handle && i < CollectedNum;) {
        if (Collected[i] == handle) {
            Remove(i);
        } else {
            ++i;
        }
    }
}

// Builds the text anew from the list in a local buffer and copies it to the box only when
// complete. Entries without a table row are passed over.
void ZVBhv_PlayerInventory::RebuildItemsList() {
    uint32_t ids[17];
    for (int r = 0; r < 17; ++r) {
        ids[r] = qenOB_DELMORMESH_NameToElementID(kItems[r].name);
    }
    size_t boxSize = 0;
    char* box = dmInventoryItemsText(&boxSize);
    if (!box || boxSize < 2) {
        return;
    }
    // The text must fit both the build buffer and the box: a line that would not is left out.
    const size_t room = boxSize < size_t(PLR_INVENTORY_TEXT) ? boxSize : size_t(PLR_INVENTORY_TEXT);
    sGDBMLT* table = GM::pSysGeneralMlt;
    int left = 0;

    if (DV_Version_Type == kJapaneseEdition) {
        alignas(2) char text[PLR_INVENTORY_TEXT];
        alignas(2) char item[PLR_INVENTORY_ITEM_TEXT];
        auto* glyphs = reinterpret_cast<uint16_t*>(text);
        // For example, 2048 bytes hold 1024 words, less the length word: 1023 glyphs.
        const size_t most = room / 2 - 1; // glyphs after the length word
        GUI_Manager::GetText(table, kTextHeading, text, room < sizeof item ? room : sizeof item);
        for (uint32_t i = 0; i < CollectedNum; ++i) {
            const int r = rowOf(Collected[i], ids);
            if (r < 0) {
                continue;
            }
            GUI_Manager::GetText(table, kItems[r].text, item, sizeof item);
            const size_t have = glyphs[0] & JAP_LENGTH_MASK;
            const size_t add = reinterpret_cast<const uint16_t*>(item)[0] & JAP_LENGTH_MASK;
            // The extra 1 is the item mark. With 1000 glyphs present, an item of 22 just reaches
            // 1023 and one of 23 is left out; a shorter item after it may still fit.
            if (have + 1 + add > most) {
                ++left;
                continue;
            }
            // Word 0 is the length, so index "have" is the last glyph written, and marking it ends
            // the line before. With no glyphs yet the mark would land in the length word.
            if (have > 0) {
                glyphs[have] |= kJapaneseLineEnd;
            }
            glyphs[have + 1] = kJapaneseItemMark;
            glyphs[0] = uint16_t(glyphs[0] + 1);
            Japstrcat(text, item);
        }
        box[0] = box[1] = 0;
        japstrncpy(box, text, int(boxSize / 2));
    } else {
        char text[PLR_INVENTORY_TEXT];
        char item[PLR_INVENTORY_ITEM_TEXT];
        GUI_Manager::GetText(table, kTextHeading, text,
                             room - 1 < sizeof item ? room - 1 : sizeof item);
        std::strcat(text, "\n");
        size_t length = std::strlen(text);
        for (uint32_t i = 0; i < CollectedNum; ++i) {
            const int r = rowOf(Collected[i], ids);
            if (r < 0) {
                continue;
            }
            GUI_Manager::GetText(table, kItems[r].text, item, sizeof item);
            // Two for the "* " in front and one for the line end. An item of 10 characters adds
            // 13: from length 100, the line end goes to 112 and the terminator to 113.
            const size_t add = 2 + std::strlen(item) + 1;
            // Equality is refused too, which keeps the last byte for the terminator.
            if (length + add >= room) {
                ++left;
                continue;
            }
            std::memcpy(text + length, "* ", 2);
            std::memcpy(text + length + 2, item, add - 3);
            text[length + add - 1] = '\n';
            length += add;
            text[length] = '\0';
        }
        std::memcpy(box, text, length + 1);
    }
    if (left > 0) {
        hlpWARNING("Item text full: %d item line(s) left out", left);
    }
}
