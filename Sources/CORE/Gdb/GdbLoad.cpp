// Graphics database entry loaders. A first load frames the entry's reading with two image
// tags of the name; a later load shares the record and reads nothing.
//
// Sizes and counts come from the entry's chunks: every read is bounded by the block it goes
// into (the rest of the payload is read and dropped, so the image stays in step), the sizes
// stored are the bytes read, and text offsets must lie inside their text.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/Aud/Aud_Common/AudContextHW.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/GdbModule.h"
#include "CORE/Gfx/PS2/NativeMaps.h"

namespace {

// The one top-level chunk that WalkEntry opens; the kinds below are looked for among its children.
// In this code the ids with the top bit set are the chunks walked as masters, the others carry
// plain payloads.
constexpr uint32_t kContainer = 0x80000001;
constexpr int16_t kMaxMapSide = 256;
constexpr unsigned kMaxRegions = 255;
// Bytes of sound data. Above this gdbLoadSND tries an upload and then frees the record's own copy;
// at exactly 16384 the sound still counts as small and keeps it.
constexpr uint32_t kSmallSound = 16384;
constexpr unsigned kSoundAlign = 64;

enum : uint32_t {
    kMapWidth = 1,
    kMapHeight = 2,
    kMapFormat = 3,
    kMapFlags = 4,
    kMapPixels = 5,
    kMapRegions = 8,
    kMapSurface = 9,
    kMapAverage = 10,
    kMapRaw = 11,
    kMapPixelsUnclamped = 13,
    kMapMipCount = 14,
};

// Order matters in the entry: the flags decide how the raw size is judged and how the raw block is
// laid out, and the raw size must come before the raw bytes, because ReadSoundRaw sizes its block
// from it.
enum : uint32_t {
    kSndType = 16,
    kSndVolume = 17,
    kSndInfo = 18,
    kSndRaw = 19,
    kSndRawSize = 20,
    kSndFlags = 23,
    kSndLipRate = 25,
    kSndLipSize = 26,
    kSndLipBytes = 27,
    kSndTimeCodeCount = 28,
    kSndTimeCode = 29,
    kSndLanguageBlock = 32,
    kSndAvailableLanguage = 256,
    kSndLipSync = 0x80000018,
};

// The string count has to precede the offsets and the text size the text, since each block is
// sized from the number read before it. CheckTextTable catches a table whose parts do not agree.
enum : uint32_t {
    kMltLanguage = 2,
    kMltOffsetsContainer = 0x80000003,
    kMltCount = 4,
    kMltOffsets = 5,
    kMltTextContainer = 0x80000006,
    kMltTextSize = 7,
    kMltText = 8,
};

// Ids repeat from level to level: 1 is a reference directly in the container, a language name
// inside a language, and a text index inside its texts. An id therefore means something only
// together with the master being walked.
enum : uint32_t {
    kLtdIref = 1,
    kLtdLanguageContainer = 0x80000002,
    kLtdLanguageName = 1,
    kLtdTextsContainer = 0x80000003,
    kLtdTextIndex = 1,
    kLtdText = 2,
};

// The entry the last map load found; missing map names fall back to it.
sGDBENTRIE* gFallbackMap = nullptr;

// A size of 0 gives null without a message, so empty payloads need no special case. Sizes are
// 64-bit so that products of entry counts cannot wrap: 0xFFFFFFFF offsets of 4 bytes come to
// 17179869180 and are refused, instead of being cut down when the size is passed on as an int.
void* Allocate(uint64_t size, const char* name) {
    if (size == 0) {
        return nullptr;
    }
    if (size > uint64_t(INT32_MAX)) {
        hlpERROR("\"Gdb\": %s of %llu bytes refused", name, static_cast<unsigned long long>(size));
        return nullptr;
    }
    return memxAllocate(int(size), name, __FILE__, __LINE__, gdbPool());
}

// Accepts null, so callers can release a field before filling it without testing it. The block
// must come from the database pool, as those from Allocate do.
void Release(void* block) {
    if (block) {
        memxFree(block, gdbPool());
    }
}

// The record is zeroed so that a chunk the entry lacks leaves a null pointer or a zero count, and
// so that releasing a field before its first read finds null. No constructor runs; T must be
// usable as plain zeroed memory.
template <class T> T* NewRecord(const char* name) {
    auto* record = static_cast<T*>(Allocate(sizeof(T), name));
    if (record) {
        std::memset(static_cast<void*>(record), 0, sizeof(T));
    }
    return record;
}

// A block for a payload and the payload read into it: the bytes read.
template <class P> unsigned ReadBlock(sUFO* ufo, P& block, uint64_t size, const char* name) {
    // If the allocation is refused or the size is 0, the capacity passed on is 0: the payload is
    // still consumed and the chunk closed, and the result is 0. Callers store that result as the
    // size, which keeps a null block and its size in agreement.
    block = Allocate(size, name);
    return gdbReadBounded(ufo, block, block ? unsigned(size) : 0);
}

// The tag, open, chunks, close, tag frame of a first load.
template <class F> void ReadEntry(sGDBENTRIE* entry, const char* name, F&& read) {
    // The tag is the name the caller asked for, even when a fallback entry is being read. Both
    // tags and the open and close must stay paired around the callback, which is why loaders do
    // their reading inside it and never return from the middle.
    strmImageTag(name);
    sUFO ufo;
    _openentrie(entry, &ufo);
    read(&ufo);
    _closeentrie(entry, &ufo);
    strmImageTag(name);
}

// Walks the children of the master just opened; each child is closed by the callback.
template <class F> void WalkMaster(sUFO* ufo, F&& child) {
    sUFO_ChunkHeader h;
    // The loop relies on the callback reading or skipping every chunk it is given; one left open
    // would make the next header read start in the wrong place.
    while (ufoGetChunkHeader(ufo, &h)) {
        child(h);
    }
    ufoEndMaster(ufo);
}

// The entry's container; any other chunk of the entry is passed over.
template <class F> void WalkEntry(sUFO* ufo, F&& child) {
    sUFO_ChunkHeader h;
    if (!ufoGetChunkHeader(ufo, &h)) {
        return;
    }
    // Just one top-level header is read. When it is not the container the chunk is skipped and the
    // callback never runs, so the loader goes on with a record that holds its starting values.
    if (h.id != kContainer) {
        ufoSkipChunk(ufo);
        return;
    }
    WalkMaster(ufo, child);
}

// Every record's first word points back to its entry.
void Store(sGDBENTRIE* entry, void* record) {
    *static_cast<ConsolePtr<sGDBENTRIE>*>(record) = entry;
    // A nonzero count is what the loaders take as proof that data is valid, so both are set
    // together, and only after the reading has finished.
    entry->data = record;
    entry->refCount = 1;
}

// The cast is unchecked: callers compare the entry's type first. Each share adds one to the count,
// so every successful load stands for one reference.
template <class T> T* Share(sGDBENTRIE* entry) {
    ++entry->refCount;
    return static_cast<T*>(entry->data);
}

void ReadMapChunk(sUFO* ufo, const sUFO_ChunkHeader& h, sGDBMAP* map) {
    switch (h.id) {
        case kMapWidth:
            ufoGetChunkData<int16_t>(ufo, &map->width);
            break;
        case kMapHeight:
            ufoGetChunkData<int16_t>(ufo, &map->height);
            break;
        case kMapFormat:
            ufoGetChunkData<int16_t>(ufo, &map->format);
            break;
        case kMapFlags:
            ufoGetChunkData<uint16_t>(ufo, &map->flags);
            break;
        case kMapPixels:
        case kMapPixelsUnclamped: {
            // The image holds the native form in place of the payload.
            ufoSkipChunk(ufo);
            // Width, height and flags must have been read before the pixels. For this chunk a
            // stored 512 by 128 becomes 256 by 128 in the record as well as in the call; the
            // unclamped chunk leaves the stored sides alone.
            if (h.id == kMapPixels) {
                map->width = map->width > kMaxMapSide ? kMaxMapSide : map->width;
                map->height = map->height > kMaxMapSide ? kMaxMapSide : map->height;
            }
            unsigned w = unsigned(map->width), hgt = unsigned(map->height);
            map->pixels = map->flags & GDB_MAP_FLAG_FONT ? gfxLoadNativeFont(h.size, w, hgt)
                                                         : gfxLoadNativeMap(h.size, w, hgt);
            break;
        }
        case kMapRegions: {
            unsigned count = h.size / sizeof(sGDBMAP_REGION);
            // The count is held to 255 because regionCount is a single byte; 256 would be stored
            // as 0. An incomplete region at the end of the payload is lost in the division, and
            // the bounded read drops whatever the block does not take.
            count = count < kMaxRegions ? count : kMaxRegions;
            void* block = nullptr;
            unsigned got = ReadBlock(ufo, block, count * sizeof(sGDBMAP_REGION), "GdbRegions");
            map->regions = static_cast<sGDBMAP_REGION*>(block);
            // Counted from the bytes stored rather than from the header, so a failed allocation
            // gives zero regions beside the null pointer.
            map->regionCount = uint8_t(got / sizeof(sGDBMAP_REGION));
            break;
        }
        case kMapSurface:
            ufoGetChunkData<GDB_MAP_SURFACE_TYPE>(ufo, &map->surfaceType);
            break;
        case kMapAverage:
            ufoGetChunkData<uint32_t>(ufo, &map->averageColor);
            break;
        case kMapRaw:
            map->rawBlockSize = ReadBlock(ufo, map->rawBlock, h.size, "GdbMapRaw");
            break;
        case kMapMipCount: {
            // The number is read into a local and not kept; reading it consumes the chunk so that
            // the walk can go on.
            uint32_t mips = 0;
            ufoGetChunkData<uint32_t>(ufo, &mips);
            break;
        }
        default:
            ufoSkipChunk(ufo);
            break;
    }
}

// The choice of language block and time codes while a sound's chunks go by.
struct SoundReading {
    // chosen starts at language 0 and moves to the spoken one only if the entry lists it. With
    // spoken 2 and languages 0 and 2 listed, block 2 is read; with only 0 and 1 listed, block 0
    // is. reading starts true, so chunks ahead of the first language block are taken.
    AUD_SPOKEN_LANGUAGE spoken = 0;
    AUD_SPOKEN_LANGUAGE chosen = 0;
    bool reading = true;
    bool defaultTimeCodes = false;
    bool noTimeCodes = false;
    bool typeRead = false;
    // How many time codes are still expected, and also the index just above the next one to fill;
    // 0 or less means that none is accepted.
    int32_t cursor = -1;
    uint32_t declaredSize = 0;
};

void ReadTimeCodeCount(sUFO* ufo, sGDBSND* sound, SoundReading& r) {
    int32_t count = 0;
    ufoGetChunkData<int32_t>(ufo, &count);
    r.cursor = count;
    if (count < 1) {
        // Remembered for later: when block 0 comes by after this, its time codes are taken even
        // though its other chunks may belong to a language not chosen.
        r.noTimeCodes = true;
        return;
    }
    Release(sound->timeCodes);
    sound->timeCodes = static_cast<GDB_SNDTIMECODE*>(
        Allocate(uint64_t(count) * sizeof(GDB_SNDTIMECODE), "Audio Time Code"));
    if (!sound->timeCodes) {
        sound->timeCodeCount = 0;
        // Without a block the time codes that follow must be refused, or they would be written
        // through null. The zero count keeps the record consistent.
        r.cursor = -1;
        return;
    }
    std::memset(sound->timeCodes, 0, size_t(count) * sizeof(GDB_SNDTIMECODE));
    sound->timeCodeCount = count;
}

void ReadSoundRaw(sUFO* ufo, sGDBSND* sound, const SoundReading& r, const char* name) {
    const bool streamed = sound->flags & GDB_SND_FLAG_STREAMED;
    const uint64_t size = r.declaredSize;
    char label[96];
    std::snprintf(label, sizeof label, "SndDat(%s)\t%u\tunsigned char\tpSnd->RawDataSize\t", name,
                  r.declaredSize);
    Release(sound->rawData);
    // A sound held in memory gets 64 spare bytes, enough for the shift of at most 63 that aligns
    // its data. A streamed one is stored from the start of its block and needs none. A declared
    // size of 0 allocates nothing.
    sound->rawData =
        static_cast<uint8_t*>(Allocate(size ? size + (streamed ? 0 : kSoundAlign) : 0, label));
    uint8_t* at = sound->rawData;
    if (at && !streamed) {
        // An address with remainder 10 moves on by 54 bytes; one with remainder 0 gives 64 % 64
        // and does not move. rawData keeps the unshifted address, because that is the one to be
        // freed, so a reader of the data has to repeat this step.
        at += (kSoundAlign - reinterpret_cast<uintptr_t>(at) % kSoundAlign) % kSoundAlign;
    }
    sound->rawDataSize = gdbReadBounded(ufo, at, at ? unsigned(size) : 0);
}

void ReadSoundChunk(sUFO* ufo, const sUFO_ChunkHeader& h, sGDBSND* sound, SoundReading& r,
                    const char* name) {
    // Taken once for this chunk: time codes are read for the chosen language and, when that one
    // had none, for block 0 as well.
    const bool timeCodes = r.reading || r.defaultTimeCodes;
    switch (h.id) {
        case kSndAvailableLanguage: {
            AUD_SPOKEN_LANGUAGE language = -1;
            ufoGetChunkData<AUD_SPOKEN_LANGUAGE>(ufo, &language);
            if (language == r.spoken) {
                r.chosen = language;
            }
            return;
        }
        case kSndLanguageBlock: {
            AUD_SPOKEN_LANGUAGE block = -1;
            ufoGetChunkData<AUD_SPOKEN_LANGUAGE>(ufo, &block);
            // Each language block chunk switches reading on or off for all chunks after it, up to
            // the next such chunk.
            r.reading = block == r.chosen;
            if (block == 0 && r.noTimeCodes) {
                r.defaultTimeCodes = true;
            }
            return;
        }
        case kSndType:
            // The first type chunk is taken whatever its language, so the record gets a type even
            // if the chosen block has none; a later one from the chosen block replaces it.
            if (r.reading || !r.typeRead) {
                ufoGetChunkData<GDB_SNDTYPE>(ufo, &sound->type);
                r.typeRead = true;
                return;
            }
            break;
        case kSndVolume:
            if (r.reading) {
                ufoGetChunkData<float>(ufo, &sound->volume);
                return;
            }
            break;
        case kSndInfo:
            if (r.reading) {
                ufoGetChunkData<GDB_SNDINFO>(ufo, &sound->info);
                return;
            }
            break;
        case kSndFlags:
            if (r.reading) {
                ufoGetChunkData<uint32_t>(ufo, &sound->flags);
                return;
            }
            break;
        case kSndRawSize:
            if (r.reading) {
                ufoGetChunkData<uint32_t>(ufo, &r.declaredSize);
                // The limit is only reported: the load goes on and the declared size is still
                // used. The message needs sound->entry, which is why gdbLoadSND sets it before
                // reading.
                uint32_t limit = sound->flags & GDB_SND_FLAG_NOT_ADPCM ? 65535 : 262143;
                if (!(sound->flags & GDB_SND_FLAG_STREAMED) && r.declaredSize > limit) {
                    hlpERROR("Sound File must be streamed %X", sound->entry->nameHash);
                }
                return;
            }
            break;
        case kSndRaw:
            if (r.reading) {
                ReadSoundRaw(ufo, sound, r, name);
                return;
            }
            break;
        case kSndTimeCodeCount:
            if (timeCodes) {
                ReadTimeCodeCount(ufo, sound, r);
                return;
            }
            break;
        case kSndTimeCode:
            if (timeCodes && r.cursor > 0) {
                // Time codes fill the array from its end: with a count of 3 they land at 2, 1 and
                // 0. A fourth finds the cursor at 0, turns it to -1 and is dropped.
                --r.cursor;
                ufoGetChunkData<GDB_SNDTIMECODE>(ufo, &sound->timeCodes[r.cursor]);
                return;
            }
            if (timeCodes) {
                r.cursor = -1;
            }
            break;
        case kSndLipSync:
            if (r.reading) {
                LoadLipSync(ufo, sound);
                return;
            }
            break;
        default:
            ufoSkipChunk(ufo);
            return;
    }
    // Refused by the language choice: read and dropped, so every language reads alike.
    ufoImageRealSkipChunk(ufo);
}

// An offset at or past the text held refuses the whole table: every lookup then gives none.
// A size chunk after the text cannot stretch it: the size kept is what was read.
void CheckTextTable(sGDBMLT* table, uint32_t offsetsRead, uint32_t textHeld) {
    table->textSize = textHeld;
    // Three strings with only 8 bytes of offsets give offsetsRead 2 and refuse the table. This
    // test comes first, so the loop below never reads an offset that was not stored.
    bool bad = table->stringCount > offsetsRead || (table->stringCount && !table->text);
    for (uint32_t i = 0; !bad && i < table->stringCount; ++i) {
        // With 10 bytes of text held, offset 9 passes and 10 does not. A string without an end of
        // its own stops at the zero byte that the loader keeps behind the text.
        bad = table->offsets[i] >= textHeld;
    }
    if (bad) {
        hlpERROR("\"Gdb\": text table %08X with %u strings refused", table->entry->nameHash,
                 table->stringCount);
        Release(table->offsets);
        table->offsets = nullptr;
        table->stringCount = 0;
    }
}

void ReadLanguageTexts(sUFO* ufo, sGDBLTD* record, int& index) {
    WalkMaster(ufo, [&](const sUFO_ChunkHeader& h) {
        if (h.id == kLtdTextIndex) {
            int32_t value = -1;
            ufoGetChunkData<int32_t>(ufo, &value);
            // The index stays in force for the texts after it, until another index chunk comes. It
            // belongs to the caller, so it also carries over to a further texts container of the
            // same language. A refused one becomes -1 and the texts after it are dropped.
            index = value >= 0 && value < GDB_LTD_MAX_TEXTS ? value : -1;
            if (index < 0) {
                hlpERROR("\"Gdb\": localised text index %d refused", value);
            }
        } else if (h.id == kLtdText && index >= 0) {
            void* block = nullptr;
            ReadBlock(ufo, block, h.size, "GdbText");
            record->texts[index] = static_cast<char*>(block);
            ++record->textCount;
        } else if (h.id == kLtdText) {
            ufoImageRealSkipChunk(ufo);
        } else {
            ufoSkipChunk(ufo);
        }
    });
}

void ReadLanguage(sUFO* ufo, sGDBLTD* record, const char* language) {
    bool chosen = false;
    int index = -1;
    sUFO_ChunkHeader h;
    while (ufoGetChunkHeader(ufo, &h)) {
        if (h.id == kLtdLanguageName) {
            char name[64];
            // One byte is held back for the terminator, so at most 63 characters are compared; the
            // comparison ignores case, and a null language matches no name.
            unsigned length = gdbReadBounded(ufo, name, sizeof(name) - 1);
            name[length] = 0;
            chosen = language && strcasecmp(name, language) == 0;
            if (!chosen) {
                // Leaves the rest of an unwanted language unread; ending the master below takes
                // the reading past it. Texts that come before any name are skipped, as chosen is
                // still false.
                break;
            }
        } else if (h.id == kLtdTextsContainer && chosen) {
            ReadLanguageTexts(ufo, record, index);
        } else {
            ufoSkipChunk(ufo);
        }
    }
    ufoEndMaster(ufo);
}

} // namespace

