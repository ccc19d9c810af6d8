// Builds a memory card from any bytes (files of any names, sizes and contents in the save
// folder, side files of unfinished saves, good and spoilt records, an icon of any size on the
// disc) and drives the card driver through every operation: each must end with a known result
// code, and none may leave a side file behind.
#include "FuzzHost.h"
#include "BHVLIB/ZVBhv_IO_PS2.h"
#include "CORE/BLib/Hash.h"
#include "Host/Libmc/Libmc.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Input {
    const uint8_t* p;
    size_t n;
    uint8_t byte() {
        if (!n) {
            return 0;
        }
        --n;
        return *p++;
    }
};

// The error code overload keeps a missing path from throwing.
void removeAll(const char* path) {
    HostHeapScope host;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    fuzzWriteFile(path, bytes.data(), bytes.size());
}

// Makes a record's checksums match its contents. The checksum fields must be zero while the sums
// are taken, and a profile's two sums are both worked out before either is stored, as the second
// covers the bytes of the first. Records of other sizes get only the leading 1 and 0, and those
// under 8 bytes stay as they are.
void stamp(std::vector<uint8_t>& r) {
    if (r.size() < 8) {
        return;
    }
    const uint32_t one = 1, zero = 0;
    std::memcpy(r.data(), &one, 4);
    std::memcpy(r.data() + 4, &zero, 4);
    if (r.size() == IO_GAMESTATE_SIZE) {
        const uint32_t crc = uint32_t(CreateCRC(r.data(), IO_GAMESTATE_SIZE));
        std::memcpy(r.data() + 4, &crc, 4);
    } else if (r.size() >= IO_PROFILE_SIZE) {
        std::memcpy(r.data() + 8, &zero, 4);
        const uint32_t header = uint32_t(CreateCRC(r.data(), IO_PLAYERSTATE_SIZE));
        const uint32_t data = uint32_t(CreateCRC(r.data(), IO_PROFILE_SIZE));
        std::memcpy(r.data() + 4, &header, 4);
        std::memcpy(r.data() + 8, &data, 4);
    }
}

// The result codes an operation may end with; check traps on any other.
bool known(int code) {
    switch (code) {
        case 0:
        case 3:
        case 4:
        case 9:
        case 16:
        case 17:
        case 19:
        case 20:
            return true;
        default:
            return false;
    }
}

// Side files a card can hold that an operation left in the save folder.
bool sideFileLeft(const std::string& folder) {
    HostHeapScope host;
    std::error_code ec;
    // If the folder cannot be opened the iterator is already at its end, so a missing folder
    // counts as having no side files.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name[0] == '~' && name.size() <= size_t(kMcNameMax) && e.is_regular_file()) {
            return true;
        }
    }
    return false;
}

