#pragma once
// Trace output: every module reports failures through hlpTRACE and progress through
// hlpTRACE2; each call writes one line on the console.

extern int bDisableAssert;

void hlpTRACE(int level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void hlpTRACE2(const char* format, ...) __attribute__((format(printf, 1, 2)));
void _hlp_output(const char* sink, const char* text);
void hlpRESET();
[[noreturn]] void hlpBREAK();
int _snprintf(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Shorthand for the common error trace with this source position.
#define hlpERROR(...) hlpTRACE(0, __FILE__, __LINE__, __VA_ARGS__)
#define hlpWARNING(...) hlpTRACE(1, __FILE__, __LINE__, __VA_ARGS__)