// The fallback points to an entry in the database's table, so it must be forgotten before that
// table goes away, or the next missing map name would use a dead entry.
void gdbForgetFallbackMap() {
    gFallbackMap = nullptr;
}

sGDBMAP* gdbLoadMAP(const char* name) {
    name = name ? name : "";
    sGDBENTRIE* entry = _findentrie(name);
    if (!entry) {
        // A missing name is reported only when no map load has found an entry yet; otherwise the
        // last entry found stands in for it without a message.
        entry = gFallbackMap;
    }
    if (!entry) {
        hlpERROR("Data %s not found", name);
        hlpERROR("\"Bad dataname\"");
        return nullptr;
    }
    gFallbackMap = entry;
    if (entry->type != GDB_TYPE_MAP) {
        hlpERROR("\"Bad datatype\"");
        return nullptr;
    }
    if (entry->refCount) {
        return Share<sGDBMAP>(entry);
    }
    auto* map = NewRecord<sGDBMAP>("GdbMap");
    if (!map) {
        return nullptr;
    }
    ReadEntry(entry, name, [&](sUFO* ufo) {
        WalkEntry(ufo, [&](const sUFO_ChunkHeader& h) { ReadMapChunk(ufo, h, map); });
    });
    // The record is stored even if single chunks could not be read; such parts stay null or zero.
    Store(entry, map);
    return map;
}

