#pragma once
// Builds memory cards for the card library in a fresh temporary card root, installs the root
// and resets the library (every command, descriptor and hook), and restores the previous root
// when it goes. Times are seconds since 1970 (UTC).
//
//   CardBuilder cards;
//   cards.card(0).file(0, "BASLUS-99903DUSKVANE/Settings", bytes, 1700000000);

#include <cstdint>
#include <string>
#include <vector>

class CardBuilder {
public:
    CardBuilder();
    ~CardBuilder();
    CardBuilder(const CardBuilder&) = delete;
    CardBuilder& operator=(const CardBuilder&) = delete;

    const std::string& root() const { return root_; }
    // The port's folder: a card, formatted unless told otherwise.
    CardBuilder& card(int port, bool formatted = true);
    // A folder or a file below the card's root; created now unless a time is given.
    CardBuilder& folder(int port, const std::string& path, int64_t created = -1);
    CardBuilder& file(int port, const std::string& path, const std::vector<uint8_t>& bytes,
                      int64_t created = -1);
    CardBuilder& remove(int port, const std::string& path);

    std::string hostPath(int port, const std::string& path) const;
    bool exists(int port, const std::string& path) const;
    std::vector<uint8_t> read(int port, const std::string& path) const;
    // The names in a folder of the card, sorted.
    std::vector<std::string> list(int port, const std::string& path) const;

private:
    std::string root_;
    std::string previousRoot_;
};
