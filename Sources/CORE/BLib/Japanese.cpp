/*
 * Handles glyph strings and loads the font and texts they need. The free functions copy, join,
 * compare, convert and format strings whose first word holds the code count and the break marks.
 * The handler's Load reads one file in order: header, palette, widths, glyph pages, then the
 * string data, which stays in memory and into which the table pointers point. LocateString hands
 * out pointers into that same block, so they are valid until Destroy. Load must succeed before
 * strings or widths can be looked up.
 */
#include "CORE/BLib/Japanese.h"

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gdb/Gdb.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Kernel/FileIo.h"
#include "Host/Kernel/Printf.h"

#include <cstdio>
#include <cstring>

CJapaneseHandler japanesehandler;
PS2_MAPSLOT mapslots[JAP_MAX_PAGES];

namespace {
constexpr int kHeaderSize = 4;
constexpr int kPaletteSize = 1024;
// A page of 256 by 256 pixels at half a byte each: 65536 / 2 = 32768.
constexpr int kPageSize = 32768;
constexpr int kTableOffsetsSize = JAP_NUM_TABLES * 2;
constexpr int kNameSize = 256;
constexpr char kFileName[] = "JSUPPORT.BIN";

struct SlotsAtStart {
    SlotsAtStart() {
        for (PS2_MAPSLOT& slot : mapslots) {
            // The clearing must come first, or it would wipe the two 255s.
            std::memset(&slot, 0, sizeof(slot));
            slot.index[0] = slot.index[1] = 255;
        }
    }
} gSlotsAtStart;

uint16_t* words(void* s) {
    return static_cast<uint16_t*>(s);
}
const uint16_t* words(const void* s) {
    return static_cast<const uint16_t*>(s);
}
// Strips the break marks, so a length word of 0x4005 counts 5 codes.
int codeCount(const void* s) {
    return words(s)[0] & JAP_LENGTH_MASK;
}

// Appends codes to a glyph string under construction, up to its capacity.
struct GlyphWriter {
    // Word 0 is left free for the length, which the user of the writer stores at the end.
    unsigned short* dst;
    int capacity;
    int count = 0;
    bool cut = false;

    void put(int code) {
        if (count < capacity) {
            dst[1 + count++] = static_cast<unsigned short>(code);
        } else {
            cut = true;
        }
    }
};

// A short read counts as a failure.
bool readAll(int fd, void* buffer, int size) {
    return sceRead(fd, buffer, size) == size;
}
} // namespace

// Returns the whole length word, break marks included: 0x4005 comes back as 16389, not 5.
unsigned short japstrlen(const void* s) {
    return words(s)[0];
}

// The length word is copied whole, so the marks go along. dst must have room for the count plus
// one word.
void japstrcpy(void* dst, const void* src) {
    std::memmove(dst, src, size_t(codeCount(src) + 1) * 2);
}

// Unlike japstrcpy this drops the break marks. With n = 4 a string of 10 codes is cut to 3; with n
// below 1 dst is left untouched.
void japstrncpy(void* dst, const void* src, int n) {
    if (n < 1) {
        return;
    }
    int count = codeCount(src);
    if (count > n - 1) {
        count = n - 1;
    }
    std::memmove(words(dst) + 1, words(src) + 1, size_t(count) * 2);
    words(dst)[0] = static_cast<uint16_t>(count);
}

int japstrcmp(const void* a, const void* b) {
    // Whole length words are compared, so equal codes with different break marks do not match.
    if (words(a)[0] != words(b)[0]) {
        return -1;
    }
    return std::memcmp(words(a) + 1, words(b) + 1, size_t(codeCount(a)) * 2) == 0 ? 0 : -1;
}

void Japstrcat(void* dst, const void* src) {
    int have = codeCount(dst);
    int add = codeCount(src);
    std::memmove(words(dst) + 1 + have, words(src) + 1, size_t(add) * 2);
    // Adding to the whole word keeps dst's marks and ignores those of src: 0x4003 plus 2 codes
    // gives 0x4005. The joined count must stay within 14 bits, or it would carry into the marks.
    words(dst)[0] = static_cast<uint16_t>(words(dst)[0] + add);
}

// Replaces the old marks and keeps the count. marks may use just the top two bits, since lower
// ones would change the count.
void Japsetbreak(void* s, unsigned short marks) {
    words(s)[0] = static_cast<uint16_t>(marks | (words(s)[0] & JAP_LENGTH_MASK));
}

