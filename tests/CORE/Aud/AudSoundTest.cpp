/*
 * Tests for the audio context, run through its public calls and checked against what the emulated
 * sound hardware does. Most follow one path: SoundFixture starts a context, InitSoundStruct fills
 * a description, CreateSound or QuickPlaySound turns it into a handle, and f.frames or Update
 * advances time so that channels, fades, callbacks and room changes take effect. Results are then
 * read back through the handle, the pool counters, the voices' key and pause state, a captured
 * audio sink or the sound kit log. CakeForm::CurveConst, the current engine and the current camera
 * are shared between tests, so a test that changes one puts it back before it ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "CORE/Aud/Aud_Common/AudContextHW.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_XGone.h"
#include "CORE/BLib/Mth.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "Host/Kernel/Vblank.h"
#include "Host/SoundKit/SoundKit.h"
#include "Host/Spu/AudioOut.h"
#include "Host/Spu/Spu.h"
#include "Host/Spu/SpuAdpcm.h"
#include "support/LevelFileBuilder.h"
#include "support/LevelPoolTest.h"
#include "support/SoundFixture.h"
#include "support/WorldBuilder.h"

namespace {

TEST(AudContext, BaseTablesAndDefaults) {
    cAUDCONTEXT base;
    // The scale is ten times the natural logarithm, not twenty times the decimal one: 10 x ln(0.5)
    // = -6.931 and 10 x ln(0.25) = -13.863. Code that expects the usual -6.02 dB for a half will
    // be off.
    EXPECT_NEAR(base.GetVolume2dB(0.5f), -6.931f, 1e-3f);
    EXPECT_NEAR(base.GetVolume2dB(0.25f), -13.863f, 1e-3f);
    EXPECT_EQ(base.GetVolume2dB(1.0f), 0.0f);
    // Gains above 1 are held at 0 dB. Negative gains and NaN both land on the floor of -60, so no
    // infinity or NaN leaves the conversion.
    EXPECT_EQ(base.GetVolume2dB(2.0f), 0.0f);
    EXPECT_EQ(base.GetVolume2dB(-1.0f), -60.0f);
    EXPECT_EQ(base.GetVolume2dB(NAN), -60.0f);
    // The last entry is not 0 because the table steps in 256ths: 10 x ln(255 / 256) = -0.039. Full
    // volume is therefore not the last entry.
    EXPECT_NEAR(Aud_Volume2dBTable[255], -0.039f, 1e-3f);
    EXPECT_STREQ(cAUDCONTEXT::GetPrefixLanguage(1), "F_");
    EXPECT_STREQ(cAUDCONTEXT::GetPrefixLanguage(2), "G_");
    EXPECT_STREQ(cAUDCONTEXT::GetPrefixLanguage(3), "");
    // Both of these environment numbers give the same silent reverb settings, and neither gives a
    // null pointer.
    for (int silent : {0, 24}) {
        const AUD_I3DL2_ENVIRONMENT* e = cAUDCONTEXT::GetEnvironmentData(silent);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->room, -10000);
        EXPECT_EQ(e->reverb, -10000);
        EXPECT_EQ(e->reflectionsDelay, 0.02f);
        EXPECT_EQ(e->hfReference, 5000.0f);
    }
    AUD_CAKE_SOUND cake;
    // The overloads do not share a return value: a cake sound answers 1 and a room answers -1. The
    // -1 here is the normal result and is not an error.
    EXPECT_EQ(base.InitSoundStruct(&cake), 1);
    EXPECT_EQ(cake.flags, 0x40000000u);
    EXPECT_EQ(cake.effects.v2, -2000);
    EXPECT_EQ(cake.effects.v4, 1.0f);
    AUD_ROOM room;
    EXPECT_EQ(base.InitSoundStruct(&room), -1);
    EXPECT_EQ(room.roomId, 0xFFFFFFFFu);
    AUD_JUNCTION j;
    base.InitSoundStruct(&j);
    EXPECT_EQ(j.opening, 0.25f);
    EXPECT_EQ(j.innerVolume, 0.5f);
    // The two sizes are fixed at compile time, so adding or reordering a field in a way that
    // changes the size stops the build and does not silently shift the layout.
    static_assert(sizeof(AUD_CAKE_SOUND) == 124 && sizeof(AUD_JUNCTION) == 64);
}

TEST(AudContext, TextLanguageSelectsTheSpokenOne) {
    SoundFixture f;
    ASSERT_TRUE(f.start());
    EXPECT_EQ(f.context.GetLanguage(), 0);
    // The overload is chosen by the argument's type, so the casts matter. A text language is
    // stored as the spoken one numbered one lower: 3 becomes 2, 1 becomes 0, 2 becomes 1.
    f.context.SetLanguage(GDB_MLT_LANGUAGE(3));
    EXPECT_EQ(f.context.GetLanguage(), 2);
    f.context.SetLanguage(GDB_MLT_LANGUAGE(1));
    EXPECT_EQ(f.context.GetLanguage(), 0);
    f.context.SetLanguage(GDB_MLT_LANGUAGE(2));
    EXPECT_EQ(f.context.GetLanguage(), 1);
    // The same number through the spoken type is not shifted. Spoken language 3, whose prefix is
    // empty in the test above, is answered with 0.
    EXPECT_EQ(f.context.SetLanguage(AUD_SPOKEN_LANGUAGE(3)), 0);
}

TEST(AudCakeForm, FalloffShapesAndBounds) {
    CakeForm c; // inner 10, outer 20, volumes 1.0 and 0.1
    // The constant is static and shared by every CakeForm, so it is set to a known value before
    // the first measurement.
    CakeForm::CurveConst = 0.0f;
    auto at = [&](float x, float y, float z) {
        MTH_VECTOR3 p{x, y, z};
        return c.CalculateAttenuation(&p, 0);
    };
    EXPECT_EQ(at(5, 0, 0), 1.0f);
    // The falloff runs on squared distances: (15² - 10²) / (20² - 10²) = 125 / 300. The gain is 1
    // - 0.417 x 0.9 = 0.625, where plain distances would give 0.55.
    EXPECT_NEAR(at(15, 0, 0), 1.0f + (125.0f / 300.0f) * (0.1f - 1.0f), 1e-5f);
    // The outer radius itself is already out of range. The answer there is -1, not the outer
    // volume 0.1, and callers must read the negative value as inaudible, not as a gain.
    EXPECT_EQ(at(20, 0, 0), -1.0f);
    // The distance counts every axis: 9, 12 is 15 away and 12, 16 is 20.
    EXPECT_NEAR(at(0, 9, 12), at(15, 0, 0), 1e-5f);
    EXPECT_NEAR(at(12, 0, 9), at(15, 0, 0), 1e-5f);
    EXPECT_EQ(at(0, 12, 16), -1.0f);
    EXPECT_EQ(c.CalculateAttenuation(nullptr, 0), 1.0f) << "no listener: the origin";
    CakeForm::CurveConst = 1.0f;
    // A constant of 1 bends the curve: the fraction 0.5 becomes 0.5 / 1.5 = 1/3, so the gain is 1
    // - 0.9 / 3 = 0.7. With the constant at 0 the same fraction would give 0.55.
    EXPECT_NEAR(c.GetAttenuation(0.5f), 1.0f + (0.5f / 1.5f) * (0.1f - 1.0f), 1e-5f);
    // Put back at once, because the measurements below and the other tests count on the uncurved
    // falloff.
    CakeForm::CurveConst = 0.0f;

    AUD_CAKE_PARAM cut{0.5f, 1.0f};
    MTH_VECTOR3 up{0, 0, 2};
    // AUD_KEEP and null pointers leave the old values standing, so this call changes just the
    // direction and the cut. The direction is given with length 2 and stored with length 1.
    c.Set(nullptr, &up, AUD_KEEP, AUD_KEEP, AUD_KEEP, AUD_KEEP, nullptr, &cut);
    EXPECT_EQ(c.direction.z, 1.0f);
    EXPECT_EQ(c.innerRadius, 10.0f);
    // Twelve units is well inside the outer radius of 20, so the silence comes from the cut. It
    // acts on the side the direction points to; the same distance the other way is still heard.
    EXPECT_EQ(at(0, 0, 12), -1.0f);
    EXPECT_GT(at(0, 0, -12), 0.0f);

    CakeForm cyl;
    cyl.shape = 1;
    AUD_CAKE_PARAM lengths{2.0f, 4.0f};
    // The arguments after the direction are inner radius, inner volume, outer radius and outer
    // volume. For this shape the last parameter holds the inner and outer lengths along the axis,
    // here 2 and 4.
    cyl.Set(nullptr, &up, 1.0f, 1.0f, 5.0f, 0.2f, nullptr, &lengths);
    MTH_VECTOR3 onAxis{0, 0, 3};
    // On the axis the radius costs nothing, and height 3 is halfway between the lengths 2 and 4,
    // so the gain is (1.0 + 0.2) / 2 = 0.6. The blend uses plain heights; squared ones would give
    // about 0.67.
    EXPECT_NEAR(cyl.CalculateAttenuation(&onAxis, 0), 1.0f * (1.0f + 0.2f) / 2.0f, 1e-5f);
    MTH_VECTOR3 tooHigh{0, 0, 4.5f};
    // A height of 4.5 is past the outer length of 4, which silences the sound even though the
    // listener stands exactly on the axis.
    EXPECT_EQ(cyl.CalculateAttenuation(&tooHigh, 0), -1.0f);
    // Measured from where the cylinder stands.
    MTH_VECTOR3 raised{0, 0, 10}, aboveIt{0, 0, 13};
    cyl.Set(&raised, nullptr, AUD_KEEP, AUD_KEEP, AUD_KEEP, AUD_KEEP, nullptr, nullptr);
    EXPECT_NEAR(cyl.CalculateAttenuation(&aboveIt, 0), 1.0f * (1.0f + 0.2f) / 2.0f, 1e-5f);

    // A bounds object: outside its world box nothing is heard, whatever the distance.
    static sQENBOUNDVOL box;
    box.WMin = {-1.0f, -1.0f, -1.0f};
    box.WMax = {1.0f, 1.0f, 1.0f};
    static sQENVTABLE table{};
    table.GetBoundPtr = [](sQENOBJECT*) { return &box; };
    sQENOBJECT object{};
    object.pVTable = &table;
    CakeForm bounded;
    bounded.Set(nullptr, nullptr, AUD_KEEP, AUD_KEEP, AUD_KEEP, AUD_KEEP, &object, nullptr);
    MTH_VECTOR3 inside{0.5f, 0.5f, 0.5f}, outside{0.5f, 1.5f, 0.5f};
    EXPECT_EQ(bounded.CalculateAttenuation(&inside, 0), 1.0f);
    // The point is less than 2 away, far within the inner radius of 10, and just its y of 1.5
    // leaves the box. The box test therefore overrides the distance.
    EXPECT_EQ(bounded.CalculateAttenuation(&outside, 0), -1.0f);
}

// A plain sound of the sample.
uint32_t plain(SoundFixture& f, sGDBSND* s, AUD_PRIORITY p = 1) {
    AUD_BASIC_SOUND b;
    f.context.InitSoundStruct(&b);
    b.sound = s;
    b.priority = p;
    return f.context.CreateSound(&b);
}

TEST(AudContext, HandleOperationsAnswerByKind) {
    SoundFixture f;
    ASSERT_TRUE(f.start());
    sGDBSND* loop = f.sample({adpcmRamp(4, SPU_FLAG_END | SPU_FLAG_REPEAT)});
    const uint32_t h = plain(f, loop);
    AUD_CAKE_SOUND cb;
    f.context.InitSoundStruct(&cb);
    cb.sound = loop;
    const uint32_t pos = f.context.CreateSound(&cb);
    // Handles are handed out in sequence, and plain and positioned sounds draw from the same
    // count.
    EXPECT_EQ(pos, h + 1);
    // In the answers below, 0x8000 means done, 0x8001 a handle that is unknown or of the wrong
    // kind, and 0x8002 a bad value. The value is checked first: an unknown handle with volume 1.5
    // gives 0x8002, and only with a valid volume 0x8001.
    EXPECT_EQ(f.context.SetSoundVolume(999, 1.5f), 0x8002u);
    EXPECT_EQ(f.context.SetSoundVolume(999, 0.5f), 0x8001u);
    EXPECT_EQ(f.context.SetSoundVolume(h, 0.5f), 0x8000u);
    EXPECT_EQ(f.context.GetSoundVolume(h), 0.5f);
    EXPECT_EQ(f.context.SetSoundPan(pos, 0.2f), 0x8001u);
    EXPECT_EQ(f.context.SetSoundPan(h, 1.2f), 0x8002u);
    // A positioned sound has no pan of its own, so reading it gives -2, a number outside the pan
    // range, and setting it is refused above.
    EXPECT_EQ(f.context.GetSoundPan(pos), -2.0f);
    EXPECT_EQ(f.context.SetSoundPitch(h, -1.0f), 0x8002u);
    // The null position is noticed before the kind of the sound, so a plain sound answers 0x8002
    // here and 0x8001 once a real position is passed.
    EXPECT_EQ(f.context.SetSoundPosition(h, nullptr, nullptr, 0), 0x8002u);
    MTH_VECTOR3 p{1, 2, 3};
    EXPECT_EQ(f.context.SetSoundPosition(h, &p, nullptr, 0), 0x8001u);
    EXPECT_EQ(f.context.SetSoundPosition(pos, &p, nullptr, 0), 0x8000u);
    MTH_VECTOR3 out{};
    EXPECT_EQ(f.context.GetSoundPosition(pos, &out), 0x8000u);
    EXPECT_EQ(out.z, 3.0f);
    EXPECT_EQ(f.context.StopSound(999, 0.0f), 0x8001u);
    EXPECT_EQ(f.context.PlaySound(h, 0.0f, -1), 1u);
    // The return value does not tell whether the pause took hold: 0x8002 comes back, yet the
    // status is then 2, the same status a sound started paused shows.
    EXPECT_EQ(f.context.PauseSound(h, 1), 0x8002u);
    EXPECT_EQ(f.context.GetStatus(h), 2u);
    EXPECT_EQ(f.context.PauseSound(h, 0), 2u);
    EXPECT_EQ(f.context.StopSound(h, 0.0f), 0u);
    // Destroying a handle that names nothing counts as done, unlike stopping it, which answers
    // 0x8001. Tests below rely on this when they destroy a sound that may already have ended.
    EXPECT_EQ(f.context.DestroySound(999), 0x8000u);
    // A refused priority creates nothing; a null sample quick-plays nothing and leaves nothing.
    const int sounds = f.context.data->soundCount;
    AUD_BASIC_SOUND bad;
    f.context.InitSoundStruct(&bad);
    bad.sound = loop;
    bad.priority = 4;
    EXPECT_EQ(f.context.QuickPlaySound(&bad, 1), 0u);
    bad.priority = 1;
    bad.sound = nullptr;
    EXPECT_EQ(f.context.QuickPlaySound(&bad, 1), 0u);
    EXPECT_EQ(f.context.data->soundCount, sounds);
}

TEST(AudSound, RenderedOutputIsTheDecodeTimesTheGains) {
    SoundFixture f;
    ASSERT_TRUE(f.start());
    // A block decodes to 28 samples, so these two make 56. The second carries the end flag, after
    // which the voice has to fall silent.
    std::vector<AdpcmBlock> blocks = {adpcmRamp(3, 0, 2), adpcmRamp(4, SPU_FLAG_END, 5)};
    AdpcmReference ref;
    // The reference is fed the blocks in playing order, since ADPCM predicts each sample from the
    // ones before it and the history runs on across blocks.
    for (const AdpcmBlock& b : blocks) {
        ref.decode(b);
    }
    sGDBSND* s = f.sample(blocks);
    AUD_BASIC_SOUND b;
    f.context.InitSoundStruct(&b);
    b.sound = s;
    b.pan = 0.5f; // left 12287, right 16383
    ASSERT_NE(f.context.QuickPlaySound(&b, 1), 0u);
    MemoryAudioSink sink;
    hostAudioSetSink(&sink);
    f.frames(1);
    // Detached as soon as the frame is rendered, because the sink is a local object and must not
    // be written to once the test returns.
    hostAudioSetSink(nullptr);
    // Makes sure the index 2 x 56 read after the loop exists before it is used.
    ASSERT_GE(sink.frames(), 60u);
    for (int i = 0; i < 56; ++i) {
        // Samples are interleaved left, right. The gain is a 14-bit fraction whose top is 16383,
        // so full volume is just under one: 1000 becomes 999. The shift rounds down, so -1000
        // stays -1000, and the expectation has to use the same shift and not a division.
        ASSERT_EQ(sink.samples[2 * i], (ref.samples[i] * 12287) >> 14) << i;
        ASSERT_EQ(sink.samples[2 * i + 1], (ref.samples[i] * 16383) >> 14) << i;
    }
    EXPECT_EQ(sink.samples[2 * 56], 0);
}

// Writes the reports into the vector passed as user data. For a time code, value is an address
// that hostPtr turns into a pointer, and the first word there is the code's number. Adding 100
// keeps code numbers apart from reason numbers, so code 3 is logged as 103.
unsigned int recordReasons(AUD_CALLBACK_REASON reason, unsigned int value, void* user) {
    auto* log = static_cast<std::vector<uint32_t>*>(user);
    if (reason == AUD_CALLBACK_TIMECODE) {
        log->push_back(100 + hostPtr<uint32_t>(value)[0]);
    } else {
        log->push_back(static_cast<uint32_t>(reason));
    }
    return 1;
}

TEST(AudSound, FadeOutIsLinearAndReportsTheEndOnce) {
    SoundFixture f;
    ASSERT_TRUE(f.start());
    sGDBSND* loop = f.sample({adpcmRamp(4, SPU_FLAG_END | SPU_FLAG_REPEAT)});
    std::vector<uint32_t> reasons;
    AUD_BASIC_SOUND b;
    f.context.InitSoundStruct(&b);
    b.sound = loop;
    b.callback = recordReasons;
    b.callbackUser = &reasons;
    b.callbackMask = AUD_CALLBACK_MASK_FINISHED;
    const uint32_t h = f.context.QuickPlaySound(&b, -1);
    ASSERT_NE(h, 0u);
    f.frames(40); // past the start grace
    auto* s = static_cast<AudDrv_Sound*>(f.context.GetFromHandle(h));
    // The channel is kept so that its volume can be read during the fade. The pointer is good
    // while the sound holds the channel, which is why the loop stops one step before the end.
    AudDrv_Channel* c = s->channel;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(f.context.StopSound(h, 2.0f), 0u);
    // A stop over 2 seconds in steps of 0.1 takes 0.05 off per update. After 19 steps 0.05 is
    // left, so the sound has not ended and nothing may have been reported.
    for (int k = 1; k < 20; ++k) {
        f.context.Update(0.1f);
        EXPECT_NEAR(c->requestedVolume, 1.0f - 0.05f * k, 1e-4f) << k;
    }
    EXPECT_TRUE(reasons.empty());
    // The first of these brings the volume to zero. The other two leave room for rounding and
    // would show a second report of the end.
    for (int k = 0; k < 3; ++k) {
        f.context.Update(0.1f);
    }
    EXPECT_EQ(reasons, (std::vector<uint32_t>{AUD_CALLBACK_FINISHED}));
    EXPECT_EQ(f.context.GetFromHandle(h), nullptr);
}

TEST(AudSound, TimeCodesArriveInOrderOnePerUpdate) {
    SoundFixture f;
    ASSERT_TRUE(f.start());
    // Sixty blocks of 28 samples are 1680 samples, which at a rate of 1680 last exactly one
    // second. The times below can then be read as seconds.
    std::vector<AdpcmBlock> blocks(60, adpcmRamp(8, 0));
    blocks.back()[1] = SPU_FLAG_END;
    sGDBSND* s = f.sample(blocks, 1680); // one second
    // The third field is the time left before the end, not the time since the start, so the code
    // at 0.8 comes first. The array is static because the sample keeps only a pointer to it.
    static GDB_SNDTIMECODE codes[3] = {{1, 0, 0.2f, 0}, {2, 0, 0.5f, 0}, {3, 0, 0.8f, 0}};
    s->timeCodes = codes;
    s->timeCodeCount = 3;
    std::vector<uint32_t> reasons;
    AUD_BASIC_SOUND b;
    f.context.InitSoundStruct(&b);
    b.sound = s;
    b.callback = recordReasons;
    b.callbackUser = &reasons;
    b.callbackMask = AUD_CALLBACK_MASK_TIMECODE;
    ASSERT_NE(f.context.QuickPlaySound(&b, 1), 0u);
    // Thirty steps of 0.025 are 0.75 s, of which the first 0.5 s are the start grace and do not
    // count. With 0.75 s left, only the code at 0.8 is due.
    f.frames(30, 0.025f); // the grace, then 0.25 s counted: 0.75 left
    EXPECT_EQ(reasons, (std::vector<uint32_t>{103}));
    f.context.Update(0.6f); // 0.15 left: two codes are due, one is reported
    EXPECT_EQ(reasons, (std::vector<uint32_t>{103, 102}));
    // The code at 0.2 was already due in the previous update and was held back, so a very small
    // step is enough to bring it out. None is lost when a long update passes several.
    f.context.Update(0.01f);
    EXPECT_EQ(reasons, (std::vector<uint32_t>{103, 102, 101}));
}

TEST(AudContext, PauseNestsAndASoundStartedPausedStartsItsChannelPaused) {
    SoundFixture f;
    ASSERT_TRUE(f.start());
    sGDBSND* loop = f.sample({adpcmRamp(4, SPU_FLAG_END | SPU_FLAG_REPEAT)});
    const uint32_t h = f.context.QuickPlaySound(
        [&] {
            // Static, because the lambda returns its address and QuickPlaySound reads it after the
            // lambda has finished.
            static AUD_BASIC_SOUND b;
            f.context.InitSoundStruct(&b);
            b.sound = loop;
            return &b;
        }(),
        -1);
    f.frames(1);
    const int voice = static_cast<AudDrv_Sound*>(f.context.GetFromHandle(h))->channel->voice;
    f.context.Pause(1);
    f.context.Pause(1);
    // Pause(0) returns how many pauses are still open: 1 after two pauses and one release, then 0.
    // The voice must stay paused until that count reaches 0.
    EXPECT_EQ(f.context.Pause(0), 1u);
    // The voice's pause state changes with an update, not inside Pause, so each check is preceded
    // by a frame.
    f.frames(1);
    EXPECT_TRUE(hostSpuPaused(voice));
    EXPECT_EQ(f.context.Pause(0), 0u);
    f.frames(1);
    EXPECT_FALSE(hostSpuPaused(voice));

    AUD_BASIC_SOUND b;
    f.context.InitSoundStruct(&b);
    b.sound = loop;
    b.flags |= AUD_FLAG_PAUSE_AT_START;
    const uint32_t paused = f.context.QuickPlaySound(&b, -1);
    f.frames(1);
    const int pv = static_cast<AudDrv_Sound*>(f.context.GetFromHandle(paused))->channel->voice;
    // The voice is keyed on and held at the same time. Starting paused therefore takes a channel
    // and a voice right away, and lifting the pause later has just to let them run.
    EXPECT_TRUE(hostSpuKeyStatus(pv));
    EXPECT_TRUE(hostSpuPaused(pv));
    EXPECT_EQ(f.context.GetStatus(paused), 2u);
    EXPECT_EQ(f.context.PauseSound(paused, 0), 2u);
    f.frames(1);
    EXPECT_FALSE(hostSpuPaused(pv));
}

TEST(AudRooms, JunctionsShareTheListenerBetweenRooms) {
    SoundFixture f;
    ASSERT_TRUE(f.start());
    AUD_ROOM r;
    f.context.InitSoundStruct(&r);
    r.roomId = 7;
    const uint32_t a = f.context.CreateSound(&r);
    r.roomId = 8;
    const uint32_t b = f.context.CreateSound(&r);
    EXPECT_EQ(f.context.GetRoom(8), b);
    AUD_JUNCTION j;
    f.context.InitSoundStruct(&j);
    j.room1 = a;
    j.room2 = b;
    j.innerRadius = 0.0f;
    j.innerVolume = 1.0f;
    j.outerVolume = 0.2f;
    j.outerRadius = 10.0f;
    ASSERT_NE(f.context.CreateJunction(&j), 0u);
    auto* roomA = static_cast<AudDrv_Room*>(f.context.GetFromHandle(a));
    auto* roomB = static_cast<AudDrv_Room*>(f.context.GetFromHandle(b));
    // Squared distance 50 of 100: the junction's volume gives 0.6.
    MTH_VECTOR3 listener{5.0f, 5.0f, 0.0f};
    AudDrv_Room* other = nullptr;
    AudDrv_Junction* junction = nullptr;
    // Called on the listener's room, it hands back the room on the other side and the junction in
    // use, and writes the attenuation of both rooms.
    ASSERT_EQ(roomA->CheckJunction(&listener, &other, &junction), 1);
    EXPECT_EQ(other, roomB);
    EXPECT_NEAR(roomA->roomAttenuation, 0.6f, 1e-5f);
    // The room behind gets inner x (volume - outer) / (inner - outer), here 1.0 x (0.6 - 0.2) /
    // 0.8 = 0.5. It therefore fades to nothing at the junction's edge, while the listener's own
    // room still has the outer volume there.
    EXPECT_NEAR(roomB->roomAttenuation, 0.5f, 1e-5f);
    // Inner 0.8: 0.5 here, and 0.8 x (0.5 - 0.2) / 0.6 behind.
    junction->cake.innerVolume = 0.8f;
    roomA->CheckJunction(&listener, &other, &junction);
    EXPECT_NEAR(roomA->roomAttenuation, 0.5f, 1e-5f);
    EXPECT_NEAR(roomB->roomAttenuation, 0.4f, 1e-5f);
    // Equal volumes: the room behind is heard at the inner volume.
    junction->cake.outerVolume = 0.8f;
    roomA->CheckJunction(&listener, &other, &junction);
    // The formula above would divide by 0.8 - 0.8 = 0, so equal volumes need their own case.
    EXPECT_EQ(roomB->roomAttenuation, 0.8f);
    // A seventeenth junction is not kept, and does not keep the room.
    for (int i = 1; i < 16; ++i) {
        f.context.CreateJunction(&j);
    }
    EXPECT_EQ(roomA->junctionCount, 16);
    auto* extra =
        static_cast<AudDrv_Junction*>(f.context.GetFromHandle(f.context.CreateJunction(&j)));
    ASSERT_NE(extra, nullptr);
    // The junction still exists and has a handle, but it is tied to neither room. A nonzero handle
    // from CreateJunction alone does not prove that the rooms are joined.
    EXPECT_EQ(extra->roomCount, 0);
    // A destroyed junction's entry takes the next one.
    EXPECT_EQ(f.context.DestroySound(junction->GetHandle()), 0x8000u);
    EXPECT_EQ(roomA->junctionCount, 15);
    auto* again =
        static_cast<AudDrv_Junction*>(f.context.GetFromHandle(f.context.CreateJunction(&j)));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->roomCount, 2);
    EXPECT_EQ(roomA->junctionCount, 16);
    // The junction the rooms refused must not be taken off their count when it goes, so the number
    // stays at 16.
    EXPECT_EQ(f.context.DestroySound(extra->GetHandle()), 0x8000u);
    EXPECT_EQ(roomA->junctionCount, 16);
    // The old pointer names a junction that has been destroyed, so the one now tied to both rooms
    // takes its place for the check below.
    junction = again;
    f.context.DestroySound(a);
    EXPECT_EQ(f.context.GetRoom(7), 0u);
    // Destroying a room clears its place in the junction but leaves the junction alive with the
    // other room. Which of the two places empties is left open.
    EXPECT_EQ(junction->rooms[0] == nullptr || junction->rooms[1] == nullptr, true);
}

} // namespace

namespace {

// A level with one room of walls 0 to 10 on every axis: rays from inside meet its walls.
class AudWorld : public LevelPoolTest {
protected:
    AudWorld() : LevelPoolTest(8 * 1024 * 1024) {}
    void TearDown() override {
        // The world is reset before the base class tears down, so it is let go while what the base
        // set up is still there.
        qenISP_Reset(1);
        LevelPoolTest::TearDown();
    }
};

TEST_F(AudWorld, OcclusionSilencesAnAudibleSoundBehindTheWorld) {
    WorldBuilder w;
    const float mn[3] = {0, 0, 0}, mx[3] = {10, 10, 10};
    w.Zone(mn, mx);
    w.CellPerZone();
    LevelFileBuilder lf;
    lf.config({}).worldHeader(w.HeaderBytes()).world(w.ZoneBytes());
    ASSERT_NE(Load(lf), nullptr);
    struct Case {
        MTH_VECTOR3 sound;
        int occlusion;
        float expected;
    } cases[] = {
        {{8, 5, 5}, 1, 1.0f},   // in the room
        {{15, 5, 5}, 1, -1.0f}, // behind the wall at x = 10
        {{15, 5, 5}, 0, 1.0f},  // not asked
        {{5, 5, -4}, 1, -1.0f}, // under the floor
        {{40, 5, 5}, 1, -1.0f}, // out of reach
    };
    MTH_VECTOR3 listener{2, 5, 5};
    for (const Case& c : cases) {
        CakeForm cake;
        MTH_VECTOR3 at = c.sound;
        // Inner radius 20 and outer 30 keep the first four sounds within full volume: the farthest
        // of them is 13 from the listener. A -1 there can only come from the world in between. The
        // last sound, 38 away, is silent by distance.
        cake.Set(&at, nullptr, 20.0f, AUD_KEEP, 30.0f, AUD_KEEP, nullptr, nullptr);
        EXPECT_EQ(cake.CalculateAttenuation(&listener, c.occlusion), c.expected)
            << c.sound.x << " " << c.sound.z << " " << c.occlusion;
    }
}

TEST(AudNatives, PositionRangeIsTheInnerRadiusAndTheCurveIsGlobal) {
    SoundFixture f;
    ASSERT_TRUE(f.start());
    AUD_CAKE_SOUND b;
    f.context.InitSoundStruct(&b);
    b.sound = f.sample({adpcmRamp(4, SPU_FLAG_END | SPU_FLAG_REPEAT)});
    const uint32_t h = f.context.CreateSound(&b);
    MTH_VECTOR3 at{4.0f, 5.0f, 6.0f};
    // The one range a script gives becomes the inner radius; the outer radius stays at its default
    // of 20, and the volumes are kept as well.
    vseServices()->SndSetCake(h, 7.0f, AUD_KEEP, AUD_KEEP, AUD_KEEP, &at);
    float ir = 0, iv = 0, orad = 0, ov = 0;
    MTH_VECTOR3 p{};
    EXPECT_EQ(f.context.GetSoundCake(h, &ir, &iv, &orad, &ov, nullptr, &p, nullptr, nullptr),
              0x8000u);
    EXPECT_EQ(ir, 7.0f);
    EXPECT_EQ(orad, 20.0f);
    EXPECT_EQ(iv, 1.0f);
    EXPECT_EQ(p.y, 5.0f);
    // This changes the static constant and with it the falloff of every cake form, not just this
    // sound's, so it is set back to 0 right after the check.
    vseServices()->SndSetCurveConst(0.75f);
    EXPECT_EQ(CakeForm::CurveConst, 0.75f);
    CakeForm::CurveConst = 0.0f;
    MTH_VECTOR3 front{1.0f, 0.0f, 0.0f};
    vseServices()->SndSetListener(&at, &front, nullptr);
    MTH_VECTOR3 got{}, gotFront{};
    f.context.GetListener(&got, &gotFront, nullptr);
    EXPECT_EQ(got.z, 6.0f);
    EXPECT_EQ(gotFront.x, 1.0f);
}

} // namespace

namespace {

TEST(AudSound, StreamedSoundPlaysItsBankEntry) {
    std::vector<AdpcmBlock> blocks;
    AdpcmReference ref;
    // The parameters differ from block to block, so a block that is skipped, repeated or read from
    // the wrong place shows up as a sample mismatch. None has an end flag: the silence after the
    // last sample does not come from a mark in the data.
    for (int i = 0; i < 40; ++i) {
        blocks.push_back(adpcmRamp(3 + i % 6, 0, 1 + i % 4));
        ref.decode(blocks.back());
    }
    // A streamed entry begins with 48 bytes of header ahead of its sample data. They must not be
    // played, or the comparison would be shifted.
    std::vector<uint8_t> bytes(48, 0);
    std::vector<uint8_t> body = adpcmBytes(blocks);
    bytes.insert(bytes.end(), body.begin(), body.end());
    SoundFixture f;
    // The wanted entry is the second one. The first is all zeros, so playing from the wrong offset
    // in the bank would give silence and fail the comparison.
    ASSERT_TRUE(f.start({{"OTHER.VAG", std::vector<uint8_t>(64, 0)}, {"SONG.VAG", bytes}}));
    AUD_BASIC_SOUND b;
    f.context.InitSoundStruct(&b);
    b.sound = f.streamed("SONG.VAG");
    const uint32_t h = f.context.QuickPlaySound(&b, 1);
    ASSERT_NE(h, 0u);
    auto* s = static_cast<AudDrv_Sound*>(f.context.GetFromHandle(h));
    ASSERT_TRUE(s->channel);
    EXPECT_EQ(s->channel->voice, 40) << "streams play on voices 40 to 47";
    EXPECT_EQ(s->channel->streamSlot, 1);
    MemoryAudioSink sink;
    hostAudioSetSink(&sink);
    f.frames(2);
    hostAudioSetSink(nullptr);
    for (size_t i = 0; i < ref.samples.size(); ++i) {
        ASSERT_EQ(sink.samples[2 * i], (ref.samples[i] * 16383) >> 14) << i;
    }
    // Forty blocks of 28 samples end at sample 1120, and the output must be silent from there on.
    EXPECT_EQ(sink.samples[2 * ref.samples.size()], 0);
    // A name the bank does not hold plays nothing.
    b.sound = f.streamed("NONE.VAG");
    EXPECT_EQ(f.context.QuickPlaySound(&b, 1), 0u);
}

// A stream started right after a movie (a level's first sound) takes the stream file back
// before it plays, so it sounds and the refresh a fifth of a second later leaves it playing.
TEST(AudSound, AStreamStartedJustAfterAMovieSoundsAndOutlivesTheRefresh) {
    std::vector<uint8_t> bytes(48, 0);
    const std::vector<uint8_t> body =
        adpcmBytes({adpcmRamp(4, 0), adpcmRamp(5, 0), adpcmRamp(6, SPU_FLAG_END)});
    bytes.insert(bytes.end(), body.begin(), body.end());
    SoundFixture f;
    ASSERT_TRUE(f.start({{"SONG.VAG", bytes}}));
    f.context.HandleMovieStart();
    hostSoundKitRecord(true);
    hostSoundKitClearLog();
    AUD_BASIC_SOUND b;
    f.context.InitSoundStruct(&b);
    b.sound = f.streamed("SONG.VAG");
    // Looped, since the three blocks hold just 84 samples and a single pass would be over long
    // before the twenty frames are.
    const uint32_t h = f.context.QuickPlaySound(&b, -1);
    ASSERT_NE(h, 0u);
    f.frames(20);
    hostSoundKitRecord(false);
    const std::vector<std::string>& log = hostSoundKitLog();
    // Finds the first logged call that begins with the prefix, whatever its arguments. A call that
    // was not made gives the end of the log, which then fails the order check below.
    auto first = [&](const std::string& prefix) {
        return std::find_if(log.begin(), log.end(),
                            [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    };
    ASSERT_NE(first("SOUND_PlayStream"), log.end());
    EXPECT_LT(first("SOUND_CreateFileInfo"), first("SOUND_PlayStream"));
    // One registration, made by the stream's own start. Twenty frames reach past the refresh at
    // 0.2 s, so a second one would be counted here.
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(),
                      [](const std::string& c) { return c.rfind("SOUND_CreateFileInfo", 0) == 0; }),
        1);
    auto* s = static_cast<AudDrv_Sound*>(f.context.GetFromHandle(h));
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->channel, nullptr);
    EXPECT_TRUE(hostSpuSounding(s->channel->voice));
}

// The attenuation arrives as the address of the value the sound goes on with.
unsigned int recordAttenuation(AUD_CALLBACK_REASON reason, unsigned int value, void* user) {
    if (reason == AUD_CALLBACK_ATTENUATION) {
        static_cast<std::vector<float>*>(user)->push_back(*hostPtr<const float>(value));
    }
    return 1;
}

TEST(AudSound, AttenuationCallbackReadsTheValueInRangeAndOut) {
    SoundFixture f;
    ASSERT_TRUE(f.start());
    std::vector<float> seen;
    AUD_CAKE_SOUND b;
    f.context.InitSoundStruct(&b);
    b.sound = f.sample({adpcmBlock(0, 0, SPU_FLAG_END | SPU_FLAG_REPEAT, std::vector<int>(28, 1))});
    b.position = {100.0f, 100.0f, 1.0f};
    b.callback = recordAttenuation;
    b.callbackUser = &seen;
    b.callbackMask = AUD_CALLBACK_MASK_ATTENUATION;
    MTH_VECTOR3 front{0.0f, 1.0f, 0.0f};
    // Five units from the sound is within the default inner radius of 10, so the expected
    // attenuation is exactly 1.
    f.context.SetListener(MTH_VECTOR3{100.0f, 95.0f, 1.0f}, &front, nullptr);
    const uint32_t h = f.context.QuickPlaySound(&b, -1);
    ASSERT_NE(h, 0u);
    for (int i = 0; i < 3; ++i) {
        // A listener placed by the caller holds for one frame, so it is placed again before each.
        f.context.SetListener(MTH_VECTOR3{100.0f, 95.0f, 1.0f}, &front, nullptr);
        f.frames(1);
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 1.0f);
    auto* s = static_cast<AudDrv_Sound3D*>(f.context.GetFromHandle(h));
    // The callback is shown the same value the sound keeps, not a copy from an earlier update.
    EXPECT_EQ(s->volumeAttenuation, seen.back());
    // Fifty units away is past the outer radius of 20. The callback is still called then and
    // receives the negative value, so a callback must be ready for less than zero.
    f.context.SetListener(MTH_VECTOR3{100.0f, 50.0f, 1.0f}, &front, nullptr);
    f.frames(1);
    EXPECT_LT(seen.back(), 0.0f) << "out of range";
}

TEST(AudSound, PositionedLoopFallsSilentOutOfRangeAndReturns) {
    SoundFixture f;
    ASSERT_TRUE(f.start());
    AUD_CAKE_SOUND b;
    f.context.InitSoundStruct(&b);
    b.sound = f.sample({adpcmBlock(0, 0, SPU_FLAG_END | SPU_FLAG_REPEAT, std::vector<int>(28, 1))});
    b.position = {100.0f, 100.0f, 1.0f};
    MTH_VECTOR3 front{0.0f, 1.0f, 0.0f};
    f.context.SetListener(MTH_VECTOR3{100.0f, 95.0f, 1.0f}, &front, nullptr);
    // No channel is promised at this point: for a positioned sound the start is left to an update
    // that finds it in range.
    const uint32_t h = f.context.QuickPlaySound(&b, -1);
    ASSERT_NE(h, 0u);
    auto* s = static_cast<AudDrv_Sound3D*>(f.context.GetFromHandle(h));
    for (int i = 0; i < 3; ++i) {
        f.context.SetListener(MTH_VECTOR3{100.0f, 95.0f, 1.0f}, &front, nullptr);
        f.frames(1);
    }
    ASSERT_NE(s->channel, nullptr) << "started at the first update in range";
    const int voice = s->channel->voice;
    EXPECT_TRUE(hostSpuKeyStatus(voice));
    EXPECT_EQ(s->volumeAttenuation, 1.0f);
    for (int i = 0; i < 40; ++i) { // past the grace, then out of range
        f.context.SetListener(MTH_VECTOR3{100.0f, i < 35 ? 95.0f : 50.0f, 1.0f}, &front, nullptr);
        f.frames(1);
    }
    EXPECT_EQ(s->channel, nullptr) << "a loop out of range gives its channel back";
    // Only the channel is given up. The sound and its handle live on, which is what lets the loop
    // take a new channel later.
    EXPECT_EQ(f.context.GetFromHandle(h), s);
    f.context.SetListener(MTH_VECTOR3{100.0f, 97.0f, 1.0f}, &front, nullptr);
    f.frames(1);
    EXPECT_NE(s->channel, nullptr) << "heard again when the listener returns";
}

} // namespace

namespace {

// Counts the voices the hardware side has keyed on. The context's own counters are not involved,
// so a channel that was released without its voice being keyed off is still noticed.
int keyedVoices() {
    int n = 0;
    for (int v = 0; v < AUD_MAX_CHANNELS; ++v) {
        n += hostSpuKeyStatus(v);
    }
    return n;
}

// What one sound's callback saw. With destroy set it destroys the sound it reports on and
// starts a looping replacement, which takes the slot just given back.
struct Reporter {
    SoundFixture* f = nullptr;
    // Filled in after QuickPlaySound returns, so a callback that destroys its sound depends on the
    // first report coming later than that.
    uint32_t handle = 0;
    bool destroy = false;
    sGDBSND* replacementSample = nullptr;
    // Zero until the replacement has been started, and so also the mark that the destruction has
    // been done.
    uint32_t replacement = 0;
    int calls = 0;
    int finished = 0;
};

// Counts the call first, then destroys the sound and starts the replacement from inside the
// callback. The check on replacement keeps later reports from doing it a second time. The context
// must not touch the destroyed sound after this returns, since its slot may already belong to the
// replacement.
unsigned int report(AUD_CALLBACK_REASON reason, unsigned int, void* user) {
    auto* r = static_cast<Reporter*>(user);
    ++r->calls;
    r->finished += reason == AUD_CALLBACK_FINISHED;
    if (r->destroy && !r->replacement) {
        r->f->context.DestroySound(r->handle);
        AUD_BASIC_SOUND b;
        r->f->context.InitSoundStruct(&b);
        b.sound = r->replacementSample;
        r->replacement = r->f->context.QuickPlaySound(&b, -1);
    }
    return 1;
}

// Three sounds of one priority; the middle one's callback destroys it, from the update walk
// (its end, its start's attenuation) or from StopSound, and starts another. The others end as
// they would have, the new one plays on, and every pool slot comes back once.
TEST(AudSound, CallbacksMayDestroyTheSoundTheyReportOn) {
    struct Case {
        const char* what;
        bool positioned;
        bool stop;
        uint32_t mask;
    } cases[] = {
        {"plain, at its end", false, false, AUD_CALLBACK_MASK_FINISHED},
        {"plain, stopped", false, true, AUD_CALLBACK_MASK_FINISHED},
        {"positioned, at its end", true, false, AUD_CALLBACK_MASK_FINISHED},
        {"positioned, at its start", true, false, AUD_CALLBACK_MASK_ATTENUATION},
        {"positioned, stopped", true, true, AUD_CALLBACK_MASK_FINISHED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundFixture f;
        ASSERT_TRUE(f.start());
        // 60 x 28 samples at a rate of 3360 last half a second.
        std::vector<AdpcmBlock> blocks(60, adpcmRamp(8, 0));
        blocks.back()[1] = SPU_FLAG_END;
        sGDBSND* once = f.sample(blocks, 3360); // half a second
        sGDBSND* loop = f.sample({adpcmRamp(4, SPU_FLAG_END | SPU_FLAG_REPEAT)});
        Reporter r[3];
        for (int i = 0; i < 3; ++i) {
            r[i].f = &f;
            r[i].destroy = i == 1;
            r[i].replacementSample = loop;
            if (c.positioned) {
                AUD_CAKE_SOUND b;
                f.context.InitSoundStruct(&b);
                b.sound = once;
                b.position = {1.0f, 1.0f, 1.0f};
                b.callback = report;
                b.callbackUser = &r[i];
                // Only the middle sound uses the mask of the case. Its neighbours report their
                // end, so that each can be shown to finish exactly once.
                b.callbackMask = i == 1 ? c.mask : AUD_CALLBACK_MASK_FINISHED;
                r[i].handle = f.context.QuickPlaySound(&b, 1);
            } else {
                AUD_BASIC_SOUND b;
                f.context.InitSoundStruct(&b);
                b.sound = once;
                b.callback = report;
                b.callbackUser = &r[i];
                b.callbackMask = i == 1 ? c.mask : AUD_CALLBACK_MASK_FINISHED;
                r[i].handle = f.context.QuickPlaySound(&b, 1);
            }
            ASSERT_NE(r[i].handle, 0u) << i;
        }
        f.frames(2);
        if (c.stop) {
            ASSERT_NE(f.context.GetFromHandle(r[1].handle), nullptr);
            // The callback destroys the sound while StopSound is still working on it, and the call
            // must still answer 0.
            EXPECT_EQ(f.context.StopSound(r[1].handle, 0.0f), 0u);
        }
        // Two seconds, well past the half second of the samples and the start grace, so what still
        // sounds can only be the looping replacement.
        f.frames(120);
        EXPECT_EQ(r[0].finished, 1);
        EXPECT_EQ(r[2].finished, 1);
        EXPECT_GE(r[1].calls, 1);
        for (const Reporter& each : r) {
            EXPECT_EQ(f.context.GetFromHandle(each.handle), nullptr);
        }
        ASSERT_NE(r[1].replacement, 0u);
        EXPECT_EQ(f.context.GetStatus(r[1].replacement), 1u);
        EXPECT_EQ(keyedVoices(), 1);
        EXPECT_EQ(f.context.data->soundCount, 1);
        f.context.DestroySound(r[1].replacement);
        // The key-off reaches the voice with the next update, so the voices are counted after a
        // frame.
        f.frames(1);
        EXPECT_EQ(f.context.data->soundCount, 0);
        // The pools must be back at exactly zero: a slot that was not returned would leave the
        // number above it, and one returned twice would upset it too.
        EXPECT_EQ(f.context.data->GetSatPtr(AUD_SAT_SOUND)->used, 0);
        EXPECT_EQ(f.context.data->GetSatPtr(AUD_SAT_CHANNEL)->used, 0);
        EXPECT_EQ(keyedVoices(), 0);
    }
}

// A positioned sound starts at the first update that finds it audible and after its delay; one
// that cannot start then is gone unless it loops; played again it keeps one voice.
TEST(AudSound, PositionedSoundsStartWhenTheyCanAndKeepOneVoice) {
    struct Case {
        const char* what;
        int loops;
        float delay;
        bool inRange;
        bool playAgain;
        bool aliveEarly; // after 0.05 s
        int voicesEarly;
        bool aliveLate; // after 0.5 s
        int voicesLate;
        bool aliveEnd; // after 2 s
        int ends;
    } cases[] = {
        {"inaudible one-shot", 1, 0.0f, false, false, false, 0, false, 0, false, 1},
        {"inaudible loop", -1, 0.0f, false, false, true, 0, true, 0, true, 0},
        {"delayed one-shot", 1, 0.2f, true, false, true, 0, true, 1, false, 1},
        {"loop played again", -1, 0.0f, true, true, true, 1, true, 1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundFixture f;
        ASSERT_TRUE(f.start());
        std::vector<AdpcmBlock> blocks(60, adpcmRamp(8, 0));
        // Looping needs the repeat flag in the sample data as well as the negative count passed to
        // PlaySound.
        blocks.back()[1] = c.loops < 0 ? SPU_FLAG_END | SPU_FLAG_REPEAT : SPU_FLAG_END;
        Reporter r;
        AUD_CAKE_SOUND b;
        f.context.InitSoundStruct(&b);
        b.sound = f.sample(blocks, 1680); // one second
        b.position = c.inRange ? MTH_VECTOR3{1.0f, 1.0f, 1.0f} : MTH_VECTOR3{50.0f, 1.0f, 1.0f};
        b.callback = report;
        b.callbackUser = &r;
        b.callbackMask = AUD_CALLBACK_MASK_FINISHED;
        const uint32_t h = f.context.CreateSound(&b);
        // The answer is 1 even for a sound out of range, because whether it can start is settled
        // in an update and not here.
        ASSERT_EQ(f.context.PlaySound(h, c.delay, c.loops), 1u);
        f.frames(3);
        if (c.playAgain) {
            // Playing it again must reuse the running voice. A second voice for the same sound
            // would show as a count of 2 below.
            EXPECT_EQ(f.context.PlaySound(h, 0.0f, c.loops), 1u);
            f.frames(1);
        }
        EXPECT_EQ(f.context.GetFromHandle(h) != nullptr, c.aliveEarly);
        EXPECT_EQ(keyedVoices(), c.voicesEarly);
        f.frames(27);
        EXPECT_EQ(f.context.GetFromHandle(h) != nullptr, c.aliveLate);
        EXPECT_EQ(keyedVoices(), c.voicesLate);
        f.frames(90);
        EXPECT_EQ(f.context.GetFromHandle(h) != nullptr, c.aliveEnd);
        EXPECT_EQ(r.finished, c.ends);
        // In some cases the sound is already gone. Destroying an unknown handle is allowed, so no
        // check is needed.
        f.context.DestroySound(h);
        f.frames(1);
        EXPECT_EQ(keyedVoices(), 0);
    }
}

TEST(AudContext, ListenerFollowsTheCurrentCameraWithItsRoll) {
    SoundFixture f;
    ASSERT_TRUE(f.start());
    static sQENENGINE engine{};
    static sQENOBJ_CAMERA camera{};
    static sQENOBJECT object{};
    object.Type = QEN_OBJECT_CAMERA;
    object.pTypeData = &camera;
    // The previous engine is remembered and restored at the end, since the current engine and
    // camera are global and the static objects here would otherwise steer the listener of later
    // tests.
    sQENENGINE* previous = qenEN_SetCurrent(&engine);
    qenGL_SetCurrentCamera(&object);
    // Looking along +x: the top leans out of the vertical by the roll alone (the field of view
    // is a different angle).
    struct Case {
        MTH_VECTOR3 from, at;
        float roll, fov;
        float topZ;
    } cases[] = {
        {{1, 2, 3}, {11, 2, 3}, 0.0f, 1.0f, 1.0f},
        {{4, 2, 3}, {14, 2, 3}, 1.5707964f, 1.0f, 0.0f},
        {{4, 5, 3}, {4, 15, 3}, 0.5f, 1.2f, std::cos(0.5f)},
    };
    for (const Case& c : cases) {
        camera.From = c.from;
        camera.At = c.at;
        camera.Roll = c.roll;
        camera.Fov = c.fov;
        f.frames(1);
        MTH_VECTOR3 at{}, front{}, top{};
        f.context.GetListener(&at, &front, &top);
        EXPECT_EQ(at.x, c.from.x);
        EXPECT_EQ(at.y, c.from.y);
        const MTH_VECTOR3 d{c.at.x - c.from.x, c.at.y - c.from.y, c.at.z - c.from.z};
        // The camera looks 10 units ahead, so a product of 10 means that front has length 1 and
        // lies along the view. The sign is left open.
        EXPECT_NEAR(std::fabs(front.x * d.x + front.y * d.y + front.z * d.z), 10.0f, 1e-4f);
        EXPECT_NEAR(std::fabs(top.z), c.topZ, 1e-4f) << c.roll;
        // The top must be at right angles to the view, whatever the roll.
        EXPECT_NEAR(top.x * d.x + top.y * d.y + top.z * d.z, 0.0f, 1e-4f);
    }
    // A caller placing the listener during a frame keeps the camera out of that frame only.
    MTH_VECTOR3 placed{-7.0f, 0.0f, 0.0f}, ahead{0.0f, 1.0f, 0.0f};
    f.context.SetListener(placed, &ahead, nullptr);
    f.frames(1);
    MTH_VECTOR3 at{};
    f.context.GetListener(&at, nullptr, nullptr);
    EXPECT_EQ(at.x, -7.0f);
    f.frames(1);
    f.context.GetListener(&at, nullptr, nullptr);
    // One frame later the listener is back at the camera, whose last position in the cases above
    // has x = 4.
    EXPECT_EQ(at.x, 4.0f);
    qenGL_SetCurrentCamera(nullptr);
    qenEN_SetCurrent(previous);
}

// A room's volume: an extruded square, x from x0 to x1 and y and z from 0 to 10.
struct RoomVolume {
    sXGVertex corners[4];
    sQENOBJ_XGONE rec;
    sQENVTABLE table;
    sQENOBJECT object;

    // Fills the whole chain from the engine object to the corners. The object points at rec and
    // table, and rec at corners, all within this struct, so it must not be copied or moved after
    // this call.
    void place(float x0, float x1) {
        corners[0] = {x0, 0};
        corners[1] = {x1, 0};
        corners[2] = {x1, 10};
        corners[3] = {x0, 10};
        rec = sQENOBJ_XGONE{};
        rec.Vertices = corners;
        rec.VertexCount = 4;
        rec.Height = 10;
        // With a unit transform, object and world coordinates are the same, which is why both
        // bounds below can be given the same numbers.
        mthX_BuildUnit(&rec.XForm);
        rec.Bound.OMin = rec.Bound.WMin = {x0, 0, 0};
        rec.Bound.OMax = rec.Bound.WMax = {x1, 10, 10};
        table = sQENVTABLE{};
        // These functions have no captures and find the data through the object passed in, so they
        // work for several volumes at once.
        table.GetXFormPtr = [](sQENOBJECT* o) {
            return &static_cast<sQENOBJ_XGONE*>(o->pTypeData.get())->XForm;
        };
        table.GetBoundPtr = [](sQENOBJECT* o) {
            return &static_cast<sQENOBJ_XGONE*>(o->pTypeData.get())->Bound;
        };
        object = sQENOBJECT{};
        object.Type = QEN_OBJECT_XGONE;
        object.pTypeData = &rec;
        object.pVTable = &table;
    }
};

// Two rooms side by side with a junction at their wall: from inside the first, within the
// junction, the second is heard too and keeps sounding frame after frame; leaving both stops
// both at once.
TEST(AudRooms, ARoomHeardThroughAJunctionKeepsSoundingUntilTheListenerLeaves) {
    SoundFixture f;
    ASSERT_TRUE(f.start());
    static RoomVolume volumes[2];
    volumes[0].place(0, 10);
    volumes[1].place(10, 20);
    sGDBSND* loop = f.sample({adpcmRamp(4, SPU_FLAG_END | SPU_FLAG_REPEAT)});
    uint32_t rooms[2];
    for (int i = 0; i < 2; ++i) {
        AUD_ROOM r;
        f.context.InitSoundStruct(&r);
        r.roomId = 20 + i;
        r.sound = loop;
        r.volumeObject = &volumes[i].object;
        // The two rooms have different environments, 5 and 6, so the value left in the context
        // shows which of them was updated last.
        r.environment = 5 + i;
        rooms[i] = f.context.CreateSound(&r);
        ASSERT_EQ(f.context.PlaySound(rooms[i], 0.0f, -1), 1u);
    }
    AUD_JUNCTION j;
    f.context.InitSoundStruct(&j);
    j.room1 = rooms[0];
    j.room2 = rooms[1];
    // The junction sits on the shared wall. From x = 8 it is 2 away, inside its outer radius of 4;
    // from x = 3 it is 7 away and out of reach.
    j.position = {10.0f, 5.0f, 5.0f};
    j.innerRadius = 1.0f;
    j.outerRadius = 4.0f;
    ASSERT_NE(f.context.CreateJunction(&j), 0u);
    auto* a = static_cast<AudDrv_Room*>(f.context.GetFromHandle(rooms[0]));
    auto* b = static_cast<AudDrv_Room*>(f.context.GetFromHandle(rooms[1]));
    MTH_VECTOR3 front{1.0f, 0.0f, 0.0f};
    auto stand = [&](float x, int frames) {
        for (int i = 0; i < frames; ++i) {
            // The listener is placed before each frame, since a placement lasts for one frame.
            f.context.SetListener(MTH_VECTOR3{x, 5.0f, 5.0f}, &front, nullptr);
            f.frames(1);
        }
    };
    stand(8.0f, 5);
    EXPECT_TRUE(a->IsPlaying());
    EXPECT_TRUE(b->IsPlaying()) << "heard through the junction";
    EXPECT_EQ(keyedVoices(), 2);
    EXPECT_EQ(f.context.data->environment, 5) << "the room the listener is in is updated last";
    stand(3.0f, 1); // out of the junction's reach: the room behind falls silent
    EXPECT_TRUE(a->IsPlaying());
    EXPECT_FALSE(b->IsPlaying());
    stand(30.0f, 2); // the stops reach the voices with the next update
    EXPECT_FALSE(a->IsPlaying());
    EXPECT_FALSE(b->IsPlaying());
    EXPECT_EQ(keyedVoices(), 0);
}

// A room's end callback may delete the room during the room update and start another sound,
// which takes the room's slot once the room is freed; a positioned sound inside the room
// forgets it.
TEST(AudRooms, ARoomsCallbackMayDeleteItsRoom) {
    SoundFixture f;
    ASSERT_TRUE(f.start());
    static RoomVolume volume;
    volume.place(0, 10);
    AUD_CAKE_SOUND inside;
    f.context.InitSoundStruct(&inside);
    inside.sound = f.sample({adpcmRamp(4, SPU_FLAG_END | SPU_FLAG_REPEAT)});
    inside.position = {2.0f, 2.0f, 2.0f};
    // Created before the room, so that the room has to find and claim a sound that is already
    // there.
    auto* positioned =
        static_cast<AudDrv_Sound3D*>(f.context.GetFromHandle(f.context.CreateSound(&inside)));
    ASSERT_NE(positioned, nullptr);
    std::vector<AdpcmBlock> blocks(30, adpcmRamp(8, 0));
    blocks.back()[1] = SPU_FLAG_END;
    Reporter r;
    r.f = &f;
    r.destroy = true;
    r.replacementSample = f.sample({adpcmRamp(4, SPU_FLAG_END | SPU_FLAG_REPEAT)});
    AUD_ROOM room;
    f.context.InitSoundStruct(&room);
    // 30 x 28 samples at a rate of 3360 last a quarter of a second.
    room.sound = f.sample(blocks, 3360); // a quarter of a second
    room.volumeObject = &volume.object;
    room.callback = report;
    room.callbackUser = &r;
    room.callbackMask = AUD_CALLBACK_MASK_FINISHED;
    r.handle = f.context.CreateSound(&room);
    // The sound at (2, 2, 2) lies inside the volume from 0 to 10, so creating the room ties the
    // two together.
    EXPECT_EQ(positioned->room, f.context.GetFromHandle(r.handle));
    ASSERT_EQ(f.context.PlaySound(r.handle, 0.0f, 1), 1u);
    f.context.SetListener(MTH_VECTOR3{5.0f, 5.0f, 5.0f}, nullptr, nullptr);
    f.frames(90);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(f.context.GetFromHandle(r.handle), nullptr);
    EXPECT_EQ(f.context.data->roomCount, 0);
    // The link must be cleared, because the room's slot is free for another sound and a pointer
    // left behind would lead to whatever takes it.
    EXPECT_EQ(positioned->room, nullptr);
    ASSERT_NE(r.replacement, 0u);
    EXPECT_EQ(f.context.GetStatus(r.replacement), 1u);
    EXPECT_EQ(keyedVoices(), 1);
    // Rooms and sounds share this pool. Two slots are in use, the positioned sound's and the
    // replacement's, so the room's own came back.
    EXPECT_EQ(f.context.data->GetSatPtr(AUD_SAT_SOUND)->used, 2);
}

// The whole-context operations and the movie's preparation leave nothing playing or held.
TEST(AudContext, KillsAndTheMovieStartGiveTheirObjectsBack) {
    SoundFixture f;
    ASSERT_TRUE(f.start({{"SONG.VAG", std::vector<uint8_t>(48 + 16 * 40, 0)}}));
    sGDBSND* loopA = f.sample({adpcmRamp(4, SPU_FLAG_END | SPU_FLAG_REPEAT)});
    sGDBSND* loopB = f.sample({adpcmRamp(5, SPU_FLAG_END | SPU_FLAG_REPEAT)});
    static RoomVolume volume;
    volume.place(0, 10);
    auto play = [&](sGDBSND* s) {
        AUD_BASIC_SOUND b;
        f.context.InitSoundStruct(&b);
        b.sound = s;
        return f.context.QuickPlaySound(&b, -1);
    };
    const uint32_t a1 = play(loopA), a2 = play(loopA), b1 = play(loopB);
    AUD_ROOM r;
    f.context.InitSoundStruct(&r);
    r.sound = loopA;
    r.volumeObject = &volume.object;
    const uint32_t room = f.context.CreateSound(&r);
    f.context.PlaySound(room, 0.0f, -1);
    f.context.SetListener(MTH_VECTOR3{5.0f, 5.0f, 5.0f}, nullptr, nullptr);
    f.frames(2);
    // Three plain sounds and the room, each with a voice.
    ASSERT_EQ(keyedVoices(), 4);

    // By sample: its sounds only, not the room of the same sample.
    f.context.KillSoundsByGDB(loopA);
    EXPECT_EQ(f.context.GetFromHandle(a1), nullptr);
    EXPECT_EQ(f.context.GetFromHandle(a2), nullptr);
    EXPECT_NE(f.context.GetFromHandle(b1), nullptr);
    EXPECT_NE(f.context.GetFromHandle(room), nullptr);
    // Just the sound of the other sample is left. The room is counted separately, in roomCount.
    EXPECT_EQ(f.context.data->soundCount, 1);
    f.frames(1);
    EXPECT_EQ(keyedVoices(), 2);

    // The movie's start: every channel released, its sound told; the stream file registered
    // again 0.2 s into the updates.
    AUD_BASIC_SOUND s;
    f.context.InitSoundStruct(&s);
    s.sound = f.streamed("SONG.VAG");
    const uint32_t song = f.context.QuickPlaySound(&s, -1);
    ASSERT_NE(song, 0u);
    hostSoundKitRecord(true);
    hostSoundKitClearLog();
    const uint32_t field = hostVblankCount();
    f.context.HandleMovieStart();
    // Preparing the movie waits 25 vertical blanks inside the call, so it blocks the caller for
    // that time.
    EXPECT_EQ(hostVblankCount(), field + 25);
    EXPECT_EQ(f.context.data->channelCount, 0);
    // Losing the channel does not destroy the sound: its handle still works, but it no longer
    // points at a channel that may be given to another.
    EXPECT_EQ(static_cast<AudDrv_Sound*>(f.context.GetFromHandle(b1))->channel, nullptr);
    // Compares the whole logged call with its arguments, unlike the prefix search used for the
    // stream after a movie.
    auto logged = [](const std::string& call) {
        const std::vector<std::string>& log = hostSoundKitLog();
        return std::count(log.begin(), log.end(), call);
    };
    EXPECT_EQ(logged("SOUND_FreeFileID(14593280)"), 1);
    const std::string reRegister =
        "SOUND_CreateFileInfo(14593280,cdrom0:\\DUSKVANE\\STRVAG.DAT;1,0)";
    f.context.Update(0.1f);
    EXPECT_EQ(logged(reRegister), 0);
    f.context.Update(0.1f);
    EXPECT_EQ(logged(reRegister), 1);
    // The timer runs once, so further updates do not register the file again.
    f.context.Update(0.1f);
    EXPECT_EQ(logged(reRegister), 1);
    hostSoundKitRecord(false);

    // Everything: sounds, rooms, junctions and channels, and the handles start again at 1.
    AUD_JUNCTION j;
    f.context.InitSoundStruct(&j);
    // The second room is left at its default. A junction with one room is still created and has to
    // be cleaned up with the rest.
    j.room1 = room;
    ASSERT_NE(f.context.CreateJunction(&j), 0u);
    f.frames(2);
    EXPECT_EQ(f.context.KillAllSounds(), 1);
    AudDrv_CntxtData* d = f.context.data;
    EXPECT_EQ(d->soundCount + d->roomCount + d->junctionCount + d->channelCount, 0);
    // The counters above and the pools are kept apart, so the pools are checked as well. Rooms
    // need no pool of their own here, as they live in the sound pool.
    for (AudDrv_SatType pool : {AUD_SAT_SOUND, AUD_SAT_CHANNEL, AUD_SAT_JUNCTION}) {
        EXPECT_EQ(d->GetSatPtr(pool)->used, 0) << pool;
    }
    f.frames(1);
    EXPECT_EQ(keyedVoices(), 0);
    // Since the count starts over, a handle kept from before the kill can name a different sound
    // afterwards: 1 was loopA's first sound and is now loopB's. Old handles have to be dropped.
    EXPECT_EQ(play(loopB), 1u);
}

} // namespace
