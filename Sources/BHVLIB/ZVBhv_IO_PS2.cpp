/*
 * Saves, loads, lists and deletes the settings record and the player profiles in one folder of a
 * PS2 memory card. A Begin call issues a card command and, if that starts, answers IO_RESULT_BUSY;
 * the caller then polls the matching GetStatus, which moves m_Phase (or Step, while the folder's
 * files are made) onward until another code comes back. A save goes to a marked side file, is read
 * back and checked, and only then replaces the old record. Blocking helpers share the card
 * library's command result and DataBackupBuffer with a running operation, so callers must not mix
 * the two.
 */
#include "BHVLIB/ZVBhv_IO_PS2.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Japanese.h"
#include "Engines/EnginePS2/EnginePS2/PS2_Levels.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Cdvd/CdClock.h"
#include "Host/Kernel/FileIo.h"
#include "Host/Libmc/Libmc.h"

// Shared scratch space with three uses: the list icon on its way to the card, a side file examined
// by SettleOne, and the caller's record while a save is being verified. The uses must not overlap.
// During a verify this is the sole intact copy of the record in memory.
uint8_t CZVBhv_IO_PS2::DataBackupBuffer[kBackupSize];
uint8_t CZVBhv_IO_PS2::m_IconSys[kIconSysSize];
// Set by LoadListIcon once the whole icon is in DataBackupBuffer; CreateFiles_GetStatus writes
// this many bytes and expects the same number back.
uint32_t CZVBhv_IO_PS2::m_IconSize;

namespace {
constexpr const char* kSettings = "Settings";
constexpr const char* kProfilePrefix = "DVProfile_";
// Must equal the length of kProfilePrefix, without its terminator, because names are compared and
// cut at this offset.
constexpr size_t kProfilePrefixLen = 10;
constexpr const char* kListIcon = "LIST.ICO";
constexpr const char* kIconSysName = "icon.sys";
// The side file of a record being saved carries this mark before the record's name.
constexpr char kSideMark = '~';
// Size of a file name buffer with its terminator, so a name has at most 31 characters.
constexpr int kNameSize = 32;
constexpr int kHeaderEntries = 20;
constexpr int kModeRead = 1;
constexpr int kModeWriteCreate = 0x202;
// Glyphs a 32-byte name field holds after its count word.
constexpr unsigned kMaxGlyphs = 15;

// Directory listing taken by the first header request and walked by the later ones. It is a
// snapshot: files made or deleted in between are not reflected until a new first request.
sceMcTblGetDir gHeaderTable[kHeaderEntries];

// Runs a started command to its end: its result, or a failure to start as it stands.
int RunNow(int started) {
    if (started < 0) {
        return started;
    }
    int cmd = 0;
    int result = 0;
    // Mode 0 waits for the command to finish. If the library has no finished command to report, a
    // negative code is returned, so callers that test for a result below zero take their failure
    // path.
    if (sceMcSync(0, &cmd, &result) != sceMcExecFinish) {
        return sceMcResDeniedPermit;
    }
    return result;
}

// Each half byte holds one decimal digit: 0x59 gives 5 * 10 + 9 = 59.
int Bcd(uint8_t v) {
    return (v >> 4) * 10 + (v & 0x0F);
}

// Counts every month as 31 days, so the result orders and tells apart dates but is not a true
// elapsed time. January 31 gives 1 * 31 + 31 = 62 days and February 1 gives 2 * 31 + 1 = 63, so
// neighbouring months never collide. Large years wrap around in 32 bits.
uint32_t Seconds(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                 uint32_t second) {
    return ((((year * 12 + month) * 31 + day) * 24 + hour) * 60 + minute) * 60 + second;
}

// A listed name, always terminated within the name buffer.
void EntryName(const sceMcTblGetDir& entry, char* out) {
    std::memcpy(out, entry.EntryName, kNameSize - 1);
    out[kNameSize - 1] = '\0';
}

// False (and an empty name) when the marked name would not fit the card's name field.
bool SideName(const char* name, char* out) {
    const size_t len = std::strlen(name);
    // The extra two bytes are the mark and the terminator: a 30-character name just fits in 32
    // bytes, a 31-character one is refused.
    if (len + 2 > size_t(kNameSize)) {
        out[0] = '\0';
        return false;
    }
    out[0] = kSideMark;
    std::memcpy(out + 1, name, len + 1);
    return true;
}

// Copies bytewise, so the target needs no alignment. The caller must leave four bytes for each
// value.
void PutFloats(uint8_t* at, std::initializer_list<float> values) {
    for (float v : values) {
        std::memcpy(at, &v, 4);
        at += 4;
    }
}

void PutWords(uint8_t* at, std::initializer_list<int32_t> values) {
    for (int32_t v : values) {
        std::memcpy(at, &v, 4);
        at += 4;
    }
}

// Shift-JIS codes of the printable characters that are not letters or digits.
struct SjisCode {
    char c;
    uint16_t code;
};
// No entry has the code 0, which lets strtosjis use 0 for a character it cannot convert.
constexpr SjisCode kSjisPunctuation[] = {
    {' ', 0x8140},  {'!', 0x8149},  {'"', 0x8168}, {'#', 0x8194}, {'$', 0x8190}, {'%', 0x8193},
    {'&', 0x8195},  {'\'', 0x8166}, {'(', 0x8169}, {')', 0x816A}, {'*', 0x8196}, {'+', 0x817B},
    {',', 0x8143},  {'-', 0x817C},  {'.', 0x8144}, {'/', 0x815E}, {':', 0x8146}, {';', 0x8147},
    {'<', 0x8171},  {'=', 0x8181},  {'>', 0x8172}, {'?', 0x8148}, {'@', 0x8197}, {'[', 0x816D},
    {'\\', 0x818F}, {']', 0x816E},  {'^', 0x814F}, {'_', 0x8151}, {'`', 0x8165}, {'{', 0x816F},
    {'|', 0x8162},  {'}', 0x8170},  {'~', 0x8150},
};
} // namespace

