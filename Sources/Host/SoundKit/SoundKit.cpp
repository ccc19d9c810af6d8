// The file layer's record names clash with <sys/stat.h>: its header comes first.
#include "Host/Kernel/FileIo.h"
#include "Host/SoundKit/SoundKit.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "Host/Console/HostTrace.h"
#include "Host/Iop/IopHeap.h"
#include "Host/Iop/IopMemory.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Memory/HostMemory.h"
#include "Host/Spu/Spu.h"
#include "Host/Spu/SpuAdpcm.h"

namespace {

// Commands that wait in Kit::queue until a flush hands them to apply. What each entry of Cmd::a
// means depends on the op and follows the order in which the matching SOUND_ function passes its
// arguments.
enum class Op : uint8_t {
    CloseEverything,
    CloseIOPResources,
    InitSPU,
    AllocateStreamBuffer,
    SetMaxStreamLimit,
    EnableEffects,
    FreeAllSpotFXIDs,
    TransIOPToSPU,
    FreeSpotFXID,
    PatchSFX,
    SetFileOffsetAndPlaySize,
    PlaySFXLoop,
    PlayStream,
    StopSound,
    StopStream,
    SetChannelVolume,
    SetChannelPitch,
    Pause,
    Resume,
    EffectOn,
    EffectOff,
    AllEffectsOff,
};

// PlaySFXLoop fills all eight arguments, and enqueue does not check the count, so a new command
// must not pass more. Entries a command does not pass keep what an earlier command left in that
// place of the queue, so apply must read only those that were passed.
struct Cmd {
    Op op;
    int32_t a[8];
};

constexpr int kQueue = 512;
constexpr int kFiles = 16;
constexpr int kPathMax = 512;

// An entry is made and freed at once, while its offset and size arrive through the queue. The file
// must stay registered until the flush that plays it, because playStream looks the id up only
// then; a running stream has its own descriptor and range and no longer needs the entry.
struct FileInfo {
    bool used = false;
    int id = 0;
    char path[kPathMax] = {}; // host path; empty when the name did not resolve
    uint32_t offset = 0;
    uint32_t size = 0;
};

// While a stream runs, its voice and the slot in that voice's VoiceUse point at each other. The
// buffer and half outlast endStream, so a slot can be played again without a new buffer.
struct Stream {
    uint32_t buffer = 0;
    uint32_t half = 0; // bytes in each half of the buffer; 0: no buffer
    bool running = false;
    int voice = -1;
    int fd = -1;
    bool once = true;
    // dataStart, dataEnd and readPos are byte positions in the file, and the range between the
    // first two is a whole number of blocks.
    uint64_t dataStart = 0;
    uint64_t dataEnd = 0;
    uint64_t readPos = 0;
    bool dataDone = false;
    // Sound-memory address of the last block of the stream; it means something only once dataDone
    // is set.
    uint32_t finalBlock = 0;
};

enum class Use : uint8_t { None, Sfx, Stream };
// The slot counts only for a stream. For an effect, repeats is the number of passes to play, 0 for
// no limit, passes counts those finished, and start is where endHook sends the voice back to.
struct VoiceUse {
    Use use = Use::None;
    int slot = 0;
    int repeats = 0;
    int passes = 0;
    uint32_t start = 0;
};

// Holds both sides of the kit. Most SOUND_ calls only add to the queue; flush applies the commands
// to streams, voices and the sound processor, then copies the result into keyed, started and
// active, which the status calls read. Between flushes those copies can therefore differ from what
// is really sounding.
struct Kit {
    Kit() {
        for (int64_t& id : ids) {
            id = -1;
        }
    }
    Cmd queue[kQueue];
    int queued = 0;
    bool record = false;
    std::vector<std::string>* log = nullptr;
    int failInit = 0;
    uint32_t transferBuffer = 0;
    uint32_t writeAddress = 0;
    // -1 marks an id without a sample. The 64-bit type keeps that apart from every 32-bit address,
    // 0 included.
    int64_t ids[SOUND_MAX_IDS];
    FileInfo files[kFiles];
    Stream streams[SOUND_STREAM_SLOTS];
    int maxStreams = SOUND_STREAM_SLOTS;
    VoiceUse voices[SPU_VOICES];
    // What the main processor knows of the status.
    bool keyed[SPU_VOICES] = {};
    // started turns true as soon as SOUND_PlayStream is called with a valid voice and slot; active
    // turns true only in a flush that finds the stream's voice keyed.
    bool started[SOUND_STREAM_SLOTS] = {};
    bool active[SOUND_STREAM_SLOTS] = {};
    int counter = 0;
    bool news = false;
};

Kit g_kit;

Kit& K() {
    return g_kit;
}

bool validVoice(int v) {
    return v >= 0 && v < SPU_VOICES;
}
bool validSlot(int s) {
    return s >= 0 && s < SOUND_STREAM_SLOTS;
}
bool validId(int id) {
    return id >= 0 && id < SOUND_MAX_IDS;
}

// Arguments are joined by commas, with the text last when there is one: {3, 7} gives name(3,7).
// The log is made at the first recorded call and then kept.
void record(const char* name, std::initializer_list<long long> args, const char* text = nullptr) {
    Kit& k = K();
    if (!k.record) {
        return;
    }
    HostHeapScope hostHeap;
    if (!k.log) {
        k.log = new std::vector<std::string>;
    }
    std::string line = name;
    line += '(';
    bool first = true;
    for (long long v : args) {
        if (!first) {
            line += ',';
        }
        line += std::to_string(v);
        first = false;
    }
    if (text) {
        if (!first) {
            line += ',';
        }
        line += text;
    }
    line += ')';
    k.log->push_back(std::move(line));
}

void flush();

void enqueue(Op op, std::initializer_list<int32_t> args) {
    Kit& k = K();
    // A full queue is run early, so the 513th command without a flush makes the first 512 take
    // effect and refreshes the status. No command is lost and the order stays the same.
    if (k.queued == kQueue) {
        flush();
    }
    Cmd& c = k.queue[k.queued++];
    c.op = op;
    int i = 0;
    for (int32_t v : args) {
        c.a[i++] = v;
    }
}

FileInfo* findFile(int id) {
    for (FileInfo& f : K().files) {
        if (f.used && f.id == id) {
            return &f;
        }
    }
    return nullptr;
}

// Closes the stream's file and lets go of its voice without keying the voice off, which is left to
// stopVoice. An idle slot has descriptor and voice -1, so calling this on it changes nothing.
void endStream(int slot) {
    Kit& k = K();
    Stream& s = k.streams[slot];
    if (s.fd >= 0) {
        ::close(s.fd);
    }
    // The voice is released only if it still belongs to this slot; otherwise the entry of another
    // sound would be wiped.
    if (validVoice(s.voice) && k.voices[s.voice].use == Use::Stream &&
        k.voices[s.voice].slot == slot) {
        k.voices[s.voice].use = Use::None;
    }
    s.running = false;
    s.fd = -1;
    s.voice = -1;
}

// Copies the next data into one half of the stream's buffer. Each block's flags are the
// ring's: the last block of a half ends with a repeat (the end hook moves the voice to the
// other half), the final block of a play-once stream ends without one.
void fillHalf(Stream& s, int which) {
    const uint32_t base = s.buffer + static_cast<uint32_t>(which) * s.half;
    // Once the final block is written, the rest of the half keeps its old bytes. The voice does
    // not reach them, as endHook stops it at the final block.
    for (uint32_t pos = 0; pos < s.half && !s.dataDone; pos += SPU_BLOCK_BYTES) {
        if (s.readPos >= s.dataEnd) {
            s.readPos = s.dataStart; // a looping stream wraps
        }
        uint8_t block[SPU_BLOCK_BYTES] = {};
        const ssize_t got = ::pread(s.fd, block, SPU_BLOCK_BYTES, static_cast<off_t>(s.readPos));
        s.readPos += SPU_BLOCK_BYTES;
        bool final = s.once && s.readPos >= s.dataEnd;
        if (got != static_cast<ssize_t>(SPU_BLOCK_BYTES)) {
            hostERROR("Sound kit: stream file ended early");
            std::memset(block, 0, sizeof block);
            // A short read ends a looping stream too: the cleared block becomes its last.
            final = true;
        }
        // Byte 1 is overwritten in every block, so end or loop marks stored in the file have no
        // effect here.
        if (final) {
            block[1] = SPU_FLAG_END;
            s.dataDone = true;
            s.finalBlock = base + pos;
        } else if (pos + SPU_BLOCK_BYTES == s.half) {
            block[1] = SPU_FLAG_END | SPU_FLAG_REPEAT;
        } else {
            block[1] = 0;
        }
        hostSpuWrite(base + pos, block, SPU_BLOCK_BYTES);
    }
}

// Decides how a voice goes on after a block with the end flag: Stop ends it, Follow leaves it to
// the block's own flags, and Jump moves it to *jumpTo. This is also where a running stream gets
// its next data.
HostSpuEnd endHook(int voice, uint32_t blockAddress, uint8_t flags, uint32_t* jumpTo, void*) {
    Kit& k = K();
    VoiceUse& u = k.voices[voice];
    if (u.use == Use::Sfx) {
        ++u.passes;
        // With repeats at 3, the first two ends play on and the third stops the voice.
        if (u.repeats > 0 && u.passes >= u.repeats) {
            u.use = Use::None;
            return HostSpuEnd::Stop;
        }
        // A sample with its own repeat mark loops where it says; one without it starts again from
        // its first block.
        if (flags & SPU_FLAG_REPEAT) {
            return HostSpuEnd::Follow;
        }
        *jumpTo = u.start;
        return HostSpuEnd::Jump;
    }
    if (u.use == Use::Stream) {
        const int slot = u.slot;
        Stream& s = k.streams[slot];
        // Tested before the halves, because the final block may also be the last block of a half
        // and would then be taken for a normal wrap.
        if (s.dataDone && blockAddress == s.finalBlock) {
            endStream(slot);
            return HostSpuEnd::Stop;
        }
        // The half just played is refilled while the voice plays the other. With the buffer at
        // 0x5000 and halves of 0x1000, the block just below 0x6000 refills 0x5000 and jumps to
        // 0x6000; the one just below 0x7000 refills 0x6000 and jumps back to 0x5000.
        for (int h = 0; h < 2; ++h) {
            if (blockAddress == s.buffer + (h + 1) * s.half - SPU_BLOCK_BYTES) {
                fillHalf(s, h);
                *jumpTo = s.buffer + (1 - h) * s.half;
                return HostSpuEnd::Jump;
            }
        }
    }
    return HostSpuEnd::Follow;
}

void stopVoice(int voice) {
    Kit& k = K();
    // The stream is ended while the entry still names its slot; clearing the use first would leave
    // its file open.
    if (k.voices[voice].use == Use::Stream) {
        endStream(k.voices[voice].slot);
    }
    k.voices[voice].use = Use::None;
    hostSpuKeyOff(voice);
}

void playStream(const int32_t* a) {
    Kit& k = K();
    const int fileId = a[0], slot = a[1], voice = a[2];
    if (!validSlot(slot) || slot >= k.maxStreams || !validVoice(voice)) {
        hostERROR("Sound kit: stream slot %d or voice %d refused", slot, voice);
        return;
    }
    // From here on, the slot's old stream and whatever the voice was playing are stopped, even if
    // the new file is then refused.
    if (k.streams[slot].running) {
        stopVoice(k.streams[slot].voice);
    }
    if (k.voices[voice].use != Use::None) {
        stopVoice(voice);
    }
    Stream& s = k.streams[slot];
    FileInfo* f = findFile(fileId);
    if (s.half == 0 || !f || !f->path[0]) {
        hostERROR("Sound kit: stream %d has no buffer or no file", slot);
        return;
    }
    const int fd = ::open(f->path, O_RDONLY);
    const off_t fileSize = fd >= 0 ? ::lseek(fd, 0, SEEK_END) : -1;
    if (fileSize < 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        hostERROR("Sound kit: stream file cannot be read");
        return;
    }
    // Added in 64 bits, so that offset 0xFFFFFFF0 with size 0x20 gives 0x100000010 and fails the
    // file size test, where a 32-bit sum would wrap to 0x10.
    const uint64_t end = static_cast<uint64_t>(f->offset) + f->size;
    // Only whole blocks are played: a header followed by three and a half blocks counts as three.
    const uint64_t blocks =
        f->size >= SOUND_STREAM_HEADER ? (f->size - SOUND_STREAM_HEADER) / SPU_BLOCK_BYTES : 0;
    if (f->size < SOUND_STREAM_HEADER || end > static_cast<uint64_t>(fileSize) || blocks == 0) {
        ::close(fd);
        hostERROR("Sound kit: stream range %u+%u refused", f->offset, f->size);
        return;
    }
    s.fd = fd;
    s.voice = voice;
    s.once = a[6] != 0;
    s.dataStart = static_cast<uint64_t>(f->offset) + SOUND_STREAM_HEADER;
    s.dataEnd = s.dataStart + blocks * SPU_BLOCK_BYTES;
    s.readPos = s.dataStart;
    s.dataDone = false;
    s.running = true;
    // Both halves are filled before the voice starts. If a play-once stream ends within the first,
    // dataDone is set and the second call copies nothing.
    fillHalf(s, 0);
    fillHalf(s, 1);
    // endHook looks the stream up through this entry, so it is written before the voice is keyed
    // on.
    k.voices[voice] = VoiceUse{Use::Stream, slot, 0, 0, s.buffer};
    hostSpuSetVolume(voice, a[3], a[4]);
    hostSpuSetPitch(voice, a[5]);
    hostSpuSetPaused(voice, false);
    hostSpuKeyOn(voice, s.buffer);
}

// The last voice is included, and the range is cut to the voices that exist, so a first below 0
// starts at 0.
void forVoices(int first, int last, void (*fn)(int, bool), bool value) {
    for (int v = first < 0 ? 0 : first; v <= last && v < SPU_VOICES; ++v) {
        fn(v, value);
    }
}

void apply(const Cmd& c) {
    Kit& k = K();
    const int32_t* a = c.a;
    switch (c.op) {
        case Op::CloseEverything:
        case Op::InitSPU:
            // Streams are ended before the voice table is cleared, which closes their files.
            // Sample ids, stream buffers and file entries stay as they were.
            for (int s = 0; s < SOUND_STREAM_SLOTS; ++s) {
                endStream(s);
            }
            for (VoiceUse& u : k.voices) {
                u = VoiceUse{};
            }
            hostSpuReset();
            break;
        // Freed in queue order, so transfers queued earlier can still read the buffer.
        case Op::CloseIOPResources:
            if (k.transferBuffer) {
                hostIopFree(k.transferBuffer);
                k.transferBuffer = 0;
            }
            break;
        case Op::AllocateStreamBuffer: {
            const uint32_t addr = static_cast<uint32_t>(a[1]);
            const uint32_t size = static_cast<uint32_t>(a[2]);
            // Each half is rounded down to whole blocks: a buffer of five blocks gets halves of
            // two and leaves the last block unused.
            const uint32_t half = (size / 2) & ~(SPU_BLOCK_BYTES - 1);
            // The address is compared with the memory size before it is subtracted from it, which
            // keeps the subtraction from wrapping.
            if (!validSlot(a[0]) || (addr & (SPU_BLOCK_BYTES - 1)) || half == 0 ||
                addr > SPU_MEM_SIZE || size > SPU_MEM_SIZE - addr) {
                hostERROR("Sound kit: stream buffer %d at 0x%X size 0x%X refused", a[0], addr,
                          size);
                break;
            }
            endStream(a[0]);
            k.streams[a[0]].buffer = addr;
            k.streams[a[0]].half = half;
            break;
        }
        case Op::SetMaxStreamLimit:
            // playStream compares the slot number with this limit, so 2 lets slots 0 and 1 start.
            // Streams already running in higher slots go on.
            k.maxStreams = a[0] < 0 ? 0 : (a[0] > SOUND_STREAM_SLOTS ? SOUND_STREAM_SLOTS : a[0]);
            break;
        case Op::EnableEffects:
            hostSpuSetCoreEffect(a[0], a[1] != 0, a[2], a[3]);
            break;
        case Op::FreeAllSpotFXIDs:
            for (int64_t& id : k.ids) {
                id = -1;
            }
            break;
        case Op::TransIOPToSPU: {
            const uint32_t size = static_cast<uint32_t>(a[2]);
            // The bytes are read only now, at the flush, and not when the transfer was queued.
            const uint8_t* src = hostIopMemory(static_cast<uint32_t>(a[0]), size);
            if (!src || !hostSpuWrite(static_cast<uint32_t>(a[1]), src, size)) {
                hostERROR("Sound kit: transfer of 0x%X bytes to 0x%X refused", size,
                          static_cast<uint32_t>(a[1]));
            }
            break;
        }
        case Op::FreeSpotFXID:
            if (validId(a[0])) {
                k.ids[a[0]] = -1;
            }
            break;
        case Op::PatchSFX:
            if (!validId(a[0]) || static_cast<uint32_t>(a[1]) >= SPU_MEM_SIZE) {
                hostERROR("Sound kit: id %d at 0x%X refused", a[0], static_cast<uint32_t>(a[1]));
                break;
            }
            k.ids[a[0]] = static_cast<uint32_t>(a[1]);
            break;
        case Op::SetFileOffsetAndPlaySize:
            if (FileInfo* f = findFile(a[0])) {
                f->offset = static_cast<uint32_t>(a[1]);
                f->size = static_cast<uint32_t>(a[2]);
            }
            break;
        case Op::PlaySFXLoop: {
            const int id = a[0], voice = a[1];
            if (!validVoice(voice) || !validId(id) || k.ids[id] < 0) {
                hostERROR("Sound kit: id %d on voice %d refused", id, voice);
                break;
            }
            // Only a stream holds a file that must be closed; an effect on the voice is simply
            // replaced by the new entry below.
            if (k.voices[voice].use == Use::Stream) {
                endStream(k.voices[voice].slot);
            }
            const uint32_t start = static_cast<uint32_t>(k.ids[id]);
            // A negative repeat count becomes 0, which endHook takes as no limit.
            k.voices[voice] = VoiceUse{Use::Sfx, 0, a[7] < 0 ? 0 : a[7], 0, start};
            hostSpuSetVolume(voice, a[2], a[3]);
            hostSpuSetPitch(voice, a[4]);
            hostSpuSetPaused(voice, false);
            hostSpuKeyOn(voice, start);
            break;
        }
        case Op::PlayStream:
            playStream(a);
            break;
        case Op::StopSound:
            if (validVoice(a[0])) {
                stopVoice(a[0]);
            }
            break;
        case Op::StopStream:
            // A slot that is not running has voice -1, which stopVoice would use as an array
            // index.
            if (validSlot(a[0]) && k.streams[a[0]].running) {
                stopVoice(k.streams[a[0]].voice);
            }
            break;
        case Op::SetChannelVolume:
            hostSpuSetVolume(a[0], a[1], a[2]);
            break;
        case Op::SetChannelPitch:
            hostSpuSetPitch(a[0], a[1]);
            break;
        case Op::Pause:
            forVoices(a[0], a[1], hostSpuSetPaused, true);
            break;
        case Op::Resume:
            forVoices(a[0], a[1], hostSpuSetPaused, false);
            break;
        case Op::EffectOn:
            hostSpuSetEffect(a[0], true);
            break;
        case Op::EffectOff:
            hostSpuSetEffect(a[0], false);
            break;
        case Op::AllEffectsOff:
            // Core 0 covers voices 0 to 23, and core 1 the same number from SPU_VOICES_PER_CORE
            // on. Other core numbers are ignored.
            if (a[0] == 0 || a[0] == 1) {
                forVoices(a[0] * SPU_VOICES_PER_CORE, a[0] * SPU_VOICES_PER_CORE + 23,
                          hostSpuSetEffect, false);
            }
            break;
    }
}

// Runs the waiting commands in order, then refreshes what the status calls see. Guesses made by
// calls since the last flush, such as keyed being set for a sound that was then refused, are
// replaced here by the real state.
void flush() {
    Kit& k = K();
    // A command may flush a full queue again; take the commands out first.
    const int n = k.queued;
    k.queued = 0;
    for (int i = 0; i < n; ++i) {
        apply(k.queue[i]);
    }
    // A stream whose voice has gone silent is ended first, so its file is closed and the slot
    // already reads as stopped in this refresh.
    for (int s = 0; s < SOUND_STREAM_SLOTS; ++s) {
        Stream& st = k.streams[s];
        if (st.running && !hostSpuSounding(st.voice)) {
            endStream(s);
        }
        k.started[s] = st.running;
        k.active[s] = st.running && hostSpuKeyStatus(st.voice);
    }
    for (int v = 0; v < SPU_VOICES; ++v) {
        k.keyed[v] = hostSpuKeyStatus(v);
    }
    ++k.counter;
    k.news = true;
}

// Clears streams, voices and sample ids, and installs endHook, which streams need to get past
// their first half. Stream buffers are forgotten too, so each slot needs
// SOUND_AllocateStreamBuffer again before it can play.
void resetModule() {
    Kit& k = K();
    for (int s = 0; s < SOUND_STREAM_SLOTS; ++s) {
        // Must come before the slot is overwritten, or the open descriptor would be lost.
        endStream(s);
        k.streams[s] = Stream{};
        k.started[s] = k.active[s] = false;
    }
    for (int v = 0; v < SPU_VOICES; ++v) {
        k.voices[v] = VoiceUse{};
        k.keyed[v] = false;
    }
    for (int64_t& id : k.ids) {
        id = -1;
    }
    k.maxStreams = SOUND_STREAM_SLOTS;
    hostSpuSetEndHook(endHook, nullptr);
}

} // namespace

