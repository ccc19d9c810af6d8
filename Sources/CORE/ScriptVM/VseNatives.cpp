/*
 * Binds the script machine to the engine: qenVS_AddEngineNatives at the end pairs each C++
 * function with the declaration text under which scripts call it. The functions either compute
 * directly (maths, colours), call through an object's own function table after objectOk has vetted
 * it, or forward to vseServices(), which is fetched anew on each call so that a newly installed
 * table takes effect at once. The forwarding adapters wrap indices, convert colours and fill in
 * fixed arguments. Shared state is small: one text scratch for the trace natives, the cached ids
 * of two camera nodes, and the current level's memory pool.
 */
#include "CORE/ScriptVM/VseNatives.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Msc.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen.h"
#include "CORE/ScriptVM/QenRC.h"
#include "CORE/ScriptVM/QenVS.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "Host/Memory/HostMemory.h"

extern "C" {
// Linker-provided start of the program's writable data and end of its image.
extern char __data_start[];
// Only the addresses of these two symbols carry meaning; they are declared as arrays so that the
// bare name yields the address.
extern char end[];
}

namespace {

// Decides whether a script may write size bytes at addr. Main memory and scratchpad are accepted
// first; failing that, the range must lie inside the program's own writable data and may not reach
// below it. Callers must reject negative sizes before converting to unsigned.
bool writableConsoleMemory(uint32_t addr, uint32_t size) {
    uint32_t a = hostResolveAddr(addr);
    if (hostIsMainMemory(a, size) || hostIsScratchpad(a, size)) {
        return true;
    }
    // The room is tested as size <= hi - a, not a + size <= hi, because the sum could wrap around
    // for a huge size and pass. The order matters too: a <= hi must hold before hi - a is
    // meaningful. With a 16 bytes below hi, size 16 passes and 17 fails.
    uint32_t lo = hostAddr(__data_start), hi = hostAddr(end);
    return a >= lo && a <= hi && size <= hi - a;
}

// Copies a script string into the scratch, stopping at the end of console memory.
char gScratch[VSE_DBG_LINESIZE];

// Leaves gScratch terminated in every case: a null pointer gives an empty string and a text longer
// than the buffer is cut at sizeof gScratch - 1 characters. Each call overwrites the text of the
// previous one, so the trace natives must finish with the buffer before another starts.
void scriptText(const char* text) {
    gScratch[0] = 0;
    if (!text) {
        return;
    }
    // The length of a script string is unknown, so each byte is checked before it is read. A
    // string without a terminator then ends at the first address outside console memory instead of
    // being read past it.
    uint32_t a = hostAddr(text);
    size_t n = 0;
    while (n < sizeof gScratch - 1 && hostIsConsoleMemory(a + uint32_t(n), 1)) {
        char c = *hostPtr<const char>(hostResolveAddr(a + uint32_t(n)));
        if (!c) {
            break;
        }
        gScratch[n++] = c;
    }
    // n is at most sizeof gScratch - 1 here, so the terminator fits even after a full-length copy.
    gScratch[n] = 0;
}

// Appends directly behind the text with no separator, so the script supplies its own space: "x="
// with 1.5 becomes "x=1.500000". scriptText must have run first, since the write position comes
// from strlen of the scratch.
void appendFloats(int count, float a, float b, float c) {
    size_t len = std::strlen(gScratch);
    // The call below passes three values for any count; printf-style functions ignore arguments
    // beyond those the format asks for. snprintf cuts the result at the end of the buffer, where
    // at least one byte is left for the terminator.
    const char* format = count == 1 ? "%f" : count == 2 ? "%f %f" : "%f %f %f";
    std::snprintf(gScratch + len, sizeof gScratch - len, format, double(a), double(b), double(c));
}

} // namespace

// Allocates from the pool of the level that is current at the time of the call. A negative size is
// refused with a trace and gives null; zero is passed on to the allocator.
void* vs_MemxAllocate(int size) {
    if (size < 0) {
        hlpERROR("Memx::Allocate of %d bytes refused", size);
        return nullptr;
    }
    return memxAllocate(size, nullptr, __FILE__, __LINE__, qenVSSvc_Level().pool);
}

// The block is returned to the pool of the level that is current now, so it has to be freed under
// the same level that vs_MemxAllocate took it from. Unlike C's free, a null block is reported.
void vs_MemxFree(void* block) {
    if (!block) {
        hlpERROR("Memx::Free of a null block refused");
        return;
    }
    memxFree(block, qenVSSvc_Level().pool);
}

// Cubic easing that keeps the end points: t = 0 gives 0 and t = 1 gives 1 for whatever in and out
// are. The slope is 1 - out at the start and 1 - in at the end. With both 0 the result is t
// itself; with both 1 it is 3t^2 - 2t^3, so t = 0.25 gives 0.1875 - 0.03125 = 0.15625. t is not
// clamped.
float vs_MthEase(float t, float in, float out) {
    float t2 = t * t;
    return -t * (t2 * in + t2 * out - t * in - 2.0f * t * out - 1.0f + out);
}

float vs_MthAbs(float v) {
    return std::fabs(v);
}

// Both +0 and -0 compare equal to zero and return plain 0.
float vs_MthSign(float v) {
    if (v > 0.0f) {
        return 1.0f;
    }
    if (v == 0.0f) {
        return 0.0f;
    }
    return -1.0f; // negative values and NaN
}

float vs_MthFrac(float v) {
    return v - std::trunc(v);
}

// Rounds halves away from zero by mirroring the negative side: 2.5 becomes trunc(3.0) = 3, and
// -2.5 becomes -trunc(3.0) = -3. Adding 0.5 and truncating on both sides would turn -2.5 into -2.
float vs_MthRound(float v) {
    return v > 0.0f ? std::trunc(v + 0.5f) : -std::trunc(0.5f - v);
}

// The factor is pi / 180 in single precision, so 180 gives about 3.14159; vs_MthR2D uses the
// reciprocal.
float vs_MthD2R(float v) {
    return v * 0.017453292f;
}
float vs_MthR2D(float v) {
    return v * 57.29578f;
}
// Angles of the trigonometric natives are in radians; scripts holding degrees go through vs_MthD2R
// first.
float vs_MthSin(float v) {
    return std::sin(v);
}
float vs_MthCos(float v) {
    return std::cos(v);
}
// The argument of the arc functions has to be within -1 to 1; beyond that the C library returns
// NaN. The same goes for a negative argument of vs_MthSqrt.
float vs_MthASin(float v) {
    return std::asin(v);
}
float vs_MthACos(float v) {
    return std::acos(v);
}
float vs_MthSqrt(float v) {
    return std::sqrt(v);
}

// Interpolates the four 8-bit fields separately, from the top one down, so that no carry crosses
// between them for t in 0 to 1. Fields 0x10 and 0x20 at t = 0.5 give 16 + 16 * 0.5 = 24, which is
// 0x18. t is not clamped.
uint32_t vs_MthLerpColor(uint32_t c0, uint32_t c1, float t) {
    uint32_t out = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        float f0 = float((c0 >> shift) & 0xFF), f1 = float((c1 >> shift) & 0xFF);
        // Converting a float that does not fit an int is undefined in C++, so the lines below map
        // NaN to 0 and pin both ends to the int limits before the cast.
        float f = f0 + (f1 - f0) * t;
        // Truncated and ored back unmasked, as the fields were laid.
        int32_t i = f != f                ? 0
                    : f >= 2147483648.0f  ? INT32_MAX
                    : f <= -2147483648.0f ? INT32_MIN
                                          : int32_t(f);
        // A value above 255 reaches into the next higher field: 0 to 0xFF at t = 2 gives 510 =
        // 0x1FE, whose top bit lands in the neighbour. Keeping t in 0 to 1 avoids this.
        out |= uint32_t(i) << shift;
    }
    return out;
}

// Packs red into the top byte and alpha into the lowest: 255, 128, 0, 255 gives 0xFF8000FF. The
// components are not masked, so each must be 0 to 255 or its extra bits mix into the fields above.
uint32_t vs_gfxMakeColor(int r, int g, int b, int a) {
    return uint32_t(r) << 24 | uint32_t(g) << 16 | uint32_t(b) << 8 | uint32_t(a);
}

