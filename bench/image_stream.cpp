// Streams a 4 MB disc image through the image reader and runs the raw LZO decompressor over
// the same blocks, alternating the two in every iteration, on level-like data (vertex floats,
// indexed texels, triangle indices) and on noise. Level-like data is read as a level's load
// reads its image (the sizes of every read, in order; once straight from the reader, once
// through a file stream as nearly all of a load's reads come) and in 4 KB pieces; noise in
// 4 KB pieces. Every byte read is checked against the sequence (outside the timed parts). Prints
// each speed ratio (raw time / reader time; 1 means the reader adds nothing; over 1 when a
// worker thread unpacks ahead of the reads beside the reader), also when only
// aggregates are reported, and beside it the ratio against a plain block reader making the
// same reads (unpack a block, copy pieces out, one out-of-line call per read): the least any
// reader handing out these pieces costs.
#include "CORE/BLib/Stream.h"
#include "CORE/BLib/StreamImagePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Kernel/FileIo.h"

#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// Must stay a whole multiple of the 64 KB sections (64 of them), of kReadPiece (1024 pieces) and
// of kImageBlockSize. The generators, pieces(), and the packing and unpacking loops all step in
// full units and do not handle a shorter last one.
constexpr size_t kSequenceSize = 4u << 20;
constexpr unsigned kReadPiece = 4096;

// The reads of the sample level's load, in order, as {repeats, size}: chunk headers and
// fields, texel indices and script bytes a byte at a time, vertex blocks whole.
constexpr struct {
    // An entry such as {116, 1} stands for 116 separate one-byte reads, not one read of 116 bytes.
    // Merging entries would change the number of calls being measured.
    unsigned repeats, size;
} kLoadReads[] = {
    {3, 8},   {1, 4},   {4, 8},   {1, 4},   {2, 8},   {1, 5},   {1, 8},   {1, 4},   {2, 8},
    {1, 4},   {1, 8},   {1, 4},   {2, 8},   {1, 5},   {1, 8},   {1, 4},   {3, 8},   {1, 4},
    {1, 8},   {1, 4},   {1, 8},   {1, 4},   {1, 8},   {1, 4},   {1, 8},   {1, 4},   {1, 8},
    {1, 4},   {1, 8},   {1, 4},   {1, 8},   {1, 4},   {1, 8},   {1, 4},   {1, 8},   {1, 4},
    {1, 8},   {1, 4},   {1, 8},   {1, 4},   {1, 8},   {1, 4},   {1, 8},   {2, 4},   {2, 8},
    {1, 2},   {1, 8},   {1, 2},   {1, 8},   {1, 2},   {1, 8},   {1, 2},   {1, 8},   {1, 4},
    {1, 8},   {1, 4},   {1, 8},   {2, 4},   {1, 8},   {1, 4},   {1, 8},   {116, 1}, {1, 8},
    {1, 2},   {2, 8},   {1, 4},   {1, 8},   {5, 1},   {2, 8},   {1, 4},   {1, 8},   {1, 4},
    {2, 8},   {1, 4},   {1, 8},   {4, 1},   {2, 8},   {1, 4},   {1, 8},   {1, 4},   {2, 8},
    {1, 4},   {1, 8},   {5, 1},   {2, 8},   {1, 4},   {1, 8},   {1, 4},   {1, 8},   {2040, 1},
    {2, 8},   {744, 1}, {2, 8},   {1, 4},   {1, 8},   {1, 4},   {2, 8},   {1, 12},  {1, 8},
    {1, 12},  {1, 8},   {1, 4},   {1, 8},   {1, 4},   {2, 8},   {1, 4},   {1, 8},   {1, 4},
    {2, 8},   {1, 12},  {1, 8},   {1, 4},   {1, 8},   {1, 2},   {1, 8},   {3, 1},   {2, 8},
    {1, 4},   {1, 8},   {1, 4},   {2, 8},   {1, 12},  {1, 8},   {1, 4},   {1, 8},   {1, 2},
    {1, 8},   {3, 1},   {2, 8},   {1, 4},   {1, 8},   {1, 4},   {2, 8},   {1, 12},  {1, 8},
    {1, 4},   {1, 8},   {1, 2},   {1, 8},   {3, 1},   {2, 8},   {1, 4},   {1, 8},   {1, 4},
    {2, 8},   {8, 4},   {1, 8},   {8, 4},   {1, 8},   {4, 4},   {1, 8},   {1, 1},   {1, 8},
    {1, 16},  {1, 8},   {1, 12},  {1, 8},   {1, 12},  {2, 8},   {1, 4},   {1, 8},   {1, 4},
    {2, 8},   {8, 4},   {1, 8},   {8, 4},   {1, 8},   {4, 4},   {1, 8},   {1, 1},   {1, 8},
    {1, 16},  {1, 8},   {1, 12},  {1, 8},   {1, 12},  {2, 8},   {1, 4},   {1, 8},   {1, 4},
    {7, 8},   {4, 38},  {1, 8},   {1, 6},   {1, 8},   {1, 4},   {1, 8},   {1, 16},  {1, 8},
    {1, 12},  {1, 8},   {1, 12},  {2, 8},   {1, 4},   {1, 8},   {1, 4},   {7, 8},   {4, 38},
    {1, 8},   {1, 6},   {1, 8},   {1, 4},   {1, 8},   {1, 16},  {1, 8},   {1, 12},  {1, 8},
    {1, 12},  {1, 4},   {2, 8},   {1, 2},   {1, 8},   {1, 2},   {1, 8},   {1, 2},   {1, 8},
    {1, 2},   {1, 8},   {1, 4},   {1, 8},   {1, 4},   {1, 8},   {3, 4},   {2, 8},   {1, 2},
    {1, 8},   {1, 2},   {1, 8},   {1, 2},   {1, 8},   {1, 2},   {1, 8},   {1, 4},   {1, 8},
    {1, 4},   {1, 8},   {3, 4},   {2, 8},   {1, 2},   {1, 8},   {1, 2},   {1, 8},   {1, 2},
    {1, 8},   {1, 2},   {1, 8},   {1, 4},   {1, 8},   {1, 4},   {1, 8},   {2, 4},   {1, 16},
    {1, 248}, {1, 4},   {1, 176}, {1, 4},   {1, 736}, {1, 16},  {1, 248}, {1, 4},   {1, 176},
    {1, 4},   {1, 976}, {1, 16},  {1, 248}, {1, 4},   {1, 176}, {1, 4},   {1, 736},
};