// An OpenFile of -1 means that no card file is open; the cleanup paths close a handle only when it
// is zero or more.
CZVBhv_IO_PS2::CZVBhv_IO_PS2()
    : OpenFile(-1), Port(0), Step(0), Buffer(nullptr), Size(0), FileOffset(0),
      ScanIndex(0), FileName{}, CreatingFiles(0), Verifying(0) {}

// The string names the save folder and also a file inside it, which CreateFiles_GetStatus writes
// and GetCardID looks up.
const char* CZVBhv_IO_PS2::FolderName() {
    switch (DV_Version_Type) {
        case 1:
            return "BESLES-99901DUSKVANE";
        case 2:
            return "BISLPS-99902DUSKVANE";
        default:
            return "BASLUS-99903DUSKVANE";
    }
}

// Writes two bytes per character, high byte first, into a 64-byte field that is cleared
// beforehand. 'B' becomes 0x8260 + 1 = 0x8261, stored as 0x82, 0x61. A null source leaves the
// field empty, and a character without a code ends the text at that point. Thirty-one characters
// take 62 bytes, which leaves two zero bytes at the end.
void CZVBhv_IO_PS2::strtosjis(const char* src, uint8_t* dst) {
    std::memset(dst, 0, 64);
    // Room for 31 characters keeps the text terminated.
    for (int i = 0; src && src[i] && i < 31; ++i) {
        const char c = src[i];
        uint16_t code = 0;
        if (c >= '0' && c <= '9') {
            code = uint16_t(0x824F + (c - '0'));
        } else if (c >= 'A' && c <= 'Z') {
            code = uint16_t(0x8260 + (c - 'A'));
        } else if (c >= 'a' && c <= 'z') {
            code = uint16_t(0x8281 + (c - 'a'));
        } else {
            for (const SjisCode& p : kSjisPunctuation) {
                if (p.c == c) {
                    code = p.code;
                }
            }
        }
        if (!code) {
            hlpTRACE2("bad ASCII code 0x%x\n", unsigned(uint8_t(c)));
            return;
        }
        dst[2 * i] = uint8_t(code >> 8);
        dst[2 * i + 1] = uint8_t(code & 0xFF);
    }
}

// Builds the description the console's browser reads for the save folder. The blocks follow one
// another by size: 16 words from offset 16 end at 80, 12 floats end at 128, 12 more at 176, and 4
// more at 192, where the title starts. The initial clearing also terminates the icon names.
void CZVBhv_IO_PS2::MakeIconSys() {
    hlpTRACE2("Making Icon.sys\n");
    uint8_t* s = m_IconSys;
    std::memset(s, 0, kIconSysSize);
    std::memcpy(s, "PS2D", 4);
    // Byte offset at which the title breaks into its second line. The title has 9 characters of
    // two bytes each, so 18 puts the break right after it; a title of another length needs another
    // value here.
    const uint16_t secondLine = 18;
    std::memcpy(s + 6, &secondLine, 2);
    PutWords(s + 12, {128});
    PutWords(s + 16, {9, 27, 20, 255, 64, 120, 82, 255, 65, 81, 110, 0, 100, 120, 112, 255});
    PutFloats(s + 80, {0.577f, -0.577f, 0.577f, 0, -0.577f, -0.577f, 0.577f, 0, 1, 0, 0, 0});
    PutFloats(s + 128, {1, 0.7f, 0.12f, 0, 1, 0.75f, 0.12f, 0, 0, 0, 0, 0});
    PutFloats(s + 176, {1, 1, 1, 0});
    strtosjis("Dusk Vane", s + 192);
    // The same icon file serves for all three of the folder's icon names.
    for (int field : {260, 324, 388}) {
        std::memcpy(s + field, kListIcon, std::strlen(kListIcon));
    }
}

// Returns 0 when the clock cannot be read or reports an error status, so 0 means that the time is
// unknown. The year is the clock's two-digit one, and the sum then fits in 32 bits.
uint32_t CZVBhv_IO_PS2::GetTime() {
    sceCdCLOCK c{};
    if (!sceCdReadClock(&c) || c.stat != 0) {
        return 0;
    }
    return Seconds(uint32_t(Bcd(c.year)), uint32_t(Bcd(c.month)), uint32_t(Bcd(c.day)),
                   uint32_t(Bcd(c.hour)), uint32_t(Bcd(c.minute)), uint32_t(Bcd(c.second)));
}

// Only records the port; no card is touched. Later commands read Port afresh, so changing it
// during an operation would send the remaining commands to the other card.
int CZVBhv_IO_PS2::SetCurrentCardSlot(int port) {
    Port = port;
    return 0;
}

int CZVBhv_IO_PS2::PS2ErrToIOErr(int error) {
    switch (error) {
        case -1:
        case -5:
            return IO_RESULT_GEN_ERROR;
        case -2:
            return IO_RESULT_UNFORMATTED;
        case -3:
            return IO_RESULT_NOSPACE;
        case -4:
            return IO_RESULT_NOTFOUND;
        default:
            break;
    }
    // Codes below -9 are taken as a missing card: -10 gives IO_RESULT_NOCARD, while -6 to -9 reach
    // the log line and become a general error.
    if (error < -9) {
        return IO_RESULT_NOCARD;
    }
    hlpERROR("MC Unknown Error");
    return IO_RESULT_GEN_ERROR;
}

