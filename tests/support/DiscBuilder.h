#pragma once
// Builds a disc tree in a fresh temporary folder: the product folder with its edition entry,
// MODULES with the I/O processor modules and the reboot image, LEVELS with level folders
// and their images, and any other file. Module and image contents are placeholders: the
// host only checks that they exist. The folder is removed when the builder goes.
//
//   DiscBuilder disc;
//   disc.edition("SLES_999.01").standardModules().level("KORVEL");
//   hostSetDiscRoot(disc.root().c_str());

#include <string>

class DiscBuilder {
public:
    DiscBuilder();
    // Builds in the given folder (created if needed) and keeps it afterwards.
    explicit DiscBuilder(const std::string& root);
    ~DiscBuilder();
    DiscBuilder(const DiscBuilder&) = delete;
    DiscBuilder& operator=(const DiscBuilder&) = delete;

    // The folder that stands for the disc (and the host): it holds DUSKVANE.
    const std::string& root() const { return root_; }
    // Path of a name below the product folder ("MODULES/LIBSD.IRX").
    std::string path(const std::string& relative) const;

    // An entry of the product folder (an empty file), e.g. "SLUS_999.03".
    DiscBuilder& edition(const std::string& name);
    // MODULES/<name>.
    DiscBuilder& module(const std::string& name);
    // The reboot image and the modules that start-up loads (the sound, memory-card, pad and
    // audio-kit modules).
    DiscBuilder& standardModules();
    // LEVELS/<folder>/IMAGE.BIN (a placeholder image), unless withImage is false.
    DiscBuilder& level(const std::string& folder, bool withImage = true);
    // Any file below the product folder.
    DiscBuilder& file(const std::string& relative, const std::string& bytes);
    DiscBuilder& remove(const std::string& relative);

private:
    std::string root_;
    bool keep_ = false;
};
