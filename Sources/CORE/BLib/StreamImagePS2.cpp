#include "CORE/BLib/StreamImagePS2.h"

#include "CORE/BLib/Hash.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Stream.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Cdvd/CdRead.h"
#include "Host/Console/HostConsole.h"
#include "Host/Kernel/FileIo.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sched.h>

int gMode = IMAGE_CLOSED;
int ImageFileHandle = -1;
uint32_t gImageFileSize = 0;
uint32_t gImageOffset = 0;

namespace {
int Paused = 0;
// Raw fills stay 16,384 bytes, and gImageOffset moves by fill as the loading bar expects, but
// the file is fetched several fills at a time: each host read costs far more than the bytes
// it moves. Fetched pieces sit behind room for the start of a packed block that runs past
// their end: what is left moves there before the next fetch, so every block unpacks in place.
constexpr unsigned kRawFill = 16384;
constexpr unsigned kRawPiece = 16 * kRawFill;
alignas(64) uint8_t CacheArea[kImageMaxPackedSize + kRawPiece];
uint8_t* const Cache = CacheArea + kImageMaxPackedSize;
uint8_t* pCache = Cache;
unsigned CacheByteCount = 0; // filled bytes not yet taken, from pCache
unsigned RawAhead = 0;       // fetched bytes after those, not yet filled
// Image-file bytes filled so far. gImageOffset follows it block by block as the blocks are
// read: blocks planned ahead must not move the loading bar before the load reaches them.
uint32_t RawOffset = 0;
bool g_rawShort = false; // the last fetch came back short: the file ends early
uint8_t ZipBuf[kImageBlockSize];
sImageCursor gImageCursor{0, 0, ZipBuf, nullptr};
// Set when the raw reader gave up: no further raw read is made for this image.
bool g_rawFailed = false;
// The image opened last, for its failure's line, and whether it ended early or held a bad
// block: what was loaded from it is not whole.
char g_imagePath[256] = {};
bool g_imageBroken = false;

void traceReadError(int result) {
    hlpTRACE2("siImageRead(): Error reading image");
    switch (result) {
        case -12:
            hlpTRACE2("   -ENOMEM Not enough free memory.");
            break;
        case -9:
            hlpTRACE2("   -EBADF fd is not a valid open descriptor.");
            break;
        case -5:
            hlpTRACE2("   -EIO I/O error.");
            break;
        case -22:
            hlpTRACE2("   -EINVAL An invalid argument was specified.");
            break;
        case -6554:
            hlpTRACE2("   -EIO | 0x10000 Bad sector was found while reading the file contents.");
            break;
        default:
            hlpTRACE2("    -> Error %d", result);
            break;
    }
}

bool siOpenReadImage(const char* path) {
    ImageFileHandle = -1;
    if (g_CurrentPath != 0) {
        CheckDVDReady(0);
        sceCdSync(0);
    }
    sce_stat st;
    int r = -1;
    for (int attempt = 0; attempt < kImageAttempts && r < 0; ++attempt) {
        r = sceGetstat(path, &st);
    }
    if (r < 0) {
        hlpERROR("Image \"%s\" not found (%d)", path, r);
        return false;
    }
    int fd = -1;
    for (int attempt = 0; attempt < kImageAttempts && fd < 0; ++attempt) {
        fd = sceOpen(path, SCE_RDONLY);
    }
    if (fd < 0) {
        hlpERROR("Image \"%s\" cannot be opened (%d)", path, fd);
        return false;
    }
    ImageFileHandle = fd;
    gImageFileSize = st.st_size;
    pCache = Cache;
    CacheByteCount = 0;
    RawAhead = 0;
    g_rawShort = false;
    RawOffset = 0;
    gImageOffset = 0;
    g_rawFailed = false;
    return true;
}

// Fetches the next piece of the file behind the filled bytes not yet taken, which move in
// front of it. Called when every fetched byte is filled, and only when no block planned ahead
// waits to be unpacked: its packed bytes would move under the worker.
bool fetchPiece() {
    uint8_t* const keep = Cache - CacheByteCount;
    std::memmove(keep, pCache, CacheByteCount);
    pCache = keep;
    int want = static_cast<int>(std::min<uint32_t>(kRawPiece, gImageFileSize - RawOffset));
    int got = -1;
    for (int attempt = 0; attempt < kImageAttempts; ++attempt) {
        if (attempt > 0) {
            sceLseek(ImageFileHandle, static_cast<int>(RawOffset), SCE_SEEK_SET);
        }
        got = sceRead(ImageFileHandle, Cache, want);
        if (got >= 0) {
            break;
        }
        traceReadError(got);
    }
    if (got < 0) {
        hlpERROR("Image read at %u still failing after %d attempts", RawOffset, kImageAttempts);
        g_rawFailed = true;
        return false;
    }
    RawAhead = static_cast<unsigned>(got);
    g_rawShort = got < want;
    return true;
}

// Fills the next raw bytes of the file behind those not yet taken; returns how many.
unsigned ReadCacheBlock() {
    if (g_rawFailed || ImageFileHandle < 0 || RawOffset >= gImageFileSize) {
        return 0;
    }
    const unsigned want = std::min<uint32_t>(kRawFill, gImageFileSize - RawOffset);
    if (RawAhead == 0 && !g_rawShort && !fetchPiece()) {
        return 0;
    }
    const unsigned got = std::min(want, RawAhead);
    RawOffset += got;
    RawAhead -= got;
    if (got < want) {
        // Never hand on a partly stale cache: the image ends here.
        hlpTRACE2("[Image] DVDRead returned %d instead of %d", int(got), int(want));
        hlpERROR("\"[DIE!]\"");
        g_rawFailed = true;
        return 0;
    }
    CacheByteCount += got;
    return got;
}

// The next count raw bytes (at most a packed block), in one piece; null when the file ends
// first.
const uint8_t* rawBytes(unsigned count) {
    while (CacheByteCount < count) {
        if (ReadCacheBlock() == 0) {
            return nullptr;
        }
    }
    const uint8_t* at = pCache;
    pCache += count;
    CacheByteCount -= count;
    return at;
}

// A block the packer stored as one literal run (incompressible data, noise): its bytes are the
// unpacked block. Exactly the code the decoder reads as 16,384 literals and the end marker.
const uint8_t* storedBlock(const uint8_t* data, unsigned packed) {
    unsigned at = 1;
    if (packed < at + 1 + kImageBlockSize + 3 || data[0] != 0) {
        return nullptr;
    }
    unsigned zeros = 0;
    while (at < packed && data[at] == 0) {
        ++zeros;
        ++at;
    }
    if (at >= packed || 255u * zeros + 15u + data[at] + 3u != kImageBlockSize) {
        return nullptr;
    }
    ++at;
    const uint8_t* end = data + at + kImageBlockSize;
    if (packed - at != kImageBlockSize + 3 || end[0] != 0x11 || end[1] != 0 || end[2] != 0) {
        return nullptr;
    }
    return data + at;
}

// Traces a block that did not unpack to a whole block; true when it did.
bool unpackedWhole(int rc, lzo_uint unpacked) {
    if (rc != LZO_E_OK) {
        hlpTRACE2("Unzip failed in ZipReadBlock");
        return false;
    }
    if (unpacked != kImageBlockSize) {
        hlpERROR("Image block unpacked to %u bytes instead of %u", static_cast<unsigned>(unpacked),
                 kImageBlockSize);
        return false;
    }
    return true;
}

// While the load reads one block, a worker thread unpacks the next ones into a ring. Only the
// reading thread fetches the file and plans blocks (their lengths, where their packed bytes
// lie in the raw cache), and it reports each block's failure when it reaches that block: the
// traces, the forbidding and the loading bar come as they would without the worker, which
// only unpacks. Blocks are planned only from the piece already fetched, so the next fetch
// (which moves and overwrites the raw cache) comes once every planned block is read.
constexpr unsigned kAheadSlots = 16;
enum : uint8_t { kSlotQueued, kSlotWorking, kSlotDone };
struct AheadBlock {
    const uint8_t* data = nullptr; // packed bytes, in the raw cache
    unsigned packed = 0;
    // A stored block's bytes in the raw cache: nothing to unpack, the reader takes them there.
    const uint8_t* stored = nullptr;
    uint32_t offsetAfter = 0; // gImageOffset once the reader reaches the block
    int rc = LZO_E_OK;        // the worker's result, published by state
    lzo_uint unpacked = 0;
    std::atomic<uint8_t> state{kSlotDone};
};
alignas(64) uint8_t AheadBuf[kAheadSlots][kImageBlockSize];
AheadBlock Ahead[kAheadSlots];

// Unpacks a planned block into out, keeping the result for the reader to judge.
void unpackPlanned(AheadBlock& block, uint8_t* out) {
    lzo_uint unpacked = kImageBlockSize;
    block.rc = lzo1x_decompress_safe(block.data, block.packed, out, &unpacked, nullptr);
    block.unpacked = unpacked;
}

// Blocks are numbered from the image's start: the reader reads AheadHead next and has planned
// those before AheadTail; the worker looks at AheadNext next. Changed under AheadLock.
std::mutex AheadLock;
std::condition_variable AheadWork; // the worker waits for blocks
std::condition_variable AheadDone; // the reader waits for one, or for the worker to let go
uint64_t AheadHead = 0;
uint64_t AheadTail = 0;
uint64_t AheadNext = 0;
bool WorkerStop = false;
bool WorkerBusy = false; // unpacking, outside the lock
bool WorkerWaiting = false;
bool ReaderWaiting = false;
uint64_t BlocksFromWorker = 0;
// The reader's own.
pthread_t Worker;
bool WorkerRunning = false;
eImageLookAhead LookAheadMode = eImageLookAhead::Automatic;
int AheadThisImage = -1; // undecided until the image's first block

void* workerMain(void*) {
    std::unique_lock<std::mutex> lock(AheadLock);
    while (!WorkerStop) {
        AheadNext = std::max(AheadNext, AheadHead);
        if (AheadNext >= AheadTail) {
            if (ReaderWaiting) {
                AheadDone.notify_all();
            }
            WorkerWaiting = true;
            AheadWork.wait(lock);
            WorkerWaiting = false;
            continue;
        }
        const unsigned slot = unsigned(AheadNext++ % kAheadSlots);
        AheadBlock& block = Ahead[slot];
        // Stored blocks have nothing to unpack; the reader may have unpacked one itself
        // rather than wait for this thread to get to it.
        if (block.state.load(std::memory_order_relaxed) != kSlotQueued) {
            continue;
        }
        block.state.store(kSlotWorking, std::memory_order_relaxed);
        WorkerBusy = true;
        lock.unlock();
        unpackPlanned(block, AheadBuf[slot]);
        lock.lock();
        WorkerBusy = false;
        ++BlocksFromWorker;
        block.state.store(kSlotDone, std::memory_order_release);
        if (ReaderWaiting) {
            AheadDone.notify_all();
        }
    }
    return nullptr;
}

// Lets the worker finish the block in hand and end. Queued blocks stay queued: a new worker or
// the reader unpacks them.
void stopWorker() {
    if (!WorkerRunning) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(AheadLock);
        WorkerStop = true;
        AheadWork.notify_all();
    }
    pthread_join(Worker, nullptr);
    WorkerRunning = false;
    WorkerStop = false;
}

