/*
 * Keeps a shadow copy of the GS registers and sends only those that were flagged as changed.
 * SetRenderState stores one state, composes its register again from all the states of that
 * register and hands the result to SetGSRegisterDirect, which compares it with the shadow and
 * flags it. SetGSRegister goes the other way and splits a whole register into states. Nothing
 * reaches the DMA list until FlushChanges writes out the flagged shadows. Initialize, or a
 * SetRenderState made before it, wipes whatever was stored earlier, so register writes must come
 * after one of them.
 */
#include "CORE/Gfx/PS2/RenderState.h"

#include <array>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Kernel/Printf.h"

// The value last asked for, which the GS may not hold until the next flush; TEXFLUSH alone stays
// 0.
uint64_t CPS2_RenderState::g_ulaGsShadowRegisters[GSR_COUNT];
uint8_t CPS2_RenderState::g_ucaStateChanged[GSR_COUNT];
uint64_t CPS2_RenderState::g_ulaRenderStateBuffer[RS_COUNT];
int32_t CPS2_RenderState::g_bInitialized = 0;
// Must equal the number of flags set in g_ucaStateChanged, because FlushChanges announces this
// many registers before it adds them.
int32_t CPS2_RenderState::g_iNumChanged = 0;
// Indexed by EGsRegisters, like kRegs, so both must follow the order of that enum; a swapped pair
// would send a value to the wrong GS address.
const uint8_t CPS2_RenderState::g_ucaAddressMapping[GSR_COUNT] = {
    GS_ALPHA_1,    GS_ALPHA_2,    GS_CLAMP_1,   GS_CLAMP_2, GS_COLCLAMP,  GS_DIMX,    GS_DTHE,
    GS_FBA_1,      GS_FBA_2,      GS_FOG,       GS_FOGCOL,  GS_FRAME_1,   GS_FRAME_2, GS_MIPTBP1_1,
    GS_MIPTBP1_2,  GS_MIPTBP2_1,  GS_MIPTBP2_2, GS_PABE,    GS_PRIM,      GS_PRMODE,  GS_PRMODECONT,
    GS_SCANMSK,    GS_SCISSOR_1,  GS_SCISSOR_2, GS_TEST_1,  GS_TEST_2,    GS_TEX0_1,  GS_TEX0_2,
    GS_TEX1_1,     GS_TEX1_2,     GS_TEX2_1,    GS_TEX2_2,  GS_TEXA,      GS_TEXCLUT, GS_TEXFLUSH,
    GS_XYOFFSET_1, GS_XYOFFSET_2, GS_ZBUF_1,    GS_ZBUF_2,  GS_BITBLTBUF, GS_TRXPOS,  GS_TRXREG,
    GS_TRXDIR};

