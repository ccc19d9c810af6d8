/*
 * Drives the pad library against simulated pads and checks the states, modes and readings that
 * come back. Pads follow a timeline of steps keyed by vertical blank, built in code or parsed from
 * text, or live input when no script is installed. Polling a port's state is what moves a newly
 * opened pad to stable and completes an accepted command, so the order of polls and queries
 * matters. The text parser is held to the same steps as the builder, and to refusing bad scripts
 * with a trace.
 */
#include "Host/Libpad/Libpad.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Host/Kernel/Vblank.h"
#include "support/PadScript.h"
#include "support/TraceRecorder.h"

namespace {

// Pad and vertical blank state is global to the process, so both are reset before and after a
// test.
class Libpad : public ::testing::Test {
protected:
    void SetUp() override {
        hostPadReset();
        hostVblankReset();
    }
    void TearDown() override {
        hostPadReset();
        hostVblankReset();
    }
    // Polls until the pad is stable (a command completes on the first poll).
    int settle(int port) {
        // Waits out PAD_STATE_EXECCMD alone: right after an open one call returns PAD_STATE_FOUND,
        // and it takes a second to reach stable.
        int state = scePadGetState(port, 0);
        while (state == PAD_STATE_EXECCMD) {
            state = scePadGetState(port, 0);
        }
        return state;
    }
    // One buffer per port, aligned because scePadPortOpen refuses an address such as buffers[0] +
    // 1.
    alignas(64) unsigned char buffers[2][PAD_PORT_BUFFER_SIZE];
};

TEST_F(Libpad, ADualShockPowersOnDigitalAndTakesItsModesOneCommandAtATime) {
    PadScript().plug(0).press(0, PAD_CROSS | PAD_START).leftStick(0, 0, 255).install();
    EXPECT_EQ(scePadPortOpen(0, 0, buffers[0] + 1), 0) << "the buffer must be 64-aligned";
    EXPECT_EQ(scePadPortOpen(0, 1, buffers[0]), 0) << "no multitap";
    ASSERT_EQ(scePadPortOpen(0, 0, buffers[0]), 1);
    EXPECT_EQ(scePadPortOpen(0, 0, buffers[0]), 0) << "already open";
    EXPECT_EQ(scePadGetState(0, 0), PAD_STATE_FOUND);
    EXPECT_EQ(scePadGetState(0, 0), PAD_STATE_STABLE);
    EXPECT_EQ(scePadInfoMode(0, 0, PAD_INFO_CURRENT_ID, 0), PAD_ID_DIGITAL);
    EXPECT_EQ(scePadInfoMode(0, 0, PAD_INFO_CURRENT_EXID, 0), 0);
    // An index of -1 asks for the number of entries instead of one entry.
    EXPECT_EQ(scePadInfoMode(0, 0, PAD_INFO_ID_TABLE, -1), 2);

    unsigned char reading[PAD_READ_SIZE];
    ASSERT_EQ(scePadRead(0, 0, reading), PAD_READ_SIZE);
    EXPECT_EQ(reading[1], 0x41);
    // Held buttons read as 0 bits: START is 0x0800, CROSS 0x0040.
    EXPECT_EQ(reading[2], 0xF7);
    // CROSS | START is 0x0840, inverted 0xF7BF, stored high byte first.
    EXPECT_EQ(reading[3], 0xBF);

    ASSERT_EQ(scePadSetMainMode(0, 0, 1, 3), 1);
    // The request stays busy until the state is polled. That poll still returns PAD_STATE_EXECCMD
    // but completes the command, and the next one returns stable.
    EXPECT_EQ(scePadGetReqState(0, 0), PAD_REQ_BUSY);
    EXPECT_EQ(scePadSetMainMode(0, 0, 1, 3), 0) << "one command at a time";
    EXPECT_EQ(scePadGetState(0, 0), PAD_STATE_EXECCMD);
    EXPECT_EQ(scePadGetReqState(0, 0), PAD_REQ_COMPLETE);
    EXPECT_EQ(scePadGetState(0, 0), PAD_STATE_STABLE);
    EXPECT_EQ(scePadInfoMode(0, 0, PAD_INFO_CURRENT_ID, 0), PAD_ID_ANALOG);
    ASSERT_EQ(scePadRead(0, 0, reading), PAD_READ_SIZE);
    // Byte 1 follows the mode: 0x41 while digital, 0x73 once analog, 0x79 in pressure mode.
    EXPECT_EQ(reading[1], 0x73);
    const unsigned char sticks[4] = {128, 128, 0, 255}; // right x, right y, left x, left y
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(reading[4 + i], sticks[i]) << i;
    }

