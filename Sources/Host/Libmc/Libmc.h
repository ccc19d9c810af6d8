#pragma once
// The memory-card library. A card is a folder per port under the card root (the environment's
// DV_CARD_ROOT, or the one a test sets): "port0", "port1". No folder is an empty port; a folder
// without its format mark is an unformatted card; with the mark it is a formatted card of
// 8,192 clusters of 1,024 bytes.
//
// Every call but sceMcInit and sceMcSync registers one command and returns at once: 0 when
// registered, negative when another command is still registered or the port is empty. The
// command's work is done when it is registered; sceMcSync(1) answers 0 for a number of polls
// (1 unless a test sets it), then 1 with the command's number and result; sceMcSync(0) waits.

#include <cstdint>

// Command numbers reported by sceMcSync.
constexpr int sceMcFuncNoCardInfo = 1;
constexpr int sceMcFuncNoOpen = 2;
constexpr int sceMcFuncNoClose = 3;
constexpr int sceMcFuncNoSeek = 4;
constexpr int sceMcFuncNoRead = 5;
constexpr int sceMcFuncNoWrite = 6;
constexpr int sceMcFuncNoMkdir = 11;
constexpr int sceMcFuncNoChDir = 12;
constexpr int sceMcFuncNoGetDir = 13;
constexpr int sceMcFuncNoDelete = 15;
constexpr int sceMcFuncNoFormat = 16;
constexpr int sceMcFuncNoRename = 18;

// sceMcSync answers.
constexpr int sceMcExecRun = 0;
constexpr int sceMcExecFinish = 1;
constexpr int sceMcExecIdle = -1;

// Command results.
constexpr int sceMcResSucceed = 0;
constexpr int sceMcResChangedCard = -1;   // card information: now a formatted card
constexpr int sceMcResNoFormat = -2;      // unformatted card (information: now unformatted)
constexpr int sceMcResFull = -3;          // no room left
constexpr int sceMcResNoEntry = -4;       // no such file or folder
constexpr int sceMcResDeniedPermit = -5;  // a file or folder in the way, a bad descriptor
constexpr int sceMcResNotEmpty = -6;      // a folder that still holds entries
constexpr int sceMcResUpLimitHandle = -7; // every descriptor is in use
constexpr int sceMcResNoCard = -10;       // no card in the port

// sceMcOpen modes.
constexpr int SCE_MC_RDONLY = 0x0001;
constexpr int SCE_MC_WRONLY = 0x0002;
constexpr int SCE_MC_RDWR = 0x0003;
constexpr int SCE_MC_CREAT = 0x0200;

// Card type of a console card.
constexpr int sceMcTypePS2 = 2;
constexpr int kMcClusterSize = 1024;
constexpr int kMcClusters = 8192;
// Longest file or folder name a card can hold.
constexpr int kMcNameMax = 31;

struct sceMcStDateTime {
    uint8_t Resv2;
    uint8_t Sec;
    uint8_t Min;
    uint8_t Hour;
    uint8_t Day;
    uint8_t Month;
    uint16_t Year;
};
static_assert(sizeof(sceMcStDateTime) == 8);

// One entry of a folder listing.
struct sceMcTblGetDir {
    sceMcStDateTime _Create;
    sceMcStDateTime _Modify;
    uint32_t FileSizeByte;
    uint16_t AttrFile;
    uint16_t Reserve1;
    uint32_t Reserve2;
    uint32_t PdaAplNo;
    unsigned char EntryName[32];
};
static_assert(sizeof(sceMcTblGetDir) == 64);
// AttrFile bits.
constexpr uint16_t sceMcFileAttrSubdir = 0x0020;
constexpr uint16_t sceMcFileAttrFile = 0x0010;

int sceMcInit();
// The card type, its free clusters and whether it is formatted, each when asked for. The result
// is -1 (formatted) or -2 (unformatted) once after a card was inserted or swapped, 0 for the
// same card, -10 for an empty port.
int sceMcGetInfo(int port, int slot, int* type, int* free, int* format);
int sceMcSync(int mode, int* cmd, int* result);
// Result: a descriptor.
int sceMcOpen(int port, int slot, const char* name, int mode);
int sceMcClose(int fd);
// Result: the new position.
int sceMcSeek(int fd, int offset, int mode);
// Results: the bytes moved.
int sceMcRead(int fd, void* buffer, int size);
int sceMcWrite(int fd, const void* buffer, int size);
// "/" the card's root, ".." the parent, otherwise a folder below the current one (or below the
// root with a leading "/"). curDir is not written.
int sceMcChdir(int port, int slot, const char* newDir, char* curDir);
int sceMcMkdir(int port, int slot, const char* name);
// Lists the current folder's entries matching name ('*' and '?' wildcards) in name order.
// Result: the count of matches; at most maxEntries are written, none for a negative limit.
int sceMcGetDir(int port, int slot, const char* name, unsigned mode, int maxEntries,
                sceMcTblGetDir* table);
int sceMcDelete(int port, int slot, const char* name);
// Replaces newName (a file) when it exists.
int sceMcRename(int port, int slot, const char* name, const char* newName);
int sceMcFormat(int port, int slot);

// Host side.
bool hostMcInitialised();
// Forgets every command, descriptor and test hook; each port present reports a new card.
void hostMcReset();
// The folder holding the port folders (null: DV_CARD_ROOT, else "memcard").
void hostMcSetRoot(const char* folder);
const char* hostMcRoot();
// The name of the file that marks a port folder as a formatted card.
extern const char* const kMcFormatMark;

// Test hooks. Insert makes the port's card present again (after a removal or a cut) and
// reports it as new; remove pulls it (a command running on it then ends with no card); swap reports
// the card as new (its folder having been changed). The next command at index n (0: the next one)
// finds its card pulled. A write cut after k more bytes keeps what came before and pulls the card.
// Polls is how many sceMcSync(1) calls answer 0 before a command ends.
void hostMcInsert(int port);
void hostMcRemove(int port);
void hostMcSwap(int port);
// The card type the port reports (a console card unless set).
void hostMcSetType(int port, int type);
void hostMcFailCommand(int n);
void hostMcCutWriteAfter(long bytes);
void hostMcSetPolls(int polls);
// The command numbers started since the last call.
int hostMcTakeLog(int* out, int max);
// Commands started since reset (an index for hostMcFailCommand).
long hostMcCommandCount();
