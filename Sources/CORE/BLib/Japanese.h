#pragma once
// Japanese text: glyph strings (a 16-bit length word, then that many 16-bit glyph codes),
// and the handler that loads a level's glyph font and string tables from "JSUPPORT.BIN".
// The top two bits of a length word are line-break marks; the code count is the rest.

#include <cstdint>

#include "CORE/Gfx/GfxContext.h"

struct sMEMX;

constexpr int JAP_MAX_PAGES = 16;
constexpr int JAP_NUM_CODES = 1024;
constexpr int JAP_NUM_TABLES = 17;
constexpr uint16_t JAP_BREAK_MASK = 0xC000;
constexpr uint16_t JAP_LENGTH_MASK = 0x3FFF;
// Glyph codes the conversions use.
constexpr uint16_t JAP_CODE_DIGIT0 = 26;
constexpr uint16_t JAP_CODE_BLANK = 37;
constexpr uint16_t JAP_CODE_ESCAPE = 48;
constexpr uint16_t JAP_CODE_ARG_INT = 49;
constexpr uint16_t JAP_CODE_ARG_TEXT = 50;
// The localised texts of the Japanese edition.
constexpr int JAP_TABLE_TEXTS = 10;

unsigned short japstrlen(const void* s);
void japstrcpy(void* dst, const void* src);
// n counts dst's 16-bit words, length word included.
void japstrncpy(void* dst, const void* src, int n);
// 0 when equal, else -1 (no ordering).
int japstrcmp(const void* a, const void* b);
void Japstrcat(void* dst, const void* src);
void Japsetbreak(void* s, unsigned short marks);
void EngToJap(const char* text, unsigned short* dst);
// Returns the terminator written into out.
char* JapToEng(const unsigned short* src, char* out);
// dstSize counts dst's 16-bit words, length word included; a longer result is cut, traced.
void Japwsprintf(unsigned short* dst, int dstSize, const unsigned short* format, const char* text,
                 int a, int b, int c, int d);
void Japwsprintf(unsigned short* dst, int dstSize, const unsigned short* format, int a, int b,
                 int c, int d);

class CJapaneseHandler {
public:
    enum : uint32_t { FLAG_INSTALLED = 1 };

    int Load(const char* levelPath, sMEMX* pool);
    void Reset();
    void Destroy();
    int GetInstalled() const { return int(m_Flags & FLAG_INSTALLED); }
    int GetNumMaps() const { return int(m_Header >> 16); }
    PS2_MAPSLOT* GetMapSlotPTR(int page);
    unsigned short* LocateString(int table, int index);
    unsigned char GetCharWidth(unsigned short code) const;
    unsigned short GetStringWidth(const unsigned short* codes, unsigned short count) const;

    uint32_t m_Flags = 0;
    uint8_t* m_StringData = nullptr;
    uint16_t* m_StringTables[JAP_NUM_TABLES] = {};
    sMEMX* m_Pool = nullptr;
    uint32_t m_Header = 0;
    uint8_t* m_Widths = nullptr;
    // Bytes of string data read from the file; every table and string lies inside them.
    uint32_t m_StringDataSize = 0;
};

extern CJapaneseHandler japanesehandler;
// One slot per glyph page.
extern PS2_MAPSLOT mapslots[JAP_MAX_PAGES];