// Read sizes covering the sequence: the load's reads over and over, or equal pieces.
std::vector<unsigned> loadReads() {
    // Walks the table again and again until the sizes add up to exactly kSequenceSize. Once that
    // is reached, the inner condition turns the rest of the table into empty loops.
    std::vector<unsigned> out;
    size_t total = 0;
    while (total < kSequenceSize) {
        for (const auto& r : kLoadReads) {
            for (unsigned i = 0; i < r.repeats && total < kSequenceSize; ++i) {
                // Clips the last read: with 5 bytes left, an entry of size 8 gives a read of 5.
                // compare() moves its output pointer by these sizes without a check, so their sum
                // may not pass the end of its buffer.
                const unsigned n = unsigned(std::min<size_t>(r.size, kSequenceSize - total));
                out.push_back(n);
                total += n;
            }
        }
    }
    return out;
}
std::vector<unsigned> pieces() {
    // The parentheses matter: they make 1024 elements of value 4096, while braces would make a
    // list of just those two numbers.
    return std::vector<unsigned>(kSequenceSize / kReadPiece, kReadPiece);
}

// One sequence in its two packed forms: the file that the image reader opens, and the same packed
// blocks in memory for the raw and plain passes.
struct Fixture {
    std::vector<uint8_t> sequence;
    std::vector<std::vector<uint8_t>> blocks; // packed blocks, without their lengths
    std::string name;                         // the image for the file layer
    // The same file as name, but as the C library sees it; it is used to write the file and to
    // remove it at the end.
    std::string path;
};

// Starts from a fixed value, so runs are repeatable. Both generators draw from it, so the exact
// noise depends on whether the level fixture was built first.
uint32_t gSeed = 12345;
uint32_t rnd() {
    gSeed = gSeed * 1103515245u + 12345u;
    // The low bits of such a generator repeat quickly (bit 0 merely alternates), so the lowest
    // eight are dropped.
    return gSeed >> 8;
}

