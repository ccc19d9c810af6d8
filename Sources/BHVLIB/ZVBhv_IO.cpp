/*
 * Carries saved state between the level's objects and two static buffers, and stamps and checks
 * those buffers. A save or load function points one shared cursor at a part and sends its event to
 * the objects in tag order; their handlers then call IoExWrite or IoExRead, which copy at the
 * cursor and move it on. Nothing in the stream names its owner, so a load must visit the same
 * objects and read the same sizes as the save did. Stamps belong after the save broadcasts, which
 * write from a part's first byte, and checks before the data is used.
 */
#include "BHVLIB/ZVBhv_IO.h"

#include <cstdio>
#include <cstring>

#include "BHVLIB/ZVBehaviour.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hash.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Qen/Qen.h"

uint8_t ZVBhv_IO::GameStateBuffer[IO_GAMESTATE_SIZE];
uint8_t ZVBhv_IO::PlayerGroupLevelStateBuffer[IO_PROFILE_BUFFER_SIZE];

namespace {

// Non-null also means that a broadcast is running; Broadcast and Fits both test it.
uint8_t* gCursor = nullptr;
int32_t gSizeMax = -1;
int32_t gSizeCur = -1;
// Not reset by Release, so a caller can still ask for the outcome afterwards; the next broadcast
// clears it.
bool gFailed = false;

// Copied bytewise, so a record may lie at any alignment.
uint32_t Word(const void* record, int index) {
    uint32_t w;
    std::memcpy(&w, static_cast<const uint8_t*>(record) + 4 * index, sizeof w);
    return w;
}

void SetWord(void* record, int index, uint32_t w) {
    std::memcpy(static_cast<uint8_t*>(record) + 4 * index, &w, sizeof w);
}

// The checksum of a record with the given checksum words zeroed; the words are put back.
uint32_t Checksum(void* record, uint32_t size, int firstWord, int words) {
    // Room for two words, so callers must not pass more.
    uint32_t saved[2] = {};
    for (int i = 0; i < words; ++i) {
        saved[i] = Word(record, firstWord + i);
        SetWord(record, firstWord + i, 0);
    }
    const uint32_t crc = uint32_t(CreateCRC(record, size));
    for (int i = 0; i < words; ++i) {
        SetWord(record, firstWord + i, saved[i]);
    }
    return crc;
}

// A good checksum equal to the failure mark is stored as its stand-in.
void KeepValid(void* record, int index) {
    // Call only after the check has passed, because it alters the stored checksum.
    if (Word(record, index) == IO_CORRUPT_MARK) {
        SetWord(record, index, IO_CORRUPT_MARK_VALID);
    }
}

bool Select(uint32_t event) {
    switch (event) {
        case QEN_ZVBHVEVENT_SAVELEVELSTATE:
        case QEN_ZVBHVEVENT_LOADLEVELSTATE:
            // The profile parts lie end to end: player at 0, group at 84, level at 84 + 2048 =
            // 2132.
            gCursor = ZVBhv_IO::GetLevelStateBuffer();
            gSizeMax = int32_t(IO_LEVELSTATE_SIZE);
            return true;
        case QEN_ZVBHVEVENT_SAVEGROUPSTATE:
        case QEN_ZVBHVEVENT_LOADGROUPSTATE:
            gCursor = ZVBhv_IO::GetGroupStateBuffer();
            gSizeMax = int32_t(IO_GROUPSTATE_SIZE);
            return true;
        case QEN_ZVBHVEVENT_SAVEPLAYERSTATE:
        case QEN_ZVBHVEVENT_LOADPLAYERSTATE:
            gCursor = ZVBhv_IO::GetPlayerStateBuffer();
            gSizeMax = int32_t(IO_PLAYERSTATE_SIZE);
            return true;
        case QEN_ZVBHVEVENT_SAVEGAMESTATE:
        case QEN_ZVBHVEVENT_LOADGAMESTATE:
            gCursor = ZVBhv_IO::GetGameStateBuffer();
            gSizeMax = int32_t(IO_GAMESTATE_SIZE);
            return true;
        default:
            hlpERROR("\"Unkown IoEx Event!!\"");
            return false;
    }
}

void Release() {
    gCursor = nullptr;
    gSizeMax = -1;
    gSizeCur = -1;
}

// Returns -1 on success as well as on refusal; IoExFailed tells whether the objects' transfers
// went through.
int Broadcast(uint32_t event) {
    if (gCursor) {
        hlpERROR("\"IoEx\": broadcast 0x%04x refused: another one is running", event);
        return -1;
    }
    if (!Select(event)) {
        Release();
        return -1;
    }
    gSizeCur = 0;
    gFailed = false;
    sQENENGINE* e = qenEngine;
    if (e && e->FirstTag != -1 && e->pTags) {
        for (int16_t tag = e->FirstTag; tag != -1 && !gFailed; tag = e->pTags[tag].NextUsed) {
            // Tag 0 gets no event, but the walk still follows its link to the next used tag.
            if (tag == 0) {
                continue;
            }
            // The next link is read after the send, so a handler must not unlink or free its own
            // object.
            for (sQENOBJECT* o = e->pTags[tag].pFirst; o && !gFailed; o = o->pNext) {
                qenEV_Send(o, QEN_EVENT(event), nullptr, 0, 0);
            }
        }
    }
    Release();
    return -1;
}

// Whether n more bytes fit the part; a transfer that does not ends the broadcast.
bool Fits(uint32_t n, const char* what) {
    if (!gCursor) {
        hlpERROR("\"IoEx\": %s of %u bytes outside a save or load, refused", what, n);
        return false;
    }
    // Added in 64 bits so a huge n cannot wrap: at 80 of 84 bytes, n = 0xFFFFFFF8 would come out
    // as 72 in 32 bits and pass.
    if (gFailed || uint64_t(gSizeCur) + n > uint64_t(gSizeMax)) {
        // Later transfers of the same broadcast fail without repeating the message.
        if (!gFailed) {
            hlpERROR("\"IoEx\": %s of %u bytes at %d passes the part's %d bytes, the rest of the "
                     "broadcast is abandoned",
                     what, n, gSizeCur, gSizeMax);
        }
        gFailed = true;
        return false;
    }
    return true;
}

} // namespace