// Returns 0 on success, -1 for a failure asked for by a test and -2 when the transfer buffer
// cannot be allocated. In both failures resetModule is not reached, so streams, voices and ids
// keep their state.
int SOUND_InitIOP() {
    record("SOUND_InitIOP", {});
    Kit& k = K();
    if (k.failInit != 0) {
        if (k.failInit > 0) {
            --k.failInit;
        }
        return -1;
    }
    // The old buffer is given back before a new one is taken, so repeated calls do not use up the
    // heap.
    if (k.transferBuffer) {
        hostIopFree(k.transferBuffer);
    }
    k.transferBuffer = hostIopAlloc(SOUND_TRANSFER_BUFFER_SIZE);
    if (!k.transferBuffer) {
        return -2;
    }
    resetModule();
    return 0;
}

void SOUND_InitSPU() {
    record("SOUND_InitSPU", {});
    enqueue(Op::InitSPU, {});
}
void SOUND_InitCD(int mode) {
    record("SOUND_InitCD", {mode});
}
void SOUND_InitStreamData(int a, int b, int c) {
    record("SOUND_InitStreamData", {a, b, c});
}
void SOUND_AllocateStreamBuffer(int slot, uint32_t spuAddress, uint32_t size) {
    record("SOUND_AllocateStreamBuffer", {slot, spuAddress, size});
    enqueue(Op::AllocateStreamBuffer,
            {slot, static_cast<int32_t>(spuAddress), static_cast<int32_t>(size)});
}
void SOUND_SetMaxStreamLimit(int count) {
    record("SOUND_SetMaxStreamLimit", {count});
    enqueue(Op::SetMaxStreamLimit, {count});
}
void SOUND_EnableEffects(int core, int mode, int depthLeft, int depthRight, int delay,
                         int feedback) {
    record("SOUND_EnableEffects", {core, mode, depthLeft, depthRight, delay, feedback});
    enqueue(Op::EnableEffects, {core, mode, depthLeft, depthRight});
}
void SOUND_CloseEverything() {
    record("SOUND_CloseEverything", {});
    enqueue(Op::CloseEverything, {});
}
void SOUND_CloseIOPResources() {
    record("SOUND_CloseIOPResources", {});
    enqueue(Op::CloseIOPResources, {});
}
void SOUND_FreeAllSpotFXIDs() {
    record("SOUND_FreeAllSpotFXIDs", {});
    enqueue(Op::FreeAllSpotFXIDs, {});
}
void SOUND_EnableSPUCallback() {
    record("SOUND_EnableSPUCallback", {});
}
void SOUND_FlushIOPCommand(int mode) {
    record("SOUND_FlushIOPCommand", {mode});
    flush();
}
void FlushIOPCommand(int mode) {
    record("FlushIOPCommand", {mode});
    flush();
}

