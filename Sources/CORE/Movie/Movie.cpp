// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include "CORE/Movie/Movie.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "BHVLIB/GameManagerPending.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Aud/Aud_Common/AudContextHW.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/MemFrame.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Msc.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/FSAA_Display.h"
#include "CORE/Gfx/PS2/NativeMaps.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Gfx/PS2/RenderState.h"
#include "CORE/Input/Inp.h"
#include "CORE/Input/InpPS2.h"
#include "CORE/Movie/PssPlayer.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_Levels.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Kernel/Printf.h"
#include "Host/Libgraph/Libgraph.h"

// The caller's table, borrowed for one movie and not freed here.
sGDBMLT* pSubtitleMLT = nullptr;
tSUBTITLETIME* pSubTimeData = nullptr;
int SubtitlesCount = 0;
// -2 means that no line has been shown yet; -1 is taken, as it marks an entry without text.
int LastPageID = -2;

namespace {

// Longest digit run read as a number; a longer one reads as 2.
constexpr int kLongestNumber = 32;
// The GS depth mask bit: while it is set, drawing leaves the Z buffer unwritten.
constexpr uint64_t kZbufZMask = uint64_t{1} << 32;
// Depth test on, always passing.
constexpr uint64_t kTestAlwaysPass = 0x30000;
// Quadwords of the subtitle pass's register block.
constexpr uint32_t kSubtitleRegBlockQwc = 7;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// frac(x): the digits after the point as a fraction, leading zeros lost.
float fraction(float x) {
    // 25 becomes 2.5 and then 0.25. Four steps at most, enough for four digits: 2500 also ends at
    // 0.25.
    for (int i = 0; i < 4 && x > 1.0f; ++i) {
        x *= 0.1f;
    }
    return x;
}

// The movie memory of one call: a block of the global pool or the texture bank's loan.
struct MovieMemory {
    sMEMX pool{};
    void* block = nullptr;
    bool borrowed = false;

    bool take() {
        // The global pool is tried first, since the texture bank's loan costs a texture reload
        // afterwards. The block and borrowed members record the source for giveBack.
        block = pPS2Memx ? memxAllocate(kMovieMemorySize, "Movie", __FILE__, __LINE__, pPS2Memx)
                         : nullptr;
        if (block) {
            hlpTRACE2("Movie Memx from Main MemX");
            memxInitialize(&pool, block, kMovieMemorySize, 64);
            return true;
        }
        hlpTRACE2("Movie Memx from Texture Mem");
        TextureBankConvertToMemx(&pool, kMovieMemorySize);
        // A refused loan leaves the pool empty: nothing to play on, nothing to reload.
        borrowed = pool.poolSize > 0;
        return borrowed;
    }
    void giveBack() {
        // The inner pool lives inside the block, so it is released before the block is freed.
        // Clearing both members makes a second call do nothing.
        if (block) {
            memxRelease(&pool);
            memxFree(block, pPS2Memx);
        } else if (borrowed) {
            memxRelease(&pool);
            TextureBankReload();
        }
        block = nullptr;
        borrowed = false;
    }
};

// The level's flip mode and the forced vertical sync, taken over for the movie.
struct PresentMode {
    int flipMode = 0;
    int vsync = 0;