sGDBSND* gdbLoadSND(const char* name) {
    sGDBENTRIE* entry = _findentrie(name);
    if (!entry) {
        return nullptr;
    }
    if (entry->type != GDB_TYPE_SND) {
        hlpERROR("\"Bad datatype\"");
        return nullptr;
    }
    if (entry->refCount) {
        return Share<sGDBSND>(entry);
    }
    auto* sound = NewRecord<sGDBSND>("GdbSound");
    if (!sound) {
        return nullptr;
    }
    // Store sets this again later, but a message during the reading already needs it.
    sound->entry = entry;
    sound->volume = 1.0f;
    SoundReading r;
    // Without an audio context the spoken language is 0, the same value chosen starts with.
    r.spoken = pAudContext ? pAudContext->GetLanguage() : 0;
    ReadEntry(entry, name, [&](sUFO* ufo) {
        WalkEntry(ufo, [&](const sUFO_ChunkHeader& h) { ReadSoundChunk(ufo, h, sound, r, name); });
    });
    Store(entry, sound);
    // Streamed sounds are neither uploaded nor registered here; the record is handed over as it
    // was read.
    if (sound->flags & GDB_SND_FLAG_STREAMED) {
        return sound;
    }
    if (sound->rawDataSize > kSmallSound) {
        if (UploadADPCMData(sound, true, name, 0) >= 0) {
            // The record's copy is dropped only after an upload that did not report a negative
            // result; otherwise the data stays in memory.
            Release(sound->rawData);
            sound->rawData = nullptr;
        }
    } else if (pAudDrvData) {
        pAudDrvData->RegisterDynamicSamplePtr(reinterpret_cast<unsigned char*>(sound));
    }
    return sound;
}