uint32_t SOUND_GetSPUAddress() {
    record("SOUND_GetSPUAddress", {});
    return K().writeAddress;
}
void SOUND_SetSPUWriteAddress(uint32_t spuAddress) {
    record("SOUND_SetSPUWriteAddress", {spuAddress});
    K().writeAddress = spuAddress;
}
void SOUND_GetStreamInfo(int which, SoundStreamInfo* info) {
    record("SOUND_GetStreamInfo", {which});
    if (info) {
        *info = SoundStreamInfo{K().transferBuffer, 0, {}};
    }
}
// Copies at once instead of queueing. Loading new data to the same address before a flush
// therefore replaces the bytes that a queued SOUND_TransIOPToSPU has yet to read; flush between
// the two.
int SOUND_TransferDataToIOP(uint32_t source, uint32_t iopAddress, uint32_t size, int mode) {
    record("SOUND_TransferDataToIOP", {source, iopAddress, size, mode});
    if (size == 0) {
        return 0;
    }
    uint8_t* dst = hostIopMemory(iopAddress, size);
    if (!hostIsConsoleMemory(source, size) || !dst || !hostIopBlockContains(iopAddress, size)) {
        hostERROR("Sound kit: transfer of 0x%X bytes from 0x%X refused", size, source);
        return -1;
    }
    // The check above also accepts uncached aliases, so the address is resolved to the memory
    // behind it before it is read.
    std::memcpy(dst, hostPtr(hostResolveAddr(source)), size);
    return 0;
}
void SOUND_TransIOPToSPU(uint32_t iopAddress, uint32_t spuAddress, uint32_t size) {
    record("SOUND_TransIOPToSPU", {iopAddress, spuAddress, size});
    enqueue(Op::TransIOPToSPU, {static_cast<int32_t>(iopAddress), static_cast<int32_t>(spuAddress),
                                static_cast<int32_t>(size)});
}
void SOUND_FreeSpotFXID(int id) {
    record("SOUND_FreeSpotFXID", {id});
    enqueue(Op::FreeSpotFXID, {id});
}
void SOUND_PatchSFX(int id, uint32_t spuAddress) {
    record("SOUND_PatchSFX", {id, spuAddress});
    enqueue(Op::PatchSFX, {id, static_cast<int32_t>(spuAddress)});
}
int SOUND_CheckRPCStatus() {
    record("SOUND_CheckRPCStatus", {});
    return 0;
}
void SOUND_InitWaitUpdate() {
    record("SOUND_InitWaitUpdate", {});
}
void SOUND_SetWaitUpdate() {
    record("SOUND_SetWaitUpdate", {});
}
// Reading clears the mark, so several flushes between two calls are reported as one.
int SOUND_CheckForUpdate() {
    record("SOUND_CheckForUpdate", {});
    const bool news = K().news;
    K().news = false;
    return news ? 1 : 0;
}
void SOUND_CloseWaitUpdate() {
    record("SOUND_CloseWaitUpdate", {});
}
int SOUND_GetLoadRequest() {
    record("SOUND_GetLoadRequest", {});
    return 0;
}
int SOUND_GetStatus(int request, int arg) {
    record("SOUND_GetStatus", {request, arg});
    return 0;
}
void SOUND_HandleCDErrors() {
    record("SOUND_HandleCDErrors", {});
}
int SOUND_GetIOPCounter() {
    record("SOUND_GetIOPCounter", {});
    return K().counter;
}