// Asks for the card's state and waits for the answer. Free space comes back in clusters, and is
// written only when a PS2 card was found, formatted or not; otherwise the caller's value stays as
// it was.
int CZVBhv_IO_PS2::CheckMC(int port, int* free) {
    int type = 0;
    int clusters = 0;
    int format = 0;
    int started = sceMcGetInfo(port, 0, &type, &clusters, &format);
    if (started < 0) {
        started = sceMcGetInfo(port, 0, &type, &clusters, &format);
    }
    if (started < 0) {
        return IO_RESULT_GEN_ERROR;
    }
    int result = RunNow(started);
    // A newly inserted card makes the first query answer with a negative result although the card
    // is usable, so the query is repeated and only the second answer counts as a failure.
    if (result < 0) {
        result = RunNow(sceMcGetInfo(port, 0, &type, &clusters, &format));
        if (result < 0) {
            return result == -5 || result < -9 ? IO_RESULT_NOCARD : IO_RESULT_GEN_ERROR;
        }
    }
    if (type != sceMcTypePS2) {
        return IO_RESULT_NOCARD;
    }
    if (free) {
        *free = clusters;
    }
    return format ? IO_RESULT_OK : IO_RESULT_UNFORMATTED;
}

int CZVBhv_IO_PS2::GetStatus() {
    return CheckMC(Port, nullptr);
}

int CZVBhv_IO_PS2::HasCardChanged() {
    int type = 0;
    int free = 0;
    int format = 0;
    const int started = sceMcGetInfo(Port, 0, &type, &free, &format);
    if (started < 0) {
        return 0;
    }
    const int result = RunNow(started);
    // Both results tell of a card put in since the last query, one formatted and one not. A query
    // that fails in another way counts as no change.
    return result == sceMcResChangedCard || result == sceMcResNoFormat ? 1 : 0;
}

// Steps up to the parent first, so it works whether or not the folder is already current. When the
// folder does not exist the card is left in the parent and the answer is IO_RESULT_NOTFOUND, which
// File_OpenForWriting takes as the cue to create it. On success, leftover side files are settled
// before anyone looks at the folder's records.
int CZVBhv_IO_PS2::ChangeToDirectory() {
    const int started = sceMcChdir(Port, 0, "..", nullptr);
    if (started < 0) {
        return IO_RESULT_GEN_ERROR;
    }
    int result = RunNow(started);
    if (result < 0) {
        hlpERROR("Error going to root of directory");
        return PS2ErrToIOErr(result);
    }
    const int into = sceMcChdir(Port, 0, FolderName(), nullptr);
    if (into < 0) {
        return IO_RESULT_GEN_ERROR;
    }
    result = RunNow(into);
    if (result < 0) {
        return PS2ErrToIOErr(result);
    }
    Settle();
    return IO_RESULT_OK;
}

// Decides what becomes of one side file and tells whether the card was changed. It is renamed to
// its target only if the target is absent, the size matches the record type and the content passes
// that type's check; otherwise it is deleted. When a listing, open or close fails it stays as it
// is, for a later attempt.
bool CZVBhv_IO_PS2::SettleOne(const sceMcTblGetDir& entry) {
    char side[kNameSize];
    EntryName(entry, side);
    if (entry.AttrFile & sceMcFileAttrSubdir) {
        return false;
    }
    // Skips the mark, which leaves the name of the record the side file was meant for.
    const char* target = side + 1;
    // Stays 0 for a name that is neither the settings nor a profile; such a side file is dropped
    // without being read.
    uint32_t expected = 0;
    bool settings = false;
    if (std::strcmp(target, kSettings) == 0) {
        expected = IO_GAMESTATE_SIZE;
        settings = true;
    } else if (std::strncmp(target, kProfilePrefix, kProfilePrefixLen) == 0) {
        expected = IO_PROFILE_SIZE;
    }
    bool keep = false;
    if (expected) {
        const int targets = RunNow(sceMcGetDir(Port, 0, target, 0, -1, nullptr));
        if (targets < 0) {
            return false;
        }
        // A side file beside its target never reported success: the target is the last good one.
        if (targets == 0 && entry.FileSizeByte == expected) {
            const int fd = RunNow(sceMcOpen(Port, 0, side, kModeRead));
            if (fd < 0) {
                return false;
            }
            const int got = RunNow(sceMcRead(fd, DataBackupBuffer, int(expected)));
            if (RunNow(sceMcClose(fd)) < 0) {
                return false;
            }
            keep = got == int(expected) && (settings ? IsGoodGameRecord(DataBackupBuffer)
                                                     : IsGoodProfileRecord(DataBackupBuffer));
        }
    }
    if (keep) {
        hlpTRACE2("MC: completing the interrupted save of %s\n", target);
        return RunNow(sceMcRename(Port, 0, side, target)) == 0;
    }
    hlpTRACE2("MC: dropping the unfinished save %s\n", side);
    return RunNow(sceMcDelete(Port, 0, side)) == 0;
}

void CZVBhv_IO_PS2::Settle() {
    constexpr int kBatch = 8;
    // Each pass settles every side file it sees; a pass that changes nothing ends the work.
    for (int pass = 0; pass < 16; ++pass) {
        sceMcTblGetDir table[kBatch];
        const char pattern[] = {kSideMark, '*', '\0'};
        // Every pass lists from the start again, because deleting and renaming alter the
        // directory. Sixteen passes of 8 entries bound the work at 128 side files.
        const int count = RunNow(sceMcGetDir(Port, 0, pattern, 0, kBatch, table));
        if (count <= 0) {
            return;
        }
        bool changed = false;
        for (int i = 0; i < std::min(count, kBatch); ++i) {
            // The call stands before the || so that it runs for every entry; the other way round,
            // the first change would skip the rest of the batch.
            changed = SettleOne(table[i]) || changed;
        }
        if (!changed) {
            return;
        }
    }
}

// Identifies the card by the creation time of the file that bears the folder's name inside the
// folder. If that file cannot be found, the number of free clusters stands in. 0 means that the
// card or the folder could not be reached.
int CZVBhv_IO_PS2::GetCardID() {
    int free = 0;
    if (CheckMC(Port, &free) != IO_RESULT_OK || ChangeToDirectory() != IO_RESULT_OK) {
        return 0;
    }
    sceMcTblGetDir entry{};
    if (RunNow(sceMcGetDir(Port, 0, FolderName(), 0, 1, &entry)) == 1) {
        const sceMcStDateTime& t = entry._Create;
        return int(Seconds(t.Year, t.Month, t.Day, t.Hour, t.Min, t.Sec));
    }
    return free;
}

