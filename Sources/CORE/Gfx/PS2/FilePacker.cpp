// The file layer's record names clash with <sys/stat.h>: its header comes first.
#include "Host/Kernel/FileIo.h"
#include "CORE/Gfx/PS2/FilePacker.h"

#include <cstring>

#include "CORE/BLib/Hash.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Stream.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Host/Kernel/Printf.h"

CFilePacker DMMPrimPacker;
CFilePacker ShMapPacker;
CFilePacker VBHeaderPacker;
CFilePacker VBPacker;
CFilePacker SkinPacker;
CFilePacker TexHeaderPacker;
CFilePacker TexPacker;
CFilePacker FEPlayerMapsTexPacker;
CFilePacker FETexHPacker;
CFilePacker FETexPacker;
CFilePacker SYSTexHPacker;
CFilePacker SYSTexPacker;
CFilePacker ISPPacker;

// Shared by all tables and not reset on success, so the limit covers the whole run.
int CPS2_DVDTGAs::siLoadTries = 0;

namespace {

constexpr int kCreateFlags = SCE_WRONLY | SCE_CREAT | SCE_TRUNC;
constexpr int kTableLoadTries = 5;

// Takes the handle by reference and leaves -1 in it, so closing twice does no harm.
void closeHandle(int32_t& handle) {
    if (handle >= 0) {
        sceClose(handle);
    }
    handle = -1;
}

// Reads the whole open file into a new block of the pool; false when it cannot.
bool readWhole(int handle, int size, sMEMX* pool, uint8_t*& block) {
    block = nullptr;
    // An empty file succeeds with a null block; a negative size, from a failed seek, is a failure.
    if (size <= 0) {
        return size == 0;
    }
    block = pool ? static_cast<uint8_t*>(memxAllocate(size, nullptr, "", 0, pool)) : nullptr;
    if (!block) {
        return false;
    }
    sceLseek(handle, 0, SCE_SEEK_SET);
    // A short read counts as failure, and the block goes back to the pool so the caller has
    // nothing to release.
    if (sceRead(handle, block, size) != size) {
        void* raw = block;
        memxFree(raw, pool);
        block = nullptr;
        return false;
    }
    return true;
}

// Leaves the position at the start of the file. A seek error comes back as a negative size, which
// the callers handle.
int fileSize(int handle) {
    int size = sceLseek(handle, 0, SCE_SEEK_END);
    sceLseek(handle, 0, SCE_SEEK_SET);
    return size;
}

} // namespace

// An existing data file is opened for reading, and a missing one is created for writing. The
// result is the data size, but 0 also stands for a newly created or an empty file, so it does not
// prove failure; miActive is set to 1 on success alone.
int CFilePacker::Init(const char* dataPath, const char* indexPath, void* memory, sMEMX* pool) {
    mpMemx = pool;
    miSize = 0;
    muFlags = 0;
    mpBase = mpDataStart = mpCurrent = mpIndex = nullptr;
    miDataHandle = sceOpen(dataPath, SCE_RDONLY);
    if (miDataHandle < 0) {
        miDataHandle = sceOpen(dataPath, kCreateFlags);
        if (miDataHandle < 0) {
            hlpERROR("Packer data file %s cannot be created", dataPath);
            miDataHandle = -1;
            return 0;
        }
        if (indexPath) {
            miIndexHandle = sceOpen(indexPath, kCreateFlags);
            if (miIndexHandle < 0) {
                hlpERROR("Packer index file %s cannot be created", indexPath);
                miIndexHandle = -1;
                closeHandle(miDataHandle);
                return 0;
            }
        }
        miActive = 1;
        return 0;
    }

    miSize = fileSize(miDataHandle);
    if (miSize < 0) {
        miSize = 0;
    }
    // With an index, only the index is loaded and the data file stays open for ReadFile.
    // mpDataStart stays null, which makes GetMem hand out file offsets.
    if (indexPath) {
        int index = sceOpen(indexPath, SCE_RDONLY);
        bool read = index >= 0 && readWhole(index, fileSize(index), pool, mpIndex);
        closeHandle(index);
        if (!read) {
            hlpERROR("Packer index file %s cannot be read", indexPath);
            closeHandle(miDataHandle);
            miSize = 0;
            return 0;
        }
        mpBase = mpIndex;
    } else if (memory) {
        // The caller's memory is only noted, not filled: LoadDataWithoutAlloc reads the data into
        // it later. It needs room for miSize bytes, and FreeMem does not release it.
        mpBase = mpDataStart = mpCurrent = static_cast<uint8_t*>(memory);
        closeHandle(miDataHandle);
    } else {
        uint8_t* image = nullptr;
        bool read = readWhole(miDataHandle, miSize, pool, image);
        closeHandle(miDataHandle);
        if (!read) {
            hlpERROR("Packer data file %s (%d bytes) cannot be read", dataPath, miSize);
            miSize = 0;
            return 0;
        }
        mpBase = mpDataStart = mpCurrent = image;
        // Marks the image as allocated here, so that FreeMem returns it to the pool.
        muFlags |= FILEPACKER_OWNS_IMAGE;
    }
    miActive = 1;
    return miSize;
}

