/*
 * Turns the command line into a State, hooks onVsync into a software GS and lets the dump reader
 * drive it. The hook does the per-frame work, so printing and saving happen while the replay runs.
 * State carries the options in, and the frame counter and write-failure flag across calls, until
 * gsReplayMain picks the exit code.
 */
#include "Host/Gs/GsReplay.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Host/Console/HostConsole.h"
#include "Host/Gs/GsDump.h"
#include "Host/Gs/HostGs.h"

namespace {

struct Range {
    uint32_t first, last;
};

// Both ends are inclusive and a lone number becomes a one-frame range: "0,5,10-12" gives {0,0},
// {5,5}, {10,12}. Reversed ranges and empty text fail; a trailing comma passes.
bool parseList(const char* text, std::vector<Range>& out) {
    const char* p = text;
    while (*p) {
        char* end;
        unsigned long a = std::strtoul(p, &end, 10);
        if (end == p || a > 0xFFFFFFFFul)
            return false;
        unsigned long b = a;
        p = end;
        if (*p == '-') {
            ++p;
            b = std::strtoul(p, &end, 10);
            if (end == p || b < a || b > 0xFFFFFFFFul)
                return false;
            p = end;
        }
        out.push_back({uint32_t(a), uint32_t(b)});
        if (*p == ',')
            ++p;
        else if (*p)
            return false;
    }
    return !out.empty();
}

struct State {
    std::vector<Range> frames;
    std::string prefix = "frame";
    uint32_t frame = 0;
    bool tgaFailed = false;
};

bool chosen(const State& s, uint32_t n) {
    for (const Range& r : s.frames)
        if (n >= r.first && n <= r.last)
            return true;
    return false;
}

void onVsync(HostGs& gs, void* user) {
    State& s = *static_cast<State*>(user);
    GsFrame f = gs.readOut();
    char line[64];
    std::snprintf(line, sizeof line, "frame %u %016" PRIx64, s.frame, gsFrameHash(f));
    hostConsoleWriteLine(line);
    // Zero width means there is no picture: a chosen frame then gets a message, and the exit code
    // stays unaffected.
    if (chosen(s, s.frame) && f.width == 0) {
        std::snprintf(line, sizeof line, "frame %u: display off, no picture", s.frame);
        hostConsoleWriteLine(line);
    } else if (chosen(s, s.frame)) {
        char name[32];
        std::snprintf(name, sizeof name, "%05u.tga", s.frame);
        std::string path = s.prefix + name;
        if (!gsWriteTga(path.c_str(), f)) {
            std::string msg = "cannot write " + path;
            hostConsoleWriteLine(msg.c_str());
            // The replay goes on after a failed write; the flag matters only at exit.
            s.tgaFailed = true;
        }
    }
    ++s.frame;
}

} // namespace

int gsReplayMain(int argc, const char* const* argv) {
    State s;
    const char* dump = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            if (!parseList(argv[++i], s.frames)) {
                hostConsoleWriteLine("gsreplay: bad frame list");
                return 1;
            }
        } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            s.prefix = argv[++i];
        } else if (!dump && argv[i][0] != '-') {
            dump = argv[i];
        } else {
            // An unknown option, a second dump name or an option lacking its value ends here, and
            // clearing dump leads to the usage message.
            dump = nullptr;
            break;
        }
    }
    if (!dump) {
        hostConsoleWriteLine("usage: gsreplay DUMP [--frames LIST] [--out PREFIX]");
        return 1;
    }
    GsDumpReader reader;
    if (!reader.openFile(dump))
        return 2;
    HostGs gs;
    // Must come before replay, or its vertical blanks would go unseen.
    gs.setVsyncHook(onVsync, &s);
    bool ok = reader.replay(gs);
    if (!ok)
        return 2;
    return s.tgaFailed ? 3 : 0;
}
