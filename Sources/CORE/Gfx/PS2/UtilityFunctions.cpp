/*
 * Translates between bit depths, GS pixel storage formats and page sizes, and checks which frame
 * and Z formats may be used together. The functions keep no state and work by case tables, so a
 * new format has to be added to each table that should know it. Input a table does not know mostly
 * gives 0 or false; the depth-to-format converters also trace it, and BPP2PSM then falls back to a
 * usable 32-bit format.
 */
#include "CORE/Gfx/PS2/UtilityFunctions.h"

#include "CORE/BLib/Hlp.h"
#include "Host/Gs/GsRegs.h"

namespace {
constexpr const char* kTraceFile = "Sources/CORE/Gfx/PS2/UtilityFunctions";

bool is16(int psm) {
    return psm == GS_PSMCT16 || psm == GS_PSMCT16S || psm == GS_PSMZ16 || psm == GS_PSMZ16S;
}
} // namespace

int BPP2PSM(int bpp) {
    switch (bpp) {
        case 4:
            return GS_PSMT4;
        case 5:
            return GS_PSMT4HL;
        case 7:
            return GS_PSMT4HH;
        case 8:
            return GS_PSMT8;
        case 9:
            return GS_PSMT8H;
        case 16:
            return GS_PSMCT16;
        case 17:
            return GS_PSMCT16S;
        case 24:
            return GS_PSMCT24;
        case 32:
            return GS_PSMCT32;
        default:
            hlpTRACE(0, kTraceFile, __LINE__, "\"Invalid bpp selection\"");
            return GS_PSMCT32;
    }
}

// The frame depth decides which 16-bit Z format is chosen: a 24- or 32-bit frame takes PSMZ16S, a
// 16-bit frame PSMZ16. These pairs agree with what ValidateScreenPixelFormats accepts. Any other
// pair drops through to the trace and returns 0, which is not a Z format.
int BPP2zPSM(int frameBpp, int zBpp) {
    if (frameBpp == 24 || frameBpp == 32) {
        switch (zBpp) {
            case 32:
                return GS_PSMZ32;
            case 24:
                return GS_PSMZ24;
            case 16:
                return GS_PSMZ16S;
            default:
                break;
        }
    } else if (frameBpp == 16 && zBpp == 16) {
        return GS_PSMZ16;
    }
    hlpTRACE(0, kTraceFile, __LINE__, "\"Invalid bpp selection\"");
    return 0;
}

int BPP2CPSM(int bpp) {
    switch (bpp) {
        case 16:
            return GS_PSMCT16;
        case 17:
            return GS_PSMCT16S;
        case 24:
        // There is no 24-bit palette format on the GS, so entries of that depth are kept as 32-bit
        // ones.
        case 32:
            return GS_PSMCT32;
        default:
            hlpTRACE(0, kTraceFile, __LINE__, "\"Invalid palette bpp selection\"");
            return 0;
    }
}

int PSM2BPP(int psm) {
    switch (psm) {
        case GS_PSMCT32:
        case GS_PSMZ32:
            return 32;
        case GS_PSMCT24:
        case GS_PSMZ24:
            return 24;
        case GS_PSMCT16:
        case GS_PSMCT16S:
        case GS_PSMZ16:
        case GS_PSMZ16S:
            return 16;
        case GS_PSMT8:
        case GS_PSMT8H:
            return 8;
        case GS_PSMT4:
        case GS_PSMT4HL:
        case GS_PSMT4HH:
            return 4;
        default:
            return 0;
    }
}

// Differs from PSM2BPP where a pixel sits inside a wider word: PSMCT24 gives 32 here and 24 there,
// PSMT8H gives 32 here and 8 there. Use this one for storage space and the other for colour or
// index depth.
int GetDestinationBPP(int psm) {
    switch (psm) {
        case GS_PSMCT32:
        case GS_PSMCT24:
        case GS_PSMT8H:
        case GS_PSMT4HL:
        case GS_PSMT4HH:
        case GS_PSMZ32:
        case GS_PSMZ24:
            return 32;
        case GS_PSMT8:
            return 8;
        case GS_PSMT4:
            return 4;
        default:
            return is16(psm) ? 16 : 0;
    }
}

int GetPalettePresent(int psm) {
    return psm == GS_PSMT8 || psm == GS_PSMT4 || psm == GS_PSMT8H || psm == GS_PSMT4HL ||
                   psm == GS_PSMT4HH
               ? 1
               : 0;
}