    EXPECT_EQ(scePadInfoAct(0, 0, -1, 0), 2);
    EXPECT_EQ(scePadInfoPressMode(0, 0), 1);
    ASSERT_EQ(scePadEnterPressMode(0, 0), 1);
    EXPECT_EQ(settle(0), PAD_STATE_STABLE);
    scePadRead(0, 0, reading);
    EXPECT_EQ(reading[1], 0x79);

    EXPECT_EQ(scePadPortClose(0, 0), 1);
    EXPECT_EQ(scePadGetState(0, 0), PAD_STATE_DISCONNECTED);
    EXPECT_EQ(scePadRead(0, 0, reading), 0);
}

TEST_F(Libpad, APadOutOfItsPortForgetsItsModesAndErrorsAndFailuresAreReported) {
    // Both pads are in at blank 0. At blank 2 the first is pulled and the second reports an error;
    // at blank 3 both are plugged again.
    PadScript()
        .plug(0)
        .plug(1, HostPadKind::Digital)
        .at(2)
        .pull(0)
        .error(1)
        .at(3)
        .plug(0)
        .plug(1, HostPadKind::Digital)
        .install();
    ASSERT_EQ(scePadPortOpen(0, 0, buffers[0]), 1);
    ASSERT_EQ(scePadPortOpen(1, 0, buffers[1]), 1);
    settle(0);
    settle(1);
    EXPECT_EQ(scePadSetMainMode(1, 0, 1, 3), 0) << "a digital pad has no other mode";
    EXPECT_EQ(scePadInfoAct(1, 0, -1, 0), 0);
    // Makes one request on port 0 fail: it is accepted, ends as failed and leaves the mode
    // unchanged, and the same request then succeeds.
    hostPadFailRequests(0, 1);
    ASSERT_EQ(scePadSetMainMode(0, 0, 1, 3), 1);
    settle(0);
    EXPECT_EQ(scePadGetReqState(0, 0), PAD_REQ_FAILED);
    EXPECT_EQ(scePadInfoMode(0, 0, PAD_INFO_CURRENT_ID, 0), PAD_ID_DIGITAL);
    ASSERT_EQ(scePadSetMainMode(0, 0, 1, 3), 1);
    settle(0);
    EXPECT_EQ(scePadInfoMode(0, 0, PAD_INFO_CURRENT_ID, 0), PAD_ID_ANALOG);

    hostVblankTick();
    hostVblankTick();
    unsigned char reading[PAD_READ_SIZE];
    EXPECT_EQ(scePadGetState(0, 0), PAD_STATE_DISCONNECTED);
    EXPECT_EQ(scePadRead(0, 0, reading), 0);
    EXPECT_EQ(scePadGetState(1, 0), PAD_STATE_ERROR);
    EXPECT_EQ(scePadRead(1, 0, reading), 0);
    hostVblankTick();
    // The pulled pad starts over as found and digital, its analog mode lost, while the pad that
    // was in error returns straight to stable.
    EXPECT_EQ(scePadGetState(0, 0), PAD_STATE_FOUND);
    EXPECT_EQ(scePadInfoMode(0, 0, PAD_INFO_CURRENT_ID, 0), PAD_ID_DIGITAL);
    EXPECT_EQ(scePadGetState(1, 0), PAD_STATE_STABLE);
}