namespace {

using RS = CPS2_RenderState;
constexpr const char* kTraceFile = "Sources/CORE/Gfx/PS2/RenderState";

struct Field {
    const char* name;
    uint8_t shift;
    uint8_t width;
    bool masked; // composed through the mask; other fields are used as they are
};

// How a register's states make its value.
enum class Kind : uint8_t {
    None,   // no states: set as a whole register only
    Fields, // one state per field
    Alpha,  // a preset state, then one state per field
    FogCol, // one 0xRRGGBB state
    Dimx    // one state, the whole value
};

// firstState starts a run of consecutive states in the same order as fields, which lets compose
// and split walk both with one index. Registers of kind None have -1 there and keep their fields
// for DumpGSRegister alone.
struct RegInfo {
    const char* name;
    Kind kind;
    int16_t firstState;
    uint8_t nFields;
    const Field* fields;
};

// A to D choose the terms of the GS blend (A - B) * C + D, and Fix is the constant alpha that C
// can select.
constexpr Field kAlpha[] = {{"A", 0, 2, false},
                            {"B", 2, 2, false},
                            {"C", 4, 2, false},
                            {"D", 6, 2, false},
                            {"Fix", 32, 8, false}};
constexpr Field kClamp[] = {{"WMS", 0, 2, false},    {"WMT", 2, 2, false},
                            {"MINU", 4, 10, false},  {"MAXU", 14, 10, false},
                            {"MINV", 24, 10, false}, {"MAXV", 34, 10, false}};
constexpr Field kColclamp[] = {{"CLAMP", 0, 1, true}};
constexpr Field kDthe[] = {{"DTHE", 0, 1, true}};
constexpr Field kFba[] = {{"FBA", 0, 1, true}};
constexpr Field kFog[] = {{"F", 56, 8, false}};
// Serves the dump only: compose and split handle the single fog colour state without these fields.
constexpr Field kFogcol[] = {{"FCR", 0, 8, false}, {"FCG", 8, 8, false}, {"FCB", 16, 8, false}};
constexpr Field kFrame[] = {
    {"FBP", 0, 9, false}, {"FBW", 16, 6, false}, {"PSM", 24, 6, false}, {"FBMSK", 32, 32, true}};
constexpr Field kMip1[] = {{"TBP1", 0, 14, false}, {"TBW1", 14, 6, false},  {"TBP2", 20, 14, false},
                           {"TBW2", 34, 6, false}, {"TBP3", 40, 14, false}, {"TBW3", 54, 6, false}};
constexpr Field kMip2[] = {{"TBP4", 0, 14, false}, {"TBW4", 14, 6, false},  {"TBP5", 20, 14, false},
                           {"TBW5", 34, 6, false}, {"TBP6", 40, 14, false}, {"TBW6", 54, 6, false}};
constexpr Field kPabe[] = {{"PABE", 0, 1, true}};
constexpr Field kPrim[] = {{"PRIM", 0, 3, false}, {"IIP", 3, 1, false},  {"TME", 4, 1, false},
                           {"FGE", 5, 1, false},  {"ABE", 6, 1, false},  {"AA1", 7, 1, false},
                           {"FST", 8, 1, false},  {"CTXT", 9, 1, false}, {"FIX", 10, 1, false}};
// PRMODE has the bits of PRIM without the primitive type, so it shares the table from IIP on. A
// pointer has no array size for count(), hence the 8 written out in kRegs.
constexpr const Field* kPrmode = kPrim + 1;
constexpr Field kPrmodecont[] = {{"AC", 0, 1, true}};
constexpr Field kScanmsk[] = {{"MSK", 0, 2, false}};
constexpr Field kScissor[] = {{"SCAX0", 0, 11, false},
                              {"SCAX1", 16, 11, false},
                              {"SCAY0", 32, 11, false},
                              {"SCAY1", 48, 11, false}};
constexpr Field kTest[] = {{"ATE", 0, 1, false},    {"ATST", 1, 3, false},  {"AREF", 4, 8, false},
                           {"AFAIL", 12, 2, false}, {"DATE", 14, 1, false}, {"DATM", 15, 1, false},
                           {"ZTE", 16, 1, false},   {"ZTST", 17, 2, false}};
constexpr Field kTex0[] = {{"TBP0", 0, 14, false}, {"TBW", 14, 6, false},  {"PSM", 20, 6, false},
                           {"TW", 26, 4, false},   {"TH", 30, 4, false},   {"TCC", 34, 1, false},
                           {"TFX", 35, 2, false},  {"CBP", 37, 14, false}, {"CPSM", 51, 4, false},
                           {"CSM", 55, 1, false},  {"CSA", 56, 5, false},  {"CLD", 61, 3, false}};
constexpr Field kTex1[] = {{"LCM", 0, 1, false},  {"MXL", 2, 3, false},  {"MMAG", 5, 1, false},
                           {"MMIN", 6, 3, false}, {"MTBA", 9, 1, false}, {"L", 19, 2, false},
                           {"K", 32, 12, false}};
// These sit at the same bits as in TEX0, since a TEX2 write changes just this part of it.
constexpr Field kTex2[] = {{"PSM", 20, 6, false}, {"CBP", 37, 14, false}, {"CPSM", 51, 4, false},
                           {"CSM", 55, 1, false}, {"CSA", 56, 5, false},  {"CLD", 61, 3, false}};
constexpr Field kTexa[] = {{"TA0", 0, 8, false}, {"AEM", 15, 1, false}, {"TA1", 32, 8, false}};
constexpr Field kTexclut[] = {{"CBW", 0, 6, false}, {"COU", 6, 6, false}, {"COV", 12, 10, false}};
// The offsets are 12.4 fixed point and the states hold whole pixels: OFX 1792 (0x700) composes to
// 0x7000. Splitting 0x7008 drops the half pixel, so the next state change on that register sends
// it without the fraction.
constexpr Field kXyoffset[] = {{"OFX", 4, 12, false}, {"OFY", 36, 12, false}};
constexpr Field kZbuf[] = {{"ZBP", 0, 9, false}, {"PSM", 24, 4, false}, {"ZMSK", 32, 1, false}};
constexpr Field kBitbltbuf[] = {{"SBP", 0, 14, false},  {"SBW", 16, 6, false},
                                {"SPSM", 24, 6, false}, {"DBP", 32, 14, false},
                                {"DBW", 48, 6, false},  {"DPSM", 56, 6, false}};
constexpr Field kTrxpos[] = {{"SSAX", 0, 11, false},
                             {"SSAY", 16, 11, false},
                             {"DSAX", 32, 11, false},
                             {"DSAY", 48, 11, false},
                             {"DIR", 59, 2, false}};
constexpr Field kTrxreg[] = {{"RRW", 0, 12, false}, {"RRH", 32, 12, false}};
constexpr Field kTrxdir[] = {{"XDIR", 0, 2, false}};

template <size_t N> constexpr uint8_t count(const Field (&)[N]) {
    return static_cast<uint8_t>(N);
}

constexpr RegInfo kRegs[GSR_COUNT] = {
    {"GSR_ALPHA_1", Kind::Alpha, RS_ALPHA1_PRESET, count(kAlpha), kAlpha},
    {"GSR_ALPHA_2", Kind::Alpha, RS_ALPHA2_PRESET, count(kAlpha), kAlpha},
    {"GSR_CLAMP_1", Kind::Fields, RS_CLAMP1_WMS, count(kClamp), kClamp},
    {"GSR_CLAMP_2", Kind::Fields, RS_CLAMP2_WMS, count(kClamp), kClamp},
    {"GSR_COLCLAMP", Kind::Fields, RS_COLCLAMP, count(kColclamp), kColclamp},
    {"GSR_DIMX", Kind::Dimx, RS_DIMX, 0, nullptr},
    {"GSR_DTHE", Kind::Fields, RS_DTHE, count(kDthe), kDthe},
    {"GSR_FBA_1", Kind::Fields, RS_FBA1, count(kFba), kFba},
    {"GSR_FBA_2", Kind::Fields, RS_FBA2, count(kFba), kFba},
    {"GSR_FOG", Kind::Fields, RS_FOG, count(kFog), kFog},
    {"GSR_FOGCOL", Kind::FogCol, RS_FOGCOL, count(kFogcol), kFogcol},
    {"GSR_FRAME_1", Kind::Fields, RS_FRAME1_FBP, count(kFrame), kFrame},
    {"GSR_FRAME_2", Kind::Fields, RS_FRAME2_FBP, count(kFrame), kFrame},
    {"GSR_MIPTBP1_1", Kind::Fields, RS_MIPTBP1_1_TBP1, count(kMip1), kMip1},
    {"GSR_MIPTBP1_2", Kind::Fields, RS_MIPTBP1_2_TBP1, count(kMip1), kMip1},
    {"GSR_MIPTBP2_1", Kind::Fields, RS_MIPTBP2_1_TBP4, count(kMip2), kMip2},
    {"GSR_MIPTBP2_2", Kind::Fields, RS_MIPTBP2_2_TBP4, count(kMip2), kMip2},
    {"GSR_PABE", Kind::Fields, RS_PABE, count(kPabe), kPabe},
    {"GSR_PRIM", Kind::None, -1, count(kPrim), kPrim},
    {"GSR_PRMODE", Kind::Fields, RS_PRMODE_IIP, 8, kPrmode},
    {"GSR_PRMODECONT", Kind::Fields, RS_PRMODECONT, count(kPrmodecont), kPrmodecont},
    {"GSR_SCANMSK", Kind::None, -1, count(kScanmsk), kScanmsk},
    {"GSR_SCISSOR_1", Kind::Fields, RS_SCISSOR1_SCAX0, count(kScissor), kScissor},
    {"GSR_SCISSOR_2", Kind::Fields, RS_SCISSOR2_SCAX0, count(kScissor), kScissor},
    {"GSR_TEST_1", Kind::Fields, RS_TEST1_ATE, count(kTest), kTest},
    {"GSR_TEST_2", Kind::Fields, RS_TEST2_ATE, count(kTest), kTest},
    {"GSR_TEX0_1", Kind::Fields, RS_TEX0_1_TBP0, count(kTex0), kTex0},
    {"GSR_TEX0_2", Kind::Fields, RS_TEX0_2_TBP0, count(kTex0), kTex0},
    {"GSR_TEX1_1", Kind::Fields, RS_TEX1_1_LCM, count(kTex1), kTex1},
    {"GSR_TEX1_2", Kind::Fields, RS_TEX1_2_LCM, count(kTex1), kTex1},
    {"GSR_TEX2_1", Kind::None, -1, count(kTex2), kTex2},
    {"GSR_TEX2_2", Kind::None, -1, count(kTex2), kTex2},
    {"GSR_TEXA", Kind::Fields, RS_TEXA_TA0, count(kTexa), kTexa},
    {"GSR_TEXCLUT", Kind::Fields, RS_TEXCLUT_CBW, count(kTexclut), kTexclut},
    {"GSR_TEXFLUSH", Kind::None, -1, 0, nullptr},
    {"GSR_XYOFFSET_1", Kind::Fields, RS_XYOFFSET1_OFX, count(kXyoffset), kXyoffset},
    {"GSR_XYOFFSET_2", Kind::Fields, RS_XYOFFSET2_OFX, count(kXyoffset), kXyoffset},
    {"GSR_ZBUF_1", Kind::Fields, RS_ZBUF1_ZBP, count(kZbuf), kZbuf},
    {"GSR_ZBUF_2", Kind::Fields, RS_ZBUF2_ZBP, count(kZbuf), kZbuf},
    {"GSR_BITBLTBUF", Kind::None, -1, count(kBitbltbuf), kBitbltbuf},
    {"GSR_TRXPOS", Kind::None, -1, count(kTrxpos), kTrxpos},
    {"GSR_TRXREG", Kind::None, -1, count(kTrxreg), kTrxreg},
    {"GSR_TRXDIR", Kind::None, -1, count(kTrxdir), kTrxdir},
};

// Number of states a register owns.
constexpr int statesOf(const RegInfo& r) {
    switch (r.kind) {
        case Kind::Fields:
            return r.nFields;
        case Kind::Alpha:
            // The preset comes in front of the five fields, so an alpha register owns 6 states.
            return r.nFields + 1;
        case Kind::FogCol:
        case Kind::Dimx:
            return 1;
        default:
            return 0;
    }
}

// The register each state belongs to.
constexpr std::array<uint8_t, RS_COUNT> kStateReg = [] {
    // A state that no register claims would stay mapped to register 0.
    std::array<uint8_t, RS_COUNT> t{};
    for (int r = 0; r < GSR_COUNT; ++r) {
        for (int i = 0; i < statesOf(kRegs[r]); ++i) {
            t[static_cast<size_t>(kRegs[r].firstState + i)] = static_cast<uint8_t>(r);
        }
    }
    return t;
}();

constexpr int kStateCount = [] {
    int n = 0;
    for (const RegInfo& r : kRegs) {
        n += statesOf(r);
    }
    return n;
}();
// Stops the build when a state is added to the enum but not to kRegs, or the other way round. It
// compares totals only, so two overlapping runs could still pass.
static_assert(kStateCount == RS_COUNT);

constexpr uint64_t mask(uint8_t width) {
    // Shifting a 64-bit value by 64 is undefined, hence the separate case; a width of 3 gives 7.
    return width >= 64 ? ~0ull : (1ull << width) - 1;
}

// A, B, C, D of the alpha presets (FIX is 0 in all).
void presetFields(uint64_t preset, uint64_t out[5]) {
    // By row: source unchanged, (Cs - Cd) * As + Cd, Cs * As + Cd, and (Cd - Cs) * As. Preset 2
    // takes row 1, whose B = 1 and D = 1 compose to 1 << 2 | 1 << 6 = 0x44. A preset not tested
    // below falls back to row 0.
    static const uint64_t kPresets[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 2, 0, 1}, {1, 0, 0, 2}};
    int row = 0;
    if (preset == 2) {
        row = 1;
    } else if (preset == 3 || preset == 4) {
        row = 2;
    } else if (preset == 5) {
        row = 3;
    }
    for (int i = 0; i < 4; ++i) {
        out[i] = kPresets[row][i];
    }
    out[4] = 0;
}