// Fills the memory given to Init from its start, expecting the size found then. The handle
// returned on success is already closed, so it serves only as a non-negative result; failures are
// negative.
int CFilePacker::LoadDataWithoutAlloc(const char* path) {
    int handle = sceOpen(path, SCE_RDONLY);
    if (handle < 0) {
        return handle;
    }
    int got = mpDataStart ? sceRead(handle, mpDataStart, miSize) : -1;
    sceClose(handle);
    if (got != miSize) {
        hlpERROR("Packer data file %s: %d of %d bytes read", path, got, miSize);
        return -SCE_EIO;
    }
    return handle;
}

// Releases no memory: FreeMem does that separately. Pieces are refused afterwards because the
// count is 0.
void CFilePacker::Close() {
    closeHandle(miDataHandle);
    closeHandle(miIndexHandle);
    miActive = 0;
}

// Needs the open data file that Init leaves when there is an index. The offset counts from the
// start of the file, as GetMem returns it in that mode.
int CFilePacker::ReadFile(char* dst, int offset, int size) {
    sceLseek(miDataHandle, offset, SCE_SEEK_SET);
    return sceRead(miDataHandle, dst, size);
}

// At most one block is owned, since Init loads either the index or the image. The flag is dropped
// and the pointers are cleared, so a second call frees nothing.
void CFilePacker::FreeMem() {
    void* block = nullptr;
    if (muFlags & FILEPACKER_OWNS_IMAGE) {
        block = mpBase;
        muFlags &= ~FILEPACKER_OWNS_IMAGE;
    } else if (mpIndex) {
        block = mpIndex;
    }
    if (block && mpMemx) {
        memxFree(block, mpMemx);
    }
    mpBase = mpDataStart = mpCurrent = mpIndex = nullptr;
}

// A counter, not a switch: two activations need two deactivations before GetMem refuses.
int CFilePacker::SetActive(int on) {
    miActive += on ? 1 : -1;
    return miActive;
}

void* CFilePacker::GetMem(int n) {
    // Without a memory image the pointers are offsets into the data file.
    const uintptr_t used =
        reinterpret_cast<uintptr_t>(mpCurrent) - reinterpret_cast<uintptr_t>(mpDataStart);
    // Pieces are taken in sequence without padding. With miSize 100 and 90 used, a request for 10
    // succeeds and takes the rest, while 11 is refused and moves nothing.
    if (miActive <= 0 || n < 0 || used + uintptr_t(n) > uintptr_t(miSize)) {
        return nullptr;
    }
    void* block = mpCurrent;
    mpCurrent = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(mpCurrent) + uintptr_t(n));
    return block;
}

// Works only with a memory image; with bare file offsets there is nothing to copy from. A
// successful copy uses up the piece, so the next call continues behind it.
int CFilePacker::CopyMem(char* dst, int n) {
    if (miActive <= 0 || !mpDataStart) {
        return 0;
    }
    void* block = GetMem(n);
    if (!block) {
        hlpERROR("Packer copy of %d bytes refused: %d of %d used", n, int(mpCurrent - mpDataStart),
                 miSize);
        return 0;
    }
    std::memcpy(dst, block, size_t(n));
    return 1;
}

// Returns 1 once the file opens, even if its table is refused; miCount tells whether entries were
// loaded.
int CPS2_DVDTGAs::Load(const char* path, sMEMX* pool) {
    if (!path || !pool) {
        return 0;
    }
    sStream stream{};
    if (!strmOpenFileStream(&stream, path, "rb")) {
        return 0;
    }
    uint32_t count = 0;
    stream.Read(&stream, &count, 4);
    scePrintf("%s has %d entries\n", path, int(count));
    miCount = 0;
    mpEntries = nullptr;
    // The file is a 4-byte count followed by 12-byte entries, so 28 bytes hold at most 2. Checking
    // the count against this keeps a damaged header from causing an oversized or overflowing
    // allocation.
    const int room = stream.fileSize >= 4 ? (stream.fileSize - 4) / 12 : 0;
    if (count > uint32_t(room)) {
        hlpERROR("%s: %u entries do not fit %d bytes", path, count, stream.fileSize);
    } else if (count > 0) {
        const int bytes = int(count) * int(sizeof(DVDTGA_ENTRY));
        mpEntries = static_cast<DVDTGA_ENTRY*>(memxAllocate(bytes, nullptr, "", 0, pool));
        if (mpEntries && stream.Read(&stream, mpEntries, bytes) == bytes) {
            // The count is set only after the complete table has been read, so a lookup never
            // walks a partial one.
            miCount = int32_t(count);
        } else if (mpEntries) {
            void* raw = mpEntries;
            memxFree(raw, pool);
            mpEntries = nullptr;
        }
    }
    stream.Close(&stream);
    return 1;
}

// Loads the table on first use and gives up after five attempts, so a missing file does not cost
// an open on every lookup. Names are hashed in upper case, which makes case irrelevant. The first
// entry with an equal hash wins; without one the result is -1.
int CPS2_DVDTGAs::FileOffsetFromName(const char* name) {
    if (miCount == 0 && siLoadTries < kTableLoadTries) {
        ++siLoadTries;
        Load("host0:PS2Binaries\\TGAS.HDR;1", &KELT.globalPool);
    }
    const uint32_t hash = uint32_t(hashDWordEncodeUppercase(name));
    for (int i = 0; i < miCount; ++i) {
        if (mpEntries[i].hash == hash) {
            return mpEntries[i].offset;
        }
    }
    return -1;
}