// Keeps the top five bits of red, green and blue at bits 11, 6 and 1; bit 0 stays 0 and the alpha
// of the input is dropped. For 0xFF8000FF red is 31 << 11 = 0xF800, green is 16 << 6 = 0x400 and
// blue is 0, giving 0xFC00.
uint16_t vs_ColorTo16(uint32_t colour) {
    uint32_t r = (colour >> 24) & 0xFF, g = (colour >> 16) & 0xFF, b = (colour >> 8) & 0xFF;
    return uint16_t((r >> 3) << 11 | (g >> 3) << 6 | (b >> 3) << 1);
}

// Mth::V3, in place on the first vector.
namespace {
// The variants with a float apply the same scalar to all three components, so this shifts the
// vector along the diagonal and does not lengthen it.
void v3Add(MTH_VECTOR3* v, float s) {
    v->x += s, v->y += s, v->z += s;
}
void v3Sub(MTH_VECTOR3* v, float s) {
    v->x -= s, v->y -= s, v->z -= s;
}
void v3Mul(MTH_VECTOR3* v, float s) {
    v->x *= s, v->y *= s, v->z *= s;
}
void v3Div(MTH_VECTOR3* v, float s) {
    v->x /= s, v->y /= s, v->z /= s;
}
void v3AddV3(MTH_VECTOR3* v, MTH_VECTOR3* w) {
    v->x += w->x, v->y += w->y, v->z += w->z;
}
void v3SubV3(MTH_VECTOR3* v, MTH_VECTOR3* w) {
    v->x -= w->x, v->y -= w->y, v->z -= w->z;
}
// Multiplies and divides component by component in the V3 variants; the dot and cross products are
// separate functions. w may be the same vector as v, since each component depends only on its own
// counterpart.
void v3MulV3(MTH_VECTOR3* v, MTH_VECTOR3* w) {
    v->x *= w->x, v->y *= w->y, v->z *= w->z;
}
void v3DivV3(MTH_VECTOR3* v, MTH_VECTOR3* w) {
    v->x /= w->x, v->y /= w->y, v->z /= w->z;
}
// Euclidean length, so (3, 4, 0) gives 5; the components keep their signs and values.
float v3Abs(MTH_VECTOR3* v) {
    return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
}
// Needs a vector of non-zero length: for a zero vector each component becomes 0 / 0, which is NaN.
// vs_AnmGetFromAtRoll allows for that result when it picks the sign of the roll.
void v3Normalize(MTH_VECTOR3* v) {
    v3Div(v, v3Abs(v));
}
float v3Dot(MTH_VECTOR3* a, MTH_VECTOR3* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z;
}
// Builds the result in a temporary because d may be the same vector as a or b; writing d->x
// directly would spoil the inputs of the next two components. (1, 0, 0) cross (0, 1, 0) gives (0,
// 0, 1).
void v3Cross(MTH_VECTOR3* d, MTH_VECTOR3* a, MTH_VECTOR3* b) {
    MTH_VECTOR3 r{a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    *d = r;
}
} // namespace

// The trace natives share one pattern: copy the script text into the scratch, append the numbers
// if there are some, and pass the line on. A null text still adds a line, holding just the
// numbers.
void vs_DbgTRACE(const char* text) {
    scriptText(text);
    qenVS_DbgAddLine(gScratch);
}

void vs_DbgTRACE1(const char* text, float a) {
    scriptText(text);
    appendFloats(1, a, 0, 0);
    qenVS_DbgAddLine(gScratch);
}

void vs_DbgTRACE2(const char* text, float a, float b) {
    scriptText(text);
    appendFloats(2, a, b, 0);
    qenVS_DbgAddLine(gScratch);
}

void vs_DbgTRACE3(const char* text, float a, float b, float c) {
    scriptText(text);
    appendFloats(3, a, b, c);
    qenVS_DbgAddLine(gScratch);
}

// Checks both ranges before touching memory. The destination must be writable by scripts, the
// source merely console memory. On refusal nothing is copied and the script gets null.
void* vs_memcpy(void* dest, const void* src, int size) {
    // size < 0 has to come before the range checks: as unsigned, -1 would turn into 4294967295.
    if (!dest || !src || size < 0 || !writableConsoleMemory(hostAddr(dest), uint32_t(size)) ||
        !hostIsConsoleMemory(hostAddr(src), uint32_t(size))) {
        hlpERROR("memcpy of %d bytes from 0x%08X to 0x%08X refused", size, hostAddr(src),
                 hostAddr(dest));
        return nullptr;
    }
    // memmove instead of memcpy makes overlapping ranges well defined, for instance when a script
    // shifts an array by one element. The returned pointer is the resolved destination.
    return std::memmove(hostPtr(hostResolveAddr(hostAddr(dest))),
                        hostPtr(hostResolveAddr(hostAddr(src))), size_t(size));
}

// Same destination check as vs_memcpy. As in C, only the low byte of value is stored, so 0x1FF
// fills with 0xFF.
void* vs_memset(void* dest, int value, int size) {
    if (!dest || size < 0 || !writableConsoleMemory(hostAddr(dest), uint32_t(size))) {
        hlpERROR("memset of %d bytes at 0x%08X refused", size, hostAddr(dest));
        return nullptr;
    }
    return std::memset(hostPtr(hostResolveAddr(hostAddr(dest))), value, size_t(size));
}

// Events and objects.
int vs_SendEvent(sQENOBJECT* dest, int event, sQENOBJECT* sender, uint32_t hi, uint32_t lo) {
    // The handler is called directly and its answer goes back to the script, so the event has been
    // handled when this returns. A missing object, behaviour or handler counts as an unhandled
    // event and answers 0 without a trace, so scripts may send to the result of a failed search.
    if (!dest || !dest->pBehaviour || !dest->pBehaviour->pEventFnc) {
        return 0;
    }
    return dest->pBehaviour->pEventFnc(QEN_EVENT(event), dest, sender, hi, lo);
}

int vseSndFinished(int reason, uint32_t handle, void* object) {
    // The handle travels as HiParm so that an object playing several sounds can tell which one
    // ended. Other reasons send nothing; the return value is 1 either way.
    if (reason == 1) {
        qenEV_Send(static_cast<sQENOBJECT*>(object), QEN_EVENT_SOUNDFINISHED, nullptr, handle, 0);
    }
    return 1;
}

namespace {
// Scripts pass whatever they hold, a failed search's null included: such an object is traced
// and the native answers its neutral value.
bool objectOk(const sQENOBJECT* o, const char* what, bool needsTable = true) {
    // needsTable is false for natives that touch only plain fields such as Flags or Tag; the
    // others call through pVTable, so an object without one must be stopped here. what names the
    // native in the trace.
    if (o && (o->pVTable || !needsTable)) {
        return true;
    }
    hlpERROR("Qen::%s: no object", what);
    return false;
}

sMTHXFORM* vsGetXFormPtr(sQENOBJECT* o) {
    return objectOk(o, "Object:GetXFormPtr") ? o->pVTable->GetXFormPtr(o) : nullptr;
}
// For a refused object p keeps its old contents, so a script that may hold a null object should
// set the vector beforehand.
void vsGetPosition(sQENOBJECT* o, MTH_VECTOR3* p) {
    if (objectOk(o, "Object:GetPosition")) {
        o->pVTable->GetPosition(o, p);
    }
}
void vsSetPosition(sQENOBJECT* o, MTH_VECTOR3* p) {
    if (!objectOk(o, "Object:SetPosition")) {
        return;
    }
    // The move comes first because the cell and the world bound are refreshed for the new
    // position; updating them earlier would leave both describing the old place.
    o->pVTable->SetPosition(o, p);
    o->pVTable->UpdateCellID(o);
    o->pVTable->UpdateWBound(o);
}
// Shared body of the three axis natives, with the matrix builder passed in. The rotation replaces
// the present one instead of adding to it: setting X and then Z leaves only the Z rotation.
void setRotation(sQENOBJECT* o, void (*build)(sMTHMATRIX43*, float), float angle) {
    if (!objectOk(o, "Object:SetRotation")) {
        return;
    }
    sMTHMATRIX43 r;
    build(&r, angle);
    sMTHXFORM* x = o->pVTable->GetXFormPtr(o);
    // Only the upper 3 by 3 part is copied. Row 3 of Ref holds the translation, and copying the
    // whole matrix would throw the object's position away.
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            x->Ref.m[row][col] = r.m[row][col];
        }
    }
    // IRef must stay the inverse of Ref, so it is rebuilt as soon as the rotation changes. The
    // bound follows because turning an object changes its extent in the world; the cell id is left
    // alone since the position is the same.
    mthMat43_ComputeInversePOSROT(&x->Ref, &x->IRef);
    o->pVTable->UpdateWBound(o);
}
void vsSetRotationX(sQENOBJECT* o, float a) {
    setRotation(o, &mthMat43_ComputeRotateX, a);
}
void vsSetRotationY(sQENOBJECT* o, float a) {
    setRotation(o, &mthMat43_ComputeRotateY, a);
}
void vsSetRotationZ(sQENOBJECT* o, float a) {
    setRotation(o, &mthMat43_ComputeRotateZ, a);
}
void vsUpdateXForm(sQENOBJECT* o) {
    if (objectOk(o, "Object:UpdateXForm")) {
        o->pVTable->UpdateXForm(o);
    }
}
sQENBOUNDVOL* vsGetBoundPtr(sQENOBJECT* o) {
    return objectOk(o, "Object:GetBoundPtr") ? o->pVTable->GetBoundPtr(o) : nullptr;
}
void vsUpdateWBound(sQENOBJECT* o) {
    if (objectOk(o, "Object:UpdateWBound")) {
        o->pVTable->UpdateWBound(o);
    }
}
void vsUpdateOBound(sQENOBJECT* o) {
    if (objectOk(o, "Object:UpdateOBound")) {
        o->pVTable->UpdateOBound(o);
    }
}
void vsUpdateOWBound(sQENOBJECT* o) {
    if (objectOk(o, "Object:UpdateOWBound")) {
        o->pVTable->UpdateOWBound(o);
    }
}
void vsUpdateCellID(sQENOBJECT* o) {
    if (objectOk(o, "Object:UpdateCellID")) {
        o->pVTable->UpdateCellID(o);
    }
}
// Bit 0 of Flags is the draw flag. Only this bit is changed, so the other flags survive, and no
// function table is needed.
void vsSetFlgDraw(sQENOBJECT* o) {
    if (objectOk(o, "SetFlgDraw", false)) {
        o->Flags |= 1u;
    }
}
void vsClrFlgDraw(sQENOBJECT* o) {
    if (objectOk(o, "ClrFlgDraw", false)) {
        o->Flags &= ~1u;
    }
}
// Handles set and clear in one native, with a non-zero b setting bit 19 and zero clearing it.
void vsSetFlgSVDraw(sQENOBJECT* o, int b) {
    if (objectOk(o, "SetFlgSVDraw", false)) {
        o->Flags = b ? o->Flags | 0x80000u : o->Flags & ~0x80000u;
    }
}
// 0 is also the answer for a missing object, so a script cannot tell that case from a tag of 0 by
// the result alone.
int vsGetTag(sQENOBJECT* o) {
    return objectOk(o, "Object:GetTag", false) ? o->Tag : 0;
}
// The block's address is a script variable: a console word.
int vsSaveGameState(sQENOBJECT* o, ConsolePtr<char>* block) {
    // The handler receives the address of the script's pointer variable, not the block itself, so
    // it can read or replace the pointer. The event's own result is returned.
    return qenEV_Send(o, QEN_EVENT_SAVEGAMESTATE, nullptr, hostAddr(block), 0);
}
int vsLoadGameState(sQENOBJECT* o, ConsolePtr<char>* block) {
    return qenEV_Send(o, QEN_EVENT_LOADGAMESTATE, nullptr, hostAddr(block), 0);
}
} // namespace