// Gives in b the bytes a new profile needs: 35840 + 1024 = 36864 if the folder exists, or 1024 +
// 74752 + 35840 + 7168 = 118784 if the folder and its files must be made as well. Finding out
// changes the card's current directory and may settle side files, so this is more than a
// calculation.
int CZVBhv_IO_PS2::GetNewProfileSize(int* a, int* b) {
    constexpr int kProfileBytes = 35840;
    const bool folder = EnterFolder() == IO_RESULT_OK;
    if (a) {
        *a = 0;
    }
    if (b) {
        *b = folder ? kProfileBytes + 1024 : 1024 + 74752 + kProfileBytes + 7168;
    }
    return 0;
}

int CZVBhv_IO_PS2::CalcRequiredMCClusters() {
    int a = 0;
    int b = 0;
    GetNewProfileSize(&a, &b);
    return b / kMcClusterSize;
}

int CZVBhv_IO_PS2::CanCreateProfile() {
    hlpTRACE2("todo CZVBhv_IO_PS2::CanCreateProfile");
    int free = 0;
    const int rc = CheckMC(Port, &free);
    if (rc != IO_RESULT_OK) {
        return rc;
    }
    return free < CalcRequiredMCClusters() ? IO_RESULT_NOSPACE : IO_RESULT_OK;
}

// Turns a profile name into its card file name, or returns false and leaves out untouched. With
// DV_Version_Type 2 the name is a 16-bit glyph count followed by the glyphs, otherwise it is plain
// text. The buffer behind out needs kNameSize bytes.
bool CZVBhv_IO_PS2::ProfileFileName(const char* name, char* out, bool forWriting) {
    if (!name) {
        return false;
    }
    char ascii[kNameSize + 8];
    const char* text = name;
    if (DV_Version_Type == 2) {
        uint16_t glyphs[1 + kMaxGlyphs];
        std::memcpy(glyphs, name, 2);
        // The count is checked before it sets the size of the copy below; 15 glyphs and the count
        // fill the 32-byte array exactly.
        if (glyphs[0] > kMaxGlyphs) {
            hlpERROR("MC: a profile name of %u glyphs, refused", unsigned(glyphs[0]));
            return false;
        }
        std::memcpy(glyphs + 1, name + 2, size_t(glyphs[0]) * 2);
        JapToEng(glyphs, ascii);
        text = ascii;
    }
    // Saving also needs room for the side-file mark.
    const size_t room = kNameSize - 1 - kProfilePrefixLen - (forWriting ? 1 : 0);
    const size_t length = strnlen(text, kNameSize);
    // The length test must come first: a text without a terminator in its first 32 bytes measures
    // 32 and is refused before strchr could run past its end. A slash is refused because the card
    // would read it as a path.
    if (length > room || std::strchr(text, '/')) {
        hlpERROR("MC: profile name \"%.*s\" does not make a file name", kNameSize, text);
        return false;
    }
    std::memcpy(out, kProfilePrefix, kProfilePrefixLen);
    std::memcpy(out + kProfilePrefixLen, text, length);
    out[kProfilePrefixLen + length] = '\0';
    return true;
}

int CZVBhv_IO_PS2::GetProfileCount() {
    if (EnterFolder() != IO_RESULT_OK) {
        return 0;
    }
    char pattern[kNameSize];
    std::snprintf(pattern, sizeof pattern, "%s*", kProfilePrefix);
    // With a limit of -1 and no table, the listing just counts the matching names.
    const int count = RunNow(sceMcGetDir(Port, 0, pattern, 0, -1, nullptr));
    return count < 0 ? 0 : count;
}

int CZVBhv_IO_PS2::ProfileExists(char* name) {
    char file[kNameSize];
    if (!ProfileFileName(name, file, false) || EnterFolder() != IO_RESULT_OK) {
        return 0;
    }
    const int count = RunNow(sceMcGetDir(Port, 0, file, 0, -1, nullptr));
    return count < 0 ? 0 : count;
}

// Looks at the running command without waiting. IO_RESULT_OK means only that the command has
// ended; whether it succeeded is in result, which the caller must still test.
int CZVBhv_IO_PS2::PollCard(int* cmd, int* result) {
    const int r = sceMcSync(1, cmd, result);
    if (r == sceMcExecRun) {
        return IO_RESULT_BUSY;
    }
    if (r < 0) {
        hlpERROR("MC: No command registered");
        return IO_RESULT_GEN_ERROR;
    }
    return IO_RESULT_OK;
}

// Returns true when the command has ended and its result can be judged. Otherwise answer holds
// what the status method should return: busy, or a final error after the state has been reset.
bool CZVBhv_IO_PS2::CommandEnded(int* cmd, int* result, int* answer) {
    const int p = PollCard(cmd, result);
    if (p == IO_RESULT_OK) {
        return true;
    }
    *answer = p == IO_RESULT_BUSY ? p : Done(p);
    return false;
}

int CZVBhv_IO_PS2::EnterFolder() {
    const int rc = CheckMC(Port, nullptr);
    return rc == IO_RESULT_OK ? ChangeToDirectory() : rc;
}

// --- Format ----------------------------------------------------------------------------------

int CZVBhv_IO_PS2::Format_BeginAsync() {
    const int rc = CheckMC(Port, nullptr);
    // Only an unformatted card is formatted. A card that already has a format yields IO_RESULT_OK
    // at once, with no command started, so the caller should poll only after IO_RESULT_BUSY.
    if (rc != IO_RESULT_UNFORMATTED) {
        return rc;
    }
    if (sceMcFormat(Port, 0) < 0) {
        return IO_RESULT_GEN_ERROR;
    }
    m_Phase = PH_FORMAT;
    return IO_RESULT_BUSY;
}