// Copies the value's bytes in the machine's own order, at any alignment. The vector must already
// reach at + sizeof v, and the type of the argument decides how many bytes are written.
template <typename T> void put(std::vector<uint8_t>& out, size_t at, T v) {
    std::memcpy(out.data() + at, &v, sizeof v);
}

// 64 KB sections in turn: vertex positions on a gently curved grid, 8-bit texels of
// gradients with some grain, and triangle-strip indices.
std::vector<uint8_t> levelLike() {
    std::vector<uint8_t> out(kSequenceSize);
    constexpr size_t kSection = 64 * 1024;
    for (size_t s = 0; s < kSequenceSize; s += kSection) {
        switch ((s / kSection) % 3) {
            case 0:
                // 65536 / 12 gives 5461 whole vertices, 65532 bytes; the last four bytes of the
                // section keep the zeros the vector was made with.
                for (size_t i = 0; i < kSection / 12; ++i) {
                    const float x = float(i % 64) * 0.5f;
                    const float y = float(i / 64) * 0.5f;
                    const float z = std::sin(x * 0.1f) * std::cos(y * 0.07f) * 4.0f;
                    put(out, s + 12 * i, x);
                    put(out, s + 12 * i + 4, y);
                    put(out, s + 12 * i + 8, z);
                }
                break;
            case 1:
                for (size_t i = 0; i < kSection; ++i) {
                    const uint32_t u = i % 256, v = i / 256;
                    // About one texel in four gets 0 to 2 added. The largest value is (31 + 15) *
                    // 4 + 2 = 186, so the byte does not wrap.
                    out[s + i] = uint8_t((u / 8 + v / 16) * 4 + (rnd() % 4 == 0 ? rnd() % 3 : 0));
                }
                break;
            default:
                for (size_t i = 0; i < kSection / 2; ++i) {
                    const uint32_t row = uint32_t(i / 128), k = uint32_t(i % 128);
                    // Even k takes a vertex of this row and odd k the one below it, in rows of 65:
                    // row 0 runs 0, 65, 1, 66, up to 63, 128. The largest index, 255 * 65 + 63 +
                    // 65 = 16703, fits 16 bits. The cast makes put() write two bytes, not four.
                    put(out, s + 2 * i, uint16_t(row * 65 + k / 2 + (k & 1) * 65));
                }
                break;
        }
    }
    return out;
}

std::vector<uint8_t> noise() {
    std::vector<uint8_t> out(kSequenceSize);
    for (uint8_t& b : out) {
        b = uint8_t(rnd() >> 4);
    }
    return out;
}

// Packs every block on its own, so each can be unpacked without the ones before it, and writes
// them to a file one after another. The sequence is moved into the fixture last, because the
// packing loop still reads it.
Fixture makeFixture(std::vector<uint8_t> seq, const char* tag) {
    Fixture f;
    // LZO requires this before its other functions are used.
    lzo_init();
    std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
    std::vector<uint8_t> file;
    for (size_t at = 0; at < seq.size(); at += kImageBlockSize) {
        // Data that does not compress grows: n + n/16 + 64 + 3 is LZO's worst case for n input
        // bytes. Noise needs that room.
        std::vector<uint8_t> out(kImageBlockSize + kImageBlockSize / 16 + 64 + 3);
        lzo_uint len = 0;
        lzo1x_1_compress(seq.data() + at, kImageBlockSize, out.data(), &len, work.data());
        // Cut to the packed size, since block.size() is later passed to the decompressor as the
        // input length.
        out.resize(len);
        // The length goes in front of its block, low byte first: 0x1234 is stored as 34 12. Two
        // bytes limit a packed block to 65535 bytes.
        file.push_back(static_cast<uint8_t>(len));
        file.push_back(static_cast<uint8_t>(len >> 8));
        file.insert(file.end(), out.begin(), out.end());
        // Must follow the insert above, as the move empties the vector.
        f.blocks.push_back(std::move(out));
    }
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    // The tag keeps the two fixtures' files apart, and the process id those of programs running at
    // the same time.
    std::string leaf =
        std::string("dvbench_image_") + tag + "_" + std::to_string(getpid()) + ".bin";
    f.path = folder + "/" + leaf;
    f.name = "host0:" + leaf;
    FILE* out = std::fopen(f.path.c_str(), "wb");
    if (out) {
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }
    hostSetHostRoot(folder.c_str());
    g_CurrentPath = 0;
    f.sequence = std::move(seq);
    return f;
}