// A forked child has none of the parent's threads: a worker mid-block there would leave the
// child waiting for that block for ever, and one holding the lock would leave the lock held.
// The worker ends before the fork and comes back at the parent's next planned block. The child
// of a program with threads may only call what is safe after a fork: it starts no thread and
// unpacks every block itself.
bool ForkedChild = false;
void beforeFork() {
    stopWorker();
    AheadLock.lock();
}
void afterForkInParent() {
    AheadLock.unlock();
}
void afterForkInChild() {
    ForkedChild = true;
    AheadThisImage = 0;
    AheadLock.unlock();
}

struct WorkerReaper {
    ~WorkerReaper() { stopWorker(); }
} Reaper;

bool startWorker() {
    static const bool forkReady =
        pthread_atfork(beforeFork, afterForkInParent, afterForkInChild) == 0;
    if (!forkReady || ForkedChild) {
        return false;
    }
    // Signals are for the program's own threads.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    WorkerRunning = pthread_create(&Worker, nullptr, workerMain, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (WorkerRunning) {
        pthread_setname_np(Worker, "image-ahead");
    }
    return WorkerRunning;
}

bool aheadWanted() {
    if (AheadThisImage < 0) {
        if (ForkedChild) {
            AheadThisImage = 0;
        } else if (LookAheadMode == eImageLookAhead::Automatic) {
            // With a single core the worker would only take turns with the load.
            cpu_set_t cpus;
            AheadThisImage = sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) >= 2;
        } else {
            AheadThisImage = LookAheadMode == eImageLookAhead::On;
        }
    }
    return AheadThisImage > 0;
}