bool LoadLipSync(sUFO* ufo, sGDBSND* sound) {
    Release(sound->lipSyncBytes);
    sound->lipSyncBytes = nullptr;
    sound->lipSyncSize = 0;
    // The size is declared in one chunk and used by a later one. If the bytes come first, declared
    // is still 0, nothing is allocated and the payload is dropped.
    uint32_t declared = 0;
    WalkMaster(ufo, [&](const sUFO_ChunkHeader& h) {
        if (h.id == kSndLipRate) {
            ufoGetChunkData<uint32_t>(ufo, &sound->lipSyncRate);
        } else if (h.id == kSndLipSize) {
            ufoGetChunkData<uint32_t>(ufo, &declared);
        } else if (h.id == kSndLipBytes) {
            Release(sound->lipSyncBytes);
            void* block = nullptr;
            sound->lipSyncSize = ReadBlock(ufo, block, declared, "GdbLipSync");
            sound->lipSyncBytes = static_cast<uint8_t*>(block);
        } else {
            ufoSkipChunk(ufo);
        }
    });
    return true;
}

sGDBMLT* gdbLoadMLT(const char* name) {
    sGDBENTRIE* entry = _findentrie(name);
    if (!entry) {
        return nullptr;
    }
    if (entry->type != GDB_TYPE_MLT) {
        hlpERROR("\"Bad datatype\"");
        return nullptr;
    }
    if (entry->refCount) {
        return Share<sGDBMLT>(entry);
    }
    auto* table = NewRecord<sGDBMLT>("GdbTextTable");
    if (!table) {
        return nullptr;
    }
    uint32_t offsetsRead = 0, textHeld = 0;
    ReadEntry(entry, name, [&](sUFO* ufo) {
        WalkEntry(ufo, [&](const sUFO_ChunkHeader& h) {
            if (h.id == kMltLanguage) {
                ufoGetChunkData<GDB_MLT_LANGUAGE>(ufo, &table->language);
            } else if (h.id == kMltOffsetsContainer) {
                WalkMaster(ufo, [&](const sUFO_ChunkHeader& c) {
                    if (c.id == kMltCount) {
                        ufoGetChunkData<uint32_t>(ufo, &table->stringCount);
                    } else if (c.id == kMltOffsets) {
                        Release(table->offsets);
                        void* block = nullptr;
                        unsigned got = ReadBlock(ufo, block, uint64_t(table->stringCount) * 4,
                                                 "GdbTextOffsets");
                        table->offsets = static_cast<uint32_t*>(block);
                        offsetsRead = got / 4;
                    } else {
                        ufoSkipChunk(ufo);
                    }
                });
            } else if (h.id == kMltTextContainer) {
                WalkMaster(ufo, [&](const sUFO_ChunkHeader& c) {
                    if (c.id == kMltTextSize) {
                        ufoGetChunkData<uint32_t>(ufo, &table->textSize);
                    } else if (c.id == kMltText) {
                        Release(table->text);
                        // One byte more than the text, zeroed beforehand, so the last string
                        // always ends. The sum is made in 64 bits: a size of 0xFFFFFFFF would
                        // otherwise wrap to an empty block.
                        const uint64_t size = uint64_t(table->textSize) + 1;
                        table->text = static_cast<char*>(Allocate(size, "GdbText"));
                        if (table->text) {
                            std::memset(table->text, 0, size_t(size));
                        }
                        textHeld =
                            gdbReadBounded(ufo, table->text, table->text ? table->textSize : 0);
                    } else {
                        ufoSkipChunk(ufo);
                    }
                });
            } else {
                ufoSkipChunk(ufo);
            }
        });
    });
    Store(entry, table);
    // Runs after Store because its message goes through table->entry, which Store sets. A refused
    // table is still returned and shared, with no strings in it.
    CheckTextTable(table, offsetsRead, textHeld);
    return table;
}