    // Saves both settings before changing them; each way out of the movie after this has to call
    // restore.
    void takeOver() {
        flipMode = bVBlankFlipActive;
        if (flipMode) {
            // The movie presents its frames itself: a flip waiting for the vertical blank is
            // let through first.
            while (bVBlankFlipPending) {
                sceGsSyncV(0);
            }
            CDMA::EndDisplayList();
            bVBlankFlipActive = 0;
            bVBlankFlipPending = 0;
            memFrame_SwitchFrame();
        }
        vsync = gbDoVSync;
        gbDoVSync = 1;
    }
    void restore() const {
        gbDoVSync = vsync;
        bVBlankFlipActive = flipMode;
    }
};

// The table lies in the movie pool, so this must run before MovieMemory::giveBack. The cleared
// pointer makes UpdateSubtitle see no lines.
void freeTimecodes(sMEMX* pool) {
    if (pSubTimeData) {
        void* table = pSubTimeData;
        memxFree(table, pool);
        pSubTimeData = nullptr;
    }
}

bool fullPath(char* out, const char* name, const char* extension) {
    char relative[kMoviePathSize];
    if (!MakeMoviePath(relative, sizeof relative, name, extension)) {
        out[0] = '\0';
        return false;
    }
    std::snprintf(out, kCurrentPathSize, "%s", GetCurrentPath(relative));
    return out[0] != '\0';
}

// The Z buffer kept and every pixel passing, whatever tests the last frame drawn left set.
void passEveryPixel() {
    // The registers must fit in the current list as one block; when there is too little room a new
    // list is started first.
    if (CDMA::mpCurrVifList->Room() < kSubtitleRegBlockQwc) {
        CDMA::StartDisplayList();
    }
    CDMA::AddRegBlock(2);
    // The mask is added to the shadow copy, so the buffer's address and format stay as they were.
    CDMA::AddReg(GS_ZBUF_1, CPS2_RenderState::g_ulaGsShadowRegisters[GSR_ZBUF_1] | kZbufZMask);
    CDMA::AddReg(GS_TEST_1, kTestAlwaysPass);
}

// The subtitle line over the picture, then only the bar's sprites of the 2D list.
void drawSubtitlePass() {
    passEveryPixel();
    if (pPS2Context) {
        pPS2Context->List2D.Clear();
    }
    ZVBhv_GameManager::m_SubtitleBar.Draw(1);
    if (pPS2Context) {
        pPS2Context->List2D.SubtitleRender();
    }
}

void presentFrame() {
    // What is queued has to be sent before the flip, or it would miss the frame being shown.
    CRenderer::FlushAll();
    if (pPS2Context && pPS2Context->pDisplay) {
        pPS2Context->pDisplay->BlitAndFlip();
    }
    memFrame_SwitchFrame();
}

} // namespace

const char* MoviePathPAL(int language) {
    switch (language) {
        case 2:
            return "MOVIES\\PS2_PAL.FR\\";
        case 3:
            return "MOVIES\\PS2_PAL.GE\\";
        default:
            return "MOVIES\\PS2_PAL.EN\\";
    }
}

void InitMoviePathPAL(char* out, size_t size) {
    std::snprintf(out, size, "%s", MoviePathPAL(mscGetLanguage()));
}

bool MakeMoviePath(char* out, size_t size, const char* name, const char* extension) {
    char folder[32] = "MOVIES\\";
    if (DV_Version_Type == 1) {
        InitMoviePathPAL(folder, sizeof folder);
    }
    // Any single character followed by _OVER, in either case, is taken from the GENERIC folder.
    // The test for an empty name keeps name + 1 inside the string.
    const bool generic = name[0] != '\0' && strcasecmp(name + 1, "_OVER") == 0;
    const int n =
        std::snprintf(out, size, "%s%s%s%s", folder, generic ? "GENERIC\\" : "", name, extension);
    // snprintf returns the length it needed, so a value of size or more means the path was cut. It
    // is then emptied, not used in part.
    if (n < 0 || size_t(n) >= size) {
        hlpERROR("Movie name too long for its path: %s", name);
        if (size > 0) {
            out[0] = '\0';
        }
        return false;
    }
    return true;
}

int CountNumbers(const char* p, const char* end) {
    int n = 0;
    // The text has no terminating zero, so the end is tested before the character is read.
    while (p + n < end && isDigit(p[n])) {
        ++n;
    }
    return n;
}

int CountWhiteSpace(const char* p, const char* end) {
    int n = 0;
    // Skips whatever cannot begin a number, so letters, line breaks and minus signs count as
    // space. A point stops it, because .5 is a valid time.
    while (p + n < end && !isDigit(p[n]) && p[n] != '.') {
        ++n;
    }
    return n;
}

// Returns the number of characters used. With no digit at p the value is 0 and nothing is used.
int SDGetInt(const char* p, const char* end, int32_t* value) {
    const int n = CountNumbers(p, end);
    if (n > kLongestNumber) {
        *value = 2;
        return n;
    }
    // Wraps as the console's 32-bit arithmetic does.
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        // Unsigned arithmetic makes the overflow well defined: 4294967297 comes out as 1.
        v = v * 10u + uint32_t(p[i] - '0');
    }
    *value = int32_t(v);
    return n;
}

// Reads seconds, seconds.fraction or minutes.seconds.fraction, depending on the number of points.
// 7 is 7 seconds, 12.5 is 12.5, and 1.05.25 is 60 + 5 + 0.25 = 65.25.
int SDGetFloat(const char* p, const char* end, float* value) {
    int32_t parts[3] = {};
    int count = 0;
    const char* at = p;
    for (;;) {
        at += SDGetInt(at, end, &parts[count++]);
        if (count == 3 || at >= end || *at != '.') {
            break;
        }
        ++at;
    }
    switch (count) {
        case 1:
            *value = float(parts[0]);
            break;
        case 2:
            *value = float(parts[0]) + fraction(float(parts[1]));
            break;
        default:
            *value = 60.0f * float(parts[0]) + float(parts[1]) + fraction(float(parts[2]));
            break;
    }
    // The character after the number is used up as well, so a call that starts before the end
    // moves on by at least one, and the parser's loop comes to an end.
    if (at < end) {
        ++at;
    }
    return int(at - p);
}