int CZVBhv_IO_PS2::Format_GetStatus() {
    int cmd = 0;
    int result = 0;
    int answer = 0;
    if (!CommandEnded(&cmd, &result, &answer)) {
        return answer;
    }
    if (cmd != sceMcFuncNoFormat) {
        return Done(IO_RESULT_GEN_ERROR);
    }
    if (result >= 0) {
        return Done(IO_RESULT_OK);
    }
    // Asks for the card again so that a card pulled out during formatting is reported as missing
    // and not as a general error.
    return Done(CheckMC(Port, nullptr) == IO_RESULT_NOCARD ? IO_RESULT_NOCARD
                                                           : IO_RESULT_GEN_ERROR);
}

// --- The folder's files ----------------------------------------------------------------------

int CZVBhv_IO_PS2::CreateFiles_BeginAsynch() {
    int free = 0;
    const int rc = CheckMC(Port, &free);
    if (rc != IO_RESULT_OK) {
        return rc;
    }
    const int root = RunNow(sceMcChdir(Port, 0, "..", nullptr));
    if (root < 0) {
        hlpERROR("Error going to root of directory");
        return PS2ErrToIOErr(root);
    }
    const int exists = RunNow(sceMcGetDir(Port, 0, FolderName(), 0, -1, nullptr));
    if (exists < 0) {
        return PS2ErrToIOErr(exists);
    }
    if (exists == 0) {
        if (free < CalcRequiredMCClusters()) {
            return IO_RESULT_NOSPACE;
        }
        // The space check went into the folder's parent; the new folder is made there.
        if (sceMcMkdir(Port, 0, FolderName()) < 0) {
            return IO_RESULT_GEN_ERROR;
        }
        Step = 1;
    } else {
        if (sceMcChdir(Port, 0, FolderName(), nullptr) < 0) {
            return IO_RESULT_GEN_ERROR;
        }
        Step = 2;
    }
    OpenFile = -1;
    return IO_RESULT_BUSY;
}

// Each poll that finds the current command finished checks its result and starts the next one.
// Step goes 1, 2, then 3, 4 for the icon, 16 for its close, 17 to 19 for the file named after the
// folder, and 20 to 22 for icon.sys. Without a readable icon it jumps from 2 to 17. At the end the
// folder is the current directory, as the following StartOpen needs.
int CZVBhv_IO_PS2::CreateFiles_GetStatus() {
    int cmd = 0;
    int result = 0;
    const int p = PollCard(&cmd, &result);
    if (p == IO_RESULT_BUSY) {
        return p;
    }
    // A failed step lets go of the icon file it had open.
    auto fail = [this](int code) {
        if (OpenFile >= 0) {
            RunNow(sceMcClose(OpenFile));
            OpenFile = -1;
        }
        Step = 0;
        return code;
    };
    if (p != IO_RESULT_OK) {
        return fail(p);
    }
    hlpTRACE2("MC Step %d", int(Step));
    if (result < 0 && Step >= 1 && Step <= 22) {
        return fail(PS2ErrToIOErr(result));
    }
    // Step moves on only once the next command has started; a command that does not start ends the
    // sequence through fail.
    auto next = [&](int started, uint32_t step) {
        if (started < 0) {
            return fail(IO_RESULT_GEN_ERROR);
        }
        Step = step;
        return int(IO_RESULT_BUSY);
    };
    auto written = [&](uint32_t expected) { return uint32_t(result) == expected; };
    switch (Step) {
        case 1:
            return next(sceMcChdir(Port, 0, FolderName(), nullptr), 2);
        case 2: {
            if (LoadListIcon()) {
                return next(sceMcOpen(Port, 0, kListIcon, kModeWriteCreate), 3);
            }
            hlpERROR("MC: Missing ListIconFile");
            MakeIconSys();
            return next(sceMcOpen(Port, 0, FolderName(), kModeWriteCreate), 17);
        }
        case 3:
            OpenFile = result;
            return next(sceMcWrite(OpenFile, DataBackupBuffer, int(m_IconSize)), 4);
        case 4: {
            if (!written(m_IconSize)) {
                return fail(IO_RESULT_GEN_ERROR);
            }
            const int fd = OpenFile;
            // Cleared before the close is issued, so that fail cannot close the same handle a
            // second time.
            OpenFile = -1;
            return next(sceMcClose(fd), 16);
        }
        case 16:
            MakeIconSys();
            return next(sceMcOpen(Port, 0, FolderName(), kModeWriteCreate), 17);
        case 17:
        case 20:
            OpenFile = result;
            return next(sceMcWrite(OpenFile, m_IconSys, int(kIconSysSize)), Step + 1);
        case 18:
        case 21: {
            if (!written(kIconSysSize)) {
                return fail(IO_RESULT_GEN_ERROR);
            }
            const int fd = OpenFile;
            OpenFile = -1;
            return next(sceMcClose(fd), Step + 1);
        }
        case 19:
            return next(sceMcOpen(Port, 0, kIconSysName, kModeWriteCreate), 20);
        case 22:
            Step = 0;
            return IO_RESULT_OK;
        default:
            return IO_RESULT_BUSY;
    }
}

// Reads the list icon from the game's own files into DataBackupBuffer. This may overwrite the
// buffer because a pending save still has its record in Buffer and makes the backup only after
// writing.
bool CZVBhv_IO_PS2::LoadListIcon() {
    char name[64];
    std::snprintf(name, sizeof name, "Icons\\%s", kListIcon);
    const char* path = GetCurrentPath(name);
    sce_stat st{};
    if (!path[0] || sceGetstat(path, &st) < 0) {
        return false;
    }
    // The size is held in two halves; a nonzero upper half means 4 GB or more, which the
    // comparison of the lower half alone would miss.
    if (st.st_hisize != 0 || st.st_size > kBackupSize) {
        hlpERROR("MC: the icon file of %u bytes does not fit its buffer", st.st_size);
        return false;
    }
    const int fd = sceOpen(path, SCE_RDONLY);
    if (fd < 0) {
        return false;
    }
    const int got = sceRead(fd, DataBackupBuffer, int(st.st_size));
    sceClose(fd);
    if (got != int(st.st_size)) {
        return false;
    }
    m_IconSize = st.st_size;
    return true;
}