sGDBLTD* gdbLoadLTD(const char* name, const char* language) {
    sGDBENTRIE* entry = _findentrie(name);
    if (!entry) {
        return nullptr;
    }
    if (entry->type != GDB_TYPE_LTD) {
        hlpERROR("\"Bad datatype\"");
        return nullptr;
    }
    if (entry->refCount) {
        // The language counts only for the load that reads the entry; later callers share the
        // texts chosen then, whatever language they pass.
        return Share<sGDBLTD>(entry);
    }
    auto* record = NewRecord<sGDBLTD>("GdbLocalisedText");
    if (!record) {
        return nullptr;
    }
    int irefs = 0;
    ReadEntry(entry, name, [&](sUFO* ufo) {
        WalkEntry(ufo, [&](const sUFO_ChunkHeader& h) {
            // References fill the array in the order they come. Those beyond its length are
            // reported and dropped one by one, while the texts after them are still read.
            if (h.id == kLtdIref && irefs < GDB_LTD_MAX_IREFS) {
                ufoGetChunkData<LTD_IREF>(ufo, &record->irefs[irefs++]);
            } else if (h.id == kLtdIref) {
                hlpERROR("\"Gdb\": localised text reference %d dropped", irefs);
                ufoImageRealSkipChunk(ufo);
            } else if (h.id == kLtdLanguageContainer) {
                ReadLanguage(ufo, record, language);
            } else {
                ufoSkipChunk(ufo);
            }
        });
    });
    Store(entry, record);
    return record;
}

