/*
 * Collects the parts of a support file and serialises them in build(). The setters only store
 * values, so they can be called in any order and a repeated call replaces the earlier value.
 * build() is const and writes header, palette, widths, pages and string data, applying the chosen
 * faults as it goes.
 */
#include "support/JSupportBuilder.h"

namespace {
// Low byte first. It never grows the vector, so callers resize before they write.
void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}
} // namespace

JSupportBuilder::JSupportBuilder() : palette_(1024), widths_(1024, 16) {}

JSupportBuilder& JSupportBuilder::pages(int count) {
    pages_ = count;
    return *this;
}
JSupportBuilder& JSupportBuilder::headerPages(int count) {
    headerPages_ = count;
    return *this;
}
JSupportBuilder& JSupportBuilder::width(int code, uint8_t value) {
    widths_.at(size_t(code)) = value;
    return *this;
}
JSupportBuilder& JSupportBuilder::color(int index, uint32_t rgba) {
    // The top byte of the value goes first: 0x11223344 is stored as 11 22 33 44.
    for (int i = 0; i < 4; ++i) {
        palette_.at(size_t(index * 4 + i)) = uint8_t(rgba >> (24 - 8 * i));
    }
    return *this;
}
JSupportBuilder& JSupportBuilder::table(int index,
                                        const std::vector<std::vector<uint16_t>>& strings) {
    tables_[index] = strings;
    return *this;
}
JSupportBuilder& JSupportBuilder::tableOffset(int index, uint16_t offset) {
    tableOffsets_[index] = offset;
    return *this;
}
JSupportBuilder& JSupportBuilder::stringOffset(int table, int string, uint16_t offset) {
    stringOffsets_[{table, string}] = offset;
    return *this;
}
JSupportBuilder& JSupportBuilder::truncate(size_t bytesOff) {
    truncate_ = bytesOff;
    return *this;
}

std::vector<uint8_t> JSupportBuilder::build() const {
    std::vector<uint8_t> out(4);
    // A negative headerPages_ means the real page count. Two pages give 0x00020000, stored as 00
    // 00 02 00.
    uint32_t header = uint32_t(headerPages_ >= 0 ? headerPages_ : pages_) << 16;
    for (int i = 0; i < 4; ++i) {
        out[size_t(i)] = uint8_t(header >> (8 * i));
    }
    out.insert(out.end(), palette_.begin(), palette_.end());
    out.insert(out.end(), widths_.begin(), widths_.end());
    for (int p = 0; p < pages_; ++p) {
        for (size_t i = 0; i < 32768; ++i) {
            out.push_back(pageByte(p, i));
        }
    }

    // String data: 17 offsets, then each table (count, offsets, strings).
    std::vector<uint8_t> data(34);
    // Table offsets count from the start of the string data, so the first table begins at 34,
    // after the 17 offsets. Indices run from 0 to 16, and an index without a table keeps offset 0.
    for (const auto& [index, strings] : tables_) {
        size_t start = data.size();
        put16(data, size_t(index) * 2, uint16_t(start));
        data.resize(start + 2 + strings.size() * 2);
        put16(data, start, uint16_t(strings.size()));
        for (size_t s = 0; s < strings.size(); ++s) {
            size_t at = data.size();
            auto custom = stringOffsets_.find({index, int(s)});
            // String offsets count from their table's start. A table with one string of five codes
            // stores count 1 and offset 4, then length 5 and ten bytes of codes.
            put16(data, start + 2 + s * 2,
                  custom != stringOffsets_.end() ? custom->second : uint16_t(at - start));
            data.resize(at + 2 + strings[s].size() * 2);
            put16(data, at, uint16_t(strings[s].size()));
            for (size_t c = 0; c < strings[s].size(); ++c) {
                put16(data, at + 2 + c * 2, strings[s][c]);
            }
        }
    }
    // Done after the tables so a chosen offset replaces the computed one; it also works for an
    // index that has no table.
    for (const auto& [index, offset] : tableOffsets_) {
        put16(data, size_t(index) * 2, offset);
    }
    out.insert(out.end(), data.begin(), data.end());
    // Cutting more bytes than there are leaves an empty file.
    out.resize(out.size() > truncate_ ? out.size() - truncate_ : 0);
    return out;
}
