#pragma once
// The saved state: the settings buffer and the profile buffer (player, group and level parts),
// the broadcast that has every object write or read its own bytes in level order, the cursor
// the handlers move through, and the save driver's base with the stamps and verifications.

#include <cstdint>

// Results of the save driver's operations.
enum IO_RESULT : int {
    IO_RESULT_OK = 0,
    IO_RESULT_BUSY = 1,
    IO_RESULT_NOCARD = 3,
    IO_RESULT_NOTFOUND = 4,
    IO_RESULT_EXIST = 7,
    IO_RESULT_NOSPACE = 9,
    IO_RESULT_NOPERM = 10,
    IO_RESULT_LIMIT = 11,
    IO_RESULT_NAMETOOLONG = 12,
    IO_RESULT_CANCELED = 14,
    IO_RESULT_CORRUPT_PROFILE = 16,
    IO_RESULT_CORRUPT_SETTINGS = 17,
    IO_RESULT_WRONGCARDID = 18,
    IO_RESULT_UNFORMATTED = 19,
    IO_RESULT_GEN_ERROR = 20,
};

// What a failed record carries in its checksum fields, and what stands for a good checksum
// that happens to equal it.
constexpr uint32_t IO_CORRUPT_MARK = 0x43525054;
constexpr uint32_t IO_CORRUPT_MARK_VALID = 0x43525053;

constexpr uint32_t IO_GAMESTATE_SIZE = 372;
constexpr uint32_t IO_PLAYERSTATE_SIZE = 84;
constexpr uint32_t IO_GROUPSTATE_SIZE = 2048;
constexpr uint32_t IO_LEVELSTATE_SIZE = 32768;
// The profile file: player, group and level parts end to end.
constexpr uint32_t IO_PROFILE_SIZE = IO_PLAYERSTATE_SIZE + IO_GROUPSTATE_SIZE + IO_LEVELSTATE_SIZE;
constexpr uint32_t IO_PROFILE_BUFFER_SIZE = 40960;
static_assert(IO_PROFILE_SIZE == 34900 && IO_PROFILE_SIZE <= IO_PROFILE_BUFFER_SIZE);

class ZVBhv_IO {
public:
    ZVBhv_IO();
    virtual ~ZVBhv_IO();

    virtual int StampGAMEDATA();
    virtual int StampPLAYERDATA();
    virtual int VerifyGAMEDATA();
    virtual int VerifyPLAYERDATA();
    // An 84-byte profile header in the caller's buffer; its header checksum only.
    virtual int VerifyPLAYERDATAHEADER(void* header);
    virtual uint32_t GetTime() { return 0; }
    virtual int SetCurrentCardSlot(int) { return 0; }
    virtual int GetCurrentCardSlot() { return 0; }
    virtual int IsBeingAccessed() { return int(BeingAccessed); }
    virtual int Begin_Write() {
        BeingAccessed = 1;
        return 1;
    }
    virtual int End_Write() {
        BeingAccessed = 0;
        return 0;
    }
    virtual int HasCardChanged() { return 0; }
    virtual int GetStatus() { return 0; }
    virtual int GetCardID() { return 0; }
    virtual int CanCreateProfile() { return 0; }
    virtual int GetNewProfileSize(int*, int*) { return 0; }
    virtual int GetProfileCount() { return 0; }
    virtual int ProfileExists(char*) { return 0; }
    virtual int Format_BeginAsync() { return 0; }
    virtual int Format_GetStatus() { return 0; }
    virtual int CreateFiles_BeginAsynch() { return 0; }
    virtual int CreateFiles_GetStatus() { return 0; }
    virtual int SaveGameState_BeginAsync() { return 0; }
    virtual int SaveGameState_GetStatus() { return 0; }
    virtual int LoadGameState_BeginAsync() { return 0; }
    virtual int LoadGameState_GetStatus() { return 0; }
    virtual int DeleteGameState_BeginAsynch() { return 0; }
    virtual int DeleteGameState_GetStatus() { return 0; }
    virtual int SavePlayerState_BeginAsync(char*) { return 0; }
    virtual int SavePlayerState_GetStatus() { return 0; }
    virtual int LoadPlayerState_BeginAsync(char*) { return 0; }
    virtual int LoadPlayerState_GetStatus() { return 0; }
    virtual int DeletePlayer_BeginAsynch(char*) { return 0; }
    virtual int DeletePlayer_GetStatus() { return 0; }
    virtual int LoadPlayerHeaderStateFirst_BeginAsync(void*, int) { return 0; }
    virtual int LoadPlayerHeaderStateFirst_GetStatus() { return 0; }
    virtual int LoadPlayerHeaderStateNext_BeginAsync(void*, int) { return 0; }
    virtual int LoadPlayerHeaderStateNext_GetStatus() { return 0; }
    virtual int LoadPlayerHeaderStateFinish() { return 0; }
    virtual const char* GetLastLoadName() { return LastLoadName; }
    // Cut to the name's room, always terminated.
    virtual int SetLastLoadName(char* name);
    virtual int BeginAccess() { return 0; }
    virtual int EndAccess() { return 0; }

