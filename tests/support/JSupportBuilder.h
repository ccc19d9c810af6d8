#pragma once
// Builds a Japanese support file ("JSUPPORT.BIN"): header word (page count in its upper
// half), 256-colour palette, a width byte per glyph code, 32,768-byte glyph pages, then the
// string data: 17 table offsets and the tables with their glyph strings.
//
//   JSupportBuilder js;
//   js.pages(2).width(5, 30).table(10, {{7, 4, 11, 11, 14}});
//   std::vector<uint8_t> file = js.build();
//
// Faults: headerPages() stores any page count; tableOffset() / stringOffset() store a chosen
// offset; truncate() cuts bytes off the end.

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class JSupportBuilder {
public:
    JSupportBuilder();

    // Page count (and the pages, each filled with a pattern from its index).
    JSupportBuilder& pages(int count);
    // Page count written in the header, without adding pages.
    JSupportBuilder& headerPages(int count);
    JSupportBuilder& width(int code, uint8_t value);
    JSupportBuilder& color(int index, uint32_t rgba);
    // A string table of glyph strings (codes only; the length word is added).
    JSupportBuilder& table(int index, const std::vector<std::vector<uint16_t>>& strings);
    JSupportBuilder& tableOffset(int index, uint16_t offset);
    JSupportBuilder& stringOffset(int table, int string, uint16_t offset);
    JSupportBuilder& truncate(size_t bytesOff);

    std::vector<uint8_t> build() const;
    // Byte that page p holds at offset i.
    static uint8_t pageByte(int page, size_t i) { return uint8_t(page * 37 + i * 7); }

private:
    int pages_ = 0;
    int headerPages_ = -1;
    std::vector<uint8_t> palette_;
    std::vector<uint8_t> widths_;
    std::map<int, std::vector<std::vector<uint16_t>>> tables_;
    std::map<int, uint16_t> tableOffsets_;
    std::map<std::pair<int, int>, uint16_t> stringOffsets_;
    size_t truncate_ = 0;
};
