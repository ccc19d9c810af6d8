#pragma once
// Level names, level folders and the full paths of the product folder's files.

#include <cstdint>

struct sMEMX;
struct sce_dirent;

constexpr int LevelCount = 28;

struct sLVLTODIR {
    const char* level;
    const char* dir;
};
extern const sLVLTODIR LvlToDirMap[LevelCount];

// The last path built by GetCurrentPath, GetCurrentPath2 or GetCurrentPath3.
constexpr int kCurrentPathSize = 128;
extern char g_CurrentPathStr[kCurrentPathSize];

// The level to load or being played.
constexpr int kLevelToLoadSize = 1024;
extern char sLevelToLoad[kLevelToLoadSize];

// One line of the development launcher's list.
struct sLEVELDATA {
    char displayName[64];
    char levelName[32];
};
static_assert(sizeof(sLEVELDATA) == 96);

// Full path of a file of the product folder. The caller's text is never changed. A path
// that does not fit the path buffer is refused with a trace and comes back empty.
char* GetCurrentPath(const char* name);
char* GetCurrentPath2(const char* name);
// The levels folder.
char* GetCurrentPath3();
char* GetLevelFilePath(const char* level, const char* file);

const char* LevelNameToDirName(const char* level);
const char* DirNameToLevelName(const char* dir);
void GetCurrentLevelName(char* out);
void GetCurrentLevelPs2Name(char* out);
bool VerifyPressLevelExists(char* level);

// The level-name file "lvlName.ini" of the product folder.
class CLevelName {
public:
    static constexpr int kEntrySize = 256;
    static constexpr int kNameSize = 128;
    static constexpr int kReadSize = 1024;
    static constexpr int kMaxLine = 257;

    struct Entry {
        char levelName[kNameSize];
        char displayName[kNameSize];
    };

    void Init(int capacity, sMEMX* pool);
    void Destroy();
    void AssignName(sLEVELDATA* data);
    static void CheckName(char* name);
    // Fills the table from the text of the file (at most kReadSize bytes are looked at).
    void Parse(const char* text, int length);

    sMEMX* pool = nullptr;
    Entry* entries = nullptr;
    int count = 0;
    int capacity = 0;
    char defaultName[kNameSize] = {};
};
static_assert(sizeof(CLevelName::Entry) == CLevelName::kEntrySize);

void LoadLevelList(sLEVELDATA* list, int count, CLevelName& names);
bool GetNextImageDir(int dir, sce_dirent* entry);
int LevelsSortProc(const void* a, const void* b);
void FindLevelToLoad();
bool CheckToken(const char* text, const char* token);
void AssignName(sLEVELDATA* data);