// Whether the next count raw bytes can be filled from the piece already fetched: no file
// read, nothing to trace.
bool alreadyFetched(unsigned count) {
    unsigned have = CacheByteCount;
    unsigned ahead = RawAhead;
    uint32_t offset = RawOffset;
    while (have < count) {
        if (g_rawFailed || ImageFileHandle < 0 || offset >= gImageFileSize) {
            return false;
        }
        const unsigned want = std::min<uint32_t>(kRawFill, gImageFileSize - offset);
        if (ahead < want) {
            return false;
        }
        have += want;
        ahead -= want;
        offset += want;
    }
    return true;
}

// Plans the blocks after the one being read, as far as the ring and the fetched piece go. A
// block that cannot be planned (too long, past the piece, past the file) is left where it is
// for the reader to meet.
void planAhead() {
    if (!aheadWanted()) {
        return;
    }
    uint64_t tail = AheadTail;
    bool queued = false;
    // One slot stays with the block being read.
    while (tail - AheadHead < kAheadSlots - 1 && alreadyFetched(2)) {
        const unsigned packed = pCache[0] | (pCache[1] << 8);
        if (packed > kImageMaxPackedSize || !alreadyFetched(2 + packed)) {
            break;
        }
        rawBytes(2);
        const uint8_t* data = rawBytes(packed);
        AheadBlock& block = Ahead[tail++ % kAheadSlots];
        block.data = data;
        block.packed = packed;
        block.stored = storedBlock(data, packed);
        block.offsetAfter = RawOffset;
        block.state.store(block.stored ? kSlotDone : kSlotQueued, std::memory_order_relaxed);
        queued = queued || !block.stored;
    }
    if (tail == AheadTail) {
        return;
    }
    if (queued && !WorkerRunning && !startWorker()) {
        AheadThisImage = 0; // the reader unpacks what is planned
    }
    std::lock_guard<std::mutex> guard(AheadLock);
    AheadTail = tail;
    if (queued && WorkerWaiting) {
        AheadWork.notify_one();
    }
}

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Unpacks here the first planned block the worker has not started; false when there is none.
bool unpackAQueuedBlock() {
    unsigned slot = 0;
    {
        std::lock_guard<std::mutex> guard(AheadLock);
        uint64_t n = std::max(AheadNext, AheadHead);
        while (n < AheadTail &&
               Ahead[n % kAheadSlots].state.load(std::memory_order_relaxed) != kSlotQueued) {
            ++n;
        }
        if (n >= AheadTail) {
            return false;
        }
        slot = unsigned(n % kAheadSlots);
        Ahead[slot].state.store(kSlotWorking, std::memory_order_relaxed);
    }
    AheadBlock& block = Ahead[slot];
    unpackPlanned(block, AheadBuf[slot]);
    block.state.store(kSlotDone, std::memory_order_release);
    return true;
}