uint64_t compose(int reg) {
    const RegInfo& r = kRegs[reg];
    // Registers without states have firstState -1; index 0 keeps the pointer inside the buffer,
    // and the switch then returns 0 without reading it.
    const uint64_t* s = &RS::g_ulaRenderStateBuffer[r.firstState < 0 ? 0 : r.firstState];
    switch (r.kind) {
        case Kind::Dimx:
            return s[0];
        case Kind::FogCol:
            // The state has red on top while FOGCOL wants it in the low byte: 0x123456 becomes
            // 0x563412.
            return ((s[0] >> 16) & 0xFF) | ((s[0] >> 8) & 0xFF) << 8 | (s[0] & 0xFF) << 16;
        case Kind::Alpha:
            // Steps over the preset slot, which adds no bits of its own; only the five fields make
            // the value.
            ++s;
            [[fallthrough]];
        case Kind::Fields: {
            uint64_t v = 0;
            for (int i = 0; i < r.nFields; ++i) {
                const Field& f = r.fields[i];
                // An unmasked state must fit its field, or it spills into the next one: ATST 8
                // shifted by 1 sets bit 4, the lowest bit of AREF.
                v |= (f.masked ? s[i] & mask(f.width) : s[i]) << f.shift;
            }
            return v;
        }
        default:
            return 0;
    }
}