// Qen::Vs
namespace {
// A handler arrives as a pointer into script code and is turned into a code offset before it is
// registered; data is handed on as it is. The update variant works the same way.
void vsRegisterDrawHandler(void* handler, void* data) {
    qenVS_RegisterDrawHandler(qenVS_CodePtr2Offset(handler), data);
}
void vsRegisterUpdateHandler(void* handler, void* data) {
    qenVS_RegisterUpdateHandler(qenVS_CodePtr2Offset(handler), data);
}
} // namespace

// Qen::XGone, Qen::DelMor, Qen::Sprite, Qen::Mesh, Qen::Light, Qen::Camera
void vs_XGoneSetBandColor(void* object, int band, uint32_t colour) {
    // The count is read first because it is the divisor below; a count of 0 would otherwise divide
    // by zero. An object without bands is ignored silently, while a negative band is traced.
    int bands = vseServices()->XGoneBandCount(object);
    if (bands <= 0) {
        return; // nothing to colour
    }
    if (band < 0) {
        hlpERROR("XGone:SetBandColor of band %d refused", band);
        return;
    }
    // Bands beyond the last wrap around: band 7 of an object with 5 bands colours band 2. Negative
    // bands had to be refused above because % keeps the sign in C++, so -1 would stay -1.
    vseServices()->XGoneSetBandColor(object, band % bands, vs_ColorTo16(colour));
}

void vs_SpriteSetColor(void* object, int vertex, uint32_t colour) {
    // -1 means all four corners. It needs its own branch, as the mask below would turn it into
    // corner 3.
    if (vertex == -1) {
        for (int i = 0; i < 4; ++i) {
            vseServices()->SpriteSetColor(object, i, colour);
        }
    } else {
        // Other vertex numbers wrap to 0 to 3, so 5 colours corner 1.
        vseServices()->SpriteSetColor(object, vertex & 3, colour);
    }
}

