#pragma once
// The console's text output. Lines go to standard output unless a test installs a sink.

using HostConsoleSink = void (*)(const char* line, void* user);

// Writes one line (the newline is added here).
void hostConsoleWriteLine(const char* line);
// Installs a sink (null restores standard output); returns the previous one.
HostConsoleSink hostConsoleSetSink(HostConsoleSink sink, void* user, void** previousUser = nullptr);
// Ends the program in an orderly way: flushes output and exits with the status.
[[noreturn]] void hostHalt(int status, const char* why);
