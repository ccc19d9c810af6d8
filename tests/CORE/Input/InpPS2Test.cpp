// The console pads end to end: scripted pads in the pad library, the pad thread woken by the
// kernel at every vertical blank, the ring and the records.

// The file layer's record names clash with <sys/stat.h>: its header comes first.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CORE/Input/InpPS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Kernel/Kernel.h"
#include "Host/Kernel/Vblank.h"
#include "Host/Libpad/Libpad.h"
#include "Host/Sif/Sif.h"
#include "support/DiscBuilder.h"
#include "support/FakeClock.h"
#include "support/PadScript.h"
#include "support/TraceRecorder.h"

namespace {

// Runs the input context against a scripted pad library, a fake clock and a disc that holds or
// lacks the pad modules. A test calls start() with a script, lets vertical blanks pass so that the
// pad thread samples, and calls frame() to turn the samples into records. Pad states and the two
// mapping tables are globals, so forget() resets them around each run.
class InpPS2 : public ::testing::Test {
protected:
    void SetUp() override {
        g_CurrentPath = 1;
        // The root has to be set before a test initializes the context, since the pad modules are
        // looked up on this disc.
        hostSetDiscRoot(disc.root().c_str());
        restart();
    }
    void TearDown() override {
        forget();
        hostSetDiscRoot(nullptr);
    }

    void forget() {
        hostKernelReset(); // the pad thread of the last run stays parked
        hostVblankReset();
        hostPadReset();
        hostSifReset();
        InpPS2_ResetGlobals();
    }
    // A fresh program: no thread, no pads, the pad modules on the disc unless removed.
    void restart(bool sio2man = true, bool padman = true) {
        forget();
        // Removing the whole directory first keeps a module of the previous run from staying when
        // its flag is now false.
        disc.remove("MODULES");
        if (sio2man) {
            disc.module("SIO2MAN.IRX");
        }
        if (padman) {
            disc.module("PADMAN.IRX");
        }
        context = std::make_unique<cINPCONTEXT_PS2>();
        // Emptied so that counts of trace lines cover the new run alone.
        traces.clear();
    }
    void start(const PadScript& pads) {
        // The script comes first because Initialize already opens the ports and takes one sample,
        // which the index checks below count.
        pads.install();
        context->Initialize(0, 0);
    }
    void vblanks(int n) {
        for (int i = 0; i < n; ++i) {
            // Moving the clock before each tick gives successive samples growing time stamps.
            clock.advanceMs(16);
            hostVblankTick();
        }
    }
    // The shell's frame: the samples since the last frame become the records.
    void frame() {
        context->EndFrameUpdate();
        context->BeginFrameUpdate();
        context->UpdateControllers(INP_UPDATE_DEFAULT, context.get());
    }
    // The last sample the pad thread wrote for a logical pad.
    const CInp2ControllerState& lastSample(int logical = 0) {
        // The write index names the next free place, and GetControllerState counts from the read
        // index. With write 13 and read 0 the last sample is number 12.
        int back = static_cast<int>(context->GetWriteIndex()) - 1 -
                   static_cast<int>(context->GetReadIndex());
        return *context->GetControllerState(static_cast<unsigned>(logical), back);
    }
    // Lines of the recorder that mention the text, in order.
    std::vector<std::string> linesWith(const std::string& text) const {
        std::vector<std::string> out;
        for (const auto& l : traces.lines()) {
            if (l.find(text) != std::string::npos) {
                out.push_back(l);
            }
        }
        return out;
    }

