#pragma once
// One-time host set-up of a fuzzing process: a silent console, the arena, and the folders the
// game reads the input from as a file.
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Console/HostConsole.h"
#include "Host/Kernel/FileIo.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Memory/HostMemory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Files and folders this process made go when it exits, the last made first.
inline std::vector<std::string>& fuzzMadePaths() {
    static std::vector<std::string>* paths = [] {
        std::atexit([] {
            for (auto it = fuzzMadePaths().rbegin(); it != fuzzMadePaths().rend(); ++it) {
                std::remove(it->c_str());
            }
        });
        return new std::vector<std::string>;
    }();
    return *paths;
}

inline void fuzzRemoveAtExit(const std::string& path) {
    HostHeapScope host; // outlives every game pool
    std::vector<std::string>& paths = fuzzMadePaths();
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
        paths.push_back(path);
    }
}

inline void fuzzQuietConsole() {
    static const bool ready = (hostConsoleSetSink([](const char*, void*) {}, nullptr), true);
    (void)ready;
}

inline void fuzzHostReady() {
    static const bool ready = (hostMemoryInit(), fuzzQuietConsole(), true);
    (void)ready;
}

// A file of this process in the host folder ($TMPDIR, else /tmp): the game opens "host0:" +
// name, the fuzzer writes to path.
struct FuzzHostFile {
    std::string name, path;
};

inline FuzzHostFile fuzzHostFile(const char* stem) {
    fuzzHostReady();
    g_CurrentPath = 0;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp && *tmp ? tmp : "/tmp";
    hostSetHostRoot(folder.c_str());
    FuzzHostFile file;
    file.name = "dvfuzz_" + std::string(stem) + "_" + std::to_string(getpid()) + ".bin";
    file.path = folder + "/" + file.name;
    fuzzRemoveAtExit(file.path);
    return file;
}

// A fresh disc folder holding the sub-folders named (each one path, parents first), made the
// disc's root; returns the root's path.
inline std::string fuzzDiscFolder(std::initializer_list<const char*> folders) {
    fuzzHostReady();
    char pattern[] = "/tmp/dvfuzzXXXXXX";
    if (!::mkdtemp(pattern)) {
        std::abort();
    }
    const std::string root = pattern;
    fuzzRemoveAtExit(root);
    for (const char* folder : folders) {
        ::mkdir((root + "/" + folder).c_str(), 0700);
        fuzzRemoveAtExit(root + "/" + folder);
    }
    hostSetDiscRoot(root.c_str());
    g_CurrentPath = 1;
    return root;
}

// Replaces the file's contents with the bytes; false when it cannot be written.
inline bool fuzzWriteFile(const std::string& path, const void* data, size_t size) {
    fuzzRemoveAtExit(path);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}