// Waits for the worker to finish the block. Meanwhile the reader unpacks the blocks after it
// that the worker has not started; with none left, it spins for a few microseconds, as the
// worker is mid-block, then sleeps, as the worker's core may have been taken.
void waitUnpacked(const AheadBlock& block) {
    while (block.state.load(std::memory_order_acquire) != kSlotDone) {
        if (!unpackAQueuedBlock()) {
            break;
        }
    }
    const auto spinEnd = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
    for (unsigned spin = 1; block.state.load(std::memory_order_acquire) != kSlotDone; ++spin) {
        cpuRelax();
        if (spin % 64 == 0 && std::chrono::steady_clock::now() > spinEnd) {
            std::unique_lock<std::mutex> lock(AheadLock);
            ReaderWaiting = true;
            AheadDone.wait(
                lock, [&] { return block.state.load(std::memory_order_acquire) == kSlotDone; });
            ReaderWaiting = false;
            break;
        }
    }
}

// The next block, planned ahead: where its bytes are (`into` when whole), or null on a bad
// block, traced. A block the worker has not started is unpacked here rather than waited for.
const uint8_t* takeAhead(uint8_t* into, bool whole) {
    const unsigned slot = unsigned(AheadHead % kAheadSlots);
    AheadBlock& block = Ahead[slot];
    bool mine;
    {
        std::lock_guard<std::mutex> guard(AheadLock);
        mine = block.state.load(std::memory_order_relaxed) == kSlotQueued;
        if (mine) {
            block.state.store(kSlotWorking, std::memory_order_relaxed);
        }
        ++AheadHead;
    }
    gImageOffset = block.offsetAfter;
    planAhead();
    if (block.stored) {
        if (whole) {
            std::memcpy(into, block.stored, kImageBlockSize);
            return into;
        }
        return block.stored;
    }
    uint8_t* const out = whole ? into : AheadBuf[slot];
    if (mine) {
        unpackPlanned(block, out);
        return unpackedWhole(block.rc, block.unpacked) ? out : nullptr;
    }
    waitUnpacked(block);
    if (!unpackedWhole(block.rc, block.unpacked)) {
        return nullptr;
    }
    if (whole) {
        std::memcpy(into, AheadBuf[slot], kImageBlockSize);
    }
    return out;
}