// The inverse of compose, so that a later SetRenderState on one field keeps the others as the
// whole-register write left them. Registers without states have nothing to update.
void split(int reg, uint64_t value) {
    const RegInfo& r = kRegs[reg];
    if (r.kind == Kind::None) {
        return;
    }
    uint64_t* s = &RS::g_ulaRenderStateBuffer[r.firstState];
    switch (r.kind) {
        case Kind::Dimx:
            s[0] = value;
            return;
        case Kind::FogCol:
            s[0] = (value & 0xFF) << 16 | ((value >> 8) & 0xFF) << 8 | ((value >> 16) & 0xFF);
            return;
        // The preset slot gets the whole register value, the same thing SetRenderState leaves
        // there.
        case Kind::Alpha:
            *s++ = value;
            break;
        default:
            break;
    }
    for (int i = 0; i < r.nFields; ++i) {
        // Masks every field, whatever its masked flag, since the bits above it belong to its
        // neighbours.
        s[i] = (value >> r.fields[i].shift) & mask(r.fields[i].width);
    }
}

// Runs before a register number is used as an index; a bad one is traced and the caller then does
// nothing.
bool validReg(int reg, const char* what) {
    if (reg >= 0 && reg < GSR_COUNT) {
        return true;
    }
    hlpTRACE(0, kTraceFile, __LINE__, "%s: no GS register %d", what, reg);
    return false;
}