// --- Reading and writing a file --------------------------------------------------------------

int CZVBhv_IO_PS2::Done(int code) {
    m_Phase = PH_IDLE;
    Verifying = 0;
    CreatingFiles = 0;
    return code;
}

// Ends an operation with an error, but cleans up first: the record returns from the backup, an
// open file is closed, then a side file made by this save is deleted. The close and the delete are
// card commands of their own, so the answer may be IO_RESULT_BUSY, with the code kept in m_Pending
// until they are done.
int CZVBhv_IO_PS2::Fail(int code) {
    if (Verifying) {
        std::memcpy(Buffer.get(), DataBackupBuffer, Size);
        Verifying = 0;
    }
    m_Pending = code;
    if (OpenFile >= 0) {
        const int fd = OpenFile;
        OpenFile = -1;
        if (sceMcClose(fd) >= 0) {
            m_Phase = PH_FAIL_CLOSE;
            return IO_RESULT_BUSY;
        }
    }
    char side[kNameSize];
    if (m_SideMade && SideName(FileName, side)) {
        m_SideMade = 0;
        if (sceMcDelete(Port, 0, side) >= 0) {
            m_Phase = PH_FAIL_DROP;
            return IO_RESULT_BUSY;
        }
    }
    return Done(code);
}

// m_Writing picks the name and forWriting the mode. The read-back of a save therefore passes false
// here and still opens the side file, because m_Writing remains set.
int CZVBhv_IO_PS2::StartOpen(bool forWriting) {
    char side[kNameSize];
    const char* name = FileName;
    if (m_Writing) {
        if (!SideName(FileName, side)) {
            return -1;
        }
        name = side;
    }
    const int started = sceMcOpen(Port, 0, name, forWriting ? kModeWriteCreate : kModeRead);
    if (started >= 0) {
        // Set as soon as the creating open has started, before its result is known, so that a
        // failure from here on removes whatever was made. The read-back leaves the flag as it is.
        m_SideMade |= forWriting ? 1u : 0u;
        m_Phase = PH_OPEN;
    }
    return started;
}

int CZVBhv_IO_PS2::StartMove(bool forWriting) {
    m_Phase = PH_MOVE;
    return forWriting ? sceMcWrite(OpenFile, Buffer.get(), int(Size))
                      : sceMcRead(OpenFile, Buffer.get(), int(Size));
}

// The buffer is filled by later commands, so it must stay valid until the status is no longer
// IO_RESULT_BUSY.
int CZVBhv_IO_PS2::File_OpenForReading(const char* name, uint32_t offset, void* buffer,
                                       uint32_t size) {
    if (const int rc = EnterFolder(); rc != IO_RESULT_OK) {
        return rc;
    }
    std::snprintf(FileName, sizeof FileName, "%s", name);
    Buffer = static_cast<uint8_t*>(buffer);
    Size = size;
    FileOffset = offset;
    m_Writing = 0;
    m_SideMade = 0;
    Verifying = 0;
    OpenFile = -1;
    return StartOpen(false) < 0 ? Done(IO_RESULT_GEN_ERROR) : IO_RESULT_BUSY;
}

// Starts a save through a side file. The buffer belongs to the operation until the final status:
// it is cleared and refilled for the check, and the caller's bytes are back only at the end.
int CZVBhv_IO_PS2::File_OpenForWriting(const char* name, uint32_t offset, void* buffer,
                                       uint32_t size) {
    CreatingFiles = 0;
    Verifying = 0;
    const int rc = CheckMC(Port, nullptr);
    if (rc != IO_RESULT_OK) {
        return rc;
    }
    std::snprintf(FileName, sizeof FileName, "%s", name);
    Buffer = static_cast<uint8_t*>(buffer);
    Size = size;
    FileOffset = offset;
    m_Writing = 1;
    m_SideMade = 0;
    OpenFile = -1;
    const int folder = ChangeToDirectory();
    // A record of settings size goes straight to its file when the folder exists. A larger one, a
    // profile, always takes the route through CreateFiles_BeginAsynch, as does any record when the
    // folder is missing.
    if (folder == IO_RESULT_OK && size <= IO_GAMESTATE_SIZE) {
        return StartOpen(true) < 0 ? Done(IO_RESULT_GEN_ERROR) : IO_RESULT_BUSY;
    }
    if (folder != IO_RESULT_OK && folder != IO_RESULT_NOTFOUND) {
        return folder;
    }
    CreatingFiles = 1;
    m_Phase = PH_CREATE;
    const int started = CreateFiles_BeginAsynch();
    return started == IO_RESULT_BUSY ? started : Done(started);
}

int CZVBhv_IO_PS2::File_GetReadStatus() {
    return File_GetWriteStatus();
}

