// A voice line created waiting for its start: silent until resumed, and its status telling
// whether it still exists.

#include <gtest/gtest.h>

#include <algorithm>

#include "CORE/Aud/Aud_Common/AudContextHW.h"
#include "Host/Spu/AudioOut.h"
#include "Host/Spu/Spu.h"
#include "Host/Spu/SpuAdpcm.h"
#include "support/SoundFixture.h"

namespace {

// An empty sink also counts as silent, since all_of is true over no samples, so a caller must
// check separately that frames arrived.
bool Silent(const MemoryAudioSink& sink) {
    return std::all_of(sink.samples.begin(), sink.samples.end(), [](int16_t s) { return s == 0; });
}

TEST(AudVoice, AVoiceWaitingForItsStartIsSilentUntilResumedAndGoneOnceEnded) {
    SoundFixture f;
    ASSERT_TRUE(f.start());
    // The second block carries the end flag, so once resumed the line finishes by itself; the last
    // check relies on that.
    sGDBSND* line = f.sample({adpcmRamp(3, 0, 2), adpcmRamp(4, SPU_FLAG_END, 5)});
    AUD_BASIC_SOUND b;
    f.context.InitSoundStruct(&b);
    b.sound = line;
    b.flags |= 0x0C200000u;
    b.callbackMask |= AUD_CALLBACK_MASK_TIMECODE;
    const uint32_t h = f.context.QuickPlaySound(&b, 1);
    ASSERT_NE(h, 0u);

    MemoryAudioSink waiting;
    hostAudioSetSink(&waiting);
    f.frames(3);
    // The sink is a local, so it is detached before it is read and before it goes out of scope.
    hostAudioSetSink(nullptr);
    EXPECT_GE(waiting.frames(), 60u);
    EXPECT_TRUE(Silent(waiting));
    const uint32_t exists = f.context.GetStatus(h);
    EXPECT_TRUE(exists == 1u || exists == 2u) << exists;

    f.context.PauseSound(h, 0);
    // A fresh sink keeps the zeros gathered while waiting apart from what is heard after the
    // resume.
    MemoryAudioSink heard;
    hostAudioSetSink(&heard);
    f.frames(1);
    hostAudioSetSink(nullptr);
    EXPECT_FALSE(Silent(heard));

    f.frames(30);
    EXPECT_EQ(f.context.GetStatus(h), 0x8001u);
}

} // namespace