int ParseSubtitleTimecodes(const char* text, int size, tSUBTITLETIME* table) {
    const char* end = text + (size > 0 ? size : 0);
    const char* at = text;
    // Anything before the first digit is skipped, and a text without digits gives no lines.
    while (at < end && !isDigit(*at)) {
        ++at;
    }
    if (at == end) {
        return 0;
    }
    int count = 0;
    // Each entry is a text number, a colour, a start and an end. Entries beyond the table's size
    // are dropped. If the text stops early, the missing times keep what the table held, which
    // gfxPlayMovie has set to 0.
    while (at < end && count < kMovieSubtitleEntries) {
        tSUBTITLETIME& line = table[count++];
        int32_t number = 0;
        at += SDGetInt(at, end, &number);
        // Number 2 is the first text, id 0, and number 1 gives -1, which UpdateSubtitle shows as
        // an empty bar.
        line.textId = int32_t(uint32_t(number) - 2u);
        at += CountWhiteSpace(at, end);
        at += SDGetInt(at, end, &line.colour);
        at += CountWhiteSpace(at, end);
        if (at < end) {
            at += SDGetFloat(at, end, &line.start);
        }
        at += CountWhiteSpace(at, end);
        if (at < end) {
            at += SDGetFloat(at, end, &line.end);
        }
        at += CountWhiteSpace(at, end);
    }
    return count;
}

int LoadSubtitleTimecodes(const char* path, tSUBTITLETIME* table) {
    const int fd = sceOpen(path, SCE_RDONLY);
    // A missing file is no error: the movie plays without subtitle lines.
    if (fd < 0) {
        return 0;
    }
    static char text[kMovieTimecodeFileSize];
    const int got = sceRead(fd, text, kMovieTimecodeFileSize);
    sceClose(fd);
    return got > 0 ? ParseSubtitleTimecodes(text, got, table) : 0;
}

const char* MLTGetSubText(unsigned id, sGDBMLT* table) {
    // The id is unsigned, so a negative one passed in becomes huge and fails the range check.
    if (!table || id >= table->stringCount || !table->offsets || !table->text) {
        return "???";
    }
    return table->text.get() + table->offsets.get()[id];
}

// Returns 0 when the current line is already on show, and 1 when the bar was set or cleared.
int UpdateSubtitle(float time, unsigned font) {
    const tSUBTITLETIME* line = nullptr;
    const int count = pSubTimeData ? SubtitlesCount : 0;
    for (int i = 0; i < count && i < kMovieSubtitleEntries; ++i) {
        const tSUBTITLETIME& e = pSubTimeData[i];
        // The start is excluded and the end included, so when one line ends at 4.0 and the next
        // starts there, time 4.0 still shows the first. Where lines overlap, the earlier entry
        // wins.
        if (e.start < time && e.end >= time) {
            line = &e;
            break;
        }
    }
    SubtitleBar& bar = ZVBhv_GameManager::m_SubtitleBar;
    if (!line || line->textId == -1 || !pSubtitleMLT) {
        bar.Clear();
        return 1;
    }
    // Without this check Display would be called again for the same line on every frame.
    if (line->textId == LastPageID) {
        return 0;
    }
    LastPageID = line->textId;
    // A colour the table does not hold shows white.
    const int colour =
        line->colour >= 0 && line->colour < ZVBHV_GM_SUBTITLE_COLORS ? line->colour : 0;
    bar.Display(pSubtitleMLT, unsigned(line->textId), line->end - line->start,
                gSubtitleColor[colour], 255, 2, font, 1);
    return 1;
}