// Lower-case letters and other characters become blanks: "A1 b" gives 0, 27, 37, 37. dst needs one
// word more than the text has characters.
void EngToJap(const char* text, unsigned short* dst) {
    int n = 0;
    for (; text[n]; ++n) {
        char c = text[n];
        uint16_t code = JAP_CODE_BLANK;
        if (c >= 'A' && c <= 'Z') {
            code = uint16_t(c - 'A');
        } else if (c >= '0' && c <= '9') {
            code = uint16_t(JAP_CODE_DIGIT0 + (c - '0'));
        }
        dst[1 + n] = code;
    }
    dst[0] = static_cast<unsigned short>(n);
}

char* JapToEng(const unsigned short* src, char* out) {
    int n = codeCount(src);
    for (int i = 0; i < n; ++i) {
        unsigned short code = src[1 + i];
        // Digits lie 22 below their ASCII value, so code 26 becomes 48, which is '0'. out needs
        // room for the count plus the terminator.
        out[i] = code < 26 ? char('A' + code) : char(code + 22);
    }
    out[n] = '\0';
    return out + n;
}

// An escape code followed by an argument code is replaced by a number or by text; other codes are
// copied, including an escape with a different follower. The result carries no break marks, even
// if the format had them.
void Japwsprintf(unsigned short* dst, int dstSize, const unsigned short* format, const char* text,
                 int a, int b, int c, int d) {
    if (!dst || dstSize < 1) {
        hlpERROR("Japwsprintf: no room for the result");
        return;
    }
    GlyphWriter out{dst, dstSize - 1};
    const int args[4] = {a, b, c, d};
    int nextArg = 0;
    int n = format ? codeCount(format) : 0;
    for (int i = 0; i < n; ++i) {
        unsigned short code = format[1 + i];
        // Zero stands in after the last code, so an escape at the very end is copied as it is.
        unsigned short next = i + 1 < n ? format[2 + i] : 0;
        if (code == JAP_CODE_ESCAPE && next == JAP_CODE_ARG_INT) {
            char digits[16];
            // Numbers are used up in order, and from the fourth on the last one repeats.
            std::snprintf(digits, sizeof(digits), "%d", args[nextArg < 3 ? nextArg : 3]);
            ++nextArg;
            for (const char* p = digits; *p; ++p) {
                // '5' is 53, which gives 31, the digit base 26 plus 5.
                out.put(*p - 22);
            }
            ++i;
        } else if (code == JAP_CODE_ESCAPE && next == JAP_CODE_ARG_TEXT) {
            // A null text inserts nothing. Characters without a case below are skipped, not turned
            // into blanks as in EngToJap.
            for (const char* p = text; p && *p; ++p) {
                char ch = *p;
                if (ch >= 'A' && ch <= 'Z') {
                    out.put(ch - 'A');
                } else if (ch >= 'a' && ch <= 'z') {
                    out.put(ch - 'a');
                } else if (ch >= '0' && ch <= '9') {
                    out.put(JAP_CODE_DIGIT0 + (ch - '0'));
                } else if (ch == ' ') {
                    out.put(JAP_CODE_BLANK);
                }
            }
            ++i;
        } else {
            out.put(code);
        }
    }
    dst[0] = static_cast<unsigned short>(out.count);
    if (out.cut) {
        hlpERROR("Japwsprintf: result cut to %d codes", out.count);
    }
}

void Japwsprintf(unsigned short* dst, int dstSize, const unsigned short* format, int a, int b,
                 int c, int d) {
    Japwsprintf(dst, dstSize, format, nullptr, a, b, c, d);
}

