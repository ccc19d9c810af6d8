// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include "support/GdbFixture.h"

#include <filesystem>

#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/Gdb/Gdb.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "support/GdbBuilder.h"

TestDatabase::TestDatabase(const GdbBuilder& builder, sMEMX* pool) {
    folder_ = ImageBuilder::tempFolder();
    hostSetHostRoot(folder_.c_str());
    savedPath_ = g_CurrentPath;
    g_CurrentPath = 0;
    // Each step needs the one before it, and the chain stops at the first failure, so opened_ is
    // true only when the index was read too.
    opened_ = ImageBuilder::writeFile(folder_ + "/image.bin", builder.image().build()) &&
              strmOpenImage("host0:image.bin", 0) == 1 && gdbInitialize("GDB", pool);
}

TestDatabase::~TestDatabase() {
    gdbRelease();
    strmCloseImage();
    hostSetHostRoot(nullptr);
    g_CurrentPath = savedPath_;
    // The error code form keeps a failed removal from throwing out of the destructor. The image is
    // closed before its folder goes.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}
