/*
 * Turns level names into folder names and back, builds full paths for the disc or the host, and
 * fills the launcher's level list. The path functions share g_CurrentPathStr, so a returned path
 * lasts only until the next one is built. For the list, LoadLevelList walks the levels folder,
 * GetNextImageDir picks the folders that hold an Image.bin, and CLevelName supplies the names read
 * from lvlName.ini. Init must therefore run before the list is loaded, and Destroy must give the
 * table back, as the class has no destructor.
 */
#include "Engines/EnginePS2/EnginePS2/PS2_Levels.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "CORE/BLib/Hash.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Stream.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Kernel/DirIo.h"
#include "Host/Kernel/FileIo.h"
#include "Host/Kernel/Printf.h"

namespace {
constexpr const char* kTraceFile = "Sources/Engines/EnginePS2/EnginePS2/PS2_Levels";

// Copies with a bound; false (and an empty text) when it does not fit.
bool copyBounded(char* out, int size, const char* text) {
    size_t n = std::strlen(text);
    // The terminator needs a byte too, so a 32-byte field takes at most 31 characters.
    if (n >= static_cast<size_t>(size)) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, text, n + 1);
    return true;
}

// Builds prefix + name (converted for the disc) + suffix into the path buffer.
char* buildPath(const char* prefix, const char* name, bool disc) {
    // Built apart from g_CurrentPathStr, so a caller may pass text that lies in that buffer.
    char path[kCurrentPathSize];
    size_t plen = std::strlen(prefix);
    size_t nlen = std::strlen(name);
    size_t slen = disc ? 2 : 0;
    // The disc prefix of GetCurrentPath has 17 characters and the suffix 2, so a name of 108 still
    // fits (127 plus the terminator) and one of 109 is refused.
    if (plen + nlen + slen >= sizeof path) {
        hlpTRACE(0, kTraceFile, __LINE__, "Path too long for the path buffer: %s%s", prefix, name);
        g_CurrentPathStr[0] = '\0';
        return g_CurrentPathStr;
    }
    std::memcpy(path, prefix, plen);
    for (size_t i = 0; i < nlen; ++i) {
        char c = name[i];
        // Only the name is converted, so prefixes must already be in disc form: lvlName.ini
        // becomes cdrom0:\DUSKVANE\LVLNAME.INI;1. The unsigned char cast keeps toupper defined for
        // bytes above 127.
        if (disc) {
            c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        path[plen + i] = c;
    }
    std::memcpy(path + plen + nlen, disc ? ";1" : "", slen + 1);
    std::memcpy(g_CurrentPathStr, path, plen + nlen + slen + 1);
    scePrintf("GetCurrentPath : %s\n", g_CurrentPathStr);
    return g_CurrentPathStr;
}

// Trailing blanks and tabs.
void trimRight(char* s) {
    size_t n = std::strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) {
        s[--n] = '\0';
    }
}

// Copies [begin, end) into out, cut to fit.
void copyRange(char* out, int size, const char* begin, const char* end) {
    // Unlike copyBounded, this shortens silently. The size must be at least 1 to leave room for
    // the terminator.
    size_t n = static_cast<size_t>(end - begin);
    if (n >= static_cast<size_t>(size)) {
        n = static_cast<size_t>(size) - 1;
    }
    std::memcpy(out, begin, n);
    out[n] = '\0';
}

// The levels VerifyPressLevelExists lets through; case does not matter there.
const char* kPressLevels[] = {"FRONTEND",  "TRAINING_1",  "TRAINING_2",   "KORVEL",
                              "CATACOMBS", "LOBBY",       "MUSEUM",       "LOBBY_MPT2",
                              "PART1",     "MISSILESILO", "MISSILESILO2", "MISSILESILO3"};

