/*
 * Lays out a real folder tree that stands for a disc. Files are written through file(), which the
 * edition, module and level calls use with paths below the product folder, and these calls return
 * the builder so that they chain. A builder given its folder keeps it, while one that made its own
 * deletes it at the end.
 */
#include "support/DiscBuilder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

DiscBuilder::DiscBuilder() {
    std::string pattern = (fs::temp_directory_path() / "dvdiscXXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer.
    if (char* made = ::mkdtemp(pattern.data())) {
        root_ = made;
    }
    fs::create_directories(fs::path(root_) / "DUSKVANE");
}

DiscBuilder::DiscBuilder(const std::string& root) : root_(root), keep_(true) {
    fs::create_directories(fs::path(root_) / "DUSKVANE");
}

DiscBuilder::~DiscBuilder() {
    if (!keep_ && !root_.empty()) {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
}

std::string DiscBuilder::path(const std::string& relative) const {
    return (fs::path(root_) / "DUSKVANE" / relative).string();
}

DiscBuilder& DiscBuilder::file(const std::string& relative, const std::string& bytes) {
    fs::path p = path(relative);
    // The stream does not create folders, so the parents must exist before it opens.
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    return *this;
}

DiscBuilder& DiscBuilder::edition(const std::string& name) {
    return file(name, "");
}

DiscBuilder& DiscBuilder::module(const std::string& name) {
    return file("MODULES/" + name, "module " + name + "\n");
}

DiscBuilder& DiscBuilder::standardModules() {
    for (const char* m : {"IOPRP253.IMG", "LIBSD.IRX", "SDRDRV.IRX", "MCMAN.IRX", "MCSERV.IRX",
                          "SNIOPPS2.IRX", "SIO2MAN.IRX", "PADMAN.IRX"}) {
        module(m);
    }
    return *this;
}

DiscBuilder& DiscBuilder::level(const std::string& folder, bool withImage) {
    fs::create_directories(path("LEVELS/" + folder));
    if (withImage) {
        file("LEVELS/" + folder + "/IMAGE.BIN", std::string(16, '\0'));
    }
    return *this;
}

DiscBuilder& DiscBuilder::remove(const std::string& relative) {
    // Removing a name that does not exist is no error.
    std::error_code ec;
    fs::remove_all(path(relative), ec);
    return *this;
}
