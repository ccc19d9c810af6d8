#pragma once
// File packers: a data file, with an optional index file, that loaders take prepared blocks
// from in the order they load them, instead of parsing and converting their own files. When
// the data file does not exist the packer creates the pair, and loaders write their converted
// blocks to its handles. And the name table of the packed picture file.

#include <cstdint>

struct sMEMX;

class CFilePacker {
public:
    constexpr CFilePacker()
        : mpBase(nullptr), mpDataStart(nullptr), mpCurrent(nullptr), mpIndex(nullptr),
          miDataHandle(-1), miIndexHandle(-1), miSize(0), miActive(0), mpMemx(nullptr), muFlags(0) {
    }

    // Opens the pair and makes the packer active. Reading: with an index the index file is
    // read whole and the data file stays open (blocks are offsets into it); with memory the
    // image goes there later (LoadDataWithoutAlloc); otherwise the packer reads the file into
    // a block of the pool. Writing (no data file yet): both files are created. Returns the
    // data file's size, 0 in write mode or when the pair cannot be opened or read.
    int Init(const char* dataPath, const char* indexPath, void* memory, sMEMX* pool);
    // Reads the data file (the size Init found) into the given memory and closes it; returns
    // the handle it used, negative when the file cannot be opened or read.
    int LoadDataWithoutAlloc(const char* path);
    void Close();
    int ReadFile(char* dst, int offset, int size);
    void FreeMem();
    void Pack() {}
    void Unpack() {}
    int SetActive(int on);
    // The next n bytes of the image, or null when inactive or when they would pass its end.
    void* GetMem(int n);
    // Copies the next n bytes of a memory image; 0 (nothing copied) under GetMem's rule.
    int CopyMem(char* dst, int n);
    int GetFileHandle() const { return miActive > 0 ? miDataHandle : -1; }
    int GetIndexHandle() const { return miActive > 0 ? miIndexHandle : -1; }

    uint8_t* mpBase;
    uint8_t* mpDataStart;
    uint8_t* mpCurrent;
    uint8_t* mpIndex;
    int32_t miDataHandle;
    int32_t miIndexHandle;
    int32_t miSize;
    int32_t miActive;
    sMEMX* mpMemx;
    uint32_t muFlags;
};

// muFlags: the memory image is the packer's own block.
constexpr uint32_t FILEPACKER_OWNS_IMAGE = 1u << 1;

extern CFilePacker DMMPrimPacker;
extern CFilePacker ShMapPacker;
extern CFilePacker VBHeaderPacker;
extern CFilePacker VBPacker;
extern CFilePacker SkinPacker;
extern CFilePacker TexHeaderPacker;
extern CFilePacker TexPacker;
extern CFilePacker FEPlayerMapsTexPacker;
extern CFilePacker FETexHPacker;
extern CFilePacker FETexPacker;
extern CFilePacker SYSTexHPacker;
extern CFilePacker SYSTexPacker;
extern CFilePacker ISPPacker;

struct DVDTGA_ENTRY {
    int32_t offset; // of the picture in the packed picture file
    uint32_t unused;
    uint32_t hash; // of the upper-cased picture name
};
static_assert(sizeof(DVDTGA_ENTRY) == 12);

class CPS2_DVDTGAs {
public:
    // Loads the table (a u32 count, then the entries) into the pool; 0 for a null path or
    // pool or a file that cannot be opened. A count the file cannot hold leaves it empty.
    int Load(const char* path, sMEMX* pool);
    // Offset of the named picture, -1 when it is not in the table. The table is loaded from
    // the development host on first use, at most five tries in all.
    int FileOffsetFromName(const char* name);

    int32_t miCount = 0;
    DVDTGA_ENTRY* mpEntries = nullptr;

    // Loads of the table tried so far, by every table.
    static int siLoadTries;
};
