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
#include <cstdio>
#include <cstring>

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
bool g_rawShort = false;     // the last fetch came back short: the file ends early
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
    gImageOffset = 0;
    g_rawFailed = false;
    return true;
}

// Fetches the next piece of the file behind the filled bytes not yet taken, which move in
// front of it. Called when every fetched byte is filled.
bool fetchPiece() {
    uint8_t* const keep = Cache - CacheByteCount;
    std::memmove(keep, pCache, CacheByteCount);
    pCache = keep;
    int want = static_cast<int>(std::min<uint32_t>(kRawPiece, gImageFileSize - gImageOffset));
    int got = -1;
    for (int attempt = 0; attempt < kImageAttempts; ++attempt) {
        if (attempt > 0) {
            sceLseek(ImageFileHandle, static_cast<int>(gImageOffset), SCE_SEEK_SET);
        }
        got = sceRead(ImageFileHandle, Cache, want);
        if (got >= 0) {
            break;
        }
        traceReadError(got);
    }
    if (got < 0) {
        hlpERROR("Image read at %u still failing after %d attempts", gImageOffset, kImageAttempts);
        g_rawFailed = true;
        return false;
    }
    RawAhead = static_cast<unsigned>(got);
    g_rawShort = got < want;
    return true;
}

// Fills the next raw bytes of the file behind those not yet taken; returns how many.
unsigned ReadCacheBlock() {
    if (g_rawFailed || ImageFileHandle < 0 || gImageOffset >= gImageFileSize) {
        return 0;
    }
    const unsigned want = std::min<uint32_t>(kRawFill, gImageFileSize - gImageOffset);
    if (RawAhead == 0 && !g_rawShort && !fetchPiece()) {
        return 0;
    }
    const unsigned got = std::min(want, RawAhead);
    gImageOffset += got;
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

// Unpacks the next block into `into`, which has room for a whole block; returns where its
// bytes are: `into`, or when inPlace allows, a stored block's bytes in the raw cache, which
// stay there until the next block is read. Null on a bad block.
const uint8_t* ZipReadBlock(uint8_t* into, bool inPlace) {
    const uint8_t* length = rawBytes(2);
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
    if (!data) {
        hlpERROR("Image ends inside a block of %u bytes", packed);
        return nullptr;
    }
    if (inPlace) {
        if (const uint8_t* stored = storedBlock(data, packed)) {
            return stored;
        }
    }
    lzo_uint unpacked = kImageBlockSize;
    int rc = lzo1x_decompress_safe(data, packed, into, &unpacked, nullptr);
    if (rc != LZO_E_OK) {
        hlpTRACE2("Unzip failed in ZipReadBlock");
        return nullptr;
    }
    if (unpacked != kImageBlockSize) {
        hlpERROR("Image block unpacked to %u bytes instead of %u", static_cast<unsigned>(unpacked),
                 kImageBlockSize);
        return nullptr;
    }
    return into;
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
            const uint8_t* block = ZipReadBlock(whole ? out + done : ZipBuf, !whole);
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