TEST_F(Libpad, DirectActuatorCommandsAreLoggedAndDriveTheAlignedMotors) {
    PadScript().plug(0).install();
    ASSERT_EQ(scePadPortOpen(0, 0, buffers[0]), 1);
    settle(0);
    // With this alignment byte 0 of a direct command drives the small motor and byte 1 the large
    // one, so {1, 200} comes back as small 1 and large 200.
    const unsigned char align[6] = {0, 1, 255, 255, 255, 255};
    ASSERT_EQ(scePadSetActAlign(0, 0, align), 1);
    settle(0);
    hostVblankTick();
    const unsigned char direct[6] = {1, 200, 0, 0, 0, 0};
    ASSERT_EQ(scePadSetActDirect(0, 0, direct), 1);
    ASSERT_EQ(hostPadActuatorLog().size(), 1u);
    EXPECT_EQ(hostPadActuatorLog()[0].vblank, 1u);
    EXPECT_EQ(hostPadActuatorLog()[0].data[1], 200);
    uint8_t small = 0, large = 0;
    EXPECT_TRUE(hostPadTakeMotors(0, &small, &large));
    EXPECT_EQ(small, 1);
    EXPECT_EQ(large, 200);
    // Taking the motor values uses up the pending change, so a second take without a new command
    // returns false.
    EXPECT_FALSE(hostPadTakeMotors(0, &small, &large));
    EXPECT_EQ(scePadSetActDirect(1, 0, direct), 0) << "no pad there";
}

TEST_F(Libpad, LiveInputFeedsThePortsWhenNothingIsScripted) {
    HostPadInput in;
    in.kind = HostPadKind::Digital;
    in.buttons = PAD_SELECT;
    hostPadSetLive(1, in);
    ASSERT_EQ(scePadPortOpen(1, 0, buffers[1]), 1);
    EXPECT_EQ(settle(1), PAD_STATE_FOUND);
    unsigned char reading[PAD_READ_SIZE];
    settle(1);
    ASSERT_EQ(scePadRead(1, 0, reading), PAD_READ_SIZE);
    EXPECT_EQ(reading[2], 0xFE);
    // The script names port 0 alone, yet the live pad on port 1 goes too.
    PadScript().plug(0).install();
    EXPECT_EQ(scePadGetState(1, 0), PAD_STATE_DISCONNECTED) << "a script holds both ports";
}

// The text form gives the same timeline as the builder.
TEST(PadScriptText, ParsesIntoTheBuildersSteps) {
    // Covers forms the parser accepts: whole-line and trailing comments, an empty line, a CRLF
    // ending, button names in either case, several commands on one blank and a last line without a
    // newline.
    const char* text = "# two pads\n"
                       "0 0 plug dualshock\n"
                       "0 1 plug digital   # in port 2\r\n"
                       "\n"
                       "10 0 press cross START\n"
                       "10 0 stick left 0 255\n"
                       "12 0 release CROSS\n"
                       "12 1 stick right 255 12\n"
                       "20 1 error\n"
                       "30 1 pull";
    std::vector<HostPadStep> steps;
    ASSERT_TRUE(hostPadParseScript(text, std::string(text).size(), &steps));
    PadScript expected;
    expected.plug(0)
        .plug(1, HostPadKind::Digital)
        .at(10)
        .press(0, PAD_CROSS | PAD_START)
        .leftStick(0, 0, 255)
        .at(12)
        .release(0, PAD_CROSS)
        .rightStick(1, 255, 12)
        .at(20)
        .error(1)
        .at(30)
        .pull(1);
    ASSERT_EQ(steps.size(), expected.steps().size());
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].vblank, expected.steps()[i].vblank) << i;
        EXPECT_EQ(steps[i].port, expected.steps()[i].port) << i;
        EXPECT_TRUE(steps[i].input == expected.steps()[i].input) << i;
    }
}