// Forgets the blocks planned ahead once the worker has let go of them: the raw cache and the
// ring are then free for another image.
void dropAhead() {
    std::unique_lock<std::mutex> lock(AheadLock);
    AheadTail = AheadNext = AheadHead;
    ReaderWaiting = true;
    AheadDone.wait(lock, [] { return !WorkerBusy; });
    ReaderWaiting = false;
    AheadHead = AheadTail = AheadNext = 0;
}

// Unpacks the next block into `into`, which has room for a whole block; returns where its
// bytes are: `into`, or when inPlace allows, a stored block's bytes in the raw cache, which
// stay there until the next block is read. Null on a bad block.
const uint8_t* ZipReadBlock(uint8_t* into, bool inPlace) {
    const uint8_t* length = rawBytes(2);
    gImageOffset = RawOffset;
    if (!length) {
        hlpERROR("Image ends before a block length");
        return nullptr;
    }
    unsigned packed = length[0] | (length[1] << 8);
    if (packed > kImageMaxPackedSize) {
        hlpERROR("Image block length %u over %u", packed, kImageMaxPackedSize);
        return nullptr;
    }
    const uint8_t* data = rawBytes(packed);
    gImageOffset = RawOffset;
    if (!data) {
        hlpERROR("Image ends inside a block of %u bytes", packed);
        return nullptr;
    }
    // The worker starts on the next blocks while this one unpacks here.
    planAhead();
    if (inPlace) {
        if (const uint8_t* stored = storedBlock(data, packed)) {
            return stored;
        }
    }
    lzo_uint unpacked = kImageBlockSize;
    int rc = lzo1x_decompress_safe(data, packed, into, &unpacked, nullptr);
    return unpackedWhole(rc, unpacked) ? into : nullptr;
}

// Most of a load's reads are a few bytes (chunk headers, fields, texels one at a time): those
// sizes are copied without a call.
inline void copyPiece(uint8_t* to, const uint8_t* from, unsigned count) {
    if (count == 1) {
        *to = *from;
        return;
    }
    switch (count) {
        case 2:
            std::memcpy(to, from, 2);
            break;
        case 4:
            std::memcpy(to, from, 4);
            break;
        case 8:
            std::memcpy(to, from, 8);
            break;
        default:
            std::memcpy(to, from, count);
            break;
    }
}