    static uint8_t GameStateBuffer[IO_GAMESTATE_SIZE];
    static uint8_t PlayerGroupLevelStateBuffer[IO_PROFILE_BUFFER_SIZE];

    // Whether a settings record (372 bytes) or a profile (34,900 bytes) anywhere in memory
    // passes the stamps' checks; the record is left as it was.
    static bool IsGoodGameRecord(void* record);
    static bool IsGoodProfileRecord(void* record);

    static uint8_t* GetGameStateBuffer() { return GameStateBuffer; }
    static uint8_t* GetPlayerStateBuffer() { return PlayerGroupLevelStateBuffer; }
    static uint8_t* GetGroupStateBuffer() {
        return PlayerGroupLevelStateBuffer + IO_PLAYERSTATE_SIZE;
    }
    static uint8_t* GetLevelStateBuffer() {
        return PlayerGroupLevelStateBuffer + IO_PLAYERSTATE_SIZE + IO_GROUPSTATE_SIZE;
    }
    static uint32_t GetGameStateSize() { return IO_GAMESTATE_SIZE; }
    static uint32_t GetPlayerStateSize() { return IO_PLAYERSTATE_SIZE; }
    static uint32_t GetGroupStateSize() { return IO_GROUPSTATE_SIZE; }
    static uint32_t GetLevelStateSize() { return IO_LEVELSTATE_SIZE; }

protected:
    char LastLoadName[32];
    uint32_t BeingAccessed;
};

// The broadcasts; each answers -1. One started while another runs is refused.
int IoExSaveGameState();
int IoExLoadGameState();
int IoExSavePlayerState();
int IoExLoadPlayerState();
int IoExSaveGroupState();
int IoExLoadGroupState();
int IoExSaveLevelState();
int IoExLoadLevelState();

// Moves n bytes at the cursor and advances it; answers the bytes moved. A transfer that would
// pass the part's end, or one outside a broadcast, moves nothing (a refused read clears its
// destination) and ends the broadcast: the objects not yet reached get no event.
uint32_t IoExWrite(const void* src, uint32_t n);
uint32_t IoExRead(void* dst, uint32_t n);
// Ends the current broadcast: the objects not yet reached get no event.
void IoExAbandon();
// Whether the current broadcast has been ended by a refused transfer.
bool IoExFailed();

// The cursor: null and both counts -1 outside a broadcast.
const uint8_t* IoExCursor();
int32_t IoExBufferSizeMax();
int32_t IoExBufferSizeCur();

// Copies the game data into the settings buffer without a broadcast.
void IOExSaveGameState_FromOldFrontEnd();
// Kept for old callers.
void IoStartGame(int);