    DiscBuilder disc;
    FakeClock clock;
    TraceRecorder traces;
    std::unique_ptr<cINPCONTEXT_PS2> context;
};

TEST_F(InpPS2, AnalogPadRunsItsModeSequenceToPressureMode) {
    for (int failures : {0, 1}) {
        restart();
        // A refused request has to be repeated without leaving a mark: the second round expects
        // the same three lines as the first.
        hostPadFailRequests(0, failures);
        start(PadScript().plug(0));
        EXPECT_TRUE(traces.contains("Initialised Pad Module"));
        EXPECT_TRUE(traces.contains("Pad Initialised port=0 slot=0 opened"));
        EXPECT_TRUE(traces.contains("Pad Initialised port=1 slot=0 opened"));
        EXPECT_EQ(iConnectedControllerCount, 1);
        EXPECT_EQ(gLogicalPadToPhysicalPadMap[0], 0);
        EXPECT_EQ(gPhysicalPadToLogicalPadMap[1], -1);
        EXPECT_GT(InpPS2_ThreadID, 1);
        ThreadParam main{};
        // Id 0 asks about the calling thread, whose priority has to be 2 once the pad thread is
        // running.
        ReferThreadStatus(0, &main);
        EXPECT_EQ(main.currentPriority, 2);

        vblanks(12);
        EXPECT_EQ(gPhysicalPads[0].m_ModeKind, CPS2Controller::kKindPressure) << failures;
        EXPECT_EQ(gPhysicalPads[0].m_Phase, CPS2Controller::kPhaseDone);
        // The mode byte the pad reports last: 0x79 with pressure on, against 0x41 for the digital
        // pad below.
        EXPECT_EQ(gPhysicalPads[0].m_TerminalMode, 0x79);
        const std::vector<std::string> expected = {
            "DualShock Pad: port=0 slot=0 [ analog locked  ]",
            "DualShock2 Pad: port=0 slot=0 [ motors enabled ]",
            "DualShock2 Pad: port=0 slot=0 [pressure enabled]",
        };
        EXPECT_EQ(linesWith("Pad: port="), expected) << failures;
        EXPECT_FALSE(traces.contains("actAlign")) << failures;
        EXPECT_EQ(lastSample().buttons[INP2S_NOTREADABLE] & INP_BIT_HELD, 0);
    }
}

TEST_F(InpPS2, DigitalPadGivesButtonsAndCentredSticks) {
    // The script also pushes the left stick into a corner; a digital pad must still report it as
    // centred.
    start(PadScript().plug(0, HostPadKind::Digital).press(0, PAD_CROSS).leftStick(0, 0, 0));
    vblanks(2);
    EXPECT_EQ(gPhysicalPads[0].m_ModeKind, CPS2Controller::kKindDigital);
    EXPECT_EQ(gPhysicalPads[0].m_Phase, CPS2Controller::kPhaseDone);
    EXPECT_EQ(gPhysicalPads[0].m_TerminalMode, 0x41);
    const CInp2ControllerState& s = lastSample();
    EXPECT_EQ(s.buttons[INP2S_CROSS] & INP_BIT_HELD, 1);
    EXPECT_EQ(s.buttons[INP2S_NOTREADABLE], 0);
    for (float v : s.axes) {
        EXPECT_EQ(v, 0.0f);
    }
    EXPECT_TRUE(linesWith("Pad: port=").empty());
}

TEST_F(InpPS2, AMissingModuleLeavesThePadsUnassigned) {
    struct Case {
        bool sio2man, padman;
        const char* message;
    };
    for (const Case& c : {Case{false, true, "Can't load module sio2man"},
                          Case{true, false, "Can't load module padman"}}) {
        restart(c.sio2man, c.padman);
        start(PadScript().plug(0));
        vblanks(3);
        // Each pad tries the load again.
        EXPECT_EQ(traces.count(c.message), 2) << c.message;
        EXPECT_FALSE(traces.contains("Initialised Pad Module")) << c.message;
        EXPECT_EQ(iConnectedControllerCount, 0) << c.message;
        // One sample at start-up and one for each of the three blanks make 4.
        EXPECT_EQ(context->GetWriteIndex(), 4u) << "the thread samples all the same";
    }
}

TEST_F(InpPS2, OnePadInTheSecondPortIsLogicalPadZero) {
    // The pad in port 0 appears at blank 5, when the one in port 1 has already become logical pad
    // 0.
    start(PadScript().plug(1, HostPadKind::Digital).at(5).plug(0, HostPadKind::Digital));
    EXPECT_EQ(gLogicalPadToPhysicalPadMap[0], 1);
    EXPECT_EQ(gPhysicalPadToLogicalPadMap[1], 0);
    EXPECT_EQ(gPhysicalPadToLogicalPadMap[0], -1);
    vblanks(8);
    // A pad plugged in later is assigned once it can be read.
    EXPECT_EQ(iConnectedControllerCount, 2);
    EXPECT_EQ(gLogicalPadToPhysicalPadMap[1], 0);
    EXPECT_EQ(gPhysicalPadToLogicalPadMap[0], 1);
}

TEST_F(InpPS2, CrossOnTheBootScreenChoosesLogicalPadZero) {
    struct Case {
        const char* name;
        bool crossOnPort0, crossOnPort1;
        int firstPhysical;
    };
    // With Cross down on both pads in the same pass, the second port wins.
    const Case cases[] = {
        {"second pad first", false, true, 1},
        {"first pad first", true, false, 0},
        {"both in one pass", true, true, 1},
    };
    for (const Case& c : cases) {
        restart();
        PadScript pads;
        pads.plug(0, HostPadKind::Digital).plug(1, HostPadKind::Digital).at(4);
        if (c.crossOnPort0) {
            pads.press(0, PAD_CROSS);
        }
        if (c.crossOnPort1) {
            pads.press(1, PAD_CROSS);
        }
        // Later presses on the other pad change nothing once the choice is made.
        pads.at(6).press(0, PAD_CROSS).press(1, PAD_CROSS);
        start(pads);
        vblanks(2);
        // Set after two blanks, so the choice is open when the script presses Cross at blank 4.
        bAssignPrimaryControllerOnXPress = 1;
        vblanks(2);
        EXPECT_EQ(bAssignPrimaryControllerOnXPress, 0) << c.name;
        EXPECT_EQ(gLogicalPadToPhysicalPadMap[0], c.firstPhysical) << c.name;
        // Physical pads are 0 and 1, so 1 - firstPhysical is the other one, which has to become
        // logical pad 1.
        EXPECT_EQ(gLogicalPadToPhysicalPadMap[1], 1 - c.firstPhysical) << c.name;
        EXPECT_EQ(gPhysicalPadToLogicalPadMap[c.firstPhysical], 0) << c.name;
        EXPECT_EQ(gPhysicalPadToLogicalPadMap[1 - c.firstPhysical], 1) << c.name;
        // Blanks 5 to 7 take in the later presses at blank 6, with the choice already made.
        vblanks(3);
        EXPECT_EQ(gLogicalPadToPhysicalPadMap[0], c.firstPhysical) << c.name;
    }
}

TEST_F(InpPS2, APulledPadIsUnreadableAndRerunsItsSequenceWhenPutBack) {
    start(PadScript().plug(0).at(20).pull(0).at(25).plug(0));
    vblanks(12);
    ASSERT_EQ(gPhysicalPads[0].m_ModeKind, CPS2Controller::kKindPressure);
    vblanks(8); // vertical blank 20: pulled
    EXPECT_EQ(lastSample().buttons[INP2S_NOTREADABLE] & INP_BIT_HELD, 1);
    EXPECT_EQ(gPhysicalPads[0].m_ModeKind, CPS2Controller::kKindNone);
    EXPECT_EQ(gPhysicalPads[0].m_Phase, CPS2Controller::kPhaseIdentify);
    // Blanks 21 to 24, still without the pad.
    vblanks(4);
    EXPECT_EQ(lastSample().buttons[INP2S_NOTREADABLE] & INP_BIT_HELD, 1);
    EXPECT_EQ(gLogicalPadToPhysicalPadMap[0], 0) << "the mapping stays";
    // Blanks 25 to 36: the pad is back and has to go through identification and the mode sequence
    // once more, which is why its trace lines are counted twice below.
    vblanks(12);
    EXPECT_EQ(gPhysicalPads[0].m_ModeKind, CPS2Controller::kKindPressure);
    EXPECT_EQ(lastSample().buttons[INP2S_NOTREADABLE] & INP_BIT_HELD, 0);
    EXPECT_EQ(traces.count("[ analog locked  ]"), 2);
    EXPECT_EQ(traces.count("[pressure enabled]"), 2);
}

TEST_F(InpPS2, OneSlotPerVerticalBlankAndShortPressesReachTheFrame) {
    start(PadScript()
              .plug(0)
              .at(14)
              .press(0, PAD_START)
              .leftStick(0, 255, 0)
              .at(15)
              .release(0, PAD_START));
    vblanks(12);
    // Consumes the start-up sample and the first twelve, so the next frame holds just blanks 13 to
    // 15.
    frame();
    vblanks(3); // 13, 14 (START down), 15 (START up)
    frame();
    EXPECT_EQ(Inp2_GetSampleCount(), 3);
    // START was down for the single sample of blank 14 and up again at 15. The frame still reports
    // it as pressed, which a look at the last sample alone would miss.
    EXPECT_EQ(INP_BTN_PRESSED(0, INP2_START), 1);
    EXPECT_EQ(INP_BTN_TOUCHED(0, INP2_START), 1);
    // 255 is 127 steps from the centre 128: 127 / 128 less the dead zone of 0.3, divided by 0.7,
    // gives about 0.989. A vertical byte of 0 gives +1.
    EXPECT_NEAR(INP_GET_AXE(0, INP_AXE_LEFT, INP_STICK_X), (127.0f / 128.0f - 0.3f) / 0.7f, 1e-6f);
    EXPECT_FLOAT_EQ(INP_GET_AXE(0, INP_AXE_LEFT, INP_STICK_Y), 1.0f);
    // Two axes near 1 would have a length of about 1.41; the magnitude is capped at 1.
    EXPECT_FLOAT_EQ(INP_GET_AXE_MAGNITUDE(0, INP_AXE_LEFT), 1.0f);
    EXPECT_GT(context->GetLastActivity(0), 0u);
    uint64_t stamp = Inp2_GetControllerState(0, 1)->time;
    EXPECT_EQ(context->GetLastActivity(0), Inp2_GetControllerState(0, 2)->time);
    EXPECT_GT(Inp2_GetControllerState(0, 2)->time, stamp);
    EXPECT_EQ(context->m_LastSamplingTime, Inp2_GetControllerState(0, 2)->time);
    vblanks(1);
    frame();
    // The press took up the last frame, so the release at blank 15 is reported by this one.
    EXPECT_EQ(INP_BTN_PRESSED(0, INP2_START), 0);
    EXPECT_EQ(INP_BTN_RELEASED(0, INP2_START), 1);
}

TEST_F(InpPS2, AFullRingDoesNotStoreTheNextSample) {
    // Pass 0 ran at start-up into slot 0; passes 1 to 62 fill the ring up to the read index.
    start(PadScript().plug(0, HostPadKind::Digital).at(63).press(0, PAD_START));
    vblanks(63);
    // Once the ring is full the indices meet, just as they do when it is empty. The frame below
    // therefore counts 0 samples.
    EXPECT_EQ(context->GetWriteIndex(), context->GetReadIndex());
    frame();
    EXPECT_EQ(Inp2_GetSampleCount(), 0);
    EXPECT_EQ(INP_BTN_PRESSED(0, INP2_START), 0) << "the sample without room was dropped";
    // START is still held, so the first sample stored after that frame brings the press in.
    vblanks(1);
    frame();
    EXPECT_EQ(Inp2_GetSampleCount(), 1);
    EXPECT_EQ(INP_BTN_PRESSED(0, INP2_START), 1);
}

TEST_F(InpPS2, ALogicalPadWithoutAPadReadsIdleNotTheSampleALapAgo) {
    start(PadScript().plug(0, HostPadKind::Digital).press(0, PAD_START).at(71).pull(0));
    // Seventy frames lead round the ring more than once and leave samples with START down in its
    // places. Reading a frame after each blank keeps the ring from filling up.
    for (int i = 0; i < 70; ++i) {
        vblanks(1);
        frame();
    }
    ASSERT_EQ(INP_BTN_PRESSED(0, INP2_START), 1);
    // The boot screen forgets the pads while the only one is being pulled out.
    DIntr();
    // Interrupts are off while the count and both tables change, so the pad thread, which the
    // vertical blank wakes, cannot see them half reset.
    iConnectedControllerCount = 0;
    gLogicalPadToPhysicalPadMap[0] = gLogicalPadToPhysicalPadMap[1] = -1;
    gPhysicalPadToLogicalPadMap[0] = gPhysicalPadToLogicalPadMap[1] = -1;
    EIntr();
    // This is blank 71, at which the script pulls the pad. No pad is mapped, so an idle sample has
    // to be written; otherwise the place would still show START from a lap ago.
    vblanks(1);
    frame();
    EXPECT_EQ(Inp2_GetSampleCount(), 1);
    EXPECT_EQ(INP_BTN_PRESSED(0, INP2_START), 0);
    EXPECT_EQ(INP_BTN_RELEASED(0, INP2_START), 1);
}

TEST_F(InpPS2, RumbleReachesAReadyPadOnlyOnChangeAndNeverInThisEdition) {
    start(PadScript().plug(0));
    vblanks(4);
    // With 0 the requests go to the pad. The end of the test sets 1, where they are still accepted
    // but no longer sent.
    bDemoVersion = 0;
    // Before the sequence ends the request is kept for the next change.
    EXPECT_EQ(inpRumbleSet(0, INP_RUMBLE_SMALL, 0.51f), 1);
    vblanks(8);
    ASSERT_EQ(gPhysicalPads[0].m_Phase, CPS2Controller::kPhaseDone);
    EXPECT_TRUE(hostPadActuatorLog().empty());

    EXPECT_EQ(inpRumbleSet(0, INP_RUMBLE_SMALL, 0.5f), 1); // off: a change, sent
    EXPECT_EQ(inpRumbleSet(0, INP_RUMBLE_SMALL, 0.5f), 1); // the same: nothing
    EXPECT_EQ(inpRumbleSet(0, INP_RUMBLE_SMALL, 0.51f), 1);
    EXPECT_EQ(inpRumbleSet(0, INP_RUMBLE_LARGE, 0.5f), 1);
    EXPECT_EQ(inpRumbleSet(0, INP_RUMBLE_LARGE, 2.0f), 1);
    EXPECT_EQ(inpRumbleSet(1, INP_RUMBLE_LARGE, 1.0f), 0) << "no pad behind logical pad 1";
    const auto& log = hostPadActuatorLog();
    ASSERT_EQ(log.size(), 4u);
    // Byte 0 switches the small motor and byte 1 is the strength of the large one: 0.5 x 255 is
    // cut to 127, and 2.0 is limited to 255. The repeated request has no row.
    const uint8_t sent[4][2] = {{0, 0}, {1, 0}, {1, 127}, {1, 255}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(log[i].port, 0);
        EXPECT_EQ(log[i].data[0], sent[i][0]) << i;
        EXPECT_EQ(log[i].data[1], sent[i][1]) << i;
        EXPECT_EQ(log[i].data[2], 0) << i;
    }

    bDemoVersion = 1;
    EXPECT_EQ(inpRumbleSet(0, INP_RUMBLE_LARGE, 0.1f), 1);
    EXPECT_EQ(hostPadActuatorLog().size(), 4u);
}

TEST_F(InpPS2, ReleaseStopsTheThreadAndClosesThePorts) {
    start(PadScript().plug(0, HostPadKind::Digital));
    vblanks(2);
    // Remembered to show that blanks after the release add no samples.
    uint32_t written = context->GetWriteIndex();
    EXPECT_EQ(context->Release(), 1);
    EXPECT_EQ(InpPS2_ThreadID, -1);
    EXPECT_EQ(InpPS2_IntHandlerID, -1);
    vblanks(2);
    EXPECT_EQ(context->GetWriteIndex(), written);
    EXPECT_EQ(scePadGetState(0, 0), PAD_STATE_DISCONNECTED);
    EXPECT_EQ(InpPS2_EndVsynch(3), -1);
    // The count of connected pads is kept after the release.
    EXPECT_EQ(context->CountControlers(), 1);
}

TEST(CPS2Controller, ReadingsConvertThroughTheButtonMaskAndTheDeadZone) {
    // Bit of the inverted digital word and the sample button it gives.
    const int masks[16][2] = {
        {0x0001, INP2S_L2},    {0x0002, INP2S_R2},       {0x0004, INP2S_L1},
        {0x0008, INP2S_R1},    {0x0010, INP2S_TRIANGLE}, {0x0020, INP2S_CIRCLE},
        {0x0040, INP2S_CROSS}, {0x0080, INP2S_SQUARE},   {0x0100, INP2S_SELECT},
        {0x0200, INP2S_L3},    {0x0400, INP2S_R3},       {0x0800, INP2S_START},
        {0x1000, INP2S_UP},    {0x2000, INP2S_RIGHT},    {0x4000, INP2S_DOWN},
        {0x8000, INP2S_LEFT},
    };
    CPS2Controller pad;
    pad.m_ModeKind = CPS2Controller::kKindAnalog;
    for (const auto& m : masks) {
        // Byte 1 is the mode; bytes 2 and 3 are the buttons, where a 0 bit means pressed. Mask
        // 0x0010 becomes the word 0xFFEF, so byte 2 is 0xFF and byte 3 is 0xEF.
        unsigned char reading[32] = {0, 0x73, 0xFF, 0xFF, 128, 128, 128, 128};
        uint16_t word = static_cast<uint16_t>(~m[0]);
        reading[2] = static_cast<unsigned char>(word >> 8);
        reading[3] = static_cast<unsigned char>(word & 0xFF);
        CInp2ControllerState state{};
        pad.UpdateController(&state, reading);
        EXPECT_EQ(pad.m_DigitalMask, m[0]);
        // Going through every button also catches a bit that sets a second one.
        for (int b = 0; b < INP2S_BUTTON_COUNT; ++b) {
            EXPECT_EQ(state.buttons[b], b == m[1] ? 1 : 0) << m[0] << " " << b;
        }
    }

    struct Stick {
        uint8_t byte;
        float x, y; // as a horizontal and as a vertical component
    };
    // The dead zone ends between 166 and 167: 38 / 128 = 0.297 lies under 0.3 and gives 0, while
    // 39 / 128 = 0.305 gives about 0.007. Vertical values change sign, so byte 0 becomes +1.
    const Stick sticks[] = {
        {128, 0.0f, 0.0f},
        {0, -1.0f, 1.0f},
        {90, 0.0f, 0.0f},
        {166, 0.0f, 0.0f},
        {167, (39.0f / 128.0f - 0.3f) / 0.7f, -(39.0f / 128.0f - 0.3f) / 0.7f},
        {255, (127.0f / 128.0f - 0.3f) / 0.7f, -(127.0f / 128.0f - 0.3f) / 0.7f},
    };
    for (const Stick& s : sticks) {
        // Right stick in bytes 4 and 5, left stick in bytes 6 and 7.
        unsigned char reading[32] = {0, 0x73, 0xFF, 0xFF, s.byte, s.byte, s.byte, 128};
        CInp2ControllerState state{};
        pad.UpdateController(&state, reading);
        EXPECT_NEAR(state.axes[INP2S_RX], s.x, 1e-6f) << int(s.byte);
        EXPECT_NEAR(state.axes[INP2S_RY], s.y, 1e-6f) << int(s.byte);
        EXPECT_NEAR(state.axes[INP2S_LX], s.x, 1e-6f) << int(s.byte);
        // This stick's vertical byte stays at 128. Each axis is converted on its own, so the
        // pushed horizontal one does not move it.
        EXPECT_EQ(state.axes[INP2S_LY], 0.0f);
    }

    // A digital pad has no sticks; a pad of no kind gives nothing at all.
    unsigned char reading[32] = {0, 0x41, 0xFF, 0xBF, 0, 0, 0, 0};
    pad.m_ModeKind = CPS2Controller::kKindDigital;
    CInp2ControllerState digital{};
    pad.UpdateController(&digital, reading);
    EXPECT_EQ(digital.buttons[INP2S_CROSS], 1);
    EXPECT_EQ(digital.axes[INP2S_RX], 0.0f);
    EXPECT_EQ(pad.m_TerminalMode, 0x41);
    pad.m_ModeKind = CPS2Controller::kKindNone;
    // The same bytes go in again, with Cross down; for a pad without a kind the button must stay
    // at 0.
    CInp2ControllerState none{};
    pad.UpdateController(&none, reading);
    EXPECT_EQ(none.buttons[INP2S_CROSS], 0);
}

} // namespace