// Drives reads and writes alike. A read goes through open, optional seek, move and close. A save
// does this twice, first writing and then reading back, and goes on with deleting the old record
// and renaming the side file. Each call handles at most one finished command.
int CZVBhv_IO_PS2::File_GetWriteStatus() {
    if (m_Phase == PH_CREATE) {
        const int created = CreateFiles_GetStatus();
        if (created == IO_RESULT_BUSY) {
            return created;
        }
        CreatingFiles = 0;
        if (created != IO_RESULT_OK) {
            return Done(created);
        }
        return StartOpen(true) < 0 ? Fail(IO_RESULT_GEN_ERROR) : IO_RESULT_BUSY;
    }
    int cmd = 0;
    int result = 0;
    const int p = PollCard(&cmd, &result);
    if (p == IO_RESULT_BUSY) {
        return p;
    }
    if (p != IO_RESULT_OK) {
        OpenFile = -1;
        // With no command registered there is nothing left to wait for. If the cleanup was already
        // running, the original error is reported rather than a new cleanup begun.
        return m_Phase == PH_FAIL_CLOSE || m_Phase == PH_FAIL_DROP ? Done(m_Pending) : Fail(p);
    }
    const bool writing = m_Writing && !Verifying;
    switch (m_Phase) {
        case PH_OPEN:
            if (result < 0) {
                return Fail(PS2ErrToIOErr(result));
            }
            OpenFile = result;
            if (FileOffset) {
                m_Phase = PH_SEEK;
                return sceMcSeek(OpenFile, int(FileOffset), 0) < 0 ? Fail(IO_RESULT_GEN_ERROR)
                                                                   : IO_RESULT_BUSY;
            }
            return StartMove(writing) < 0 ? Fail(IO_RESULT_GEN_ERROR) : IO_RESULT_BUSY;
        case PH_SEEK:
            if (result < 0) {
                return Fail(PS2ErrToIOErr(result));
            }
            return StartMove(writing) < 0 ? Fail(IO_RESULT_GEN_ERROR) : IO_RESULT_BUSY;
        case PH_MOVE: {
            if (result < 0) {
                return Fail(PS2ErrToIOErr(result));
            }
            // Only a short write fails here. A short read passes, and its missing tail is left to
            // the comparison in Verified or to the record checks after a load.
            if (writing && uint32_t(result) != Size) {
                return Fail(IO_RESULT_GEN_ERROR);
            }
            const int fd = OpenFile;
            OpenFile = -1;
            m_Phase = PH_CLOSE;
            return sceMcClose(fd) < 0 ? Fail(IO_RESULT_GEN_ERROR) : IO_RESULT_BUSY;
        }
        case PH_CLOSE:
            if (result < 0) {
                return Fail(PS2ErrToIOErr(result));
            }
            // Tests m_Writing and not the local writing, which is also false while a save is being
            // read back; that case must go on to Verified.
            if (!m_Writing) {
                return Done(IO_RESULT_OK);
            }
            if (!Verifying) {
                // Read the side file back over a cleared buffer; the data wait in the backup.
                std::memcpy(DataBackupBuffer, Buffer.get(), Size);
                std::memset(Buffer.get(), 0, Size);
                Verifying = 1;
                return StartOpen(false) < 0 ? Fail(IO_RESULT_GEN_ERROR) : IO_RESULT_BUSY;
            }
            return Verified();
        case PH_DROP_TARGET: {
            // On the first save of a record there is no old file to delete, so a missing entry
            // counts as success.
            if (result < 0 && result != sceMcResNoEntry) {
                return Fail(PS2ErrToIOErr(result));
            }
            char side[kNameSize];
            SideName(FileName, side);
            // From here the side file is the only copy of the record: it stays whatever happens.
            m_SideMade = 0;
            m_Phase = PH_RENAME;
            return sceMcRename(Port, 0, side, FileName) < 0 ? Done(IO_RESULT_GEN_ERROR)
                                                            : IO_RESULT_BUSY;
        }
        case PH_RENAME:
            // Ends with Done and not Fail, since Fail is the path that cleans up. After a failed
            // rename the side file stays on the card, and Settle can complete the save when the
            // folder is next entered.
            return Done(result < 0 ? PS2ErrToIOErr(result) : IO_RESULT_OK);
        case PH_FAIL_CLOSE: {
            char side[kNameSize];
            if (m_SideMade && SideName(FileName, side)) {
                m_SideMade = 0;
                m_Phase = PH_FAIL_DROP;
                if (sceMcDelete(Port, 0, side) >= 0) {
                    return IO_RESULT_BUSY;
                }
            }
            return Done(m_Pending);
        }
        case PH_FAIL_DROP:
            return Done(m_Pending);
        default:
            return Done(IO_RESULT_GEN_ERROR);
    }
}

// Judges the bytes read back, both by the record's own check and against the backup, so damage
// that the check misses is still found. The record is then restored whatever the outcome. Only
// after success is the old file deleted, so a failed save leaves the previous record in place.
int CZVBhv_IO_PS2::Verified() {
    const bool same = std::memcmp(Buffer.get(), DataBackupBuffer, Size) == 0;
    // The size alone tells the record types apart: anything larger than the settings record is
    // treated as a profile.
    const bool profile = Size > IO_GAMESTATE_SIZE;
    int code = profile ? VerifyPLAYERDATA() : VerifyGAMEDATA();
    if (code == IO_RESULT_OK && !same) {
        code = profile ? IO_RESULT_CORRUPT_PROFILE : IO_RESULT_CORRUPT_SETTINGS;
    }
    std::memcpy(Buffer.get(), DataBackupBuffer, Size);
    Verifying = 0;
    if (code != IO_RESULT_OK) {
        return Fail(code);
    }
    m_Phase = PH_DROP_TARGET;
    return sceMcDelete(Port, 0, FileName) < 0 ? Fail(IO_RESULT_GEN_ERROR) : IO_RESULT_BUSY;
}

// --- Settings and profiles -------------------------------------------------------------------

int CZVBhv_IO_PS2::SaveGameState_BeginAsync() {
    // Stamped before the write starts, because the read-back goes through VerifyGAMEDATA.
    StampGAMEDATA();
    return File_OpenForWriting(kSettings, 0, GameStateBuffer, IO_GAMESTATE_SIZE);
}

int CZVBhv_IO_PS2::SaveGameState_GetStatus() {
    return File_GetWriteStatus();
}

int CZVBhv_IO_PS2::LoadGameState_BeginAsync() {
    SetLastLoadName(const_cast<char*>(kSettings));
    // A file that yields no bytes still counts as a finished read, so the start of the old record
    // is wiped to keep it from being taken for loaded data.
    std::memset(GameStateBuffer, 0, 8);
    return File_OpenForReading(kSettings, 0, GameStateBuffer, IO_GAMESTATE_SIZE);
}

int CZVBhv_IO_PS2::LoadGameState_GetStatus() {
    const int r = File_GetReadStatus();
    return r == IO_RESULT_OK ? VerifyGAMEDATA() : r;
}

