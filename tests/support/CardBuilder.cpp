/*
 * Keeps memory cards as plain folders under a temporary root, one "port" folder for each port, and
 * points the card library at them. The constructor and destructor swap the root and reset the
 * library around the builder's life, so builders must be destroyed in the reverse of their
 * creation order. The calls between work directly on the host's files through hostPath, without
 * going through the library.
 */
#include "support/CardBuilder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Host/Libmc/Libmc.h"

namespace fs = std::filesystem;

namespace {
// A negative time leaves the file as the host stamped it. Otherwise access and modification time
// are both set.
void setTime(const std::string& path, int64_t seconds) {
    if (seconds < 0) {
        return;
    }
    timespec t[2];
    t[0].tv_sec = t[1].tv_sec = time_t(seconds);
    t[0].tv_nsec = t[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), t, 0);
}
} // namespace

CardBuilder::CardBuilder() : previousRoot_(hostMcRoot()) {
    std::string pattern = (fs::temp_directory_path() / "dvcardXXXXXX").string();
    // mkdtemp writes the chosen name over the X's in pattern, hence the writable string. If it
    // fails, root_ stays empty.
    if (char* made = ::mkdtemp(pattern.data())) {
        root_ = made;
    }
    hostMcSetRoot(root_.c_str());
    hostMcReset();
}

CardBuilder::~CardBuilder() {
    // The library lets go of its descriptors before their files are deleted below.
    hostMcReset();
    hostMcSetRoot(previousRoot_.c_str());
    if (!root_.empty()) {
        // The error code form does not throw on a failed delete, which matters in a destructor.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
}

// Port 0 with "a/b" gives root/port0/a/b; an empty path gives the port folder itself.
std::string CardBuilder::hostPath(int port, const std::string& path) const {
    std::string p = root_ + "/port" + std::to_string(port);
    return path.empty() ? p : p + "/" + path;
}

// Being formatted is just the presence of an empty mark file. Unformatting removes the mark and
// leaves the card's other files in place.
CardBuilder& CardBuilder::card(int port, bool formatted) {
    fs::create_directories(hostPath(port, ""));
    const std::string mark = hostPath(port, kMcFormatMark);
    if (formatted) {
        std::ofstream(mark, std::ios::binary);
    } else {
        std::error_code ec;
        fs::remove(mark, ec);
    }
    return *this;
}

CardBuilder& CardBuilder::folder(int port, const std::string& path, int64_t created) {
    fs::create_directories(hostPath(port, path));
    // Adding or removing an entry in this folder later makes the host stamp it anew, which
    // replaces the time set here.
    setTime(hostPath(port, path), created);
    return *this;
}

CardBuilder& CardBuilder::file(int port, const std::string& path, const std::vector<uint8_t>& bytes,
                               int64_t created) {
    const fs::path p = hostPath(port, path);
    fs::create_directories(p.parent_path());
    {
        // The inner scope closes the stream before the time is set; a write flushed afterwards
        // would stamp the file again.
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    setTime(p.string(), created);
    return *this;
}

CardBuilder& CardBuilder::remove(int port, const std::string& path) {
    std::error_code ec;
    fs::remove_all(hostPath(port, path), ec);
    return *this;
}

bool CardBuilder::exists(int port, const std::string& path) const {
    return fs::exists(hostPath(port, path));
}

std::vector<uint8_t> CardBuilder::read(int port, const std::string& path) const {
    // A missing file reads as empty bytes, the same as an empty one; exists() tells them apart.
    std::ifstream in(hostPath(port, path), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> CardBuilder::list(int port, const std::string& path) const {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code a missing folder gives an empty list instead of an exception. The format
    // mark is skipped, as it is not part of the card's content.
    for (const auto& e : fs::directory_iterator(hostPath(port, path), ec)) {
        const std::string n = e.path().filename().string();
        if (n != kMcFormatMark) {
            names.push_back(n);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}