unsigned siImageZipRead(void* buffer, unsigned count) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    unsigned done = 0;
    while (done < count) {
        if (gImageCursor.pos == 0) {
            // A read covering a whole block has it unpacked in place: on a bad block the
            // bytes past the count returned are undefined, as every caller checks the count.
            const bool whole = count - done >= kImageBlockSize;
            uint8_t* const into = whole ? out + done : ZipBuf;
            const uint8_t* block =
                AheadHead != AheadTail ? takeAhead(into, whole) : ZipReadBlock(into, !whole);
            if (!block) {
                // A bad block ends the image; the caller gets only what was really read.
                hlpERROR("Image \"%s\" ends early: nothing after byte %u of %u is read",
                         g_imagePath, gImageOffset, gImageFileSize);
                g_imageBroken = true;
                strmImageForbidAccess();
                return done;
            }
            if (whole) {
                done += kImageBlockSize;
                continue;
            }
            gImageCursor.block = block;
        }
        unsigned piece = std::min(count - done, kImageBlockSize - gImageCursor.pos);
        copyPiece(out + done, gImageCursor.block + gImageCursor.pos, piece);
        gImageCursor.pos += piece;
        if (gImageCursor.pos == kImageBlockSize) {
            gImageCursor.pos = 0;
        }
        done += piece;
    }
    return done;
}

int siImageWrite(const void*, unsigned) {
    hlpTRACE2("PS2 Stub: siImageWrite()");
    return 0;
}

// Recording collects bytes in the unpack buffer; this platform has no compressor, so a full
// buffer only reaches the stub writer.
unsigned imageAppend(const void* buffer, unsigned count) {
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    for (unsigned done = 0; done < count;) {
        unsigned piece = std::min(count - done, kImageBlockSize - gImageCursor.pos);
        std::memcpy(ZipBuf + gImageCursor.pos, in + done, piece);
        gImageCursor.pos += piece;
        done += piece;
        if (gImageCursor.pos == kImageBlockSize) {
            siImageWrite(ZipBuf, kImageBlockSize);
            gImageCursor.pos = 0;
        }
    }
    return count;
}
} // namespace

sImageCursor* const gpImageCursor = &gImageCursor;
unsigned& ZipBufPos = gImageCursor.pos;
void (*&gpTeaserProc)() = gImageCursor.teaser;

int strmOpenImage(const char* path, int forWriting) {
    dropAhead();
    AheadThisImage = -1;
    if (ImageFileHandle >= 0) {
        sceClose(ImageFileHandle);
        ImageFileHandle = -1;
    }
    gMode = IMAGE_CLOSED;
    Paused = 0;
    gImageCursor.teaser = nullptr;
    gImageCursor.pos = 0;
    gImageCursor.fastLeft = 0;
    g_imageBroken = false;
    std::snprintf(g_imagePath, sizeof g_imagePath, "%s", path ? path : "");
    if (forWriting) {
        hlpTRACE2("PS2 Stub: siOpenWriteImage()");
        return 0;
    }
    static const bool lzoReady = lzo_init() == LZO_E_OK;
    if (!lzoReady) {
        hlpERROR("LZO library failed to initialise");
        return 0;
    }
    if (!path || !siOpenReadImage(path)) {
        return 0;
    }
    gMode = IMAGE_READING;
    return 1;
}

void strmCloseImage() {
    dropAhead();
    if (gMode == IMAGE_WRITING && gImageCursor.pos > 0) {
        std::memset(ZipBuf + gImageCursor.pos, 0, kImageBlockSize - gImageCursor.pos);
        siImageWrite(ZipBuf, kImageBlockSize);
        gImageCursor.pos = 0;
    }
    if (ImageFileHandle >= 0) {
        sceClose(ImageFileHandle);
        ImageFileHandle = -1;
    }
    CacheByteCount = 0;
    RawAhead = 0;
    gImageCursor.fastLeft = 0;
    gMode = IMAGE_CLOSED;
}

void strmImageForbidAccess() {
    strmCloseImage();
    gMode = IMAGE_FORBIDDEN;
}

