/*
 * Resets the emulated sound hardware, then builds a disc and creates an audio context on it. The
 * constructor prepares the memory pool that start hands to the context, so start comes before
 * frames. Sample records come from a separate stretch of console memory through alloc, which only
 * moves forward and takes nothing back while the fixture lives.
 */
#include "support/SoundFixture.h"

#include <cstring>

#include "CORE/BLib/Hash.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Iop/IopHeap.h"
#include "Host/Kernel/FileIo.h"
#include "Host/Kernel/Vblank.h"
#include "Host/Memory/HostMemory.h"
#include "Host/Sif/Sif.h"
#include "Host/SoundKit/SoundKit.h"
#include "Host/Spu/AudioOut.h"
#include "Host/Spu/Spu.h"

namespace {
// Console memory the fixture uses: the context's pool, then the sample records.
constexpr uint32_t kPoolOffset = 0x800000;
constexpr int kPoolSize = 0x400000;
// Begins exactly where the pool ends, 0x800000 + 0x400000, so changing the pool's offset or size
// means moving this too.
constexpr uint32_t kSampleOffset = 0xC00000;
constexpr uint32_t kSampleSpace = 0x400000;
} // namespace

SoundFixture::SoundFixture() {
    hostSoundKitReset();
    hostSifReset();
    hostIopHeapReset();
    hostSpuClearMemory();
    hostAudioReset();
    audResetDriverGlobals();
    g_CurrentPath = 1;
    memxInitialize(&pool, hostMainMemory() + kPoolOffset, kPoolSize, 16);
}

SoundFixture::~SoundFixture() {
    context.Destroy();
    hostSoundKitReset();
    // The roots point at the disc's folder, and disc is destroyed right after this body.
    hostSetDiscRoot(nullptr);
    hostSetHostRoot(nullptr);
}

bool SoundFixture::start(const std::vector<StreamEntry>& streams, bool withBank) {
    disc.standardModules();
    if (withBank) {
        std::string hdr, dat;
        auto le32 = [](std::string& out, uint32_t v) {
            for (int i = 0; i < 4; ++i) {
                out += static_cast<char>(v >> (8 * i));
            }
        };
        // The header is an entry count, then four words per stream: data offset, size, name hash
        // and rate. Offsets are taken before the bytes are appended, so streams of 100 and 60
        // bytes get offsets 0 and 100.
        le32(hdr, static_cast<uint32_t>(streams.size()));
        for (const StreamEntry& e : streams) {
            le32(hdr, static_cast<uint32_t>(dat.size()));
            le32(hdr, static_cast<uint32_t>(e.bytes.size()));
            le32(hdr, static_cast<uint32_t>(hashDWordEncode(e.name.c_str())));
            le32(hdr, e.rate);
            dat.append(e.bytes.begin(), e.bytes.end());
        }
        disc.file("STRVAG.HDR", hdr).file("STRVAG.DAT", dat);
    }
    hostSetDiscRoot(disc.root().c_str());
    hostSetHostRoot(disc.root().c_str());
    return context.Create(&pool, 0, 0) != 0;
}

uint8_t* SoundFixture::alloc(uint32_t size) {
    // Rounds up to a multiple of 64: 70 becomes 128, and 128 stays.
    next_ = (next_ + 63) & ~63u;
    if (next_ + size > kSampleSpace) {
        return nullptr;
    }
    uint8_t* p = hostMainMemory() + kSampleOffset + next_;
    next_ += size;
    return p;
}

sGDBSND* SoundFixture::sample(const std::vector<AdpcmBlock>& blocks, uint32_t rate,
                              uint32_t flags) {
    std::vector<uint8_t> bytes = adpcmBytes(blocks);
    auto* s = reinterpret_cast<sGDBSND*>(alloc(sizeof(sGDBSND) + 16));
    std::memset(s, 0, sizeof *s);
    // The entry's first word names the sample in traces.
    uint8_t* entry = reinterpret_cast<uint8_t*>(s) + sizeof(sGDBSND);
    const uint32_t name = 0x5000 + next_;
    std::memcpy(entry, &name, 4);
    s->entry = reinterpret_cast<sGDBENTRIE*>(entry);
    s->type = 1;
    s->volume = 1.0f;
    s->flags = flags;
    s->rawDataSize = static_cast<uint32_t>(bytes.size());
    s->rawData = alloc(s->rawDataSize);
    if (!bytes.empty()) {
        std::memcpy(s->rawData, bytes.data(), bytes.size());
    }
    s->info.sampleRate = rate;
    s->info.channels = 1;
    s->info.bitsPerSample = 16;
    // Each block decodes to 28 samples, so 12 blocks at 48000 Hz last 336 / 48000 = 0.007 s.
    s->info.duration = static_cast<float>(blocks.size() * 28) / static_cast<float>(rate);
    return s;
}

sGDBSND* SoundFixture::sampleOfSize(uint32_t size, uint32_t rate) {
    // Rounds up to whole 16-byte blocks, then reports the exact size: 100 bytes take 7 blocks (112
    // bytes), and the duration stays that of 7 blocks.
    std::vector<AdpcmBlock> blocks((size + 15) / 16, adpcmRamp(8, 0));
    sGDBSND* s = sample(blocks, rate);
    s->rawDataSize = size;
    return s;
}

sGDBSND* SoundFixture::streamed(const std::string& name) {
    sGDBSND* s = sample({}, 48000, GDB_SND_FLAG_STREAMED);
    // Seven zero bytes, the name and its terminator: "door" takes 12 bytes. The terminator comes
    // from the memset, as only the name's characters are copied.
    s->rawDataSize = static_cast<uint32_t>(7 + name.size() + 1);
    s->rawData = alloc(s->rawDataSize);
    std::memset(s->rawData, 0, s->rawDataSize);
    std::memcpy(s->rawData + 7, name.c_str(), name.size());
    return s;
}

void SoundFixture::frames(int n, float seconds) {
    for (int i = 0; i < n; ++i) {
        context.Update(seconds);
        hostVblankTick();
    }
}
