// Plays any bytes (at most 512 KB) as a movie file from the host folder the way the movie entry
// does: the stream player started on it, up to 12 frames decoded and drawn into a display list
// that is then dropped, and the player closed. The seeds, a small movie of the movie writer with
// its sound and the same movie cut in its middle, are rewritten by
//   DV_FUZZ_SEEDS=fuzz/corpus/movie_file build/default/tests/test_CORE_Movie
//       --gtest_filter='PssPlayer.FuzzSeeds'
#include "FuzzHost.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Movie/PssPlayer.h"
#include "Host/Memory/HostMemory.h"

namespace {

constexpr size_t kMaxInput = 512 * 1024;
constexpr int kFrames = 12;
constexpr int kPoolSize = 0x380000;
constexpr uint32_t kPoolAt = 4u << 20;
constexpr uint32_t kDisplayListsAt = 12u << 20;
constexpr size_t kDisplayListsSize = 1310720;

bool setUp() {
    fuzzHostReady();
    gPS2DMAMemory = hostMainMemory() + kDisplayListsAt;
    std::memset(gPS2DMAMemory, 0, kDisplayListsSize);
    gbDoVSync = 0;
    CDMA::Init();
    CRenderer::miScreenWidth = 640;
    CRenderer::miScreenHeight = 448;
    InitPSSIOPMemory();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setUp();
    static const FuzzHostFile file = fuzzHostFile("movie_file");
    if (!ready || size > kMaxInput || !fuzzWriteFile(file.path, data, size)) {
        return 0;
    }
    sMEMX pool{};
    memxInitialize(&pool, hostMainMemory() + kPoolAt, kPoolSize, 64);
    if (InitPSSMoviePlayer(file.name.c_str(), &pool, false, false, true, 2, 0)) {
        CDMA::InitDisplayList();
        for (int frame = 0; frame < kFrames; ++frame) {
            const int more = DoPSSMoviePlayer();
            DrawPSSMoviePlayer(0, 0, 640, 448);
            if (!more) {
                break;
            }
        }
        ClosePSSMoviePlayer();
        // The frame's list is dropped, never sent.
        CDMA::EndDisplayList2();
    }
    memxRelease(&pool);
    return 0;
}
