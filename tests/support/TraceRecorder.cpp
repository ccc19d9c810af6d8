/*
 * Takes over the console sink for its lifetime and then restores the previous one, so nested
 * recorders must end in reverse order of creation.
 */
#include "support/TraceRecorder.h"

TraceRecorder::TraceRecorder() {
    previous_ = hostConsoleSetSink(&sink, this, &previousUser_);
}

TraceRecorder::~TraceRecorder() {
    hostConsoleSetSink(previous_, previousUser_);
}

void TraceRecorder::sink(const char* line, void* user) {
    static_cast<TraceRecorder*>(user)->lines_.emplace_back(line);
}

// Counts matching lines, not occurrences within a line.
int TraceRecorder::count(const std::string& text) const {
    int n = 0;
    for (const auto& l : lines_) {
        if (l.find(text) != std::string::npos) {
            ++n;
        }
    }
    return n;
}
