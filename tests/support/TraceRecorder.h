#pragma once
// Captures the console's lines while alive, so tests can check traces.

#include <string>
#include <vector>

#include "Host/Console/HostConsole.h"

class TraceRecorder {
public:
    TraceRecorder();
    ~TraceRecorder();
    TraceRecorder(const TraceRecorder&) = delete;
    TraceRecorder& operator=(const TraceRecorder&) = delete;

    const std::vector<std::string>& lines() const { return lines_; }
    // Number of lines that contain the text.
    int count(const std::string& text) const;
    bool contains(const std::string& text) const { return count(text) > 0; }
    void clear() { lines_.clear(); }

private:
    static void sink(const char* line, void* user);
    std::vector<std::string> lines_;
    HostConsoleSink previous_;
    void* previousUser_;
};