namespace {
// The low bit alone picks one of two sides, so 2 means side 0 and 3 means side 1. The colour is
// reduced to 16 bits on the way, losing its alpha.
void vsXGoneSetSideColor(void* o, int side, uint32_t c) {
    vseServices()->XGoneSetSideColor(o, side & 1, vs_ColorTo16(c));
}
// Map numbers from 160 up wrap round, so 165 selects map 5. The side, sprite and mesh variants use
// the same divisor.
void vsXGoneSetBandMap(void* o, int map) {
    vseServices()->XGoneSetBandMap(o, map % 160);
}
void vsXGoneSetSideMap(void* o, int side, int map) {
    vseServices()->XGoneSetSideMap(o, side & 1, map % 160);
}
int vsXGoneIsVectorIn(void* o, MTH_VECTOR3* v) {
    return vseServices()->XGoneCheckVectorInto(o, v);
}
void vsDelMorSetMaterialToSlot(void* o, uint32_t material, int slot) {
    vseServices()->DelMorSetMaterialToSlot(o, material, slot);
}
// Only the low byte is kept, so alpha should be 0 to 255: 256 would arrive as 0.
void vsDelMorSetAlpha(void* o, int alpha) {
    vseServices()->DelMorSetAlpha(o, uint8_t(alpha));
}
void vsSpriteSetMap(void* o, int map) {
    vseServices()->SpriteSetMap(o, map % 160);
}
// Reduces whatever the script passes to exactly 0 or 1.
void vsSpriteSetFlag2D(void* o, int on) {
    vseServices()->SpriteSetFlag2D(o, on != 0);
}
void vsSpriteGetUV(void* o, int vertex, float* u, float* v) {
    vseServices()->SpriteGetUV(o, vertex, u, v);
}
void vsSpriteSetUV(void* o, int vertex, float u, float v) {
    vseServices()->SpriteSetUV(o, vertex, u, v);
}
// Two reductions apply: the mesh map keeps its low four bits, so 17 becomes 1, and the map number
// wraps at 160.
void vsMeshSetMap(void* o, int meshMap, int map) {
    vseServices()->MeshSetMap(o, meshMap & 15, map % 160);
}
// Splits the colour into bytes, with red at the top: 0xFF8000FF arrives as 255, 128, 0. The low
// byte, alpha, is not passed on.
void vsLightSetState(void* o, float range, float exposition, uint32_t colour) {
    vseServices()->LightSetState(o, range, exposition, uint8_t(colour >> 24), uint8_t(colour >> 16),
                                 uint8_t(colour >> 8));
}
// Derives the unit view direction from the two points of the camera record. From (0, 0, 0) and at
// (0, 3, 4) give length 5 and direction (0, 0.6, 0.8). The two points must differ for a direction
// to exist.
void vsCameraGetDir(void* o, MTH_VECTOR3* dir) {
    MTH_VECTOR3* f = vseServices()->CameraFrom(o);
    MTH_VECTOR3* a = vseServices()->CameraAt(o);
    // Both points are needed. Without them dir is left as the script had it, so an object that is
    // no camera does not overwrite the variable.
    if (f && a) {
        MTH_VECTOR3 d{a->x - f->x, a->y - f->y, a->z - f->z};
        v3Normalize(&d);
        *dir = d;
    }
}
// Writes nothing when the object has no such field, whereas the roll and field-of-view getters
// answer 0 in that case.
void vsCameraGetFrom(void* o, MTH_VECTOR3* out) {
    if (MTH_VECTOR3* f = vseServices()->CameraFrom(o)) {
        *out = *f;
    }
}
void vsCameraGetAt(void* o, MTH_VECTOR3* out) {
    if (MTH_VECTOR3* a = vseServices()->CameraAt(o)) {
        *out = *a;
    }
}
float vsCameraGetRoll(void* o) {
    float* r = vseServices()->CameraRoll(o);
    return r ? *r : 0.0f;
}
float vsCameraGetFov(void* o) {
    float* f = vseServices()->CameraFov(o);
    return f ? *f : 0.0f;
}
// The service returns a pointer into the camera record, so writing through it changes the camera
// itself. For an object without the field the setters do nothing.
void vsCameraSetFrom(void* o, MTH_VECTOR3* v) {
    if (MTH_VECTOR3* f = vseServices()->CameraFrom(o)) {
        *f = *v;
    }
}
void vsCameraSetAt(void* o, MTH_VECTOR3* v) {
    if (MTH_VECTOR3* a = vseServices()->CameraAt(o)) {
        *a = *v;
    }
}
void vsCameraSetRoll(void* o, float roll) {
    if (float* r = vseServices()->CameraRoll(o)) {
        *r = roll;
    }
}
void vsCameraSetFov(void* o, float fov) {
    if (float* f = vseServices()->CameraFov(o)) {
        *f = fov;
    }
}

// Game loop, world tree.
void* vsGetCurrentCamera() {
    return vseServices()->GetCurrentCamera();
}
void vsSetCurrentCamera(void* o) {
    vseServices()->SetCurrentCamera(o);
}
void* vsGetInputFocus() {
    return vseServices()->GetInputFocus();
}
void vsSetInputFocus(void* o) {
    vseServices()->SetInputFocus(o);
}
// The sense flips here: the script sets a "no collide" flag, while the service takes whether the
// object collides. Setting the flag therefore passes 0 and clearing it passes 1.
void vsSetFlgNoCollide(void* o) {
    vseServices()->ObjectSetCollide(o, 0);
}
void vsClrFlgNoCollide(void* o) {
    vseServices()->ObjectSetCollide(o, 1);
}

// Gdb.
void* vsJitLoadMap(const char* n) {
    return vseServices()->JitLoad(0, n);
}
void* vsJitLoadMBR(const char* n) {
    return vseServices()->JitLoad(1, n);
}
void* vsJitLoadMLT(const char* n) {
    return vseServices()->JitLoad(2, n);
}
void* vsJitLoadMBA(const char* n) {
    return vseServices()->JitLoad(3, n);
}
void* vsJitLoadSND(const char* n) {
    return vseServices()->JitLoad(4, n);
}
void* vsGdbLoadMap(const char* n) {
    return vseServices()->GdbLoadMap(n);
}
void vsGdbFree(void* p) {
    vseServices()->GdbFree(p);
}

// Qen::DelMorMesh node queries.
int vsNodeWorldPosition(void* o, uint32_t id, MTH_VECTOR3* out) {
    return vseServices()->NodeQuery(o, id, 0, out);
}
int vsNodeWorldMatrix(void* o, uint32_t id, sMTHMATRIX43* out) {
    return vseServices()->NodeQuery(o, id, 1, out);
}
int vsNodeLocalPosition(void* o, uint32_t id, MTH_VECTOR3* out) {
    return vseServices()->NodeQuery(o, id, 2, out);
}
int vsNodeLocalMatrix(void* o, uint32_t id, sMTHMATRIX43* out) {
    return vseServices()->NodeQuery(o, id, 3, out);
}

// Gfx.
void vsFontSetSlot(void* map, int slot) {
    vseServices()->SetFontSlot(map, slot);
}
// The read goes through the services table, while the matching script call for setting a colour is
// registered straight from qenDL_SetColor.
uint32_t vsDLightGetColor(int id) {
    return vseServices()->GetDLightColor(id);
}

// Aud.
void vsSndSetCurveConst(float c) {
    vseServices()->SndSetCurveConst(c);
}
// The null last argument means no finish callback, so no object hears when the sound ends. A
// returned handle of 0 means that nothing was started.
uint32_t vsSndPlay(int snd, int priority, float volume, float pitch, int loops) {
    return vseServices()->SndPlay(snd, priority, volume, pitch, loops, nullptr);
}
// The single range of the script becomes two radii: the range itself outside and a tenth of it
// inside, so a range of 50 gives 50 and 5.
uint32_t vsSndPlayPos(int snd, MTH_VECTOR3* pos, int priority, float volume, float pitch,
                      float range, int loops) {
    return vseServices()->SndPlayPos(snd, pos, priority, volume, pitch, range, range * 0.1f, loops,
                                     nullptr);
}
// Passing the object asks for the finish callback, which sends it an event carrying the returned
// handle. The object has to outlive the sound, since it is used again at that point. With a null
// object this equals vsSndPlay.
uint32_t vsSndPlayEvent(int snd, int priority, float volume, float pitch, int loops, void* obj) {
    return vseServices()->SndPlay(snd, priority, volume, pitch, loops, obj);
}
uint32_t vsSndPlayPosEvent(int snd, MTH_VECTOR3* pos, int priority, float volume, float pitch,
                           float range, int loops, void* obj) {
    return vseServices()->SndPlayPos(snd, pos, priority, volume, pitch, range, range * 0.1f, loops,
                                     obj);
}
// A fade of 0 is fixed here; scripts have no way to choose another through this native.
void vsSndStop(uint32_t h) {
    vseServices()->SndStop(h, 0.0f);
}
void vsSndSetPosRange(uint32_t h, MTH_VECTOR3* pos, float range) {
    vseServices()->SndSetCake(h, range, -3.4e37f, -3.4e37f, -3.4e37f, pos);
}
void vsSndSetVolume(uint32_t h, float v) {
    vseServices()->SndSetVolume(h, v);
}
void vsSetListener(MTH_VECTOR3* pos, MTH_VECTOR3* front, MTH_VECTOR3* top) {
    vseServices()->SndSetListener(pos, front, top);
}

// AnmMax.
void* vsAnmCreate(void* o, int package) {
    return vseServices()->AnmCreate(o, package);
}
void vsAnmPlay(void* s, uint32_t id, float duration, float blend, uint32_t flags) {
    vseServices()->AnmPlay(s, id, duration, blend, flags);
}
void vsAnmDestroy(void* s) {
    vseServices()->AnmDestroy(s);
}
int vsAnmGetLoopCount(void* s) {
    return vseServices()->AnmGetLoopCount(s);
}
// The object is part of the script declaration and is therefore accepted, but only the system and
// the elapsed time reach the service.
void vsAnmUpdate(void* s, void* /*object*/, float elapsed) {
    vseServices()->AnmUpdate(s, elapsed);
}

} // namespace