// Flags and counter are reset together to keep them in step. With no flag set, the zeroed shadows
// are not sent by themselves.
void clearAll() {
    std::memset(RS::g_ulaGsShadowRegisters, 0, sizeof RS::g_ulaGsShadowRegisters);
    std::memset(RS::g_ulaRenderStateBuffer, 0, sizeof RS::g_ulaRenderStateBuffer);
    std::memset(RS::g_ucaStateChanged, 0, sizeof RS::g_ucaStateChanged);
    RS::g_iNumChanged = 0;
}

// A dump line built piece by piece; what does not fit is cut.
struct Line {
    char text[512] = {};
    int n = 0;
    __attribute__((format(printf, 2, 3))) void add(const char* format, ...) {
        // vsnprintf returns the length it wanted, so after a cut n can pass the end of text. This
        // test then drops further pieces and keeps the size below from wrapping round; a negative
        // n after a failed format is caught too.
        if (n < 0 || n >= static_cast<int>(sizeof text)) {
            return;
        }
        va_list args;
        va_start(args, format);
        n += std::vsnprintf(text + n, sizeof text - static_cast<size_t>(n), format, args);
        va_end(args);
    }
};

} // namespace

void CPS2_RenderState::Initialize() {
    clearAll();
    // Flags every register, so the first flush brings the GS in line with the shadows even where
    // the value is 0.
    std::memset(g_ucaStateChanged, 1, sizeof g_ucaStateChanged);
    g_iNumChanged = GSR_COUNT;
    // Must be set before SetRenderState, which would otherwise clear everything again and lose the
    // flags just set.
    g_bInitialized = 1;
    SetRenderState(RS_PRMODE_TME, 1);
}

