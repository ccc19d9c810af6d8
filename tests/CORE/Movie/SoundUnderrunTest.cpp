// The movie's sound through the player's own sender and the host's sound input, with a feeder
// that stalls: what a person hears when the buffer runs dry.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "CORE/Movie/PssAudioDec.h"
#include "CORE/Movie/PssPlayer.h"
#include "Host/Kernel/Vblank.h"
#include "Host/Spu/AudioOut.h"
#include "Host/Spu/Spu.h"
#include "PssFixture.h"
#include "support/MovieBuilder.h"

namespace {

constexpr int kUnit = 1024;
constexpr int kUnitFrames = 256;
// One field of sound at 60 fields a second, in bytes of the stream.
constexpr int kFieldBytes = 48000 / 60 * 4;

// Unit k of the stream: every left sample is marker(k), every right one its negative.
int16_t marker(int unit) {
    return static_cast<int16_t>(1000 + unit);
}

std::vector<uint8_t> streamUnits(int count) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * kUnit);
    for (int u = 0; u < count; ++u) {
        for (int f = 0; f < kUnitFrames; ++f) {
            const auto left = static_cast<uint16_t>(marker(u));
            const auto right = static_cast<uint16_t>(-marker(u));
            uint8_t* at = bytes.data() + u * kUnit + 2 * f;
            at[0] = static_cast<uint8_t>(left);
            at[1] = static_cast<uint8_t>(left >> 8);
            at[512] = static_cast<uint8_t>(right);
            at[513] = static_cast<uint8_t>(right >> 8);
        }
    }
    return bytes;
}

class SoundUnderrun : public PssFixture<::testing::Test> {
protected:
    void SetUp() override {
        PssFixture::SetUp();
        hostVblankReset();
        ASSERT_TRUE(startMovie(MovieBuilder(32, 32, 2).noSound().build()));
        audioDecReset(&audioDec);
        put(std::vector<uint8_t>(kAudioDecHeaderSize));
        hostAudioSetSink(&sink_);
    }
    void TearDown() override {
        hostAudioSetSink(nullptr);
        ClosePSSMoviePlayer();
        PssFixture::TearDown();
    }
    // One audio packet through the player's callback (its 4-byte sub-stream header first).
    static void put(const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> packet(4, 0);
        packet.insert(packet.end(), payload.begin(), payload.end());
        sceMpegCbData cb{};
        cb.data = packet.data();
        cb.length = static_cast<uint32_t>(packet.size());
        ASSERT_EQ(audioCallback(nullptr, &cb, nullptr), 1);
    }
    // A field of the movie's frame: the stream's next fields of bytes arrive (none while the
    // feeder is stalled, more while it catches up), the player sends what it can, and the
    // blank plays a field.
    void field(int fields) {
        for (int i = 0; i < fields; ++i) {
            put({stream_.begin() + fed_, stream_.begin() + fed_ + kFieldBytes});
            fed_ += kFieldBytes;
        }
        audioDecSendToIOP(&audioDec);
        if (audioDec.state == AU_STATE_PRESET && audioDecIsPreset(&audioDec)) {
            audioDecStart(&audioDec);
        }
        hostVblankTick();
    }
    // The left sample of each frame heard.
    std::vector<int16_t> heard() const {
        std::vector<int16_t> left;
        for (size_t i = 0; i < sink_.samples.size(); i += 2) {
            EXPECT_EQ(sink_.samples[i + 1], -sink_.samples[i]) << "frame " << i / 2;
            left.push_back(sink_.samples[i]);
        }
        return left;
    }
    std::vector<uint8_t> stream_ = streamUnits(400);
    size_t fed_ = 0;
    MemoryAudioSink sink_;
};

TEST_F(SoundUnderrun, AStalledFeederIsHeardAsSilenceAndTheStreamGoesOnWhereItBrokeOff) {
    for (int i = 0; i < 40; ++i) {
        field(1);
    }
    ASSERT_EQ(audioDec.state, AU_STATE_PLAYING);
    const size_t stalledAt = sink_.frames();
    // Longer than the buffer's 0.128 s: it runs dry.
    constexpr int kStall = 20;
    for (int i = 0; i < kStall; ++i) {
        field(0);
    }
    const size_t resumedAt = sink_.frames();
    for (int i = 0; i < kStall; ++i) {
        field(2);
    }
    for (int i = 0; i < 40; ++i) {
        field(1);
    }
    const std::vector<int16_t> left = heard();

    // Every unit of the stream is heard whole and once, in order; nothing else but silence.
    int next = 0;
    size_t firstSilence = 0, lastSilence = 0;
    for (size_t f = 0; f < left.size();) {
        if (left[f] == 0) {
            if (next > 0) {
                firstSilence = firstSilence ? firstSilence : f;
                lastSilence = f;
            }
            ++f;
            continue;
        }
        // (The last unit may be cut by the end of the run.)
        for (int i = 0; i < kUnitFrames && f < left.size(); ++i, ++f) {
            ASSERT_EQ(left[f], marker(next)) << "frame " << f;
        }
        ++next;
    }
    // The sound started before the stall, ran dry within it, and came back no later than the
    // unit after the one playing when the feeder resumed.
    EXPECT_GT(firstSilence, stalledAt);
    EXPECT_LT(firstSilence, resumedAt);
    EXPECT_LT(lastSilence, resumedAt + kUnitFrames);
    EXPECT_GE(lastSilence, resumedAt);
    // Nothing lost: what was not heard yet waits in the two buffers.
    EXPECT_EQ(static_cast<size_t>(audioDec.totalPutIop + audioDec.count), fed_);
    EXPECT_LE(next * kUnit, audioDec.totalPutIop);
    EXPECT_LE(audioDec.totalPutIop - (next - 1) * kUnit, kPssIopBufferSize);
    EXPECT_EQ(hostSpuInputUnderruns(1), 1u);
    EXPECT_EQ(hostSpuInputStreamFrames(1),
              left.size() - static_cast<size_t>(std::count(left.begin(), left.end(), 0)));
}

} // namespace