void SOUND_CreateFileInfo(int fileId, const char* path, int arg) {
    // Tested here as well as in record, so the text is not built when nothing is recorded.
    if (K().record) {
        HostHeapScope hostHeap;
        record("SOUND_CreateFileInfo", {fileId},
               (std::string(path ? path : "(null)") + "," + std::to_string(arg)).c_str());
    }
    // An id already in use gets its entry replaced. This keeps ids unique among used entries,
    // which findFile relies on when it returns the first match.
    FileInfo* f = findFile(fileId);
    if (!f) {
        for (FileInfo& slot : K().files) {
            if (!slot.used) {
                f = &slot;
                break;
            }
        }
    }
    if (!f) {
        hostERROR("Sound kit: no room for file id %d", fileId);
        return;
    }
    *f = FileInfo{};
    f->used = true;
    f->id = fileId;
    // A name that does not resolve still takes an entry, with an empty path; playStream refuses it
    // later.
    if (!path || !hostResolveName(path, f->path, kPathMax, false)) {
        f->path[0] = '\0';
    }
}
void SOUND_FreeFileID(int fileId) {
    record("SOUND_FreeFileID", {fileId});
    if (FileInfo* f = findFile(fileId)) {
        *f = FileInfo{};
    }
}
void SOUND_SetFileOffsetAndPlaySize(int fileId, uint32_t offset, uint32_t size) {
    record("SOUND_SetFileOffsetAndPlaySize", {fileId, offset, size});
    enqueue(Op::SetFileOffsetAndPlaySize,
            {fileId, static_cast<int32_t>(offset), static_cast<int32_t>(size)});
}