// A row for the free function AssignName, which does not use lvlName.ini.
struct FixedName {
    const char* level;
    const char* display;
};
// Display names of the launcher's fixed table.
const FixedName kFixedNames[] = {
    {"FRONTEND", "Front End"},
    {"TRAINING_1", "Training 1"},
    {"TRAINING_2", "Training 2"},
    {"KORVEL", "Korvel"},
    {"CATACOMBS", "Catacombs"},
    {"LOBBY", "Lobby"},
    {"MUSEUM", "Museum"},
    {"LOBBY_MPT2", "Lobby part 2"},
    {"PART1", "Part 1"},
    {"MISSILESILO", "Missile silo 1"},
    {"MISSILESILO2", "Missile silo 2"},
    {"MISSILESILO3", "Missile silo 3"},
    {"BSBLOWER", "Base lower"},
    {"BSBMAIN", "Base main"},
    {"BSBVAULT", "Base vault"},
    {"FLAT2", "Flat 2"},
    {"FLAT2B", "Flat 2b"},
    {"DOCKS_1", "Docks 1"},
    {"DOCKS_2", "Docks 2"},
    {"DOCKS_3", "Docks 3"},
    {"MOD_1", "Module 1"},
    {"MOD_2", "Module 2"},
};
// LvlToDirMap has 28 rows; MOD_3, MOD_4 and the four TOWER levels have no row here and are shown
// under their level names.
static_assert(sizeof kFixedNames / sizeof kFixedNames[0] == 22);
} // namespace

// Searched from either side, first match wins, so a name should appear once per column. Folder
// names stay within eight characters, hence CATACOMB. LevelCount must equal the number of rows: a
// spare row would hold null pointers, which the searches pass to strcasecmp.
const sLVLTODIR LvlToDirMap[LevelCount] = {
    {"FRONTEND", "FRONTEND"}, {"TRAINING_1", "TRAIN1"},  {"TRAINING_2", "TRAIN2"},
    {"KORVEL", "KORVEL"},     {"CATACOMBS", "CATACOMB"}, {"LOBBY", "LOBBY"},
    {"MUSEUM", "MUSEUM"},     {"LOBBY_MPT2", "LOBBY2"},  {"PART1", "PART1"},
    {"MISSILESILO", "SILO1"}, {"MISSILESILO2", "SILO2"}, {"MISSILESILO3", "SILO3"},
    {"BSBLOWER", "BSBLOWER"}, {"BSBMAIN", "BSBMAIN"},    {"BSBVAULT", "BSBVAULT"},
    {"FLAT2", "FLAT2"},       {"FLAT2B", "FLAT2B"},      {"DOCKS_1", "DOCKS1"},
    {"DOCKS_2", "DOCKS2"},    {"DOCKS_3", "DOCKS3"},     {"MOD_1", "MOD_1"},
    {"MOD_2", "MOD_2"},       {"MOD_3", "MOD_3"},        {"MOD_4", "MOD_4"},
    {"TOWER_1", "TOWER1"},    {"TOWER_2", "TOWER2"},     {"TOWER_3", "TOWER3"},
    {"TOWER_4", "TOWER4"},
};

char g_CurrentPathStr[kCurrentPathSize];
char sLevelToLoad[kLevelToLoadSize] = "frontend";

// A null name counts as empty and gives the product folder's prefix. Copy the result if it must
// outlive the next path call.
char* GetCurrentPath(const char* name) {
    if (!name) {
        name = "";
    }
    return g_CurrentPath ? buildPath("cdrom0:\\DUSKVANE\\", name, true)
                         : buildPath("host0:DUSKVANE\\", name, false);
}

char* GetCurrentPath2(const char* name) {
    return GetCurrentPath(name);
}

// The folder goes in as the prefix with disc conversion off, because a directory takes no ;1
// suffix; the disc text is already in upper case.
char* GetCurrentPath3() {
    return g_CurrentPath ? buildPath("cdrom0:\\DUSKVANE\\LEVELS", "", false)
                         : buildPath("host0:.\\DUSKVANE\\Levels", "", false);
}