TEST(PadScriptText, RefusesWhatItDoesNotKnowAndWhatIsTooBig) {
    struct Case {
        std::string text;
        const char* trace;
    };
    // The words are valid, so the line's length is what gets it refused.
    const std::string longLine = "0 0 press" + std::string(300, ' ') + "CROSS\n";
    std::string manyWords = "0 0 press";
    for (int i = 0; i < 20; ++i) {
        manyWords += " UP";
    }
    std::string manySteps;
    // The <= adds one command more than the limit.
    for (size_t i = 0; i <= kHostPadScriptMaxSteps; ++i) {
        manySteps += "1 0 pull\n";
    }
    // 4294967296 is 2^32, one more than 32 bits can hold. The null character is joined on as a
    // char, since a C string would end there. The last text is newlines alone, so its size is the
    // reason for the refusal.
    const Case cases[] = {
        {"0 2 plug dualshock\n", "line 1: expected a vertical blank"},
        {"x 0 plug dualshock\n", "line 1: expected a vertical blank"},
        {"4294967296 0 pull\n", "line 1: expected a vertical blank"},
        {"0 0\n", "line 1: expected a vertical blank"},
        {"# ok\n0 0 jump\n", "line 2: unknown command"},
        {"0 0 plug gamepad\n", "unknown pad kind"},
        {"0 0 plug\n", "plug takes one kind"},
        {"0 0 pull now\n", "unexpected words"},
        {"0 0 press\n", "no button named"},
        {"0 0 press CROSS JUMP\n", "unknown button"},
        {"0 0 stick left 0 256\n", "stick takes"},
        {"0 0 stick middle 0 0\n", "stick takes"},
        {"0 0 stick left -1 0\n", "stick takes"},
        {"5 0 pull\n4 0 pull\n", "line 2: vertical blank 4 comes before 5"},
        {longLine, "line 1: longer than"},
        {manyWords, "line 1: more than 20 words"},
        {std::string("0 0 pull\n0 0 pu") + '\0' + "ll\n", "line 2: holds a null character"},
        {manySteps, "more than 4096 commands"},
        {std::string(kHostPadScriptMaxBytes + 1, '\n'), "bytes, more than"},
    };
    for (const Case& c : cases) {
        // A fresh recorder for each case keeps an earlier case's trace from satisfying this one.
        TraceRecorder traces;
        std::vector<HostPadStep> steps;
        EXPECT_FALSE(hostPadParseScript(c.text.data(), c.text.size(), &steps)) << c.trace;
        EXPECT_TRUE(traces.contains(c.trace)) << c.trace;
        EXPECT_TRUE(traces.contains("Pad script")) << c.trace;
    }
}

TEST(PadScriptText, FilesAreInstalledByPathOrRefused) {
    // There is no fixture here, so the test resets the pad state itself, at both ends.
    hostPadReset();
    TraceRecorder traces;
    EXPECT_FALSE(hostPadLoadScript("/nonexistent/pads.txt"));
    EXPECT_TRUE(traces.contains("cannot be read"));
    std::string path = ::testing::TempDir() + "pads.txt";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("3 1 plug digital\n", f);
    std::fclose(f);
    // scePadInit loads the script that the variable names. It is unset right afterwards so that a
    // later scePadInit in this process does not load the file again.
    setenv("DV_PAD_SCRIPT", path.c_str(), 1);
    scePadInit(0);
    unsetenv("DV_PAD_SCRIPT");
    EXPECT_TRUE(hostPadScripted());
    f = std::fopen(path.c_str(), "wb");
    // Blank 2 after blank 3 goes backwards, so the whole file is refused, its valid first line
    // included.
    std::fputs("3 1 plug digital\n2 1 pull\n", f);
    std::fclose(f);
    EXPECT_FALSE(hostPadLoadScript(path.c_str()));
    EXPECT_TRUE(traces.contains("refused"));
    EXPECT_TRUE(hostPadScripted()) << "a refused file leaves the last script";
    std::remove(path.c_str());
    hostPadReset();
    EXPECT_FALSE(hostPadScripted());
}

} // namespace
