// The text form of scripted pads, for runs from the command line.

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Host/Console/HostTrace.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Libpad/Libpad.h"

namespace {

// Turns a text script into a list of timed pad states and hands that list to the pad library. Each
// line gives a vertical blank, a port and a command. The command changes the running state of its
// port, and a copy of that whole state becomes one step, so a step can be read without the ones
// before it. The first bad line ends the parse with a traced message, and the steps are passed on
// only once the whole text has been accepted.
constexpr int kMaxWords = 20;

struct ButtonName {
    const char* name;
    uint16_t bit;
};
constexpr ButtonName kButtons[] = {
    {"START", PAD_START},   {"SELECT", PAD_SELECT}, {"L1", PAD_L1},
    {"R1", PAD_R1},         {"L2", PAD_L2},         {"R2", PAD_R2},
    {"L3", PAD_L3},         {"R3", PAD_R3},         {"CROSS", PAD_CROSS},
    {"CIRCLE", PAD_CIRCLE}, {"SQUARE", PAD_SQUARE}, {"TRIANGLE", PAD_TRIANGLE},
    {"UP", PAD_UP},         {"DOWN", PAD_DOWN},     {"LEFT", PAD_LEFT},
    {"RIGHT", PAD_RIGHT},
};

// A decimal number of at most `max`.
bool number(const char* word, uint32_t max, uint32_t* out) {
    uint64_t v = 0;
    size_t n = std::strlen(word);
    // Ten digits stay far below the 64-bit limit, so the sum cannot overflow. The cap counts
    // digits, not value: eleven digits are refused even if they are all zeros.
    if (n == 0 || n > 10) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (word[i] < '0' || word[i] > '9') {
            return false;
        }
        v = v * 10 + static_cast<uint64_t>(word[i] - '0');
    }
    // The comparison is made before narrowing: 4294967296 has ten digits and is refused here,
    // where a 32-bit sum would have wrapped to 0.
    if (v > max) {
        return false;
    }
    *out = static_cast<uint32_t>(v);
    return true;
}

// Case is ignored, and *bit is left unwritten when the name is unknown.
bool buttonBit(const char* word, uint16_t* bit) {
    for (const ButtonName& b : kButtons) {
        if (strcasecmp(word, b.name) == 0) {
            *bit = b.bit;
            return true;
        }
    }
    return false;
}

// Applies one command line to its port's input; returns the reason it is refused, or null.
const char* apply(char** words, int count, HostPadInput* in) {
    // The caller has already parsed words[0] and words[1] as the vertical blank and the port, and
    // has made sure that words[2] exists.
    const char* command = words[2];
    if (strcasecmp(command, "plug") == 0) {
        if (count != 4) {
            return "plug takes one kind";
        }
        if (strcasecmp(words[3], "digital") == 0) {
            in->kind = HostPadKind::Digital;
        } else if (strcasecmp(words[3], "dualshock") == 0) {
            in->kind = HostPadKind::DualShock;
        } else {
            return "unknown pad kind";
        }
        // Plugging a pad in ends an error state, but the held buttons and the stick values carry
        // over.
        in->error = false;
    } else if (strcasecmp(command, "pull") == 0 || strcasecmp(command, "error") == 0) {
        if (count != 3) {
            return "unexpected words after the command";
        }
        bool pull = strcasecmp(command, "pull") == 0;
        if (pull) {
            in->kind = HostPadKind::None;
        }
        // "error" keeps the pad kind and sets the flag, while "pull" removes the pad and clears
        // it. The flag then stays set until a later plug or pull on the same port.
        in->error = !pull;
    } else if (strcasecmp(command, "press") == 0 || strcasecmp(command, "release") == 0) {
        if (count < 4) {
            return "no button named";
        }
        bool press = strcasecmp(command, "press") == 0;
        for (int i = 3; i < count; ++i) {
            uint16_t bit;
            // A bad name after good ones leaves the earlier bits changed. The caller gives up the
            // whole parse then, so that half-changed state is not stored as a step.
            if (!buttonBit(words[i], &bit)) {
                return "unknown button";
            }
            // Changes add up across lines: "press CROSS" followed by "press UP" holds both until a
            // release names them.
            in->buttons = press ? static_cast<uint16_t>(in->buttons | bit)
                                : static_cast<uint16_t>(in->buttons & ~bit);
        }
    } else if (strcasecmp(command, "stick") == 0) {
        uint32_t x, y;
        if (count != 6 || !number(words[4], 255, &x) || !number(words[5], 255, &y)) {
            return "stick takes left or right and two values from 0 to 255";
        }
        // The right stick's pair comes first in the array: "stick left 0 255" sets sticks[2] to 0
        // and sticks[3] to 255.
        int base;
        if (strcasecmp(words[3], "right") == 0) {
            base = 0;
        } else if (strcasecmp(words[3], "left") == 0) {
            base = 2;
        } else {
            return "stick takes left or right and two values from 0 to 255";
        }
        in->sticks[base] = static_cast<uint8_t>(x);
        in->sticks[base + 1] = static_cast<uint8_t>(y);
    } else {
        return "unknown command";
    }
    return nullptr;
}

} // namespace