bool strmImageBroken() {
    return g_imageBroken;
}

int strmReadingImage() {
    return gMode == IMAGE_READING;
}
int strmWritingImage() {
    return gMode == IMAGE_WRITING;
}

unsigned strmImageReadChecked(void* buffer, unsigned count) {
    if (gMode != IMAGE_READING || Paused > 0 || (!buffer && count > 0)) {
        return 0;
    }
    const unsigned got = siImageZipRead(buffer, count);
    gImageCursor.fastLeft =
        gMode == IMAGE_READING && gImageCursor.pos != 0 ? kImageBlockSize - gImageCursor.pos : 0;
    if (gImageCursor.teaser) {
        gImageCursor.teaser();
    }
    return got;
}

unsigned strmImageReadTeased(void* buffer, unsigned count) {
    const unsigned pos = gImageCursor.pos;
    gImageCursor.pos = pos + count;
    gImageCursor.fastLeft -= count;
    copyPiece(static_cast<uint8_t*>(buffer), gImageCursor.block + pos, count);
    gImageCursor.teaser();
    return count;
}

unsigned strmImageCopyOut(uint8_t* to, const uint8_t* from, unsigned count) {
    std::memcpy(to, from, count);
    return count;
}

bool strmImageDrop(uint64_t count) {
    uint8_t sink[512];
    while (count) {
        const unsigned n = unsigned(std::min<uint64_t>(count, sizeof(sink)));
        if (strmImageRead(sink, n) != n) {
            return false;
        }
        count -= n;
    }
    return true;
}

unsigned strmImageWrite(const void* buffer, unsigned count) {
    if (gMode != IMAGE_WRITING || Paused > 0 || !buffer) {
        return 0;
    }
    return imageAppend(buffer, count);
}

unsigned strmForceImageWrite(const void* buffer, unsigned count) {
    if (gMode != IMAGE_WRITING || !buffer) {
        return 0;
    }
    return imageAppend(buffer, count);
}

void strmImagePause(int pause) {
    gImageCursor.fastLeft = 0;
    if (pause) {
        ++Paused;
    } else if (Paused > 0) {
        --Paused;
    }
}

void strmRegisterTeaserProc(void (*procedure)()) {
    gImageCursor.teaser = procedure;
}

int strmImageTag(const char* text) {
    if (gMode != IMAGE_READING || Paused > 0) {
        return 0;
    }
    uint32_t expected = static_cast<uint32_t>(hashDWordEncode(text));
    uint8_t bytes[4] = {0, 0, 0, 0};
    unsigned got = strmImageRead(bytes, 4);
    // An image that ended early in this very read is not out of step: the load refuses it,
    // naming its file, as it does when any other read meets the end.
    if (got != 4 && g_imageBroken) {
        return 0;
    }
    uint32_t found = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t(bytes[3]) << 24);
    if (got != 4 || found != expected) {
        hlpTRACE2("%s", "");
        hlpTRACE2("!!!   IMAGE IN UNEXPECTED STATE   !!!");
        hlpTRACE2("%s", "");
        hlpERROR("Image tag \"%s\": expected %08X, found %08X (%u of 4 bytes)", text, expected,
                 found, got);
        hostHalt(kImageOutOfStepStatus, "disc image out of step with the load");
    }
    return 4;
}

void strmImageLookAhead(eImageLookAhead mode) {
    LookAheadMode = mode;
    AheadThisImage = -1;
}

unsigned strmImageAheadSettled() {
    std::unique_lock<std::mutex> lock(AheadLock);
    if (WorkerRunning) {
        ReaderWaiting = true;
        AheadDone.wait(lock, [] {
            for (uint64_t n = AheadHead; n < AheadTail; ++n) {
                if (Ahead[n % kAheadSlots].state.load(std::memory_order_relaxed) == kSlotQueued) {
                    return false;
                }
            }
            return !WorkerBusy;
        });
        ReaderWaiting = false;
    }
    return unsigned(AheadTail - AheadHead);
}

uint64_t strmImageBlocksFromWorker() {
    std::lock_guard<std::mutex> guard(AheadLock);
    return BlocksFromWorker;
}