int CZVBhv_IO_PS2::SavePlayerState_BeginAsync(char* name) {
    char file[kNameSize];
    // Passing true leaves room for the side-file mark, so a name too long to be saved is refused
    // before the record is stamped or the card touched.
    if (!ProfileFileName(name, file, true)) {
        return IO_RESULT_GEN_ERROR;
    }
    StampPLAYERDATA();
    return File_OpenForWriting(file, 0, PlayerGroupLevelStateBuffer, IO_PROFILE_SIZE);
}

int CZVBhv_IO_PS2::SavePlayerState_GetStatus() {
    return File_GetWriteStatus();
}

int CZVBhv_IO_PS2::LoadPlayerState_BeginAsync(char* name) {
    char file[kNameSize];
    if (!ProfileFileName(name, file, false)) {
        return IO_RESULT_GEN_ERROR;
    }
    SetLastLoadName(name);
    std::memset(PlayerGroupLevelStateBuffer, 0, IO_PROFILE_SIZE);
    return File_OpenForReading(file, 0, PlayerGroupLevelStateBuffer, IO_PROFILE_SIZE);
}

int CZVBhv_IO_PS2::LoadPlayerState_GetStatus() {
    const int r = File_GetReadStatus();
    return r == IO_RESULT_OK ? VerifyPLAYERDATA() : r;
}

// --- Deleting --------------------------------------------------------------------------------

int CZVBhv_IO_PS2::DeleteFile_Begin(const char* name) {
    // Entering the folder settles side files first, so a leftover of an interrupted save cannot
    // bring the record back after it is deleted.
    if (const int rc = EnterFolder(); rc != IO_RESULT_OK) {
        return rc;
    }
    const int started = sceMcDelete(Port, 0, name);
    if (started < 0) {
        return PS2ErrToIOErr(started);
    }
    m_Phase = PH_DELETE;
    return IO_RESULT_BUSY;
}

int CZVBhv_IO_PS2::Delete_GetStatus() {
    int cmd = 0;
    int result = 0;
    int answer = 0;
    if (!CommandEnded(&cmd, &result, &answer)) {
        return answer;
    }
    if (result == 0) {
        return Done(IO_RESULT_OK);
    }
    return Done(result < -9 ? IO_RESULT_NOCARD : IO_RESULT_GEN_ERROR);
}

int CZVBhv_IO_PS2::DeleteGameState_BeginAsynch() {
    return DeleteFile_Begin(kSettings);
}

int CZVBhv_IO_PS2::DeleteGameState_GetStatus() {
    return Delete_GetStatus();
}

int CZVBhv_IO_PS2::DeletePlayer_BeginAsynch(char* name) {
    char file[kNameSize];
    if (!ProfileFileName(name, file, false)) {
        return IO_RESULT_GEN_ERROR;
    }
    return DeleteFile_Begin(file);
}

int CZVBhv_IO_PS2::DeletePlayer_GetStatus() {
    return Delete_GetStatus();
}

// --- Profile headers -------------------------------------------------------------------------

int CZVBhv_IO_PS2::HeaderScan(void* buffer, int size, bool first) {
    // The header is verified in the caller's buffer: it must hold one.
    if (!buffer || size < int(IO_PLAYERSTATE_SIZE)) {
        hlpERROR("MC: a profile header buffer of %d bytes, refused", size);
        return IO_RESULT_GEN_ERROR;
    }
    std::memset(buffer, 0, size_t(size));
    if (first) {
        if (const int rc = EnterFolder(); rc != IO_RESULT_OK) {
            return rc;
        }
        ScanIndex = 0;
        // Reset before the listing is requested, so that after a failed listing a later request
        // finds no entries instead of old ones.
        m_ScanCount = 0;
        const int count = RunNow(sceMcGetDir(Port, 0, "*", 0, kHeaderEntries, gHeaderTable));
        if (count < 0) {
            return IO_RESULT_GEN_ERROR;
        }
        m_ScanCount = std::min(count, kHeaderEntries);
    }
    char name[kNameSize];
    for (; ScanIndex < uint32_t(m_ScanCount); ++ScanIndex) {
        EntryName(gHeaderTable[ScanIndex], name);
        if (std::strncmp(name, kProfilePrefix, kProfilePrefixLen) == 0) {
            break;
        }
    }
    if (ScanIndex >= uint32_t(m_ScanCount)) {
        return IO_RESULT_NOTFOUND;
    }
    // Moves past this entry before it is opened, so a profile that cannot be read or verified does
    // not hold up the scan: the next request goes on to the one after it.
    ++ScanIndex;
    SetLastLoadName(name + kProfilePrefixLen);
    std::snprintf(FileName, sizeof FileName, "%s", name);
    Buffer = static_cast<uint8_t*>(buffer);
    Size = uint32_t(size);
    FileOffset = 0;
    m_Writing = 0;
    m_SideMade = 0;
    Verifying = 0;
    OpenFile = -1;
    return StartOpen(false) < 0 ? Done(IO_RESULT_GEN_ERROR) : IO_RESULT_BUSY;
}

// Once the read is complete, the answer is the verdict on the header in the caller's buffer. An
// error here concerns this one profile, and the caller may still ask for the next.
int CZVBhv_IO_PS2::HeaderStatus() {
    const int r = File_GetReadStatus();
    return r == IO_RESULT_OK ? VerifyPLAYERDATAHEADER(Buffer.get()) : r;
}

int CZVBhv_IO_PS2::LoadPlayerHeaderStateFirst_BeginAsync(void* buffer, int size) {
    return HeaderScan(buffer, size, true);
}

int CZVBhv_IO_PS2::LoadPlayerHeaderStateFirst_GetStatus() {
    return HeaderStatus();
}

int CZVBhv_IO_PS2::LoadPlayerHeaderStateNext_BeginAsync(void* buffer, int size) {
    return HeaderScan(buffer, size, false);
}

int CZVBhv_IO_PS2::LoadPlayerHeaderStateNext_GetStatus() {
    return HeaderStatus();
}