// Empty text is a valid script with no steps. After a failure *out may still hold the steps of the
// lines before the bad one, so callers must go by the return value.
bool hostPadParseScript(const char* text, size_t size, std::vector<HostPadStep>* out) {
    HostHeapScope hostHeap;
    out->clear();
    if (size > kHostPadScriptMaxBytes) {
        hostERROR("Pad script: %u bytes, more than %u", static_cast<unsigned>(size),
                  static_cast<unsigned>(kHostPadScriptMaxBytes));
        return false;
    }
    // Both states live across the whole loop, which is what lets one line build on another.
    HostPadInput ports[2];
    uint32_t lastVblank = 0;
    int lineNumber = 0;
    size_t pos = 0;
    while (pos < size) {
        ++lineNumber;
        const char* start = text + pos;
        const void* nl = std::memchr(start, '\n', size - pos);
        size_t length = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : size - pos;
        // The position moves on before the carriage return is trimmed. For "0 0 pull\r\n" the
        // length is 9, the position advances by 10, and the length then drops to 8.
        pos += length + (nl ? 1 : 0);
        if (length > 0 && start[length - 1] == '\r') {
            --length;
        }
        // This must come before the copy, because the buffer holds just this many characters and a
        // terminator. Comment text counts towards the limit.
        if (length > kHostPadScriptMaxLine) {
            hostERROR("Pad script line %d: longer than %u characters", lineNumber,
                      static_cast<unsigned>(kHostPadScriptMaxLine));
            return false;
        }
        char line[kHostPadScriptMaxLine + 1];
        std::memcpy(line, start, length);
        line[length] = '\0';
        // The string functions below would stop at an embedded null and silently ignore the rest
        // of the line.
        if (std::memchr(line, '\0', length)) {
            hostERROR("Pad script line %d: holds a null character", lineNumber);
            return false;
        }
        if (char* comment = std::strchr(line, '#')) {
            *comment = '\0';
        }
        char* words[kMaxWords];
        int count = 0;
        char* rest = nullptr;
        // The words point into `line`, which strtok_r cuts up in place, so they last for this pass
        // of the loop only. Runs of blanks count as one separator.
        for (char* w = strtok_r(line, " \t", &rest); w; w = strtok_r(nullptr, " \t", &rest)) {
            // Twenty words leave room for a press that names all sixteen buttons, which takes
            // nineteen.
            if (count == kMaxWords) {
                hostERROR("Pad script line %d: more than %d words", lineNumber, kMaxWords);
                return false;
            }
            words[count++] = w;
        }
        if (count == 0) {
            continue;
        }
        uint32_t vblank, port;
        if (count < 3 || !number(words[0], UINT32_MAX, &vblank) || !number(words[1], 1, &port)) {
            hostERROR("Pad script line %d: expected a vertical blank, a port 0 or 1 and a command",
                      lineNumber);
            return false;
        }
        // Equal values pass, so several commands can share one vertical blank; they are stored in
        // script order.
        if (vblank < lastVblank) {
            hostERROR("Pad script line %d: vertical blank %u comes before %u", lineNumber, vblank,
                      lastVblank);
            return false;
        }
        if (out->size() == kHostPadScriptMaxSteps) {
            hostERROR("Pad script line %d: more than %u commands", lineNumber,
                      static_cast<unsigned>(kHostPadScriptMaxSteps));
            return false;
        }
        if (const char* why = apply(words, count, &ports[port])) {
            hostERROR("Pad script line %d: %s", lineNumber, why);
            return false;
        }
        lastVblank = vblank;
        out->push_back(HostPadStep{vblank, static_cast<int>(port), ports[port]});
    }
    return true;
}

bool hostPadLoadScript(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        hostERROR("Pad script \"%s\" cannot be read", path);
        return false;
    }
    HostHeapScope hostHeap;
    // The extra byte exposes a file that is too long: the read then returns more than the limit
    // and the parser refuses it, instead of accepting a cut-off script.
    std::vector<char> text(kHostPadScriptMaxBytes + 1);
    size_t size = std::fread(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::vector<HostPadStep> steps;
    if (!hostPadParseScript(text.data(), size, &steps)) {
        hostERROR("Pad script \"%s\" refused", path);
        return false;
    }
    hostPadSetScript(steps);
    hostTrace2("Pad script \"%s\": %u commands", path, static_cast<unsigned>(steps.size()));
    return true;
}
