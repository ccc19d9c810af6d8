#pragma once
// The console's printf: text goes to the console a line at a time; a line without its line
// feed waits for the rest.

void scePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes out a waiting partial line (tests, program end).
void hostPrintfFlush();