// One driver serves every input, so what it keeps in its fields carries over from run to run.
CZVBhv_IO_PS2 gIo;
uint8_t gHeader[128];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string disc = fuzzDiscFolder({"DUSKVANE", "DUSKVANE/ICONS"});
    // A plain array: the clean-up at exit runs after the strings are gone.
    static char cardRoot[32] = {};
    if (!cardRoot[0]) {
        // mkdtemp replaces the six X characters in place, so the array then holds the real path
        // and its first character marks the folder as made.
        std::snprintf(cardRoot, sizeof cardRoot, "/tmp/dvcardfuzzXXXXXX");
        if (!::mkdtemp(cardRoot)) {
            std::abort();
        }
        std::atexit([] { removeAll(cardRoot); });
    }
    const std::string cards = cardRoot;
    hostMcSetRoot(cards.c_str());
    hostMcReset();
    // Removes the files of the previous input, so that each run depends on its own card contents.
    removeAll((cards + "/port0").c_str());

    Input in{data, size};
    // Bit 0 formats the card, bit 1 makes the save folder, and bits 2 and 3 pick the icon size.
    // 0x0B gives a formatted card with a folder and an icon of exactly kBackupSize.
    const uint8_t options = in.byte();
    const std::string port = cards + "/port0";
    const std::string folder = port + "/" + CZVBhv_IO_PS2::FolderName();
    ::mkdir(port.c_str(), 0700);
    if (options & 1) {
        writeBytes(port + "/" + kMcFormatMark, {});
    }
    if (options & 2) {
        ::mkdir(folder.c_str(), 0700);
    }
    const size_t iconSizes[] = {0, 100, CZVBhv_IO_PS2::kBackupSize, CZVBhv_IO_PS2::kBackupSize + 1};
    const size_t icon = iconSizes[(options >> 2) & 3];
    const std::string iconPath = disc + "/DUSKVANE/ICONS/LIST.ICO";
    // Remembers the size on the disc so that the icon is rewritten only when it changes. Starting
    // at 1 makes a first input that wants no icon still remove the file.
    static size_t iconNow = 1;
    if (icon != iconNow) {
        iconNow = icon;
        if (icon) {
            writeBytes(iconPath, std::vector<uint8_t>(icon, 0x11));
        } else {
            std::remove(iconPath.c_str());
        }
    }

    static const char kChars[] = "ABKESab_0-9~.DVProfile_Settings";
    for (int entry = 0; entry < 48 && in.n; ++entry) {
        // Bit 0 makes a folder, bit 1 puts a tilde first, bit 2 stamps valid checksums, bit 3 adds
        // a stem that bit 6 chooses, and bits 4 and 5 pick the size. 0x5E gives a stamped file of
        // IO_GAMESTATE_SIZE whose name starts with ~Settings.
        const uint8_t kind = in.byte();
        std::string name = (kind & 2) ? "~" : "";
        if (kind & 8) {
            name += (kind & 0x40) ? "Settings" : "DVProfile_";
        }
        const int length = in.byte() % 40;
        for (int i = 0; i < length; ++i) {
            name += kChars[in.byte() % (sizeof kChars - 1)];
        }
        // An empty or dotted name would mean the save folder itself or its parent, not an entry in
        // it.
        if (name.empty() || name == "." || name == ".." || name.size() > 200) {
            continue;
        }
        const std::string path = folder + "/" + name;
        if (kind & 1) {
            ::mkdir(path.c_str(), 0700);
            continue;
        }
        size_t bytes = 0;
        switch ((kind >> 4) & 3) {
            case 0:
                bytes = size_t(in.byte()) | size_t(in.byte()) << 8;
                break;
            case 1:
                bytes = IO_GAMESTATE_SIZE;
                break;
            case 2:
                bytes = IO_PROFILE_SIZE;
                break;
            default:
                bytes = IO_PLAYERSTATE_SIZE;
                break;
        }
        // Starts as zeros, so a file keeps its full size when the input ends early.
        std::vector<uint8_t> contents(bytes);
        for (size_t i = 0; i < bytes && in.n; ++i) {
            contents[i] = in.byte();
        }
        if (kind & 4) {
            // Has to follow the filling, since the checksums cover the contents.
            stamp(contents);
        }
        writeBytes(path, contents);
    }

    // Returns the starting code at once unless it is busy, then asks at most 10,000 times, so an
    // operation that never finishes cannot hang the run.
    const auto poll = [](int started, const std::function<int()>& status) {
        int r = started;
        for (int i = 0; r == IO_RESULT_BUSY && i < 10000; ++i) {
            r = status();
        }
        return r;
    };
    const auto check = [&](int code) {
        // An unformatted card cannot be read, so what it holds stays as it was.
        if (!known(code) || ((options & 1) && sideFileLeft(folder))) {
            __builtin_trap();
        }
    };
    char kessa[] = "KESSA";
    if (gIo.GetProfileCount() < 0 || gIo.ProfileExists(kessa) < 0) {
        __builtin_trap();
    }
    // On a formatted card this already requires that side files planted by the input are gone, not
    // just those of later operations.
    check(gIo.GetStatus());
    int r = poll(gIo.LoadPlayerHeaderStateFirst_BeginAsync(gHeader, 96),
                 [] { return gIo.LoadPlayerHeaderStateFirst_GetStatus(); });
    // Goes on while a header load gives 0 or 16, for at most 24 more. The code that ends the loop
    // is checked after it.
    for (int i = 0; i < 24 && (r == 0 || r == 16); ++i) {
        check(r);
        r = poll(gIo.LoadPlayerHeaderStateNext_BeginAsync(gHeader, 96),
                 [] { return gIo.LoadPlayerHeaderStateNext_GetStatus(); });
    }
    check(r);
    // The loads come first to meet the input's own files; the saves then write over them, and the
    // deletes work on what the saves left.
    check(poll(gIo.LoadGameState_BeginAsync(), [] { return gIo.LoadGameState_GetStatus(); }));
    check(poll(gIo.LoadPlayerState_BeginAsync(kessa),
               [] { return gIo.LoadPlayerState_GetStatus(); }));
    check(poll(gIo.SaveGameState_BeginAsync(), [] { return gIo.SaveGameState_GetStatus(); }));
    check(poll(gIo.SavePlayerState_BeginAsync(kessa),
               [] { return gIo.SavePlayerState_GetStatus(); }));
    check(poll(gIo.DeletePlayer_BeginAsynch(kessa), [] { return gIo.DeletePlayer_GetStatus(); }));
    check(poll(gIo.DeleteGameState_BeginAsynch(), [] { return gIo.DeleteGameState_GetStatus(); }));
    return 0;
}