void CPS2_RenderState::SetRenderState(ERenderState state, uint64_t value) {
    // The unsigned cast also turns a negative state into a large number, so one test rejects both
    // ends.
    if (static_cast<uint32_t>(state) >= RS_COUNT) {
        scePrintf("Illegal render state\n");
        return;
    }
    // Late start without Initialize: all values begin at 0 but none is flagged, so only registers
    // changed from here on are sent.
    if (!g_bInitialized) {
        clearAll();
        g_bInitialized = 1;
    }
    // An unchanged state ends here, with its side effects: setting ZMSK to 1 twice does not force
    // the depth test a second time.
    if (g_ulaRenderStateBuffer[state] == value) {
        return;
    }
    g_ulaRenderStateBuffer[state] = value;
    const int reg = kStateReg[static_cast<size_t>(state)];
    const RegInfo& r = kRegs[reg];
    // A preset overwrites all five fields, Fix included, so fields set by hand must come after it.
    if (r.kind == Kind::Alpha && state == r.firstState) {
        presetFields(value, &g_ulaRenderStateBuffer[state + 1]);
    }
    const uint64_t composed = compose(reg);
    if (r.kind == Kind::Alpha) {
        // The slot keeps the composed value instead of the preset number: after preset 2 it reads
        // 0x44. Asking for preset 2 again therefore composes again, and the shadow comparison
        // finds nothing to send.
        g_ulaRenderStateBuffer[r.firstState] = composed;
    }
    SetGSRegisterDirect(static_cast<EGsRegisters>(reg), composed);
    // Masked Z writes also let every pixel through the depth test.
    if (value == 1 && (state == RS_ZBUF1_ZMSK || state == RS_ZBUF2_ZMSK)) {
        const bool first = state == RS_ZBUF1_ZMSK;
        // ZTST 1 is "always" and ZTE 1 turns the test on, together 0x30000 in TEST. Setting ZMSK
        // back to 0 does not undo this, so the caller has to set the depth test it wants.
        SetRenderState(first ? RS_TEST1_ZTST : RS_TEST2_ZTST, 1);
        SetRenderState(first ? RS_TEST1_ZTE : RS_TEST2_ZTE, 1);
    }
}

void CPS2_RenderState::SetGSRegister(EGsRegisters reg, uint64_t value) {
    if (!validReg(reg, "SetGSRegister")) {
        return;
    }
    SetGSRegisterDirect(reg, value);
    // Runs even when the shadow already held this value, because an earlier direct write may have
    // left the states behind.
    split(reg, value);
}