ZVBhv_IO::ZVBhv_IO() : BeingAccessed(0) {
    LastLoadName[0] = '\0';
}

ZVBhv_IO::~ZVBhv_IO() = default;

int ZVBhv_IO::SetLastLoadName(char* name) {
    std::snprintf(LastLoadName, sizeof LastLoadName, "%s", name ? name : "");
    return 0;
}

int ZVBhv_IO::StampGAMEDATA() {
    uint8_t* b = GameStateBuffer;
    SetWord(b, 0, 1);
    // The checksum covers its own field, so that must be 0 while it is computed, as Checksum
    // arranges when verifying.
    SetWord(b, 1, 0);
    SetWord(b, 1, uint32_t(CreateCRC(b, IO_GAMESTATE_SIZE)));
    return 0;
}

int ZVBhv_IO::StampPLAYERDATA() {
    uint8_t* b = PlayerGroupLevelStateBuffer;
    SetWord(b, 0, 1);
    SetWord(b, 1, 0);
    SetWord(b, 2, 0);
    SetWord(b, 3, GetTime());
    // Both sums are taken with words 1 and 2 zero, so neither may be stored until both are
    // computed. The first covers the 84-byte header, the second all 34,900 bytes, header and time
    // included.
    const uint32_t header = uint32_t(CreateCRC(b, IO_PLAYERSTATE_SIZE));
    const uint32_t data = uint32_t(CreateCRC(b, IO_PROFILE_SIZE));
    SetWord(b, 2, data);
    SetWord(b, 1, header);
    return 0;
}

bool ZVBhv_IO::IsGoodGameRecord(void* record) {
    return Word(record, 0) == 1 && Checksum(record, IO_GAMESTATE_SIZE, 1, 1) == Word(record, 1);
}

bool ZVBhv_IO::IsGoodProfileRecord(void* record) {
    return Word(record, 0) == 1 && Checksum(record, IO_PLAYERSTATE_SIZE, 1, 2) == Word(record, 1) &&
           Checksum(record, IO_PROFILE_SIZE, 1, 2) == Word(record, 2);
}

int ZVBhv_IO::VerifyGAMEDATA() {
    uint8_t* b = GameStateBuffer;
    if (IsGoodGameRecord(b)) {
        KeepValid(b, 1);
        return IO_RESULT_OK;
    }
    // Overwrites the stored checksum, so a failed record stays recognisable as such.
    SetWord(b, 1, IO_CORRUPT_MARK);
    return IO_RESULT_CORRUPT_SETTINGS;
}