// Searches first to last, both included, and gives -1 if all are busy. It goes by keyed, which the
// play calls set at once, so a voice claimed since the last flush is not offered twice.
int SOUND_FindFreeSPUChannel(int first, int last) {
    record("SOUND_FindFreeSPUChannel", {first, last});
    for (int v = first < 0 ? 0 : first; v <= last && v < SPU_VOICES; ++v) {
        if (!K().keyed[v]) {
            return v;
        }
    }
    return -1;
}
void SOUND_PlaySFXLoop(int id, int voice, int left, int right, int pitch, int a, int b,
                       int repeats) {
    record("SOUND_PlaySFXLoop", {id, voice, left, right, pitch, a, b, repeats});
    if (validVoice(voice) && validId(id)) {
        K().keyed[voice] = true;
    }
    enqueue(Op::PlaySFXLoop, {id, voice, left, right, pitch, a, b, repeats});
}
void SOUND_PlayStream(int fileId, int slot, int voice, int left, int right, int pitch, int once,
                      int a, int b) {
    record("SOUND_PlayStream", {fileId, slot, voice, left, right, pitch, once, a, b});
    if (validVoice(voice) && validSlot(slot)) {
        K().keyed[voice] = true;
        K().started[slot] = true;
    }
    enqueue(Op::PlayStream, {fileId, slot, voice, left, right, pitch, once});
}
void SOUND_StopSound(int voice) {
    record("SOUND_StopSound", {voice});
    // The voice counts as free straight away. A new sound may be queued on it before the flush,
    // because the stop is applied first.
    if (validVoice(voice)) {
        K().keyed[voice] = false;
    }
    enqueue(Op::StopSound, {voice});
}
void SOUND_StopStream(int slot) {
    record("SOUND_StopStream", {slot});
    // Only the slot's status changes at once; its voice still reads as keyed until the next flush.
    if (validSlot(slot)) {
        K().started[slot] = K().active[slot] = false;
    }
    enqueue(Op::StopStream, {slot});
}
void SOUND_SetChannelVolume(int voice, int left, int right) {
    record("SOUND_SetChannelVolume", {voice, left, right});
    enqueue(Op::SetChannelVolume, {voice, left, right});
}
int SOUND_HzToSPU(uint32_t hz) {
    record("SOUND_HzToSPU", {hz});
    // Adding half the rate rounds to the nearest pitch, and the 64-bit product cannot overflow. A
    // frequency equal to SPU_RATE gives exactly SPU_PITCH_UNIT.
    const uint64_t p = (static_cast<uint64_t>(hz) * SPU_PITCH_UNIT + SPU_RATE / 2) / SPU_RATE;
    return p > SPU_PITCH_MAX ? SPU_PITCH_MAX : static_cast<int>(p);
}
void SOUND_SetChannelPitch(int voice, int pitch) {
    record("SOUND_SetChannelPitch", {voice, pitch});
    enqueue(Op::SetChannelPitch, {voice, pitch});
}
void SOUND_PauseSPUChannels(int first, int last) {
    record("SOUND_PauseSPUChannels", {first, last});
    enqueue(Op::Pause, {first, last});
}
void SOUND_ResumeSPUChannels(int first, int last) {
    record("SOUND_ResumeSPUChannels", {first, last});
    enqueue(Op::Resume, {first, last});
}
void SOUND_SetChannelEffectOn(int voice) {
    record("SOUND_SetChannelEffectOn", {voice});
    enqueue(Op::EffectOn, {voice});
}
void SOUND_SetChannelEffectOff(int voice) {
    record("SOUND_SetChannelEffectOff", {voice});
    enqueue(Op::EffectOff, {voice});
}
void SOUND_AllChannelEffectsOff(int core) {
    record("SOUND_AllChannelEffectsOff", {core});
    enqueue(Op::AllEffectsOff, {core});
}