// Leaves the states alone. After a direct write from outside, the next changed state of that
// register composes from the older states and replaces the value.
void CPS2_RenderState::SetGSRegisterDirect(EGsRegisters reg, uint64_t value) {
    // Since the TEXFLUSH shadow stays 0, a flush has to be asked for with a nonzero value; 0
    // compares equal and is dropped.
    if (!validReg(reg, "SetGSRegisterDirect") || g_ulaGsShadowRegisters[reg] == value) {
        return;
    }
    // Any TEXFLUSH write flushes, so its shadow stays 0 and every later one is sent.
    if (reg != GSR_TEXFLUSH) {
        g_ulaGsShadowRegisters[reg] = value;
    }
    // Counts a register once however often it changes between flushes.
    if (!g_ucaStateChanged[reg]) {
        g_ucaStateChanged[reg] = 1;
        ++g_iNumChanged;
    }
}

// Sends the shadow again at the next flush although its value is the same, which is needed when
// the register was written past the shadows.
void CPS2_RenderState::ForceRegisterUpdate(EGsRegisters reg) {
    if (!validReg(reg, "ForceRegisterUpdate") || g_ucaStateChanged[reg]) {
        return;
    }
    g_ucaStateChanged[reg] = 1;
    ++g_iNumChanged;
}

void CPS2_RenderState::FlushChanges() {
    if (!g_bInitialized || g_iNumChanged == 0) {
        return;
    }
    const int n = g_iNumChanged;
    CDMA::EnsureRoom(static_cast<uint32_t>(n) + 5);
    // The block is announced with n registers, so exactly n AddReg calls must follow.
    CDMA::AddRegBlock(n);
    // Goes ahead of the others. Clearing its flag here makes the loop skip it, so it is not added
    // twice and the total stays n.
    if (g_ucaStateChanged[GSR_TEXFLUSH]) {
        g_ucaStateChanged[GSR_TEXFLUSH] = 0;
        CDMA::AddReg(g_ucaAddressMapping[GSR_TEXFLUSH], g_ulaGsShadowRegisters[GSR_TEXFLUSH]);
    }
    // The rest go out in enum order, not in the order they were set; values overwritten since the
    // last flush are never sent.
    for (int r = 0; r < GSR_COUNT; ++r) {
        if (g_ucaStateChanged[r]) {
            g_ucaStateChanged[r] = 0;
            CDMA::AddReg(g_ucaAddressMapping[r], g_ulaGsShadowRegisters[r]);
        }
    }
    g_iNumChanged = 0;
}

// Prints the shadow, so it may show a value that has not been flushed yet. The number in angle
// brackets is the EGsRegisters index, not the GS address.
void CPS2_RenderState::DumpGSRegister(EGsRegisters reg) {
    if (!validReg(reg, "DumpGSRegister")) {
        return;
    }
    const RegInfo& r = kRegs[reg];
    const uint64_t v = g_ulaGsShadowRegisters[reg];
    Line line;
    line.add("%s<%04x>: %032" PRIx64 " (", r.name, static_cast<unsigned>(reg), v);
    if (r.kind == Kind::Dimx) {
        line.add("DM: ");
        for (int row = 0; row < 4; ++row) {
            line.add(row ? ", {" : "{");
            for (int col = 0; col < 4; ++col) {
                // The matrix entries are 3 bits wide and 4 bits apart, with 16 bits to a row: row
                // 1, column 2 starts at bit 24. They print as raw values from 0 to 7.
                line.add(col ? ",%d" : "%d", static_cast<int>((v >> (16 * row + 4 * col)) & 7));
            }
            line.add("}");
        }
    } else {
        for (int i = 0; i < r.nFields; ++i) {
            const Field& f = r.fields[i];
            line.add(i + 1 < r.nFields ? "%s:%d, " : "%s:%d", f.name,
                     static_cast<int>((v >> f.shift) & mask(f.width)));
        }
    }
    line.add(")\n");
    scePrintf("%s", line.text);
}