int ZVBhv_IO::VerifyPLAYERDATA() {
    uint8_t* b = PlayerGroupLevelStateBuffer;
    if (IsGoodProfileRecord(b)) {
        KeepValid(b, 1);
        KeepValid(b, 2);
        return IO_RESULT_OK;
    }
    SetWord(b, 1, IO_CORRUPT_MARK);
    SetWord(b, 2, IO_CORRUPT_MARK);
    return IO_RESULT_CORRUPT_PROFILE;
}

int ZVBhv_IO::VerifyPLAYERDATAHEADER(void* header) {
    if (!header) {
        return IO_RESULT_CORRUPT_PROFILE;
    }
    // Word 2 covers the whole profile and cannot be checked from the header alone, though a
    // failure marks it too.
    if (Word(header, 0) == 1 && Checksum(header, IO_PLAYERSTATE_SIZE, 1, 2) == Word(header, 1)) {
        KeepValid(header, 1);
        return IO_RESULT_OK;
    }
    SetWord(header, 1, IO_CORRUPT_MARK);
    SetWord(header, 2, IO_CORRUPT_MARK);
    return IO_RESULT_CORRUPT_PROFILE;
}

int IoExSaveGameState() {
    return Broadcast(QEN_ZVBHVEVENT_SAVEGAMESTATE);
}

int IoExLoadGameState() {
    const int r = Broadcast(QEN_ZVBHVEVENT_LOADGAMESTATE);
    // Runs whatever the broadcast's outcome, so the game data follows the settings even after a
    // failed load.
    ZVBhv_GameManager::SetGameDataFromSettings();
    return r;
}

int IoExSavePlayerState() {
    return Broadcast(QEN_ZVBHVEVENT_SAVEPLAYERSTATE);
}

int IoExLoadPlayerState() {
    return Broadcast(QEN_ZVBHVEVENT_LOADPLAYERSTATE);
}

int IoExSaveGroupState() {
    return Broadcast(QEN_ZVBHVEVENT_SAVEGROUPSTATE);
}

int IoExLoadGroupState() {
    return Broadcast(QEN_ZVBHVEVENT_LOADGROUPSTATE);
}

int IoExSaveLevelState() {
    return Broadcast(QEN_ZVBHVEVENT_SAVELEVELSTATE);
}

int IoExLoadLevelState() {
    return Broadcast(QEN_ZVBHVEVENT_LOADLEVELSTATE);
}

uint32_t IoExWrite(const void* src, uint32_t n) {
    if (!Fits(n, "write")) {
        return 0;
    }
    if (n) {
        std::memcpy(gCursor, src, n);
    }
    gCursor += n;
    gSizeCur += int32_t(n);
    return n;
}

uint32_t IoExRead(void* dst, uint32_t n) {
    if (!Fits(n, "read")) {
        // A handler that ignores the result then sees zeros rather than leftover values.
        if (dst && n) {
            std::memset(dst, 0, n);
        }
        return 0;
    }
    if (n) {
        std::memcpy(dst, gCursor, n);
    }
    gCursor += n;
    gSizeCur += int32_t(n);
    return n;
}

bool IoExFailed() {
    return gFailed;
}

void IoExAbandon() {
    // The same flag a refused transfer sets: the loops in Broadcast stop once the current handler
    // returns, and its further transfers are refused.
    gFailed = true;
}

const uint8_t* IoExCursor() {
    return gCursor;
}

int32_t IoExBufferSizeMax() {
    return gSizeMax;
}

int32_t IoExBufferSizeCur() {
    return gSizeCur;
}

void IOExSaveGameState_FromOldFrontEnd() {
    if (gCursor) {
        hlpERROR("\"IoEx\": settings copy refused: a broadcast is running");
        return;
    }
    gCursor = ZVBhv_IO::GetGameStateBuffer();
    gSizeMax = int32_t(IO_GAMESTATE_SIZE);
    gSizeCur = 0;
    gFailed = false;
    // Goes through the normal bounds check, which needs the cursor and sizes set above; data
    // larger than the part would leave the buffer unchanged.
    IoExWrite(&ZVBhv_GameManager::GameData, sizeof ZVBhv_GameManager::GameData);
    Release();
}

void IoStartGame(int) {
    hlpTRACE2("Call to IoStartGame is no longer required");
}
