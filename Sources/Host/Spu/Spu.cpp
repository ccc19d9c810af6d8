/*
 * Models a two-core sound processor in software: voices decode ADPCM blocks from sound memory and
 * are resampled, scaled and summed per core, then joined by a simple reverb and the core's input
 * buffer. All state sits in one static object; the setters change it, and hostSpuRender reads it
 * and moves time on. Keying a voice on decodes its first block at once, so the data must be in
 * memory before. Whoever refills an input buffer must report it through hostSpuInputWritten, or
 * the units already played count as stale and the input falls silent.
 */
#include "Host/Spu/Spu.h"

#include <algorithm>
#include <cstring>

#include "Host/Spu/SpuAdpcm.h"

namespace {

// keyed drops at key-off while sounding lasts until the fade or the data ends, so the two differ
// during a release. A paused voice stands still in both its data and its fade.
struct Voice {
    bool keyed = false;
    bool sounding = false;
    bool paused = false;
    bool effect = false;
    uint32_t start = 0;
    uint32_t loop = 0;
    // The block being played and its decoded samples.
    uint32_t blockAddress = 0;
    uint8_t blockFlags = 0;
    bool haveBlock = false;
    int blockPos = SPU_BLOCK_SAMPLES;
    int16_t block[SPU_BLOCK_SAMPLES] = {};
    SpuAdpcmHistory history;
    // Linear interpolation between the sample at the position (a) and the next one (b);
    // bPastEnd: the data ended before b.
    int32_t a = 0;
    int32_t b = 0;
    bool bPastEnd = false;
    uint32_t frac = 0;
    int pitch = 0;
    int volLeft = 0;
    int volRight = 0;
    int release = 0;
};

// A core's reverb: one feedback delay per side.
constexpr int kDelayLeft = 2377;
constexpr int kDelayRight = 2713;
// The sides have different lengths, about 49.5 and 56.5 ms at 48 kHz, so their echoes don't fall
// together. input sums the magnitude of everything fed in.
struct Reverb {
    bool on = false;
    int depthLeft = 0;
    int depthRight = 0;
    int32_t left[kDelayLeft] = {};
    int32_t right[kDelayRight] = {};
    int posLeft = 0;
    int posRight = 0;
    uint64_t input = 0;
};

// The most units an input can span: all of the I/O processor's memory.
constexpr uint32_t kMaxInputUnits = 2u * 1024u * 1024u / SPU_INPUT_UNIT_BYTES;

// A core's sound-data input and its volumes. A unit written since it was last played is
// fresh; `order` tells in which order units became fresh, so that after running dry the input
// goes on with the oldest data it has not played rather than with whatever lies next.
struct Core {
    // Not owned: the buffer must stay valid while it is played. unit is a byte offset into it,
    // frame the position inside that unit.
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t unit = 0;
    uint32_t frame = 0;
    bool playing = false;
    // The unit being played holds fresh data (else it plays silence).
    bool live = false;
    bool dry = false;
    uint16_t written[kMaxInputUnits] = {};
    uint32_t order[kMaxInputUnits] = {};
    uint32_t nextOrder = 0;
    uint64_t streamFrames = 0;
    uint32_t underruns = 0;
    int inputLeft = 0;
    int inputRight = 0;
    int masterLeft = SPU_MASTER_VOLUME_MAX;
    int masterRight = SPU_MASTER_VOLUME_MAX;
};

struct Spu {
    uint8_t memory[SPU_MEM_SIZE];
    Voice voices[SPU_VOICES];
    Reverb reverb[2];
    Core cores[2];
    HostSpuEndHook hook = nullptr;
    void* hookUser = nullptr;
};

Spu g_spu;

Spu& S() {
    return g_spu;
}

bool validVoice(int v) {
    return v >= 0 && v < SPU_VOICES;
}

int clampInt(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Subtracting keeps the test right where address + size would wrap past 32 bits. An empty range at
// the very end passes.
bool inMemory(uint32_t address, uint32_t size) {
    return address <= SPU_MEM_SIZE && size <= SPU_MEM_SIZE - address;
}

// The mask wraps the address into memory and rounds it down to a block, which needs both sizes to
// be powers of two. The decoder's history runs on from block to block, so blocks must be loaded in
// the order they play.
void loadBlock(Voice& v, uint32_t address) {
    address &= (SPU_MEM_SIZE - 1) & ~(SPU_BLOCK_BYTES - 1);
    const uint8_t* raw = S().memory + address;
    v.blockAddress = address;
    v.blockFlags = raw[1];
    if (v.blockFlags & SPU_FLAG_LOOP_START) {
        v.loop = address;
    }
    spuDecodeBlock(raw, v.block, v.history);
    v.haveBlock = true;
    v.blockPos = 0;
}

// The next sample of the voice's data; false when the data has ended.
bool fetch(int index, Voice& v, int32_t& out) {
    // A used-up block is followed by the next one in memory unless it has the end flag. Then the
    // hook decides first: Jump takes its address whatever the flags say, Follow loops back if the
    // repeat flag is set, and anything else ends the data.
    if (v.blockPos >= SPU_BLOCK_SAMPLES) {
        uint32_t next = v.blockAddress + SPU_BLOCK_BYTES;
        if (!v.haveBlock) {
            next = v.start;
        } else if (v.blockFlags & SPU_FLAG_END) {
            Spu& s = S();
            uint32_t jump = 0;
            HostSpuEnd action = s.hook
                                    ? s.hook(index, v.blockAddress, v.blockFlags, &jump, s.hookUser)
                                    : HostSpuEnd::Follow;
            if (action == HostSpuEnd::Jump) {
                next = jump;
            } else if (action == HostSpuEnd::Follow && (v.blockFlags & SPU_FLAG_REPEAT)) {
                next = v.loop;
            } else {
                return false;
            }
        }
        loadBlock(v, next);
    }
    out = v.block[v.blockPos++];
    return true;
}

void silence(Voice& v) {
    v.keyed = false;
    v.sounding = false;
    v.release = 0;
}

// Moves the voice one sample on.
void step(int index, Voice& v) {
    // The data ran out one step earlier and b was set to 0, so the last sample has already been
    // led towards zero. Stopping here also keeps fetch from asking the hook twice about one end.
    if (v.bPastEnd) {
        silence(v);
        return;
    }
    v.a = v.b;
    if (!fetch(index, v, v.b)) {
        v.b = 0;
        v.bPastEnd = true;
    }
}

void mixVoice(int index, Voice& v, int32_t* dry, int32_t* wet, uint32_t frames) {
    for (uint32_t f = 0; f < frames && v.sounding; ++f) {
        // With a = 100, b = 200 and frac = 1024 of 4096, s is 100 + 25 = 125.
        int32_t s = v.a + (((v.b - v.a) * static_cast<int32_t>(v.frac)) >> 12);
        if (v.release > 0) {
            s = s * v.release / SPU_RELEASE_FRAMES;
        }
        const int32_t l = (s * v.volLeft) >> 14;
        const int32_t r = (s * v.volRight) >> 14;
        dry[2 * f] += l;
        dry[2 * f + 1] += r;
        if (wet) {
            wet[2 * f] += l;
            wet[2 * f + 1] += r;
        }
        v.frac += static_cast<uint32_t>(v.pitch);
        // A pitch above the unit takes several steps a frame. Each sample is still fetched, since
        // decoding needs them in sequence and loop and end flags must not be passed over. Pitch
        // 6144 with a unit of 4096 steps once, then twice, in turn.
        while (v.frac >= static_cast<uint32_t>(SPU_PITCH_UNIT) && v.sounding) {
            v.frac -= SPU_PITCH_UNIT;
            step(index, v);
        }
        if (v.release > 0 && --v.release == 0) {
            silence(v);
        }
    }
}

// Each input comes back after size frames and half of it is fed in again: 1000 returns as 1000,
// then 500, then 250.
int32_t runDelay(int32_t* line, int size, int& pos, int32_t in) {
    const int32_t out = line[pos];
    line[pos] = in + out / 2;
    if (++pos == size) {
        pos = 0;
    }
    return out;
}

void runReverb(Reverb& r, const int32_t* wet, int32_t* dry, uint32_t frames) {
    for (uint32_t f = 0; f < frames; ++f) {
        const int32_t inL = clampInt(wet[2 * f], -32768, 32767);
        const int32_t inR = clampInt(wet[2 * f + 1], -32768, 32767);
        r.input += static_cast<uint64_t>(inL < 0 ? -inL : inL) + (inR < 0 ? -inR : inR);
        const int32_t outL = runDelay(r.left, kDelayLeft, r.posLeft, inL);
        const int32_t outR = runDelay(r.right, kDelayRight, r.posRight, inR);
        dry[2 * f] += static_cast<int32_t>((static_cast<int64_t>(outL) * r.depthLeft) >> 15);
        dry[2 * f + 1] += static_cast<int32_t>((static_cast<int64_t>(outR) * r.depthRight) >> 15);
    }
}

bool validCore(int c) {
    return c == 0 || c == 1;
}

int32_t le16(const uint8_t* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

bool fresh(const Core& c, uint32_t unit) {
    return c.written[unit / SPU_INPUT_UNIT_BYTES] >= SPU_INPUT_UNIT_BYTES;
}

void markFresh(Core& c, uint32_t index) {
    c.written[index] = SPU_INPUT_UNIT_BYTES;
    c.order[index] = ++c.nextOrder;
}

// The input enters the unit at c.unit. A buffer that has run dry plays silence, never what it
// played before: the hardware would loop over old data, which a person hears as the last
// fraction of a second stuttering. Where the writer has gone on behind the position, the
// oldest unwritten-since-played unit is next, so the stream goes on where it broke off.
void enterUnit(Core& c) {
    // If the input reaches stale unit 2 while units 0 and 1 were refilled with orders 5 and 6, it
    // goes on at 0. If nothing is fresh it stays where it is and the unit plays as silence.
    if (!fresh(c, c.unit)) {
        uint32_t best = UINT32_MAX;
        for (uint32_t u = 0; u < c.size; u += SPU_INPUT_UNIT_BYTES) {
            const uint32_t i = u / SPU_INPUT_UNIT_BYTES;
            if (fresh(c, u) && (best == UINT32_MAX || c.order[i] < c.order[best])) {
                best = i;
            }
        }
        if (best != UINT32_MAX) {
            c.unit = best * SPU_INPUT_UNIT_BYTES;
        }
    }
    c.live = fresh(c, c.unit);
    // A dry spell counts once the stream comes back: one it never comes back from is its end.
    if (c.live && c.dry) {
        ++c.underruns;
    }
    c.dry = !c.live;
    // Played: the unit is stale until it is written again.
    c.written[c.unit / SPU_INPUT_UNIT_BYTES] = 0;
}

void mixInput(Core& c, int32_t* dry, uint32_t frames) {
    // A unit holds its left samples in the first half and its right ones in the second.
    constexpr uint32_t kHalf = SPU_INPUT_UNIT_BYTES / 2;
    for (uint32_t f = 0; f < frames; ++f) {
        if (c.frame == 0) {
            enterUnit(c);
        }
        // A silent unit still uses up its time, so new data is noticed at the next unit boundary.
        if (c.live) {
            const uint8_t* unit = c.data + c.unit;
            dry[2 * f] += le16(unit + 2 * c.frame) * c.inputLeft / SPU_INPUT_VOLUME_MAX;
            dry[2 * f + 1] +=
                le16(unit + kHalf + 2 * c.frame) * c.inputRight / SPU_INPUT_VOLUME_MAX;
            ++c.streamFrames;
        }
        if (++c.frame == SPU_INPUT_UNIT_FRAMES) {
            c.frame = 0;
            c.unit += SPU_INPUT_UNIT_BYTES;
            if (c.unit >= c.size) {
                c.unit = 0;
            }
        }
    }
}

int32_t master(int32_t sample, int volume) {
    return static_cast<int32_t>(static_cast<int64_t>(sample) * volume / SPU_MASTER_VOLUME_MAX);
}

} // namespace

// Sound memory and the end hook survive. Voices come back with volume and pitch 0, so both must be
// set again for a voice to play its data.
void hostSpuReset() {
    Spu& s = S();
    for (Voice& v : s.voices) {
        v = Voice{};
    }
    for (Reverb& r : s.reverb) {
        r = Reverb{};
    }
    for (Core& c : s.cores) {
        c = Core{};
    }
}

void hostSpuClearMemory() {
    std::memset(S().memory, 0, SPU_MEM_SIZE);
}

const uint8_t* hostSpuMemory() {
    return S().memory;
}

// All or nothing: a range that doesn't fit is refused before a byte is copied. Blocks a voice has
// already decoded don't change.
bool hostSpuWrite(uint32_t address, const void* source, uint32_t size) {
    if (!inMemory(address, size) || (size && !source)) {
        return false;
    }
    std::memcpy(S().memory + address, source, size);
    return true;
}

bool hostSpuRead(uint32_t address, void* destination, uint32_t size) {
    if (!inMemory(address, size) || (size && !destination)) {
        return false;
    }
    std::memcpy(destination, S().memory + address, size);
    return true;
}

void hostSpuKeyOn(int voice, uint32_t startAddress) {
    if (!validVoice(voice)) {
        return;
    }
    Voice& v = S().voices[voice];
    v.start = startAddress & (SPU_MEM_SIZE - 1) & ~(SPU_BLOCK_BYTES - 1);
    v.loop = v.start;
    // This and the full blockPos make the first fetch load the start block instead of following on
    // from what the voice played before, so the end hook isn't called for that old block.
    v.haveBlock = false;
    v.blockPos = SPU_BLOCK_SAMPLES;
    v.history = {};
    v.frac = 0;
    v.release = 0;
    v.keyed = true;
    v.sounding = true;
    v.bPastEnd = false;
    // Interpolation needs two samples ready, so a and b are filled here. Volume, pitch, pause and
    // effect stay as set earlier.
    fetch(voice, v, v.a);
    if (!fetch(voice, v, v.b)) {
        v.b = 0;
        v.bPastEnd = true;
    }
}

void hostSpuKeyOff(int voice) {
    if (!validVoice(voice)) {
        return;
    }
    Voice& v = S().voices[voice];
    // A second key-off finds keyed false and doesn't restart the fade.
    if (v.keyed) {
        v.keyed = false;
        v.release = SPU_RELEASE_FRAMES;
    }
}

void hostSpuSetVolume(int voice, int left, int right) {
    if (validVoice(voice)) {
        S().voices[voice].volLeft = clampInt(left, 0, SPU_VOLUME_MAX);
        S().voices[voice].volRight = clampInt(right, 0, SPU_VOLUME_MAX);
    }
}

void hostSpuSetPitch(int voice, int pitch) {
    if (validVoice(voice)) {
        S().voices[voice].pitch = clampInt(pitch, 0, SPU_PITCH_MAX);
    }
}

void hostSpuSetPaused(int voice, bool paused) {
    if (validVoice(voice)) {
        S().voices[voice].paused = paused;
    }
}

void hostSpuSetEffect(int voice, bool on) {
    if (validVoice(voice)) {
        S().voices[voice].effect = on;
    }
}

void hostSpuSetCoreEffect(int core, bool on, int depthLeft, int depthRight) {
    if (core < 0 || core > 1) {
        return;
    }
    Reverb& r = S().reverb[core];
    r.on = on;
    r.depthLeft = clampInt(depthLeft, 0, 0x7FFF);
    r.depthRight = clampInt(depthRight, 0, 0x7FFF);
}

bool hostSpuKeyStatus(int voice) {
    return validVoice(voice) && S().voices[voice].keyed;
}

bool hostSpuSounding(int voice) {
    return validVoice(voice) && S().voices[voice].sounding;
}

bool hostSpuPaused(int voice) {
    return validVoice(voice) && S().voices[voice].paused;
}

bool hostSpuEffect(int voice) {
    return validVoice(voice) && S().voices[voice].effect;
}

// One sample is read ahead, so this can name the next block while the last sample of the previous
// one is still heard.
uint32_t hostSpuCurrentAddress(int voice) {
    return validVoice(voice) ? S().voices[voice].blockAddress : 0;
}

// The hook is called from inside hostSpuRender, in the middle of mixing the voice. With null, the
// block's flags decide.
void hostSpuSetEndHook(HostSpuEndHook hook, void* user) {
    S().hook = hook;
    S().hookUser = user;
}

bool hostSpuInputStart(int core, const uint8_t* data, uint32_t size, uint32_t startOffset) {
    const uint32_t whole = size - size % SPU_INPUT_UNIT_BYTES;
    if (!validCore(core) || !data || whole == 0 || startOffset >= whole) {
        return false;
    }
    Core& c = S().cores[core];
    const uint32_t unit = startOffset - startOffset % SPU_INPUT_UNIT_BYTES;
    // Starting the same buffer again at the unit hostSpuInputStop returned goes on in mid-unit,
    // with counts and fresh marks kept. Anything else is a new stream, though the underrun count
    // runs on.
    const bool resumes = c.data == data && c.size == whole && c.unit == unit;
    if (!resumes) {
        // What the buffer holds when it starts is what the writer put there to be played,
        // oldest from the start unit on.
        c.nextOrder = 0;
        c.streamFrames = 0;
        c.dry = false;
        std::memset(c.written, 0, sizeof c.written);
        for (uint32_t u = 0; u < whole; u += SPU_INPUT_UNIT_BYTES) {
            // With four units and a start at unit 2, units 2, 3, 0 and 1 get orders 1 to 4.
            markFresh(c, (unit + u) % whole / SPU_INPUT_UNIT_BYTES);
        }
    }
    c.data = data;
    c.size = whole;
    c.unit = unit;
    c.frame = resumes ? c.frame : 0;
    c.playing = true;
    return true;
}

void hostSpuInputWritten(const uint8_t* at, uint32_t size) {
    for (Core& c : S().cores) {
        // Both cores are looked at, as they may share a buffer, and a stopped one takes note of
        // writes too.
        if (!c.data || !at || at + size <= c.data || at >= c.data + c.size) {
            continue;
        }
        const int64_t start = at - c.data;
        const auto from = static_cast<uint32_t>(std::max<int64_t>(start, 0));
        const auto to = static_cast<uint32_t>(std::min<int64_t>(start + size, c.size));
        for (uint32_t u = from - from % SPU_INPUT_UNIT_BYTES; u < to; u += SPU_INPUT_UNIT_BYTES) {
            const uint32_t i = u / SPU_INPUT_UNIT_BYTES;
            // The part of the write inside this unit. With 1024-byte units, 100 bytes at offset
            // 1000 would add 24 to unit 0 and 76 to unit 1.
            const uint32_t part = std::min(to, u + SPU_INPUT_UNIT_BYTES) - std::max(from, u);
            // A unit that is already fresh is skipped by both branches, so it keeps its place in
            // the order.
            if (c.written[i] < SPU_INPUT_UNIT_BYTES &&
                c.written[i] + part >= SPU_INPUT_UNIT_BYTES) {
                markFresh(c, i);
            } else if (c.written[i] < SPU_INPUT_UNIT_BYTES) {
                c.written[i] = static_cast<uint16_t>(c.written[i] + part);
            }
        }
    }
}

uint64_t hostSpuInputStreamFrames(int core) {
    return validCore(core) ? S().cores[core].streamFrames : 0;
}

uint32_t hostSpuInputUnderruns(int core) {
    return validCore(core) ? S().cores[core].underruns : 0;
}

uint32_t hostSpuInputStop(int core) {
    if (!validCore(core)) {
        return 0;
    }
    S().cores[core].playing = false;
    return S().cores[core].unit;
}

void hostSpuInputReset(int core) {
    if (validCore(core)) {
        Core& c = S().cores[core];
        c.playing = false;
        // Without a buffer the next start can't be taken for a resume. Volumes and the underrun
        // count stay.
        c.data = nullptr;
        c.size = c.unit = c.frame = 0;
        c.dry = c.live = false;
        c.streamFrames = 0;
    }
}

bool hostSpuInputPlaying(int core) {
    return validCore(core) && S().cores[core].playing;
}

uint32_t hostSpuInputOffset(int core) {
    return validCore(core) ? S().cores[core].unit : 0;
}

void hostSpuSetInputVolume(int core, int left, int right) {
    if (validCore(core)) {
        S().cores[core].inputLeft = clampInt(left, 0, SPU_INPUT_VOLUME_MAX);
        S().cores[core].inputRight = clampInt(right, 0, SPU_INPUT_VOLUME_MAX);
    }
}

void hostSpuSetMasterVolume(int core, int left, int right) {
    if (validCore(core)) {
        S().cores[core].masterLeft = clampInt(left, 0, SPU_MASTER_VOLUME_MAX);
        S().cores[core].masterRight = clampInt(right, 0, SPU_MASTER_VOLUME_MAX);
    }
}

int hostSpuInputVolume(int core, int side) {
    if (!validCore(core) || (side != 0 && side != 1)) {
        return 0;
    }
    return side == 0 ? S().cores[core].inputLeft : S().cores[core].inputRight;
}

int hostSpuMasterVolume(int core, int side) {
    if (!validCore(core) || (side != 0 && side != 1)) {
        return 0;
    }
    return side == 0 ? S().cores[core].masterLeft : S().cores[core].masterRight;
}

void hostSpuRender(int16_t* stereo, uint32_t frames) {
    constexpr uint32_t kChunk = 256;
    Spu& s = S();
    while (frames > 0) {
        const uint32_t n = frames < kChunk ? frames : kChunk;
        // Each core's output apart, for its master volume.
        int32_t dry[2][2 * kChunk] = {};
        int32_t wet[2][2 * kChunk] = {};
        for (int i = 0; i < SPU_VOICES; ++i) {
            Voice& v = s.voices[i];
            // Skipping a paused voice freezes it: it goes on from the same sample later.
            if (!v.sounding || v.paused) {
                continue;
            }
            const int core = i / SPU_VOICES_PER_CORE;
            mixVoice(i, v, dry[core], (v.effect && s.reverb[core].on) ? wet[core] : nullptr, n);
        }
        // The order matters: the reverb needs the finished wet sum of the core's voices, and the
        // input joins after it, so it gets no reverb.
        for (int c = 0; c < 2; ++c) {
            if (s.reverb[c].on) {
                runReverb(s.reverb[c], wet[c], dry[c], n);
            }
            if (s.cores[c].playing) {
                mixInput(s.cores[c], dry[c], n);
            }
        }
        const Core& c0 = s.cores[0];
        const Core& c1 = s.cores[1];
        for (uint32_t f = 0; f < n; ++f) {
            const int32_t left =
                master(dry[0][2 * f], c0.masterLeft) + master(dry[1][2 * f], c1.masterLeft);
            const int32_t right = master(dry[0][2 * f + 1], c0.masterRight) +
                                  master(dry[1][2 * f + 1], c1.masterRight);
            // The mix is limited only after both cores are summed, so opposite peaks can cancel
            // first. 40000 becomes 32767 where a plain cast would wrap to -25536.
            stereo[2 * f] = static_cast<int16_t>(clampInt(left, -32768, 32767));
            stereo[2 * f + 1] = static_cast<int16_t>(clampInt(right, -32768, 32767));
        }
        stereo += 2 * n;
        frames -= n;
    }
}

// Grows only while voices with the effect on sound through a core whose reverb is on.
uint64_t hostSpuEffectInput(int core) {
    return (core == 0 || core == 1) ? S().reverb[core].input : 0;
}