// On the host, TRAINING_1 with image.bin gives host0:DUSKVANE\Levels\TRAIN1\image.bin. The length
// is checked twice, here for the relative part and in buildPath with the prefix. The lookup also
// sets the level folder hash.
char* GetLevelFilePath(const char* level, const char* file) {
    char name[kCurrentPathSize];
    const char* dir = LevelNameToDirName(level ? level : "");
    int n = std::snprintf(name, sizeof name, "Levels\\%s\\%s", dir, file ? file : "");
    if (n < 0 || n >= static_cast<int>(sizeof name)) {
        hlpTRACE(0, kTraceFile, __LINE__, "Path too long for the path buffer: %s", dir);
        g_CurrentPathStr[0] = '\0';
        return g_CurrentPathStr;
    }
    return GetCurrentPath(name);
}

// More than a lookup: a match also records the folder's hash through ps2_sys_SetLevelDirHash. A
// miss leaves the hash alone and returns the caller's own pointer, which lives only as long as
// that text.
const char* LevelNameToDirName(const char* level) {
    for (const sLVLTODIR& row : LvlToDirMap) {
        if (strcasecmp(row.level, level) == 0) {
            ps2_sys_SetLevelDirHash(hashDWordEncodeUppercase(row.dir));
            return row.dir;
        }
    }
    hlpTRACE(0, kTraceFile, __LINE__, "Level name to Directory mapping failed");
    return level;
}

// A miss gives an empty string, not the argument as LevelNameToDirName does.
const char* DirNameToLevelName(const char* dir) {
    for (const sLVLTODIR& row : LvlToDirMap) {
        if (strcasecmp(row.dir, dir) == 0) {
            return row.level;
        }
    }
    hlpTRACE(0, kTraceFile, __LINE__, "Level name to Directory mapping failed");
    return "";
}

// The copy has no bound, so out must have room for whatever sLevelToLoad holds, up to
// kLevelToLoadSize bytes.
void GetCurrentLevelName(char* out) {
    if (out) {
        std::strcpy(out, sLevelToLoad);
    }
}

// Sets the level folder hash as a side effect, through LevelNameToDirName. A level without a row
// is copied under its own name.
void GetCurrentLevelPs2Name(char* out) {
    if (out) {
        std::strcpy(out, LevelNameToDirName(sLevelToLoad));
    }
}

// Null and empty count as valid. An unknown name is overwritten in place, so the caller's buffer
// needs at least 11 bytes, and false reports that replacement.
bool VerifyPressLevelExists(char* level) {
    if (!level || level[0] == '\0') {
        return true;
    }
    for (const char* name : kPressLevels) {
        if (strcasecmp(name, level) == 0) {
            return true;
        }
    }
    std::strcpy(level, "TRAINING_1");
    return false;
}

// Call Destroy before a second Init, since entries is replaced without being freed. A file that
// cannot be opened just leaves the table empty.
void CLevelName::Init(int cap, sMEMX* memx) {
    capacity = cap;
    pool = memx;
    if (!memx) {
        return;
    }
    count = 0;
    defaultName[0] = '\0';
    entries = cap > 0 ? static_cast<Entry*>(memxAllocate(cap * kEntrySize, nullptr, "", 0, memx))
                      : nullptr;
    if (!entries) {
        // With no table, capacity 0 makes Parse stop at its first entry instead of writing through
        // null.
        capacity = 0;
    }
    void* raw = memxAllocate(kReadSize + 64, nullptr, "", 0, memx);
    if (!raw) {
        return;
    }
    // Rounds up to a 64-byte boundary: 0x1008 becomes 0x1040. The 64 extra bytes cover the shift,
    // and raw is kept because memxFree needs the address that was allocated.
    char* buffer =
        reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + 63) & ~uintptr_t{63});
    if (g_CurrentPath) {
        CheckDVDReady(0);
    }
    int fd = sceOpen(GetCurrentPath("lvlName.ini"), SCE_RDONLY);
    if (fd >= 0) {
        int got = sceRead(fd, buffer, kReadSize);
        if (got > 0) {
            Parse(buffer, got);
        }
        sceClose(fd);
    }
    memxFree(raw, memx);
}

