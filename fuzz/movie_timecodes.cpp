// A movie's subtitle time codes: any bytes as the ".TXT" file beside the movie, read the way the
// movie entry reads it, then the line chosen at times taken from the input's last bytes with a
// two-text table and a subtitle bar that only answers.
#include "FuzzHost.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "BHVLIB/GameManagerPending.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Movie/Movie.h"

namespace {

constexpr size_t kMaxInput = 8192;

int answer(void*, const char*, int, const char*) {
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzHostFile file = fuzzHostFile("movie_timecodes");
    if (size > kMaxInput || !fuzzWriteFile(file.path, data, size)) {
        return 0;
    }
    static tSUBTITLETIME table[kMovieSubtitleEntries];
    std::memset(static_cast<void*>(table), 0, sizeof table);
    SubtitlesCount = LoadSubtitleTimecodes(file.name.c_str(), table);
    if (SubtitlesCount < 0 || SubtitlesCount > kMovieSubtitleEntries) {
        __builtin_trap();
    }
    static char text[] = "zero\0one";
    static uint32_t offsets[] = {0, 5};
    sGDBMLT mlt{};
    mlt.stringCount = 2;
    mlt.offsets = offsets;
    mlt.textSize = sizeof text - 1;
    mlt.text = text;
    pSubtitleMLT = &mlt;
    pSubTimeData = table;
    LastPageID = -2;
    const GM_PENDING_RECORDER previous = gmPendingInstall(answer, nullptr);
    for (size_t i = size > 16 ? size - 16 : 0; i + 2 <= size; i += 2) {
        const float time = float(data[i] | data[i + 1] << 8) * 0.01f;
        UpdateSubtitle(time, 1);
        MLTGetSubText(unsigned(LastPageID), &mlt);
    }
    gmPendingInstall(previous, nullptr);
    pSubtitleMLT = nullptr;
    pSubTimeData = nullptr;
    return 0;
}