// AnmMax::GetFromAtRoll: the cut-scene camera rig of an animated model.
namespace {

// Ids of the camera node and its target, looked up by name on first use and then shared by all
// animation systems. gCamNodesKnown is separate because the ids themselves are not tested for
// validity. Installing another services table later does not refresh them.
uint32_t gCamNode, gCamTargetNode;
bool gCamNodesKnown;

// Turns a rotation (x, y, z, w) and a translation into a matrix for row vectors: rows 0 to 2 are
// the rotated axes, row 3 the translation. For q = (0, 0, 1, 1) n is 2 and s is 1, row 0 becomes
// (0, 1, 0) and row 1 (-1, 0, 0), a quarter turn about z.
void quatMatrix(const float q[4], const MTH_VECTOR3& t, sMTHMATRIX43* m) {
    float x = q[0], y = q[1], z = q[2], w = q[3];
    float n = x * x + y * y + z * z + w * w;
    // Scaling by 2 / n instead of 2 makes the result a pure rotation even when q is not of unit
    // length. An all-zero q gives s = 0 and so the identity, without dividing by zero.
    float s = n > 0.0f ? 2.0f / n : 0.0f;
    float xs = x * s, ys = y * s, zs = z * s;
    float wx = w * xs, wy = w * ys, wz = w * zs;
    float xx = x * xs, xy = x * ys, xz = x * zs;
    float yy = y * ys, yz = y * zs, zz = z * zs;
    m->m[0][0] = 1.0f - (yy + zz), m->m[0][1] = xy + wz, m->m[0][2] = xz - wy;
    m->m[1][0] = xy - wz, m->m[1][1] = 1.0f - (xx + zz), m->m[1][2] = yz + wx;
    m->m[2][0] = xz + wy, m->m[2][1] = yz - wx, m->m[2][2] = 1.0f - (xx + yy);
    m->m[3][0] = t.x, m->m[3][1] = t.y, m->m[3][2] = t.z;
}

// Row vector times the 3 by 3 part, leaving out the translation, which is right for directions.
// Points go through transform, which adds row 3 afterwards.
MTH_VECTOR3 rotate(const float r[3], const sMTHMATRIX43& m) {
    return {r[0] * m.m[0][0] + r[1] * m.m[1][0] + r[2] * m.m[2][0],
            r[0] * m.m[0][1] + r[1] * m.m[1][1] + r[2] * m.m[2][1],
            r[0] * m.m[0][2] + r[1] * m.m[1][2] + r[2] * m.m[2][2]};
}

MTH_VECTOR3 transform(const float r[3], const sMTHMATRIX43& m) {
    MTH_VECTOR3 v = rotate(r, m);
    return {v.x + m.m[3][0], v.y + m.m[3][1], v.z + m.m[3][2]};
}

// Returns false, with out untouched, when the node is not animated; the caller must not read the
// matrix then.
bool nodeMatrix(void* system, uint32_t node, sMTHMATRIX43* out) {
    float q[4];
    MTH_VECTOR3 t;
    if (!vseServices()->AnmNodeFrame(system, node, q, &t)) {
        return false;
    }
    quatMatrix(q, t, out);
    return true;
}

} // namespace

void vs_AnmGetFromAtRoll(void* system, void* object, float /*elapsed*/, MTH_VECTOR3* from,
                         MTH_VECTOR3* at, float* roll) {
    // The names are looked up once, not on every call, as a cut scene asks for its camera
    // repeatedly.
    if (!gCamNodesKnown) {
        gCamNode = vseServices()->NameToElementID("CutsceneCam01");
        gCamTargetNode = vseServices()->NameToElementID("CutsceneCam01.Target");
        gCamNodesKnown = true;
    }
    const sMTHMATRIX43* m = vseServices()->ObjectMatrix(object);
    sMTHMATRIX43 c;
    // Without an object matrix or an animated camera node there is no camera to describe, so from,
    // at and roll all keep their previous values.
    if (!m || !nodeMatrix(system, gCamNode, &c)) {
        return;
    }
    *from = transform(c.m[3], *m);
    // The camera node's own axes in world space: its z row serves as the viewing axis d and its x
    // row as the sideways axis x. They are directions, so the object's translation must stay out.
    MTH_VECTOR3 d = rotate(c.m[2], *m);
    MTH_VECTOR3 x = rotate(c.m[0], *m);
    MTH_VECTOR3 up{0.0f, 0.0f, 1.0f}, n, mm;
    // n is perpendicular to both d and world z, so it is the horizontal sideways axis a camera
    // without roll would have. The roll is the angle between it and the actual x.
    v3Cross(&n, &d, &up);
    v3Normalize(&n);
    float cosRoll = v3Dot(&n, &x);
    // Rounding can push the product of two unit vectors slightly past 1, for which acos would
    // return NaN instead of 0.
    cosRoll = cosRoll < -1.0f ? -1.0f : cosRoll > 1.0f ? 1.0f : cosRoll;
    float r = std::acos(cosRoll);
    // acos gives only the size of the angle. n and x both stand at right angles to d, so their
    // cross product points along d or against it, and that tells the direction of the turn.
    v3Cross(&mm, &n, &x);
    v3Normalize(&mm);
    // For unit axes the product is close to 1 or -1, and the threshold leaves room for rounding.
    // With d = (0, 1, 0), n is (1, 0, 0); for x = (0.866, 0, 0.5) mm is (0, -1, 0), the product is
    // -1 and the roll becomes -0.5236. With no roll mm is NaN, the comparison is false and r stays
    // 0.
    if (v3Dot(&mm, &d) < 0.8f) {
        r = -r;
    }
    *roll = r;
    sMTHMATRIX43 tm;
    // The target is optional: if it is not animated, at keeps its old value although from and roll
    // have already been written.
    if (nodeMatrix(system, gCamTargetNode, &tm)) {
        *at = transform(tm.m[3], *m);
    }
}

int vs_gfxDrawNeon(void* setup) {
    return vseServices()->DrawNeon(setup);
}

namespace {
// The conversion makes ms unsigned, so scripts must pass 0 or more; -1 would ask for 4294967295.
void vsMscWait(int ms) {
    mscWait(unsigned(ms));
}
} // namespace