// Adds to the entries already there. A line such as KORVEL=Korvel gives one entry, split at the
// equals sign.
void CLevelName::Parse(const char* data, int length) {
    if (!data || length <= 0) {
        return;
    }
    if (length > kReadSize) {
        length = kReadSize;
    }
    // The file's bytes carry no terminator: work on a terminated copy.
    char text[kReadSize + 1];
    std::memcpy(text, data, static_cast<size_t>(length));
    text[length] = '\0';
    const char* end = text + length;
    const char* p = text;
    while (p < end) {
        // A line ends after its line feed, at the end of the text, or after kMaxLine bytes.
        const char* lineEnd = p;
        // The rest of an overlong line is read as a new line. Each pass moves on by at least one
        // byte, since a lone line feed is stepped over by next.
        while (lineEnd < end && lineEnd - p < kMaxLine && *lineEnd != '\n') {
            ++lineEnd;
        }
        const char* next = (lineEnd < end && *lineEnd == '\n') ? lineEnd + 1 : lineEnd;
        if (*p == '#') {
            // comment
        } else if (std::strncmp(p, "Default", 7) == 0) {
            // Skips the seven letters and one separator, whatever it is: Default=Castle gives
            // Castle. A shorter line gives an empty name instead of a start beyond its end.
            const char* from = lineEnd - p > 8 ? p + 8 : lineEnd;
            copyRange(defaultName, kNameSize, from, lineEnd);
        } else if (*p != '\0') {
            if (count >= capacity) {
                hlpTRACE(0, kTraceFile, __LINE__, "lvlName.ini: more than %d entries, rest ignored",
                         capacity);
                return;
            }
            // The first equals sign splits the line, so later ones belong to the display name.
            // Without one, the whole line is the level name and the display name stays empty.
            const char* eq = static_cast<const char*>(std::memchr(p, '=', lineEnd - p));
            const char* nameEnd = eq ? eq : lineEnd;
            Entry& e = entries[count];
            char level[kNameSize];
            copyRange(level, kNameSize, p, nameEnd);
            CheckName(level);
            // The limit is the 32-byte field of sLEVELDATA, not the 128 bytes of Entry, because
            // AssignName copies the name there. A refused line does not raise count, so its slot
            // is used again.
            if (std::strlen(level) >= sizeof(sLEVELDATA::levelName)) {
                hlpTRACE(0, kTraceFile, __LINE__, "lvlName.ini: level name too long: %s", level);
            } else {
                std::strcpy(e.levelName, level);
                e.displayName[0] = '\0';
                if (eq) {
                    copyRange(e.displayName, kNameSize, eq + 1, lineEnd);
                    CheckName(e.displayName);
                }
                ++count;
            }
        }
        p = next;
    }
}

void CLevelName::CheckName(char* name) {
    if (name) {
        trimRight(name);
    }
}

// May be called twice, as entries is null after the first call. It frees into the pool given to
// Init, which must still exist.
void CLevelName::Destroy() {
    count = 0;
    capacity = 0;
    defaultName[0] = '\0';
    if (entries && pool) {
        void* block = entries;
        memxFree(block, pool);
    }
    entries = nullptr;
}

// levelName comes in as a folder name and leaves as a level name if an entry matches: TRAIN1
// becomes TRAINING_1. Without a match it stays as it is and is also shown as the display name.
void CLevelName::AssignName(sLEVELDATA* data) {
    if (!data) {
        return;
    }
    const char* level = DirNameToLevelName(data->levelName);
    // Searched from the end, so the last of several lines for one level wins.
    for (int i = count - 1; i >= 0; --i) {
        if (strcasecmp(level, entries[i].levelName) == 0) {
            copyBounded(data->levelName, sizeof data->levelName, entries[i].levelName);
            copyRange(data->displayName, sizeof data->displayName, entries[i].displayName,
                      entries[i].displayName + std::strlen(entries[i].displayName));
            return;
        }
    }
    copyRange(data->displayName, sizeof data->displayName, data->levelName,
              data->levelName + std::strlen(data->levelName));
}

