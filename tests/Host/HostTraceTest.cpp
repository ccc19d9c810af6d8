/*
 * Checks where a trace line ends up: in the installed sink, or as finished text on the console
 * when there is no sink or the sink lacks a function for that kind of line. The sink is one
 * setting for the whole process, so tests change it through a scope object that puts the old one
 * back. Console output is caught by a TraceRecorder, while the test sinks append to a shared list
 * that each test using it clears first. One table of cases runs both without a sink and with the
 * sink present at startup, and must give the same text.
 */
#include "Host/Console/HostTrace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CORE/BLib/Hlp.h"
#include "Host/Gs/GsDump.h"
#include "support/TraceRecorder.h"

namespace {

// Puts a sink in place for the scope and the one before it back after.
class ScopedTraceSink {
public:
    // Setting a sink returns the one it replaces, which is all that is needed to undo it. Nested
    // scopes must therefore end in reverse order, as local objects do.
    explicit ScopedTraceSink(const HostTraceSink* sink) : previous_(hostTraceSetSink(sink)) {}
    // Also runs when a failed ASSERT leaves the test early, so later tests still find the startup
    // sink.
    ~ScopedTraceSink() { hostTraceSetSink(previous_); }
    // A copy would restore the old sink a second time, perhaps after another one was installed.
    ScopedTraceSink(const ScopedTraceSink&) = delete;
    ScopedTraceSink& operator=(const ScopedTraceSink&) = delete;

private:
    const HostTraceSink* previous_;
};

// Reads the current sink by swapping in null and putting it straight back. A line traced from
// another thread in between would miss the sink.
const HostTraceSink* installedSink() {
    const HostTraceSink* sink = hostTraceSetSink(nullptr);
    hostTraceSetSink(sink);
    return sink;
}

struct TraceCase {
    // 70000 prints as 70000 - 65536 = 4464. 65536 prints as 0 but still gets the MSG prefix, since
    // only a full value of 0 means ERROR.
    int level;
    int line;
    const char* text;
    const char* expected;
};

// The game's formats: the level chooses the prefix from its full value, level and line print
// as signed 16-bit values, and the message is text (a percent sign in it is not a format).
const TraceCase kCases[] = {
    {0, 12, "x", "ERROR from a Line 12 ==> x"},
    {1, 12, "x", "WARNING from a Line 12 ==> x"},
    {2, 7, "x", "MSG[2] from a Line 7 ==> x"},
    {-1, 7, "x", "MSG[-1] from a Line 7 ==> x"},
    {0, 40000, "x", "ERROR from a Line -25536 ==> x"},
    {70000, 1, "x", "MSG[4464] from a Line 1 ==> x"},
    {65536, 3, "x", "MSG[0] from a Line 3 ==> x"},
    {1, 5, "50% %d %s done", "WARNING from a Line 5 ==> 50% %d %s done"},
};

// The one line a call writes on the console.
template <typename F> std::string consoleLine(F&& trace) {
    // The recorder has to exist before the call, or the line would not be caught.
    TraceRecorder rec;
    trace();
    EXPECT_EQ(rec.lines().size(), 1u);
    // With nothing caught, an empty string makes the caller's comparison fail instead of reading
    // past the end of the list.
    return rec.lines().empty() ? std::string() : rec.lines()[0];
}

TEST(HostTrace, WithoutASinkTheConsoleGetsTheGameFormats) {
    ScopedTraceSink none(nullptr);
    for (const auto& c : kCases) {
        EXPECT_EQ(consoleLine([&] { hostTrace(c.level, "a", c.line, "%s", c.text); }), c.expected);
    }
    EXPECT_EQ(consoleLine([] { hostTrace(0, "a", 1, "%d-%s", 5, "q"); }),
              "ERROR from a Line 1 ==> 5-q");
    EXPECT_EQ(consoleLine([] { hostTrace2("%s", "50% %d done"); }), "50% %d done");
    EXPECT_EQ(consoleLine([] { hostTrace2("n=%u", 7u); }), "n=7");
}

TEST(HostTrace, LongLinesAreCutAsTheGameCutsThem) {
    const std::string msg(600, 'm');
    // The game's own functions run first, with the startup sink in place, and give the yardstick
    // for both routes below.
    const std::string game = consoleLine([&] { hlpTRACE(0, "file", 1, "%s", msg.c_str()); });
    const std::string game2 = consoleLine([&] { hlpTRACE2("%s", msg.c_str()); });
    ASSERT_EQ(game.size(), 511u);
    ASSERT_EQ(game2, std::string(511, 'm'));
    const HostTraceSink* const sinks[] = {installedSink(), nullptr};
    for (const HostTraceSink* sink : sinks) {
        ScopedTraceSink scope(sink);
        EXPECT_EQ(consoleLine([&] { hostTrace(0, "file", 1, "%s", msg.c_str()); }), game);
        EXPECT_EQ(consoleLine([&] { hostTrace2("%s", msg.c_str()); }), game2);
    }
}

TEST(HostTrace, TheGameSinkIsInPlaceFromStartAndGivesTheGameLine) {
    // Installed before any test runs, by the game's trace module.
    const HostTraceSink* startup = installedSink();
    // Fatal, because the next two checks read through this pointer.
    ASSERT_NE(startup, nullptr);
    ASSERT_NE(startup->trace, nullptr);
    ASSERT_NE(startup->trace2, nullptr);

    for (const auto& c : kCases) {
        const std::string host =
            consoleLine([&] { hostTrace(c.level, "a", c.line, "%s", c.text); });
        EXPECT_EQ(host, c.expected);
        EXPECT_EQ(host, consoleLine([&] { hlpTRACE(c.level, "a", c.line, "%s", c.text); }));
    }
    EXPECT_EQ(consoleLine([] { hostTrace(0, "a", 1, "%d-%s", 5, "q"); }),
              "ERROR from a Line 1 ==> 5-q");
    EXPECT_EQ(consoleLine([] { hostTrace2("%s", "50% %d done"); }), "50% %d done");
}

// Holds copies of the text, so a record stays valid after the traced call returns. When plain is
// true, level, file and line are only fillers.
struct Recorded {
    bool plain;
    int level;
    std::string file;
    int line;
    std::string message;
};
// Global because a sink is made of plain function pointers, which cannot carry a test's own state.
std::vector<Recorded> g_recorded;

void recordTrace(int level, const char* file, int line, const char* message) {
    g_recorded.push_back({false, level, file, line, message});
}
void recordTrace2(const char* message) {
    g_recorded.push_back({true, 0, "", 0, message});
}

TEST(HostTrace, AnInstalledSinkGetsEveryLineWithItsLevelAndPosition) {
    static const HostTraceSink recorder{&recordTrace, &recordTrace2};
    g_recorded.clear();
    TraceRecorder console;
    {
        ScopedTraceSink scope(&recorder);
        EXPECT_EQ(hostTraceSetSink(&recorder), &recorder); // the previous one is given back
        hostTrace(70000, "f.cpp", 9, "n=%d", 3);
        hostTrace2("p%d", 4);
        hostERROR("e%d", 1);
        hostWARNING("w");
        GsDumpReader reader; // a host module's own failure
        EXPECT_FALSE(reader.openFile("/nonexistent-folder/dump"));
    }
    EXPECT_TRUE(console.lines().empty());
    ASSERT_EQ(g_recorded.size(), 5u);
    EXPECT_FALSE(g_recorded[0].plain);
    EXPECT_EQ(g_recorded[0].level, 70000); // the sink's to shorten, as the game's does
    EXPECT_EQ(g_recorded[0].file, "f.cpp");
    EXPECT_EQ(g_recorded[0].line, 9);
    EXPECT_EQ(g_recorded[0].message, "n=3");
    EXPECT_TRUE(g_recorded[1].plain);
    EXPECT_EQ(g_recorded[1].message, "p4");
    // Records 2 to 4 come from hostERROR, hostWARNING and the failed dump open. Their file and
    // line are those of the calling code, so they are only checked for being filled in.
    const int expectedLevels[] = {0, 1, 0};
    for (int i = 0; i < 3; ++i) {
        const Recorded& r = g_recorded[2 + i];
        EXPECT_FALSE(r.plain) << i;
        EXPECT_EQ(r.level, expectedLevels[i]) << i;
        EXPECT_FALSE(r.file.empty()) << i;
        EXPECT_GT(r.line, 0) << i;
    }
    EXPECT_EQ(g_recorded[2].message, "e1");
    EXPECT_EQ(g_recorded[3].message, "w");
    EXPECT_EQ(g_recorded[4].message, "GS dump: cannot open /nonexistent-folder/dump");
}

TEST(HostTrace, ALineTheSinkHasNoFunctionForGoesToTheConsole) {
    // Each of these sinks leaves one function null, so the two kinds of line are tested for
    // falling back separately.
    static const HostTraceSink positionedOnly{&recordTrace, nullptr};
    static const HostTraceSink plainOnly{nullptr, &recordTrace2};
    g_recorded.clear();
    TraceRecorder console;
    {
        ScopedTraceSink scope(&positionedOnly);
        hostTrace(1, "a", 2, "to the sink");
        hostTrace2("to the console");
    }
    {
        ScopedTraceSink scope(&plainOnly);
        hostTrace(0, "b", 3, "%s", "also to the console");
        hostTrace2("also to the sink");
    }
    ASSERT_EQ(g_recorded.size(), 2u);
    EXPECT_EQ(g_recorded[0].message, "to the sink");
    EXPECT_EQ(g_recorded[1].message, "also to the sink");
    // The fallback still formats in full: the positioned line gets its ERROR prefix just as it
    // does with no sink at all.
    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{"to the console",
                                        "ERROR from b Line 3 ==> also to the console"}));
}

} // namespace