Fixture& levelFixture() {
    // Built on the first call and kept for later ones. The benchmarks call this while passing
    // arguments to compare(), so the building falls outside the timed loop.
    static Fixture f = makeFixture(levelLike(), "level");
    return f;
}
Fixture& noiseFixture() {
    static Fixture f = makeFixture(noise(), "noise");
    return f;
}

// Sums over all calls of one benchmark function; the library may call it several times while it
// settles on an iteration count. Once same turns false it stays false.
struct Totals {
    const char* name;
    double readerNs = 0;
    double rawNs = 0;
    double plainNs = 0;
    bool same = true;
};
Totals gLevel{"level-like data, read as the load reads"};
Totals gLevelStream{"level-like data, read as the load reads, through a file stream"};
Totals gLevel4K{"level-like data, 4 KB reads"};
Totals gNoise{"noise, 4 KB reads"};

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
        .count();
}

// pos is the offset of the next unread byte in buffer. A pos of 0 means that buffer holds nothing
// left to read and that block number next has to be unpacked first.
struct PlainReader {
    const std::vector<std::vector<uint8_t>>* blocks;
    size_t next = 0;
    unsigned pos = 0;
    uint8_t buffer[kImageBlockSize];
};

// A read may span blocks: with 3 bytes left, a read of 8 copies 3, unpacks the next block and
// copies 5. Nothing checks next against the number of blocks, so the reads together may not ask
// for more than the blocks hold.
[[gnu::noinline]] unsigned plainRead(PlainReader& r, void* buffer, unsigned count) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    unsigned done = 0;
    while (done < count) {
        if (r.pos == 0) {
            const std::vector<uint8_t>& block = (*r.blocks)[r.next++];
            // In and out: the room in the buffer on entry, the unpacked size on return. It
            // therefore has to be set again for each block.
            lzo_uint len = kImageBlockSize;
            lzo1x_decompress_safe(block.data(), block.size(), r.buffer, &len, nullptr);
        }
        const unsigned piece = std::min(count - done, kImageBlockSize - r.pos);
        std::memcpy(out + done, r.buffer + r.pos, piece);
        // Wraps to 0 at the end of a block. The next block is unpacked when a later read asks for
        // it, so finishing the last block does not reach past the list.
        r.pos = (r.pos + piece) % kImageBlockSize;
        done += piece;
    }
    return done;
}