// Plays a whole movie before it returns. It takes memory, then the present mode, then the timecode
// table, then the player, and both ways out after that point must undo what was taken. Subtitles
// are optional: without a string table or timecodes the picture still plays.
void gfxPlayMovie(const char* name, int (*callback)(), sGDBMLT* subtitles, unsigned font) {
    LastPageID = -2;
    pSubtitleMLT = subtitles;
    SubtitlesCount = 1;
    pSubTimeData = nullptr;
    // Leaves before anything is taken over, so there is nothing to restore.
    if (Testing_LoadAllLevels) {
        return;
    }
    char moviePath[kCurrentPathSize];
    char textPath[kCurrentPathSize];
    if (!fullPath(textPath, name, ".TXT") || !fullPath(moviePath, name, ".PSS")) {
        scePrintf("New movie player skipped : %s\n", name);
        return;
    }

    if (pAudCntxt) {
        pAudCntxt->HandleMovieStart();
    }
    cINPCONTEXT* input = cINPCONTEXT::pCurrent;
    if (input) {
        // A motor keeps its last level until told otherwise, so both are stopped before the loop.
        input->SetRumble(0, INP_RUMBLE_LARGE, 0.0f);
        input->SetRumble(0, INP_RUMBLE_SMALL, 0.0f);
    }
    // Without a graphics context nothing was queued to draw (the behaviour tests run so).
    if (pPS2Context) {
        CRenderer::FlushAll();
    }
    if (input) {
        // Gives back the samples of the caller's frame; the loop below opens and closes frames of
        // its own.
        input->EndFrameUpdate();
    }
    MovieMemory memory;
    const bool haveMemory = memory.take();
    PresentMode mode;
    mode.takeOver();

    if (haveMemory) {
        pSubTimeData = static_cast<tSUBTITLETIME*>(
            memxAllocate(kMovieTimecodeTableSize, "Subtitles", __FILE__, __LINE__, &memory.pool));
    }
    if (pSubTimeData) {
        std::memset(static_cast<void*>(pSubTimeData), 0, kMovieTimecodeTableSize);
        SubtitlesCount = LoadSubtitleTimecodes(textPath, pSubTimeData);
    } else {
        SubtitlesCount = 0;
    }

    // The memory test comes first, so the player is not started on an empty pool. On failure the
    // table is freed before the pool that holds it.
    if (!haveMemory || !InitPSSMoviePlayer(moviePath, &memory.pool, false, false, true, 2, 0)) {
        mode.restore();
        freeTimecodes(&memory.pool);
        memory.giveBack();
        scePrintf("New movie player skipped : %s\n", moviePath);
        return;
    }

    // Pictures start on the even field; two fields at most pass.
    for (int i = 0; i < 2 && sceGsSyncV(0) != 0; ++i) {
    }

    // Null when there is no input or when the context is of another kind, so it is tested
    // separately from input.
    cINPCONTEXT_PS2* platformInput = dynamic_cast<cINPCONTEXT_PS2*>(input);
    uint32_t clockStart = 0;
    bool clockStarted = false;
    // A negative value marks that there is no earlier subtitle frame; the first one then counts as
    // 1/30 second.
    float previousTime = -1.0f;
    int goOn = 1;
    while (goOn && CheckPSSMoviePlayer()) {
        if (input) {
            input->BeginFrameUpdate();
        }
        if (platformInput) {
            platformInput->Update();
        }
        goOn = DoPSSMoviePlayer();
        // A movie in a level starts over the level's last frame, whose depth and alpha tests
        // would reject the picture's sprite (the in-level movies showed the frozen level).
        passEveryPixel();
        DrawPSSMoviePlayer(0, 0, 640, 448);
        if (callback) {
            if (input) {
                // Fills the controller records from this frame's samples before the callback
                // queries them. When the callback returns 0, the loop ends after this frame has
                // been shown.
                input->UpdateControllers(INP_UPDATE_DEFAULT, input);
            }
            goOn = callback() != 0;
        }
        if (clockStarted && subtitles) {
            // The 32-bit difference stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 is
            // 32 microseconds. It covers about 71 minutes.
            const uint32_t elapsed = uint32_t(mscGetTickMicro()) - clockStart;
            const float time = float(elapsed) * 1e-6f;
            const float frameTime = previousTime < 0.0f ? 1.0f / 30.0f : time - previousTime;
            previousTime = time;
            UpdateSubtitle(time, font);
            ZVBhv_GameManager::m_SubtitleBar.Update(frameTime);
            drawSubtitlePass();
        }
        presentFrame();
        if (input) {
            input->EndFrameUpdate();
        }
        // Subtitle time starts once the first picture has been presented, so the first pass draws
        // no subtitles.
        if (!clockStarted) {
            clockStart = uint32_t(mscGetTickMicro());
            clockStarted = true;
        }
    }

    ZVBhv_GameManager::m_SubtitleBar.Clear();
    // The player works in the movie pool, so it is closed before the table and the pool are given
    // back.
    ClosePSSMoviePlayer();
    freeTimecodes(&memory.pool);
    memory.giveBack();
    mode.restore();
}
