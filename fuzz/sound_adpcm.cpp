// Plays any bytes as sample data on several voices and as a stream through a small ring,
// with the pitches, starts and repeats the input picks, and renders the output.
#include "FuzzHost.h"
#include "Host/SoundKit/SoundKit.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Host/Spu/Spu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string root = fuzzDiscFolder({"DUSKVANE"});
    if (size < 16 || size > 0x20000) {
        return 0;
    }
    uint8_t p[16];
    std::memcpy(p, data, 16);
    data += 16, size -= 16;

    hostSoundKitReset();
    hostSpuClearMemory();
    if (SOUND_InitIOP() != 0) {
        return 0;
    }
    hostSpuWrite(0x1000, data, static_cast<uint32_t>(size));
    for (int v = 0; v < 4; ++v) {
        SOUND_PatchSFX(v, 0x1000 + p[v] * 16u);
        SOUND_PlaySFXLoop(v, v * 13, p[4 + v] << 6, 0x3FFF, (p[8 + v] << 6) | p[v], 0, 0,
                          p[12] % 4);
    }
    SOUND_EnableEffects(0, 5, 8191, 8191, 0, 0);
    SOUND_SetChannelEffectOn(0);

    fuzzWriteFile(root + "/DUSKVANE/STRVAG.DAT", data, size);
    SOUND_CreateFileInfo(0xDEAD00, "cdrom0:\\DUSKVANE\\STRVAG.DAT;1", 0);
    SOUND_AllocateStreamBuffer(1, 0x5010, 32u + (p[13] & 0x7F) * 32u);
    SOUND_SetFileOffsetAndPlaySize(0xDEAD00, p[14], static_cast<uint32_t>(size) - p[14] / 2);
    SOUND_PlayStream(0xDEAD00, 1, 41, 0x3FFF, 0x3FFF, 0x1000 + p[15] * 32, p[15] & 1, 0, 0);
    FlushIOPCommand(0);

    int16_t out[2 * 1024];
    for (int i = 0; i < 4; ++i) {
        hostSpuRender(out, 1024);
        FlushIOPCommand(0);
    }
    return 0;
}