int SOUND_GetKeyStatus(int voice) {
    record("SOUND_GetKeyStatus", {voice});
    return validVoice(voice) && K().keyed[voice] ? 1 : 0;
}
int SOUND_GetStreamStatus(int slot) {
    record("SOUND_GetStreamStatus", {slot});
    return validSlot(slot) && K().started[slot] ? 1 : 0;
}
int SOUND_GetStreamActive(int slot) {
    record("SOUND_GetStreamActive", {slot});
    return validSlot(slot) && K().active[slot] ? 1 : 0;
}

void hostSoundKitRecord(bool on) {
    K().record = on;
}

const std::vector<std::string>& hostSoundKitLog() {
    // Returned until the first call is recorded. A reference taken before then stays on this empty
    // list and does not see later records.
    static const std::vector<std::string> empty;
    return K().log ? *K().log : empty;
}

void hostSoundKitClearLog() {
    if (K().log) {
        K().log->clear();
    }
}

void hostSoundKitFailInit(int count) {
    K().failInit = count;
}

// Reads the applied table, so an id queued by SOUND_PatchSFX shows its address only after a flush.
int64_t hostSoundKitIdAddress(int id) {
    return validId(id) ? K().ids[id] : -1;
}

void hostSoundKitReset() {
    Kit& k = K();
    // Waiting commands are dropped, not run.
    k.queued = 0;
    resetModule();
    for (FileInfo& f : k.files) {
        f = FileInfo{};
    }
    if (k.transferBuffer) {
        hostIopFree(k.transferBuffer);
        k.transferBuffer = 0;
    }
    k.writeAddress = 0;
    k.failInit = 0;
    k.counter = 0;
    k.news = false;
    k.record = false;
    hostSoundKitClearLog();
    hostSpuReset();
    // Comes after resetModule, which installs the hook. SOUND_InitIOP has to run again before
    // streams can play on.
    hostSpuSetEndHook(nullptr, nullptr);
}
