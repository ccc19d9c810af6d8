#pragma once
// A text table in memory, string i at id i, for tests that hand texts to the menus' services
// without loading a database. The table keeps its strings for as long as it lives.

#include <cstdint>
#include <string>
#include <vector>

#include "CORE/Gdb/Gdb.h"

class MltTable {
public:
    explicit MltTable(const std::vector<std::string>& strings) {
        for (const std::string& s : strings) {
            offsets_.push_back(uint32_t(text_.size()));
            text_.insert(text_.end(), s.begin(), s.end());
            text_.push_back('\0');
        }
        text_.push_back('\0');
        table_.stringCount = uint32_t(strings.size());
        table_.offsets = offsets_.data();
        table_.text = text_.data();
        table_.textSize = uint32_t(text_.size() - 1);
    }
    MltTable(const MltTable&) = delete;
    MltTable& operator=(const MltTable&) = delete;

    sGDBMLT* get() { return &table_; }
    operator sGDBMLT*() { return &table_; }

private:
    std::vector<uint32_t> offsets_;
    std::vector<char> text_;
    sGDBMLT table_{};
};