// Gives the engine e its native functions, one group per script namespace. The ranges in the group
// comments are zero-based positions in this order: two Memx, two Msc and fifteen scalar entries
// fill 0 to 18, so Mth::V3 starts at 19. Inserting or moving an entry shifts those that follow it.
void qenVS_AddEngineNatives(sVSEENGINE* e) {
// The function is a template argument, so each entry must name a function known at compile time.
// The text is the declaration scripts see; its parameters have to match the C++ function in
// number, order and kind, and the compiler cannot compare a string with a signature.
#define VS(fn, proto) vseAddNative<&fn>(e, proto)
    // Memx
    VS(vs_MemxAllocate, "void*Memx::Allocate(int Size)");
    VS(vs_MemxFree, "void Memx::Free(void *pBlock)");
    // Msc
    VS(mscGetTickCount, "int Msc::GetTickCount()");
    VS(vsMscWait, "void Msc::Wait(int Ms)");
    // Mth scalars
    VS(mthRand, "float Mth::Rand()");
    VS(vs_MthEase, "float\tMth::Ease(float Value, float EaseIn, float EaseOut)");
    VS(mthIRand, "int Mth::IRand()");
    VS(vs_MthAbs, "float Mth::Abs(float Value)");
    VS(vs_MthSign, "float Mth::Sign(float Value)");
    VS(vs_MthFrac, "float Mth::Frac(float Value)");
    VS(vs_MthRound, "float Mth::Round(float Value)");
    VS(vs_MthD2R, "float Mth::D2R(float Degrees)");
    VS(vs_MthR2D, "float Mth::R2D(float Radians)");
    VS(vs_MthSin, "float Mth::Sin(float Angle)");
    VS(vs_MthCos, "float Mth::Cos(float Angle)");
    VS(vs_MthASin, "float Mth::ASin(float Value)");
    VS(vs_MthACos, "float Mth::ACos(float Value)");
    VS(vs_MthSqrt, "float Mth::Sqrt(float Value)");
    VS(vs_MthLerpColor, "GFX_COLOR Mth::LerpColor(GFX_COLOR c0,GFX_COLOR c1,float t)");
    // Mth::V3 19-30
    VS(v3Add, "void Mth::V3:Add(MTH_VECTOR3 *pV,float s)");
    VS(v3Sub, "void Mth::V3:Sub(MTH_VECTOR3 *pV,float s)");
    VS(v3Mul, "void Mth::V3:Mul(MTH_VECTOR3 *pV,float s)");
    VS(v3Div, "void Mth::V3:Div(MTH_VECTOR3 *pV,float s)");
    VS(v3AddV3, "void Mth::V3:AddV3(MTH_VECTOR3 *pV,MTH_VECTOR3 *pW)");
    VS(v3SubV3, "void Mth::V3:SubV3(MTH_VECTOR3 *pV,MTH_VECTOR3 *pW)");
    VS(v3MulV3, "void Mth::V3:MulV3(MTH_VECTOR3 *pV,MTH_VECTOR3 *pW)");
    VS(v3DivV3, "void Mth::V3:DivV3(MTH_VECTOR3 *pV,MTH_VECTOR3 *pW)");
    VS(v3Abs, "float Mth::V3:Abs(MTH_VECTOR3 *pV)");
    VS(v3Normalize, "void Mth::V3:Normalize(MTH_VECTOR3 *pV)");
    VS(v3Dot, "float Mth::V3:Dot(MTH_VECTOR3 *pA,MTH_VECTOR3 *pB)");
    VS(v3Cross, "void Mth::V3:Cross(MTH_VECTOR3 *pDest,MTH_VECTOR3 *pA,MTH_VECTOR3 *pB)");
    // Mth::V3 31-39
    VS(mthV3_SolveLineDist, "float Mth::V3:SolveLineDist(MTH_VECTOR3 *pA,MTH_VECTOR3 "
                            "*pB,MTH_VECTOR3 *pP,float *pT)");
    VS(mthV3_SolveCylinderDist, "float Mth::V3:SolveCylinderDist(MTH_VECTOR3 *pA0,MTH_VECTOR3 "
                                "*pA1,MTH_VECTOR3 *pB0,MTH_VECTOR3 *pB1,float *pTA,float *pTB)");
    VS(mthV3_Reflect, "void Mth::V3:Reflect(MTH_VECTOR3 *pOut,MTH_VECTOR3 *pDir,MTH_VECTOR3 *pN)");
    // Several vector entries, like this one, take a single pointer and work in place, so a script
    // that still needs the old value copies it first.
    VS(mthV3_ToSpherical, "void Mth::V3:ToSpherical(MTH_VECTOR3 *pV)");
    VS(mthV3_ToCartesian, "void Mth::V3:ToCartesian(MTH_VECTOR3 *pV)");
    VS(mthV3_GetMajorAxis, "int Mth::V3:GetMajorAxis(MTH_VECTOR3 *pV)");
    VS(mthV3_GetMinorAxis, "int Mth::V3:GetMinorAxis(MTH_VECTOR3 *pV)");
    VS(mthV3_SetLength, "void Mth::V3:SetLength(MTH_VECTOR3 *pV,float Length)");
    VS(mthV3_EvalBezier, "void Mth::V3:EvalBezier(MTH_VECTOR3 *pOut,MTH_VECTOR3 *pP,float t)");
    // Mth::Mat 40-57
    VS(mthMat43_ComputeRotateX, "void Mth::Mat:ComputeRotateX(MTH_MATRIX *pM,float Angle)");
    VS(mthMat43_ComputeRotateY, "void Mth::Mat:ComputeRotateY(MTH_MATRIX *pM,float Angle)");
    VS(mthMat43_ComputeRotateZ, "void Mth::Mat:ComputeRotateZ(MTH_MATRIX *pM,float Angle)");
    VS(mthMat43_ComputeRotateAxis,
       "void Mth::Mat:ComputeRotateAxis(MTH_MATRIX *pM,MTH_VECTOR3 *pAxis,float Angle)");
    VS(mthMat43_ComputeScale, "void Mth::Mat:ComputeScale(MTH_MATRIX *pM,MTH_VECTOR3 *pV)");
    VS(mthMat43_ComputeTranslate, "void Mth::Mat:ComputeTranslate(MTH_MATRIX *pM,MTH_VECTOR3 *pV)");
    // The pointers are void here because the function works on 4 by 4 matrices, while MTH_MATRIX
    // is the 4 by 3 type of the surrounding entries.
    VS(mthMat44_ComputeInverse, "void Mth::Mat:ComputeInverse44(void *pM,void *pOut)");
    VS(mthMat43_ComputeAlign, "void Mth::Mat:ComputeAlign(MTH_MATRIX *pM,MTH_VECTOR3 *pDir)");
    VS(mthMat43_ComputeUnalign, "void Mth::Mat:ComputeUnalign(MTH_MATRIX *pM,MTH_VECTOR3 *pDir)");
    VS(mthMat43_ComputeMirror,
       "void Mth::Mat:ComputeMirror(MTH_MATRIX *pM,float a,float b,float c,float d)");
    VS(mthMat43_ComputeTranspose,
       "void Mth::Mat:ComputeTranspose33(MTH_MATRIX *pM,MTH_MATRIX *pOut)");
    VS(mthMat43_ComputeInversePOSROT,
       "void Mth::Mat:ComputeInversePOSROT(MTH_MATRIX *pM,MTH_MATRIX *pOut)");
    VS(mthMat43_MulMatF, "void Mth::Mat:MulMatF(MTH_MATRIX *pOut,MTH_MATRIX *pA,MTH_MATRIX *pB)");
    VS(mthMat43_ApplyV3, "void Mth::Mat:ApplyV3(MTH_MATRIX *pM,MTH_VECTOR3 *pV)");
    VS(mthMat43_ApplyN3, "void Mth::Mat:ApplyN3(MTH_MATRIX *pM,MTH_VECTOR3 *pV)");
    VS(mthMat43_ApplyV3_V4,
       "void Mth::Mat:ApplyV3_V4(MTH_MATRIX *pM,MTH_VECTOR4 *pOut,MTH_VECTOR3 *pV)");
    VS(mthMat43_ApplyV4, "void Mth::Mat:ApplyV4(MTH_MATRIX *pM,MTH_VECTOR4 *pV)");
    VS(mthMat43_ApplyOut3, "void Mth::Mat:ApplyOut3(MTH_MATRIX *pM,float x,float y,float z,float "
                           "*pX,float *pY,float *pZ)");
    // Mth::X 58-83
    VS(mthX_SetRef, "void Mth::X:SetRef(MTH_XFORM *pX,MTH_MATRIX *pM,int Update)");
    VS(mthX_SetIRef, "void Mth::X:SetIRef(MTH_XFORM *pX,MTH_MATRIX *pM)");
    VS(mthX_GetTranslation, "void Mth::X:GetTranslation(MTH_XFORM *pX,MTH_VECTOR3 *pV)");
    VS(mthX_SetTranslation, "void Mth::X:SetTranslation(MTH_XFORM *pX,MTH_VECTOR3 *pV,int Update)");
    VS(mthX_UpdateIRef, "void Mth::X:UpdateIRef(MTH_XFORM *pX)");
    VS(mthX_CheckAndUpdateIRef, "void Mth::X:CheckAndUpdateIRef(MTH_XFORM *pX)");
    VS(mthX_BuildUnit, "void Mth::X:BuildUnit(MTH_XFORM *pX)");
    VS(mthX_SubX, "void Mth::X:SubX(MTH_XFORM *pOut,MTH_XFORM *pA,MTH_XFORM *pB)");
    VS(mthX_AddX, "void Mth::X:AddX(MTH_XFORM *pOut,MTH_XFORM *pA,MTH_XFORM *pB)");
    VS(mthX_ApplyV3, "void Mth::X:ApplyV3(MTH_XFORM *pX,MTH_VECTOR3 *pV)");
    VS(mthX_IApplyV3, "void Mth::X:IApplyV3(MTH_XFORM *pX,MTH_VECTOR3 *pV)");
    VS(mthX_ApplyN3, "void Mth::X:ApplyN3(MTH_XFORM *pX,MTH_VECTOR3 *pV)");
    VS(mthX_IApplyN3, "void Mth::X:IApplyN3(MTH_XFORM *pX,MTH_VECTOR3 *pV)");
    VS(mthX_PostScale, "void Mth::X:PostScale(MTH_XFORM *pX,MTH_VECTOR3 *pV)");
    VS(mthX_PreScale, "void Mth::X:PreScale(MTH_XFORM *pX,MTH_VECTOR3 *pV)");
    VS(mthX_PostRotateX, "void Mth::X:PostRotateX(MTH_XFORM *pX,float Angle)");
    VS(mthX_PreRotateX, "void Mth::X:PreRotateX(MTH_XFORM *pX,float Angle)");
    VS(mthX_PostRotateY, "void Mth::X:PostRotateY(MTH_XFORM *pX,float Angle)");
    VS(mthX_PreRotateY, "void Mth::X:PreRotateY(MTH_XFORM *pX,float Angle)");
    VS(mthX_PostRotateZ, "void Mth::X:PostRotateZ(MTH_XFORM *pX,float Angle)");
    VS(mthX_PreRotateZ, "void Mth::X:PreRotateZ(MTH_XFORM *pX,float Angle)");
    VS(mthX_PostRotateAxis,
       "void Mth::X:PostRotateAxis(MTH_XFORM *pX,MTH_VECTOR3 *pAxis,float Angle)");
    VS(mthX_PreRotateAxis,
       "void Mth::X:PreRotateAxis(MTH_XFORM *pX,MTH_VECTOR3 *pAxis,float Angle)");
    VS(mthX_PostTranslate, "void Mth::X:PostTranslate(MTH_XFORM *pX,MTH_VECTOR3 *pV)");
    VS(mthX_PreTranslate, "void Mth::X:PreTranslate(MTH_XFORM *pX,MTH_VECTOR3 *pV)");
    VS(mthX_BuildRotTrans, "void Mth::X:BuildRotTrans(MTH_XFORM *pX,MTH_QUAT *pQ,MTH_VECTOR3 *pT)");
    // Mth::Q 84-95
    VS(mthQ_Mul, "void Mth::Q:Mul(MTH_QUAT *pA,MTH_QUAT *pB)");
    VS(mthQ_ExtractAxisAngle,
       "void Mth::Q:ExtractAxisAngle(MTH_QUAT *pQ,MTH_VECTOR3 *pAxis,float *pAngle)");
    VS(mthQ_ExtractEuler,
       "void Mth::Q:ExtractEuler(MTH_QUAT *pQ,float *pYaw,float *pPitch,float *pRoll)");
    VS(mthQ_ComputeRotateAxis,
       "void Mth::Q:ComputeRotateAxis(MTH_QUAT *pQ,MTH_VECTOR3 *pAxis,float Angle)");
    VS(mthQ_ComputeRotateLeft, "void Mth::Q:ComputeRotateLeft(MTH_QUAT *pQ,float Angle)");
    VS(mthQ_ComputeRotateUp, "void Mth::Q:ComputeRotateUp(MTH_QUAT *pQ,float Angle)");
    VS(mthQ_ComputeFromMatrix43, "void Mth::Q:ComputeFromMatrix(MTH_QUAT *pQ,MTH_MATRIX *pM)");
    VS(mthQ_ComputeFromEuler,
       "void Mth::Q:ComputeFromEuler(MTH_QUAT *pQ,float Yaw,float Pitch,float Roll)");
    VS(mthQ_BuildMatrix43, "void Mth::Q:BuildMatrix(MTH_QUAT *pQ,MTH_MATRIX *pM)");
    VS(mthQ_Normalize, "void Mth::Q:Normalize(MTH_QUAT *pQ)");
    VS(mthQ_Slerp, "void Mth::Q:Slerp(MTH_QUAT *pOut,float t,int Spin,MTH_QUAT *pA,MTH_QUAT *pB)");
    VS(mthQ_ToSpherical, "void Mth::Q:ToSpherical(MTH_QUAT *pQ,MTH_VECTOR3 *pOut)");
    // events
    VS(vs_SendEvent, "int Qen::SendEvent(QEN_OBJECT *pDest,int Event,QEN_OBJECT *pSender,int "
                     "HiParm,int LoParm)");
    // Scripts have three ways to send: to one object through the guarded function above, to a tag,
    // or with a time-out through the asynchronous entry, which returns no result.
    VS(qenEV_SendToTag, "int Qen::SendEventToTag(int Tag,int Event,QEN_OBJECT *pSender,int "
                        "HiParm,int LoParm)");
    VS(qenEV_SendASync, "void Qen::SendEventASync(float TimeOut,QEN_OBJECT *pDest,int "
                        "Event,QEN_OBJECT *pSender,int HiParm,int LoParm)");
    // Qen::Object
    VS(vsGetXFormPtr, "MTH_XFORM *Qen::Object:GetXFormPtr(QEN_OBJECT *pObject)");
    VS(vsGetPosition, "void Qen::Object:GetPosition(QEN_OBJECT *pObject,MTH_VECTOR3 *pPos)");
    VS(vsSetPosition, "void Qen::Object:SetPosition(QEN_OBJECT *pObject,MTH_VECTOR3 *pPos)");
    VS(vsSetRotationX, "void Qen::Object:SetRotationX(QEN_OBJECT *pObject,float Angle)");
    VS(vsSetRotationY, "void Qen::Object:SetRotationY(QEN_OBJECT *pObject,float Angle)");
    VS(vsSetRotationZ, "void Qen::Object:SetRotationZ(QEN_OBJECT *pObject,float Angle)");
    VS(vsUpdateXForm, "void Qen::Object:UpdateXForm(QEN_OBJECT *pObject)");
    VS(vsGetBoundPtr, "QEN_BOUNDVOL *Qen::Object:GetBoundPtr(QEN_OBJECT *pObject)");
    VS(vsUpdateWBound, "void Qen::Object:UpdateWBound(QEN_OBJECT *pObject)");
    VS(vsUpdateOBound, "void Qen::Object:UpdateOBound(QEN_OBJECT *pObject)");
    VS(vsUpdateOWBound, "void Qen::Object:UpdateOWBound(QEN_OBJECT *pObject)");
    VS(vsUpdateCellID, "void Qen::Object:UpdateCellID(QEN_OBJECT *pObject)");
    VS(vsGetCurrentCamera, "QEN_OBJECT *Qen::GetCurrentCamera()");
    VS(vsSetCurrentCamera, "void Qen::SetCurrentCamera(QEN_OBJECT *pCamera)");
    VS(vsGetInputFocus, "QEN_OBJECT *Qen::GetInputFocus()");
    VS(vsSetInputFocus, "void Qen::SetInputFocus(QEN_OBJECT *pObject)");
    VS(qenOB_GetFirstByTag, "QEN_OBJECT *Qen::GetFirstByTag(int Tag)");
    VS(qenOB_GetNextByTag, "QEN_OBJECT *Qen::GetNextByTag(QEN_OBJECT *pObject)");
    VS(vsSetFlgNoCollide, "void Qen::SetFlgNoCollide(QEN_OBJECT *pObject)");
    VS(vsClrFlgNoCollide, "void Qen::ClrFlgNoCollide(QEN_OBJECT *pObject)");
    VS(vsSetFlgDraw, "void Qen::SetFlgDraw(QEN_OBJECT *pObject)");
    VS(vsClrFlgDraw, "void Qen::ClrFlgDraw(QEN_OBJECT *pObject)");
    VS(vsSetFlgSVDraw, "void Qen::SetFlgSVDraw(QEN_OBJECT *pObject,int b)");
    VS(vsGetTag, "int Qen::Object:GetTag(QEN_OBJECT *pObject)");
    VS(vsSaveGameState, "int Qen::Object::SaveGameState(QEN_OBJECT *pObject,char **ppBlock)");
    VS(vsLoadGameState, "int Qen::Object::LoadGameState(QEN_OBJECT *pObject,char **ppBlock)");
    // Qen::Vs
    VS(vsRegisterDrawHandler,
       "void Qen::Vs:RegisterDrawHandler(int (*phandler)(void *pData),void *pData)");
    // An update handler takes the elapsed time as a second argument and a draw handler only its
    // data pointer, so a script function written for one list does not fit the other.
    VS(vsRegisterUpdateHandler, "void Qen::Vs:RegisterUpdateHandler(int (*phandler)(void "
                                "*pData,float TimeElaps),void *pData)");
    // Qen::XGone
    VS(vs_XGoneSetBandColor,
       "void Qen::XGone:SetBandColor(QEN_OBJECT *pObject,int Band,GFX_COLOR Color)");
    VS(vsXGoneSetSideColor,
       "void Qen::XGone:SetSideColor(QEN_OBJECT *pObject,int Side,GFX_COLOR Color)");
    VS(vsXGoneSetBandMap, "void Qen::XGone:SetBandMap(QEN_OBJECT *pObject,int Map)");
    VS(vsXGoneSetSideMap, "void Qen::XGone:SetSideMap(QEN_OBJECT *pObject,int Side,int Map)");
    VS(vsXGoneIsVectorIn, "int Qen::XGone:IsVectorIn(QEN_OBJECT *pObject,MTH_VECTOR3 *pV)");
    // Qen::DelMor
    VS(vsDelMorSetMaterialToSlot,
       "void Qen::DelMor:SetMaterialToSlot(QEN_OBJECT *pObject,int Material,int Slot)");
    VS(vsDelMorSetAlpha, "void Qen::DelMor:SetAlpha(QEN_OBJECT *pObject,int Alpha)");
    // Qen::Sprite
    VS(vs_SpriteSetColor, "void Qen::Sprite:SetColor(QEN_OBJECT *pObject,int Vtx,GFX_COLOR Color)");
    VS(vsSpriteSetMap, "void Qen::Sprite:SetMap(QEN_OBJECT *pObject,int Map)");
    VS(vsSpriteSetFlag2D, "void Qen::Sprite:SetFlag2D(QEN_OBJECT *pObject,int b)");
    VS(vsSpriteGetUV, "void Qen::Sprite:GetUV(QEN_OBJECT *pObject,int Vtx,float *pU,float *pV)");
    VS(vsSpriteSetUV, "void Qen::Sprite:SetUV(QEN_OBJECT *pObject,int Vtx,float U,float V)");
    // Qen::Mesh, Qen::Light
    VS(vsMeshSetMap, "void Qen::Mesh:SetMap(QEN_OBJECT *pObject,int MeshMap,int Map)");
    VS(vsLightSetState,
       "void Qen::Light:SetState(QEN_OBJECT *pObject,float Range,float Expo,GFX_COLOR Color)");
    // Qen::Camera
    VS(vsCameraGetDir, "void Qen::Camera:GetDir(QEN_OBJECT *pObject,MTH_VECTOR3 *pDir)");
    VS(vsCameraGetFrom, "void Qen::Camera:GetFrom(QEN_OBJECT *pObject,MTH_VECTOR3 *pFrom)");
    VS(vsCameraGetAt, "void Qen::Camera:GetAt(QEN_OBJECT *pObject,MTH_VECTOR3 *pAt)");
    VS(vsCameraGetRoll, "float Qen::Camera:GetRoll(QEN_OBJECT *pObject)");
    VS(vsCameraGetFov, "float Qen::Camera:GetFov(QEN_OBJECT *pObject)");
    VS(vsCameraSetFrom, "void Qen::Camera:SetFrom(QEN_OBJECT *pObject,MTH_VECTOR3 *pFrom)");
    VS(vsCameraSetAt, "void Qen::Camera:SetAt(QEN_OBJECT *pObject,MTH_VECTOR3 *pAt)");
    VS(vsCameraSetRoll, "void Qen::Camera:SetRoll(QEN_OBJECT *pObject,float Roll)");
    VS(vsCameraSetFov, "void Qen::Camera:SetFov(QEN_OBJECT *pObject,float Fov)");
    // Qen::Gdb
    VS(vsJitLoadMap, "void *Qen::Gdb:JitLoadMap(char *pName)");
    VS(vsGdbLoadMap, "void *Qen::Gdb:LoadMap(char *pName)");
    VS(vsGdbFree, "void Qen::Gdb:Free(void *pData)");
    VS(vsJitLoadMBR, "void *Qen::Gdb:JitLoadMBR(char *pName)");
    VS(vsJitLoadMLT, "void *Qen::Gdb:JitLoadMLT(char *pName)");
    VS(vsJitLoadMBA, "void *Qen::Gdb:JitLoadMBA(char *pName)");
    VS(vsJitLoadSND, "void *Qen::Gdb:JitLoadSND(char *pName)");
    // Qen::DelMorMesh
    VS(vsNodeWorldPosition, "int Qen::DelMorMesh:GetNodeWorldPosition(QEN_OBJECT *pObject,int "
                            "NodeId,MTH_VECTOR3 *pPos)");
    VS(vsNodeWorldMatrix, "int Qen::DelMorMesh:GetNodeWorldMatrix(QEN_OBJECT *pObject,int "
                          "NodeId,MTH_MATRIX *pMat)");
    VS(vsNodeLocalPosition, "int Qen::DelMorMesh:GetNodeLocalPosition(QEN_OBJECT *pObject,int "
                            "NodeId,MTH_VECTOR3 *pPos)");
    VS(vsNodeLocalMatrix, "int Qen::DelMorMesh:GetNodeLocalMatrix(QEN_OBJECT *pObject,int "
                          "NodeId,MTH_MATRIX *pMat)");
    // Gfx
    VS(vs_gfxMakeColor, "GFX_COLOR Gfx::MakeColor(int r,int g,int b,int a)");
    VS(vs_gfxDrawNeon, "int Gfx::Fx:DrawNeon(GFX_NEONSETUP *pSetup)");
    VS(vsFontSetSlot, "void Gfx::Font:SetSlot(void *pMap,int Slot)");
    // Bound directly to the engine function, with no adapter here, since its arguments already fit
    // the declaration.
    VS(qenDL_SetColor, "void Gfx::DLight:SetColor(int LightId,GFX_COLOR Color)");
    VS(vsDLightGetColor, "GFX_COLOR Gfx::DLight:Getcolor(int LightId)");
    // Aud
    VS(vsSndSetCurveConst, "void Aud::SndSetCurveConst(float Coef)");
    // AUD_PRIORITY and AUD_HANDLE exist on the script side only; the C++ functions take the
    // priority as an int and return the handle as a 32-bit word.
    VS(vsSndPlay, "AUD_HANDLE Aud::SndPlay(int Snd,AUD_PRIORITY Priority,float Volume,float "
                  "Pitch,int Loops)");
    VS(vsSndPlayPos, "AUD_HANDLE Aud::SndPlayPos(int Snd,MTH_VECTOR3 *pPos,AUD_PRIORITY "
                     "Priority,float Volume,float Pitch,float Range,int Loops)");
    VS(vsSndPlayEvent, "AUD_HANDLE Aud::SndPlayEvent(int Snd,AUD_PRIORITY Priority,float "
                       "Volume,float Pitch,int Loops,QEN_OBJECT *pObject)");
    VS(vsSndPlayPosEvent,
       "AUD_HANDLE Aud::SndPlayPosEvent(int Snd,MTH_VECTOR3 *pPos,AUD_PRIORITY Priority,float "
       "Volume,float Pitch,float Range,int Loops,QEN_OBJECT *pObject)");
    VS(vsSndStop, "void Aud::SndStop(AUD_HANDLE Handle)");
    VS(vsSndSetPosRange,
       "void Aud::SndSetPosRange(AUD_HANDLE Handle,MTH_VECTOR3 *pPos,float Range)");
    VS(vsSndSetVolume, "void Aud::SndSetVolume(AUD_HANDLE Handle,float Volume)");
    VS(vsSetListener,
       "void Aud::SetListener(MTH_VECTOR3 *pPos,MTH_VECTOR3 *pFront,MTH_VECTOR3 *pTop)");
    // AnmMax
    VS(vsAnmCreate, "void *AnmMax::Create(QEN_OBJECT *pObject,int Package)");
    VS(vsAnmPlay, "void AnmMax::Play(void *pSys,int Id,float Duration,float Blend,int Flags)");
    VS(vsAnmDestroy, "void AnmMax::Destroy(void *pSys)");
    VS(vsAnmGetLoopCount, "int AnmMax::GetLoopCount(void *pSys)");
    VS(vsAnmUpdate, "void AnmMax::Update(void *pSys,QEN_OBJECT *pObject,float Elapsed)");
    // The last three parameters are outputs, and any of them may stay unwritten, so scripts should
    // give them starting values.
    VS(vs_AnmGetFromAtRoll, "void AnmMax::GetFromAtRoll(void *pSys,QEN_OBJECT *pObject,float "
                            "Elapsed,MTH_VECTOR3 *pFrom,MTH_VECTOR3 *pAt,float *pRoll)");
    // debug trace
    VS(vs_DbgTRACE, "void DbgTRACE(char *pText)");
    VS(vs_DbgTRACE1, "void DbgTRACE1(char *pText,float a)");
    VS(vs_DbgTRACE2, "void DbgTRACE2(char *pText,float a,float b)");
    VS(vs_DbgTRACE3, "void DbgTRACE3(char *pText,float a,float b,float c)");
    // C library
    VS(vs_memcpy, "void *memcpy(void *pDest,void *pSrc,int Size)");
    // Registered under the plain C name, so a script calling memset gets the range-checked version
    // above, which can return null where the C function would not. The same holds for memcpy.
    VS(vs_memset, "void *memset(void *pDest,int Value,int Size)");
#undef VS
}