// Moves on past plain files, names too long for the buffer and folders without an Image.bin. On
// true, entry describes the accepted folder; false means the end or a read error, and only the
// error is traced.
bool GetNextImageDir(int dir, sce_dirent* entry) {
    for (;;) {
        int r = sceDread(dir, entry);
        if (r <= 0) {
            if (r < 0) {
                hlpTRACE(0, kTraceFile, __LINE__, "Reading the levels folder failed: %d", r);
            }
            return false;
        }
        if (!(entry->d_stat.st_mode & SCE_STM_D)) {
            continue;
        }
        char name[kCurrentPathSize];
        int n = std::snprintf(name, sizeof name, "Levels\\%s\\Image.bin", entry->d_name);
        if (n < 0 || n >= static_cast<int>(sizeof name)) {
            continue;
        }
        sce_stat st;
        if (sceGetstat(GetCurrentPath2(name), &st) >= 0) {
            return true;
        }
    }
}

// Lines with no level name go last whatever they display, so the Empty lines do not sort in among
// the real ones. The others compare by display name, with case counting.
int LevelsSortProc(const void* a, const void* b) {
    const sLEVELDATA* la = static_cast<const sLEVELDATA*>(a);
    const sLEVELDATA* lb = static_cast<const sLEVELDATA*>(b);
    bool emptyA = la->levelName[0] == '\0';
    bool emptyB = lb->levelName[0] == '\0';
    if (emptyA) {
        return emptyB ? 0 : 1;
    }
    if (emptyB) {
        return -1;
    }
    return std::strcmp(la->displayName, lb->displayName);
}

// The list is filled with Empty lines even when the folder cannot be opened, so the caller gets
// valid text either way.
void LoadLevelList(sLEVELDATA* list, int count, CLevelName& names) {
    if (g_CurrentPath) {
        CheckDVDReady(0);
    }
    int dir = sceDopen(GetCurrentPath3());
    if (dir < 0) {
        hlpTRACE2("Can't open dir %s\n", ".");
        std::strcpy(sLevelToLoad, "image.bin");
    }
    for (int i = 0; i < count; ++i) {
        std::strcpy(list[i].displayName, "Empty");
        list[i].levelName[0] = '\0';
    }
    if (dir < 0) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        sce_dirent entry;
        if (!GetNextImageDir(dir, &entry)) {
            std::qsort(list, static_cast<size_t>(count), sizeof(sLEVELDATA), LevelsSortProc);
            break;
        }
        if (!copyBounded(list[i].levelName, sizeof list[i].levelName, entry.d_name)) {
            hlpTRACE(0, kTraceFile, __LINE__, "Level folder name too long: %s", entry.d_name);
            // Cancels the loop's increment, so the next folder takes this same line and no gap is
            // left.
            --i;
            continue;
        }
        names.AssignName(&list[i]);
    }
    sceDclose(dir);
}

void FindLevelToLoad() {
    hlpTRACE2("PS2 Stub: FindLevelToLoad");
}

// Looks for token anywhere before the first semicolon, not only as a whole word. Only the text is
// put in upper case, so token must be given in capitals: MPT2 is found in lobby_mpt2;1 but not in
// lobby;mpt2.
bool CheckToken(const char* text, const char* token) {
    if (!text || !token || !*token) {
        return false;
    }
    size_t tlen = std::strlen(token);
    for (const char* p = text; *p && *p != ';'; ++p) {
        size_t i = 0;
        while (i < tlen && p[i] && p[i] != ';' &&
               std::toupper(static_cast<unsigned char>(p[i])) == token[i]) {
            ++i;
        }
        if (i == tlen) {
            return true;
        }
    }
    return false;
}

// Unlike CLevelName::AssignName, this expects a level name rather than a folder name and leaves it
// unchanged.
void AssignName(sLEVELDATA* data) {
    if (!data) {
        return;
    }
    for (const FixedName& f : kFixedNames) {
        if (strcasecmp(f.level, data->levelName) == 0) {
            copyBounded(data->displayName, sizeof data->displayName, f.display);
            return;
        }
    }
    copyBounded(data->displayName, sizeof data->displayName, data->levelName);
}
