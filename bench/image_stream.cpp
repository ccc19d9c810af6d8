// Streams a multi-megabyte disc image through the image reader, and runs the raw
// decompressor over the same blocks, then reports how much the reader adds.
#include "CORE/BLib/StreamImagePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Kernel/FileIo.h"

#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
constexpr size_t kSequenceSize = 4u << 20;
constexpr unsigned kReadPiece = 4096;

struct Fixture {
    std::vector<std::vector<uint8_t>> blocks; // packed blocks, without their lengths
    std::string name;                         // the image for the file layer
    std::string path;
};

// Level data is part structured, part noise: runs of records with counters and random bytes.
std::vector<uint8_t> sequence() {
    std::vector<uint8_t> out(kSequenceSize);
    uint32_t x = 12345;
    for (size_t i = 0; i < out.size(); ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = (i & 64) ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>(i / 16);
    }
    return out;
}

Fixture& fixture() {
    static Fixture f = [] {
        Fixture f;
        lzo_init();
        std::vector<uint8_t> seq = sequence();
        std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
        std::vector<uint8_t> file;
        for (size_t at = 0; at < seq.size(); at += kImageBlockSize) {
            std::vector<uint8_t> out(kImageBlockSize + kImageBlockSize / 16 + 64 + 3);
            lzo_uint len = 0;
            lzo1x_1_compress(seq.data() + at, kImageBlockSize, out.data(), &len, work.data());
            out.resize(len);
            file.push_back(static_cast<uint8_t>(len));
            file.push_back(static_cast<uint8_t>(len >> 8));
            file.insert(file.end(), out.begin(), out.end());
            f.blocks.push_back(std::move(out));
        }
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = tmp && *tmp ? tmp : "/tmp";
        std::string leaf = "dvbench_image_" + std::to_string(getpid()) + ".bin";
        f.path = folder + "/" + leaf;
        f.name = "host0:" + leaf;
        FILE* out = std::fopen(f.path.c_str(), "wb");
        if (out) {
            std::fwrite(file.data(), 1, file.size(), out);
            std::fclose(out);
        }
        hostSetHostRoot(folder.c_str());
        g_CurrentPath = 0;
        return f;
    }();
    return f;
}

void BM_ImageReader(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<uint8_t> piece(kReadPiece);
    for (auto _ : state) {
        if (!strmOpenImage(f.name.c_str(), 0)) {
            state.SkipWithError("image did not open");
            return;
        }
        for (size_t done = 0; done < kSequenceSize; done += kReadPiece) {
            strmImageRead(piece.data(), kReadPiece);
        }
        benchmark::DoNotOptimize(piece.data());
        strmCloseImage();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSequenceSize);
}
BENCHMARK(BM_ImageReader)->Unit(benchmark::kMillisecond);

void BM_RawDecompress(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<uint8_t> out(kImageBlockSize);
    for (auto _ : state) {
        for (const auto& block : f.blocks) {
            lzo_uint len = kImageBlockSize;
            lzo1x_decompress_safe(block.data(), block.size(), out.data(), &len, nullptr);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSequenceSize);
}
BENCHMARK(BM_RawDecompress)->Unit(benchmark::kMillisecond);

// Keeps the time per iteration of each benchmark for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};
} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double image = reporter.times["BM_ImageReader"];
    double raw = reporter.times["BM_RawDecompress"];
    if (image > 0 && raw > 0) {
        std::printf("image reader / raw lzo1x_decompress_safe: %.2f\n", image / raw);
    }
    std::remove(fixture().path.c_str());
    benchmark::Shutdown();
    return 0;
}