// Makes the reader, raw and plain passes back to back in every iteration, so a slow spell of the
// machine tends to hit all three. The sizes in reads must add up to the sequence.
void compare(benchmark::State& state, Fixture& f, Totals& t, const std::vector<unsigned>& reads,
             bool throughStream = false) {
    std::vector<uint8_t> got(kSequenceSize);
    for (auto _ : state) {
        // The buffer may still hold the right bytes from the pass before, which would hide a pass
        // that wrote nothing. Clearing also touches the memory before the clock starts.
        std::memset(got.data(), 0, got.size());
        auto start = std::chrono::steady_clock::now();
        // Opening and closing the image count as the reader's time, while the other two passes
        // start from blocks already in memory.
        if (!strmOpenImage(f.name.c_str(), 0)) {
            state.SkipWithError("image did not open");
            // Leaving the loop early is allowed here because SkipWithError was called first. The
            // totals have not been touched in this iteration.
            return;
        }
        uint8_t* out = got.data();
        if (throughStream) {
            sStream stream;
            strmOpenFileStream(&stream, "any", "rb");
            for (unsigned n : reads) {
                stream.Read(&stream, out, int(n));
                out += n;
            }
        } else {
            for (unsigned n : reads) {
                strmImageRead(out, n);
                out += n;
            }
        }
        strmCloseImage();
        t.readerNs += since(start);
        t.same = t.same && got == f.sequence;

        std::memset(got.data(), 0, got.size());
        start = std::chrono::steady_clock::now();
        size_t at = 0;
        for (const auto& block : f.blocks) {
            lzo_uint len = kImageBlockSize;
            lzo1x_decompress_safe(block.data(), block.size(), got.data() + at, &len, nullptr);
            at += kImageBlockSize;
        }
        t.rawNs += since(start);
        t.same = t.same && got == f.sequence;

        std::memset(got.data(), 0, got.size());
        start = std::chrono::steady_clock::now();
        // Static, so the block buffer stays off the stack. Its state outlives the iteration: next
        // would still stand past the last block, and blocks could point at another benchmark's
        // fixture, hence the resets below.
        static PlainReader plain;
        plain.blocks = &f.blocks;
        plain.next = 0;
        plain.pos = 0;
        out = got.data();
        for (unsigned n : reads) {
            plainRead(plain, out, n);
            out += n;
        }
        t.plainNs += since(start);
        t.same = t.same && got == f.sequence;
    }
    // Ratios of the sums so far, not of this call alone: 6 ms raw against 8 ms for the reader
    // gives 0.75.
    state.counters["reader_speed_vs_raw_lzo"] = t.rawNs / t.readerNs;
    state.counters["reader_speed_vs_plain_reader"] = t.plainNs / t.readerNs;
    // Counts the sequence once per iteration, though the library's time covers all three passes,
    // the clearing and the comparisons. The counters above, not this rate, describe the reader.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSequenceSize);
    if (!t.same) {
        state.SkipWithError("bytes differ from the sequence");
    }
}

void BM_LevelLike_LoadReads_ReaderVsRawLzo(benchmark::State& state) {
    // Static, as the library may call this function repeatedly and the list is the same each time.
    static const std::vector<unsigned> reads = loadReads();
    compare(state, levelFixture(), gLevel, reads);
}
BENCHMARK(BM_LevelLike_LoadReads_ReaderVsRawLzo)->Unit(benchmark::kMillisecond);

void BM_LevelLike_LoadReadsThroughStream_ReaderVsRawLzo(benchmark::State& state) {
    static const std::vector<unsigned> reads = loadReads();
    compare(state, levelFixture(), gLevelStream, reads, true);
}
BENCHMARK(BM_LevelLike_LoadReadsThroughStream_ReaderVsRawLzo)->Unit(benchmark::kMillisecond);

void BM_LevelLike_4KB_ReaderVsRawLzo(benchmark::State& state) {
    static const std::vector<unsigned> reads = pieces();
    compare(state, levelFixture(), gLevel4K, reads);
}
BENCHMARK(BM_LevelLike_4KB_ReaderVsRawLzo)->Unit(benchmark::kMillisecond);

void BM_Noise_ReaderVsRawLzo(benchmark::State& state) {
    static const std::vector<unsigned> reads = pieces();
    compare(state, noiseFixture(), gNoise, reads);
}
BENCHMARK(BM_Noise_ReaderVsRawLzo)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv; whatever is left is reported and ends
    // the program.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    bool same = true;
    for (const Totals* t : {&gLevel, &gLevelStream, &gLevel4K, &gNoise}) {
        // A benchmark that was filtered out has no time, and its ratios would be 0 / 0. Its same
        // is still true, so it does not affect the exit code.
        if (t->readerNs > 0) {
            std::printf("image reader speed / raw lzo1x_decompress_safe speed, %s: %.3f "
                        "(against a plain block reader: %.3f; every byte right: %s)\n",
                        t->name, t->rawNs / t->readerNs, t->plainNs / t->readerNs,
                        t->same ? "yes" : "no");
        }
        same = same && t->same;
    }
    // Removed only after all benchmarks have run, since every iteration opens the image again.
    std::remove(levelFixture().path.c_str());
    std::remove(noiseFixture().path.c_str());
    benchmark::Shutdown();
    // A mismatch in any benchmark makes the program fail, so a script can notice it without
    // reading the output.
    return same ? 0 : 1;
}