int CJapaneseHandler::Load(const char* levelPath, sMEMX* pool) {
    const char* cut = levelPath ? std::strrchr(levelPath, '\\') : nullptr;
    if (!cut) {
        return 0;
    }
    const char* version = g_CurrentPath == 1 ? ";1" : "";
    // The backslash is kept, so the file name can follow directly.
    size_t keep = size_t(cut - levelPath) + 1;
    char name[kNameSize];
    // Refuses names that would leave no byte for the terminator.
    if (keep + sizeof(kFileName) - 1 + std::strlen(version) >= sizeof(name)) {
        hlpERROR("Japanese support file: level path too long");
        return 0;
    }
    std::memcpy(name, levelPath, keep);
    std::snprintf(name + keep, sizeof(name) - keep, "%s%s", kFileName, version);
    scePrintf("Loading japanese gfx file: %s\n", name);

    // The scratch memory holds the palette followed by one glyph page, 1024 + 32768 = 33792 bytes.
    uint8_t* scratch = static_cast<uint8_t*>(ps2_sys_GetGlobalMemoryPool(1));
    if (!scratch) {
        hlpERROR("Japanese support file: no scratch memory");
        return 0;
    }
    int fd = sceOpen(name, SCE_RDONLY);
    if (fd < 0) {
        return 0;
    }
    int size = sceLseek(fd, 0, SCE_SEEK_END);
    sceLseek(fd, 0, SCE_SEEK_SET);

    // Whatever this load takes is given back when it is refused part way.
    Reset();
    // Reset leaves the header alone, so it is cleared separately here and in refuse.
    m_Header = 0;
    int built = 0;
    // Undoes a partial load and returns 0 for the caller to pass on. built counts the finished
    // slots, so no unbuilt one is freed.
    auto refuse = [&](const char* why) {
        hlpERROR("Japanese support file %s: %s", name, why);
        sceClose(fd);
        for (int i = 0; i < built; ++i) {
            ps2_sys_FreeMapSlot(&mapslots[i]);
        }
        if (m_Widths) {
            void* p = m_Widths;
            memxFree(p, pool);
        }
        if (m_StringData) {
            void* p = m_StringData;
            memxFree(p, pool);
        }
        Reset();
        m_Header = 0;
        return 0;
    };

    uint32_t header = 0;
    if (size < kHeaderSize || !readAll(fd, &header, kHeaderSize)) {
        return refuse("cannot read the header");
    }
    int pages = int(header >> 16);
    if (pages > JAP_MAX_PAGES) {
        return refuse("more than 16 glyph pages");
    }
    // Three pages give 4 + 1024 + 1024 + 98304 = 100356 bytes before the string data. Demanding
    // the offset table on top lets the loop at the end read its 17 entries without a further
    // check.
    int fixedSize = kHeaderSize + kPaletteSize + JAP_NUM_CODES + pages * kPageSize;
    if (size < fixedSize + kTableOffsetsSize) {
        return refuse("file too short");
    }
    m_Header = header;

    uint8_t* palette = scratch;
    if (!readAll(fd, palette, kPaletteSize)) {
        return refuse("cannot read the palette");
    }
    const uint8_t gray[4] = {32, 32, 32, 255};
    // Overwrites palette entry 10 with dark gray. This must happen before the pages are built with
    // the palette.
    std::memcpy(palette + 10 * 4, gray, sizeof(gray));

    m_Widths =
        static_cast<uint8_t*>(memxAllocate(JAP_NUM_CODES, "JapWidths", __FILE__, __LINE__, pool));
    if (!m_Widths) {
        return refuse("no memory for the widths");
    }
    if (!readAll(fd, m_Widths, JAP_NUM_CODES)) {
        return refuse("cannot read the widths");
    }
    for (int i = 0; i < JAP_NUM_CODES; ++i) {
        // Multiplying first keeps the precision: 32 becomes 24. The blank's width is set after
        // this loop so that it is not scaled.
        m_Widths[i] = uint8_t(m_Widths[i] * 3 / 4);
    }
    m_Widths[JAP_CODE_BLANK] = 24;

    uint8_t* pixels = scratch + kPaletteSize;
    for (; built < pages; ++built) {
        // One buffer serves the pages in turn, so each slot must be built before the next read
        // overwrites the pixels.
        if (!readAll(fd, pixels, kPageSize)) {
            return refuse("cannot read a glyph page");
        }
        sGDBMAP map{};
        map.width = 256;
        map.height = 256;
        map.format = 2;
        map.flags = 12;
        map.paletteEntrySize = 4;
        map.pixels = pixels;
        map.palette = palette;
        ps2_sys_BuildMapSlot(&mapslots[built], &map, 1, -2);
    }

    m_StringData =
        static_cast<uint8_t*>(memxAllocate(size, "JapStrings", __FILE__, __LINE__, pool));
    if (!m_StringData) {
        return refuse("no memory for the strings");
    }
    int dataSize = size - fixedSize;
    if (!readAll(fd, m_StringData, dataSize)) {
        return refuse("cannot read the strings");
    }
    sceClose(fd);
    m_StringDataSize = uint32_t(dataSize);

    const uint16_t* offsets = reinterpret_cast<const uint16_t*>(m_StringData);
    for (int t = 0; t < JAP_NUM_TABLES; ++t) {
        // Offsets count from the start of the string data, and the low bit is dropped to keep
        // 16-bit alignment: 35 becomes 34. Zero means the table is absent.
        uint32_t start = offsets[t] & ~1u;
        if (offsets[t] == 0) {
            continue;
        }
        const uint16_t* table = reinterpret_cast<const uint16_t*>(m_StringData + start);
        // The first test must stay first, as it guards the read of the count word in the second. A
        // table that fails stays null and the load still succeeds.
        if (start + 2 > m_StringDataSize || start + 2 + table[0] * 2u > m_StringDataSize) {
            hlpERROR("Japanese support file %s: string table %d outside the file", name, t);
            continue;
        }
        m_StringTables[t] = reinterpret_cast<uint16_t*>(m_StringData + start);
    }

    m_Pool = pool;
    // Set last, so GetInstalled is true just for a complete load.
    m_Flags |= FLAG_INSTALLED;
    return 1;
}

