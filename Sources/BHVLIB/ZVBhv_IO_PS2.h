#pragma once
// The memory-card save driver. Quick checks run to the end before they return; long operations
// are begun and then polled once a frame, each poll starting at most one card command.
//
// A record is never written over the last good one: it goes to a side file ("~" + the file's
// name), is read back and compared, and only then replaces the old file (delete, then rename).
// Whenever the driver enters the save folder it first settles what an interrupted save left:
// a side file beside its target is dropped, one without its target becomes the target when its
// stamps are good and is dropped when they are not.

#include <cstdint>

#include "BHVLIB/ZVBhv_IO.h"
#include "Host/Memory/ConsolePtr.h"

struct sceMcTblGetDir;

class CZVBhv_IO_PS2 : public ZVBhv_IO {
public:
    CZVBhv_IO_PS2();

    uint32_t GetTime() override;
    int SetCurrentCardSlot(int port) override;
    int HasCardChanged() override;
    int GetStatus() override;
    int GetCardID() override;
    int CanCreateProfile() override;
    int GetNewProfileSize(int* a, int* b) override;
    int GetProfileCount() override;
    int ProfileExists(char* name) override;
    int Format_BeginAsync() override;
    int Format_GetStatus() override;
    int CreateFiles_BeginAsynch() override;
    int CreateFiles_GetStatus() override;
    int SaveGameState_BeginAsync() override;
    int SaveGameState_GetStatus() override;
    int LoadGameState_BeginAsync() override;
    int LoadGameState_GetStatus() override;
    int DeleteGameState_BeginAsynch() override;
    int DeleteGameState_GetStatus() override;
    int SavePlayerState_BeginAsync(char* name) override;
    int SavePlayerState_GetStatus() override;
    int LoadPlayerState_BeginAsync(char* name) override;
    int LoadPlayerState_GetStatus() override;
    int DeletePlayer_BeginAsynch(char* name) override;
    int DeletePlayer_GetStatus() override;
    int LoadPlayerHeaderStateFirst_BeginAsync(void* buffer, int size) override;
    int LoadPlayerHeaderStateFirst_GetStatus() override;
    int LoadPlayerHeaderStateNext_BeginAsync(void* buffer, int size) override;
    int LoadPlayerHeaderStateNext_GetStatus() override;
    int LoadPlayerHeaderStateFinish() override { return 0; }

    // The card's answer to the card information: 0 formatted, 3, 19 or 20; free clusters into
    // *free when given.
    int CheckMC(int port, int* free);
    static int PS2ErrToIOErr(int error);
    // Goes to the save folder (and settles an interrupted save there): 0, or a result code.
    int ChangeToDirectory();
    int CalcRequiredMCClusters();
    // Fills m_IconSys.
    static void MakeIconSys();
    // ASCII to Shift-JIS into a 64-byte destination; stops at a character it cannot convert.
    static void strtosjis(const char* src, uint8_t* dst);
    // The save folder of the edition.
    static const char* FolderName();

    static constexpr uint32_t kBackupSize = 77824;
    static constexpr uint32_t kIconSysSize = 964;
    static uint8_t DataBackupBuffer[kBackupSize];
    static uint8_t m_IconSys[kIconSysSize];
    static uint32_t m_IconSize;

private:
    enum Phase : uint32_t {
        PH_IDLE,
        PH_CREATE, // the folder's files come first
        PH_OPEN,   // the file of the running read or write is opening
        PH_SEEK,
        PH_MOVE, // its read or write
        PH_CLOSE,
        PH_DROP_TARGET, // a verified side file replaces the target: delete the old one
        PH_RENAME,
        PH_FAIL_CLOSE, // a failed operation lets go of its file
        PH_FAIL_DROP,  // and of its side file
        PH_DELETE,
        PH_FORMAT,
    };

    int File_OpenForReading(const char* name, uint32_t offset, void* buffer, uint32_t size);
    int File_GetReadStatus();
    int File_OpenForWriting(const char* name, uint32_t offset, void* buffer, uint32_t size);
    int File_GetWriteStatus();
    int DeleteFile_Begin(const char* name);
    int Delete_GetStatus();
    int HeaderScan(void* buffer, int size, bool first);
    int HeaderStatus();
    // Ends the read-back of a save: compared and verified, the side file replaces the target.
    int Verified();
    // The disc's icon into the backup buffer; false when missing or too large for it.
    bool LoadListIcon();

    // Polls a one-command operation: false, with the status to answer, until its command ends.
    bool CommandEnded(int* cmd, int* result, int* answer);
    // The card check, then into the save folder: 0, or the first failure's code.
    int EnterFolder();
    // Polls the card: 1 still running, 20 nothing registered, 0 finished (*cmd, *result).
    int PollCard(int* cmd, int* result);
    // Starts the open of the running operation's file (the side file while writing).
    int StartOpen(bool forWriting);
    int StartMove(bool forWriting);
    // Ends the running operation with a code, letting go of its file and side file first.
    int Fail(int code);
    int Done(int code);
    void Settle();
    // True when the side file was dropped or completed.
    bool SettleOne(const sceMcTblGetDir& entry);
    // "DVProfile_" + the name as stored (converted from glyphs in the Japanese edition); false
    // when it would not fit the file name, with or without the side-file mark.
    static bool ProfileFileName(const char* name, char* out, bool forWriting);

    int32_t OpenFile;
    int32_t Port;
    uint32_t Step;
    ConsolePtr<uint8_t> Buffer;
    uint32_t Size;
    uint32_t FileOffset;
    uint32_t ScanIndex;
    char FileName[32];
    uint32_t CreatingFiles;
    uint32_t Verifying;
    // Beyond the fields above: where the running file operation stands.
    uint32_t m_Phase = PH_IDLE;
    uint32_t m_Writing = 0;
    uint32_t m_SideMade = 0;
    int32_t m_Pending = 0;
    // The listing of the header scan.
    int32_t m_ScanCount = 0;
};