int ZPSMConvert(int zpsm) {
    // The Z formats are numbered upward from PSMZ32, and the register field holds the offset:
    // PSMZ32 becomes 0 and PSMZ24 becomes 1. The argument must be a Z format.
    return zpsm - GS_PSMZ32;
}

int GetSourcePSMSize(int psm) {
    switch (psm) {
        case GS_PSMCT32:
            return 32;
        case GS_PSMCT24:
            return 24;
        case GS_PSMCT16:
        case GS_PSMCT16S:
            return 16;
        case GS_PSMT8:
            return 8;
        case GS_PSMT4:
            return 4;
        default:
            return 0;
    }
}

int DRAMPagesUsed(int psm, int w, int h) {
    int pw = 0, ph = 0;
    switch (psm) {
        case GS_PSMCT32:
        case GS_PSMCT24:
        case GS_PSMZ32:
        case GS_PSMZ24:
            pw = 64;
            ph = 32;
            break;
        case GS_PSMT8:
            pw = 128;
            ph = 64;
            break;
        case GS_PSMT4:
            pw = 128;
            ph = 128;
            break;
        default:
            if (!is16(psm)) {
                return 0;
            }
            pw = 64;
            ph = 64;
            break;
    }
    // A picture smaller than a page still takes one in each direction. A 256 x 256 PSMT8 picture
    // gives 2 * 4 = 8 pages, a 32 x 32 one gives 1.
    const int across = w / pw > 0 ? w / pw : 1;
    const int down = h / ph > 0 ? h / ph : 1;
    return across * down;
}

int TexDBW(int psm, int w, int h) {
    int dbw = w / 64 > 0 ? w / 64 : 1;
    // A PSMT8 or PSMT4 page is 128 pixels wide, which is two width units. A narrow picture more
    // than one page tall therefore gets 2: 64 x 128 in PSMT8 covers two pages and gives 2, while
    // 64 x 64 stays at 1.
    if ((psm == GS_PSMT8 || psm == GS_PSMT4) && dbw == 1 && DRAMPagesUsed(psm, w, h) >= 2) {
        dbw = 2;
    }
    return dbw;
}

int GetPageWidthFromBPP(int bpp) {
    switch (bpp) {
        case 4:
        case 8:
            return 128;
        case 16:
        case 24:
        case 32:
            return 64;
        // The special depth codes 5, 7, 9 and 17 that BPP2PSM takes end up here too, so check for
        // 0 before dividing by the result.
        default:
            return 0;
    }
}

int GetPageHeightFromBPP(int bpp) {
    switch (bpp) {
        case 4:
            return 128;
        case 8:
        case 16:
            return 64;
        case 24:
        case 32:
            return 32;
        default:
            return 0;
    }
}

// The set bits are the colour bits and the clear ones hold alpha: a 16-bit pixel has 15 colour
// bits below its alpha bit, hence 0x7FFF.
uint32_t GetAlphaMask(int bpp) {
    switch (bpp) {
        case 16:
            return 0x7FFF;
        case 24:
        case 32:
            return 0xFFFFFF;
        default:
            return 0;
    }
}

bool ValidateScreenWidthAndHeights(int w, int h) {
    // The GS counts frame buffer width in units of 64 pixels, so 640 passes and 600 does not.
    return w % 64 == 0 && (h == 224 || h == 448 || h == 256 || h == 512);
}

// Formats fall into two groups that must not be mixed: PSMCT16 goes with PSMZ16 alone, and the
// other frame formats go with PSMZ16S, PSMZ24 or PSMZ32. PSMCT32 with PSMZ16 is refused although
// both are valid formats.
bool ValidateScreenPixelFormats(int framePsm, int zPsm) {
    switch (framePsm) {
        case GS_PSMCT32:
        case GS_PSMCT24:
        case GS_PSMCT16S:
        case GS_PSMZ32:
        case GS_PSMZ24:
        case GS_PSMZ16S:
            return zPsm == GS_PSMZ16S || zPsm == GS_PSMZ24 || zPsm == GS_PSMZ32;
        case GS_PSMCT16:
        case GS_PSMZ16:
            return zPsm == GS_PSMZ16;
        default:
            return false;
    }
}

bool ValidatePSM(int psm) {
    return psm == GS_PSMCT32 || psm == GS_PSMCT24 || psm == GS_PSMZ32 || psm == GS_PSMZ24 ||
           is16(psm);
}

// Prints nothing, but callers still evaluate the arguments they pass.
void DebugPrintf(int, int, const char*, ...) {}