// Forgets the pointers without freeing them; Destroy has to release the memory and slots
// beforehand.
void CJapaneseHandler::Reset() {
    m_Flags &= ~uint32_t(FLAG_INSTALLED);
    m_StringData = nullptr;
    m_Pool = nullptr;
    m_Widths = nullptr;
    // The tables lie in the string data: they go with it.
    for (uint16_t*& table : m_StringTables) {
        table = nullptr;
    }
    m_StringDataSize = 0;
}

void CJapaneseHandler::Destroy() {
    if (GetInstalled()) {
        for (int i = 0; i < GetNumMaps() && i < JAP_MAX_PAGES; ++i) {
            ps2_sys_FreeMapSlot(&mapslots[i]);
        }
        void* widths = m_Widths;
        memxFree(widths, m_Pool);
        void* strings = m_StringData;
        memxFree(strings, m_Pool);
    }
    Reset();
}

PS2_MAPSLOT* CJapaneseHandler::GetMapSlotPTR(int page) {
    // The limit is the array size, not the number of loaded pages, so a page that was not loaded
    // yields its unbuilt slot.
    if (page < 0 || page >= JAP_MAX_PAGES) {
        hlpERROR("Japanese glyph page %d does not exist", page);
        return nullptr;
    }
    return &mapslots[page];
}

unsigned short* CJapaneseHandler::LocateString(int table, int index) {
    if (table < 0 || index < 0) {
        hlpERROR("Japanese string %d of table %d does not exist", index, table);
        return nullptr;
    }
    // An absent table or an index past its end returns null without a trace, while negative
    // numbers are reported above.
    if (table >= JAP_NUM_TABLES || !m_StringTables[table] || index >= m_StringTables[table][0]) {
        return nullptr;
    }
    const uint16_t* tbl = m_StringTables[table];
    // String offsets count from their own table, not from the data: a table at 34 with an entry of
    // 8 puts the string at 42.
    uint32_t start =
        uint32_t(reinterpret_cast<const uint8_t*>(tbl) - m_StringData) + (tbl[1 + index] & ~1u);
    // The length word must lie inside the data before codeCount may read it.
    if (start + 2 > m_StringDataSize ||
        start + 2 + codeCount(m_StringData + start) * 2u > m_StringDataSize) {
        hlpERROR("Japanese string %d of table %d lies outside the file", index, table);
        return nullptr;
    }
    return reinterpret_cast<unsigned short*>(m_StringData + start);
}

unsigned char CJapaneseHandler::GetCharWidth(unsigned short code) const {
    // The mask keeps the index inside the table, so code 1025 reads the width of code 1. Without a
    // font the width is 0.
    return m_Widths ? m_Widths[code & (JAP_NUM_CODES - 1)] : 0;
}

unsigned short CJapaneseHandler::GetStringWidth(const unsigned short* codes,
                                                unsigned short count) const {
    if (!codes || count == 0) {
        return 0;
    }
    unsigned sum = 0;
    for (unsigned i = 0; i < count; ++i) {
        sum += GetCharWidth(codes[i]);
    }
    // Two units go between neighbours and none after the last: three glyphs of 24 measure 72 + 4 =
    // 76. count is used as given, so break marks must be stripped first.
    return static_cast<unsigned short>(sum + 2 * (count - 1));
}