_GDB_DELMOR_SCENE* gdbLoadMBR(const char* name) {
    name = name ? name : "";
    sGDBENTRIE* entry = _findentrie(name);
    // A name of another type is treated like a missing one: the database's first model takes its
    // place. Null comes back only if there is no model at all or the scene fails to load.
    if (!entry || entry->type != GDB_TYPE_MBR) {
        sGDBENTRIE* fallback = gdbGetFirstEntrie(GDB_TYPE_MBR);
        if (!fallback) {
            return nullptr;
        }
        hlpERROR("\"Gdb\": model %s not found: the first model %08X loads instead", name,
                 fallback->nameHash);
        entry = fallback;
    }
    if (entry->refCount) {
        return Share<_GDB_DELMOR_SCENE>(entry);
    }
    _GDB_DELMOR_SCENE* scene = nullptr;
    ReadEntry(entry, name, [&](sUFO* ufo) { scene = delmorScene_Load(ufo, gdbPool()); });
    // A failed load leaves the entry's count at 0, so the next request reads it again instead of
    // sharing a null scene.
    if (scene) {
        Store(entry, scene);
    }
    return scene;
}

sGDBMBA* gdbLoadMBA(const char* name) {
    sGDBENTRIE* entry = _findentrie(name);
    // A missing name and a wrong type both give null without a message, unlike the sound and text
    // loaders, which report the wrong type.
    if (!entry || entry->type != GDB_TYPE_MBA) {
        return nullptr;
    }
    if (entry->refCount) {
        return Share<sGDBMBA>(entry);
    }
    sGDBMBA* package = nullptr;
    ReadEntry(entry, name, [&](sUFO* ufo) { package = delmorAnimation_Load(ufo, gdbPool()); });
    if (package) {
        Store(entry, package);
    }
    return package;
}
