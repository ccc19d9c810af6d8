// Batch inputs for the VU1 programs: constant blocks, the primitive quadword, vertex
// streams by reference, skin packets and prebuilt packets; and the microcode interface.
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/VuPrograms.h"
#include "Host/Dmac/Dmac.h"
#include "Host/Dmac/HwRegs.h"
#include "Host/Kernel/Kernel.h"
#include "Host/Libdma/Libdma.h"
#include "Host/Libgraph/Libgraph.h"
#include "Host/Memory/HostMemory.h"

// UPLOAD_ bits gathered by the matrix, light and scale uploads since the last AddVuAddrSet, which
// sends and clears them.
uint32_t bUploadFlags = 0;
alignas(16) uint32_t aGColours[VU1_MAX_BATCH_VERTS];
int32_t iaVUSub[6] = {465, 606, 849, 89, 200, 351};
// GS primitive type for each render mode: 3 is separate triangles, 4 a strip. AddVertsPrimAndSize
// shifts it into a PRIM field.
const int32_t iaPrimitiveType[6] = {3, 3, 3, 4, 4, 4};
// In modes 0 and 3 the four bytes per vertex are zero-extended, as colours need; in the others
// they are sign-extended.
const uint32_t iaUSNBIT[6] = {UNPACK_USN, 0, 0, UNPACK_USN, 0, 0};

namespace {

// No caller sets this colour, so the first SetColour always fills the table.
constexpr uint32_t COLOUR_SENTINEL = 0x01020304u;
uint32_t gLastColour = COLOUR_SENTINEL;

// Static and quadword-aligned because the DMA controller reads it, possibly after SendVIF1 has
// returned. Each call overwrites it, so an unwaited transfer must be over before the next call.
alignas(16) uint32_t gSendVif1Chain[8];

// The FLG bit makes the VIF add TOPS, so the address is relative to the VU1 buffer half now being
// filled.
uint32_t tops(uint32_t addr) {
    return addr | UNPACK_FLG;
}

// Rounds up to whole quadwords: 5 positions of 12 bytes are 60 bytes, so 4 quadwords. The DMA then
// reads past the last element, and words the UNPACK does not consume are taken as VIF codes, so
// that padding must be zero (NOP).
uint32_t qwcOf(uint32_t bytes) {
    return (bytes + 15) / 16;
}

uint32_t addrOf(const void* p) {
    return hostAddr(p);
}

// Copies into the list without a room check; the caller has reserved the space.
void addWords(CDMAListVif& l, const void* src, uint32_t qwc) {
    std::memcpy(l.Here(), src, qwc * 16);
    l.mWrite += qwc * 16;
}

void uploadOn(int channel, void* packet) {
    sceDmaChan* ch = sceDmaGetChan(channel);
    // With TTE set, the VIF codes in the upper half of each DMA tag are sent too. The loop below
    // then blocks until the channel stops.
    ch->chcr.TTE = 1;
    sceDmaSend(ch, packet);
    uint32_t chcr = channel == 0 ? D0_CHCR : D1_CHCR;
    while (hostRegRead32(chcr) & CHCR_STR) {
    }
}

} // namespace

// The host units run registered routines: an upload makes its unit's set available.
void CDMA::UploadMicroCodeVU0(void* packet) {
    uploadOn(0, packet);
    vuRegisterVu0Programs();
}
void CDMA::UploadMicroCode(void* packet) {
    uploadOn(1, packet);
    vuRegisterVu1Programs();
}

void CDMA::SendVIF1(const void* data, uint32_t vuAddr, uint32_t qwc, int wait) {
    // The chain is a REF tag carrying STCYCL and UNPACK for the data, then an empty END tag.
    // vuAddr is absolute here, since no FLG bit is added.
    gSendVif1Chain[0] = (DMA_REF << 28) | (qwc & 0xFFFF);
    gSendVif1Chain[1] = addrOf(data);
    gSendVif1Chain[2] = VIFC_STCYCL44;
    gSendVif1Chain[3] = vifUnpack(UNPACK_V4_32, qwc, vuAddr);
    gSendVif1Chain[4] = DMA_END << 28;
    gSendVif1Chain[5] = 0;
    gSendVif1Chain[6] = VIFC_NOP;
    gSendVif1Chain[7] = VIFC_NOP;
    // The chain and the data were written through the cache, and the DMA reads main memory.
    FlushCache(0);
    hostRegWrite32(D1_TADR, hostDmaAddrOf(gSendVif1Chain));
    hostRegWrite32(D1_QWC, 0);
    // 0x145 is from memory, chain mode, tags transferred, start.
    hostRegWrite32(D1_CHCR, 0x145);
    if (wait) {
        while (hostRegRead32(D1_CHCR) & CHCR_STR) {
        }
    }
}

// Fills quadword 12 with the mode's iaVUSub entry (89 for mode 3) and the upload bits. Call it
// after the uploads it should announce; mode must be 0 to 5.
void CDMA::AddVuAddrSet(ERenderMode mode) {
    EnsureRoom(2);
    CDMAListVif& l = *mpCurrVifList;
    l.ADDDMAVIFTAG(vifUnpack(UNPACK_V4_32, 1, tops(12)), VIFC_STCYCL44, 0, DMA_CNT, 1);
    l.AddQW(static_cast<uint32_t>(iaVUSub[mode]), bUploadFlags & 15, 0, 0);
    bUploadFlags = 0;
}

void CDMA::SetColour(uint32_t rgba) {
    if (rgba == gLastColour) {
        return;
    }
    gLastColour = rgba;
    for (uint32_t& c : aGColours) {
        c = rgba;
    }
}

void CDMA::AddTransformMatrixToBuffer(const float* m, uint32_t addr) {
    EnsureRoom(6);
    CDMAListVif& l = *mpCurrVifList;
    l.ADDDMAVIFTAG(vifUnpack(UNPACK_V4_32, 4, tops(addr)), VIFC_STCYCL44, 0, DMA_CNT, 4);
    addWords(l, m, 4);
    bUploadFlags |= UPLOAD_MATRIX;
}

// Four rows of 12 bytes pack into 3 quadwords, and V3_32 spreads them over four VU1 quadwords
// whose w is not supplied.
void CDMA::AddTransformMatrixToBuffer43(const float* m, uint32_t addr) {
    EnsureRoom(5);
    CDMAListVif& l = *mpCurrVifList;
    l.ADDDMAVIFTAG(vifUnpack(UNPACK_V3_32, 4, tops(addr)), VIFC_STCYCL44, 0, DMA_CNT, 3);
    addWords(l, m, 3);
    bUploadFlags |= UPLOAD_MATRIX;
}

// Fills quadwords 6 to 9 with three rows and the factor repeated as an integer. AddLightsToBuffer
// writes 6 to 11 and sets the same flag, so the later of the two wins.
void CDMA::AddEnvMapMatrix(const float* m, int factor) {
    EnsureRoom(6);
    CDMAListVif& l = *mpCurrVifList;
    l.ADDDMAVIFTAG(vifUnpack(UNPACK_V4_32, 4, tops(6)), VIFC_STCYCL44, 0, DMA_CNT, 4);
    addWords(l, m, 3);
    uint32_t f = static_cast<uint32_t>(factor);
    l.AddQW(f, f, f, f);
    bUploadFlags |= UPLOAD_LIGHTS;
}

void CDMA::AddLightsToBuffer(const Vertex4D* a, const Vertex4D* b) {
    EnsureRoom(8);
    CDMAListVif& l = *mpCurrVifList;
    l.ADDDMAVIFTAG(vifUnpack(UNPACK_V4_32, 6, tops(6)), VIFC_STCYCL44, 0, DMA_CNT, 6);
    addWords(l, a, 3);
    addWords(l, b, 3);
    bUploadFlags |= UPLOAD_LIGHTS;
}

void CDMA::AddScaleTransToBuffer(const Vertex4D* st) {
    EnsureRoom(4);
    CDMAListVif& l = *mpCurrVifList;
    l.ADDDMAVIFTAG(vifUnpack(UNPACK_V4_32, 2, tops(0)), VIFC_STCYCL44, 0, DMA_CNT, 2);
    addWords(l, st, 2);
    bUploadFlags |= UPLOAD_SCALETRANS;
}

void CDMA::AddVertsPrimAndSize(uint32_t count, float uvScale) {
    EnsureRoom(3);
    CDMAListVif& l = *mpCurrVifList;
    l.ADDDMAVIFTAG(vifUnpack(UNPACK_V4_32, 1, tops(13)), VIFC_STCYCL44, 0, DMA_CNT, 1);
    uint32_t scale;
    std::memcpy(&scale, &uvScale, 4);
    // The first two words form the low half of a GIF tag: count is NLOOP, 0x8000 EOP, 0x4000 PRE
    // and the top 3 NREG. Triangles give 3 << 15 | 0x30004000 = 0x3001C000. The third word carries
    // the UV scale where the register list would begin.
    l.AddQW(count | 0x8000u, static_cast<uint32_t>(iaPrimitiveType[meMode]) << 15 | 0x30004000u,
            scale, 0);
}

void CDMA::AddVertColours(int count) {
    EnsureRoom(2);
    uint32_t n = static_cast<uint32_t>(count);
    // The UNPACK count is rounded up to fill whole quadwords, so no colour is left over to be read
    // as a VIF code: 5 vertices send 2 quadwords, unpacked as 8 colours. count must not exceed the
    // table.
    mpCurrVifList->ADDDMAVIFTAG(vifUnpack(UNPACK_V4_8, (n + 3) & ~3u, tops(15) | UNPACK_USN),
                                VIFC_STCYCL31, addrOf(aGColours), DMA_REF, qwcOf(4 * n));
}

void CDMA::AddVertsToBuffer(const SVertex3* pos, const SUV* uv, const uint32_t* colours,
                            uint32_t count, float) {
    EnsureRoom(colours ? 5 : 4);
    CDMAListVif& l = *mpCurrVifList;
    // STCYCL31 writes one quadword in every three, which interleaves the streams: vertex i has its
    // UV at 14 + 3i, colour at 15 + 3i and position at 16 + 3i. The arrays are sent by reference
    // and must outlive the transfer. Without colours, slot 15 keeps what AddVertColours sent.
    l.ADDDMAVIFTAG(vifUnpack(UNPACK_V3_32, count, tops(16)), VIFC_STCYCL31, addrOf(pos), DMA_REF,
                   qwcOf(12 * count));
    l.ADDDMAVIFTAG(vifUnpack(UNPACK_V2_16M, count, tops(14)), VIFC_STCYCL31, addrOf(uv), DMA_REF,
                   qwcOf(4 * count));
    if (colours) {
        l.ADDDMAVIFTAG(vifUnpack(UNPACK_V4_8, count, tops(15) | iaUSNBIT[meMode]), VIFC_STCYCL31,
                       addrOf(colours), DMA_REF, qwcOf(4 * count));
    }
    // Starting the program also swaps the VU1 buffer halves, so every input of the batch must
    // precede this tag.
    l.ADDDMAVIFTAG(VIFC_NOP, VIFC_MSCAL, 0, DMA_CNT, 0);
}

void CDMA::AddSkinPacketToBuffer(const SSkinPacket* p, const sMTHMATRIX43* palette) {
    const uint32_t b = p->miNumBones, t = p->miNumTris, n = p->miNumVerts;
    // Counts are checked one by one first so the sum cannot wrap.
    if (b >= 217 || t >= 217 || n >= 217 || 5 * b + t + 3 * n >= 217) {
        return;
    }
    // One header tag, one per bone, three vertex streams and the program start.
    EnsureRoom(b + 5);
    CDMAListVif& l = *mpCurrVifList;
    l.ADDDMAVIFTAG(vifUnpack(UNPACK_V4_8, b + t, tops(13) | UNPACK_USN), VIFC_STCYCL44,
                   addrOf(p->mpHeader), DMA_REF, qwcOf(4 * (b + t)));
    // The low byte of a header word picks a 48-byte matrix from the palette. With 4 bones, 2 tris
    // and 30 vertices the header fills 13 to 18, the matrices 19 to 34, and the vertices start at
    // 13 + 2 + 20 = 35.
    for (uint32_t i = 0; i < b; ++i) {
        uint32_t bone = p->mpHeader[i] & 0xFF;
        l.ADDDMAVIFTAG(vifUnpack(UNPACK_V3_32, 4, tops(13 + b + t + 4 * i)), VIFC_STCYCL44,
                       addrOf(palette) + 48 * bone, DMA_REF, 3);
    }
    const uint32_t v = 13 + t + 5 * b;
    l.ADDDMAVIFTAG(vifUnpack(UNPACK_V3_32, n, tops(v + 2)), VIFC_STCYCL31, addrOf(p->mpVerts),
                   DMA_REF, qwcOf(12 * n));
    l.ADDDMAVIFTAG(vifUnpack(UNPACK_V2_16M, n, tops(v)), VIFC_STCYCL31, addrOf(p->mpUVs), DMA_REF,
                   qwcOf(4 * n));
    l.ADDDMAVIFTAG(vifUnpack(UNPACK_V4_8, n, tops(v + 1)), VIFC_STCYCL31, addrOf(p->mpNormals),
                   DMA_REF, qwcOf(4 * n));
    l.ADDDMAVIFTAG(VIFC_NOP, VIFC_MSCAL + VU1_SKIN_ENTRY, 0, DMA_CNT, 0);
}

void CDMA::AddPacketToBuffer(const uint64_t* packet, uint32_t qwc) {
    // A packet that no list can hold would run past the list's end.
    if (qwc > DMA_LIST_BYTES / 16 - 16) {
        hlpERROR("AddPacketToBuffer: packet of %u quadwords does not fit a display list", qwc);
        return;
    }
    EnsureRoom(qwc + 2);
    CDMAListVif& l = *mpCurrVifList;
    // The packet is copied raw into a chain that the DMA walks, so it must begin with a DMA tag
    // and end where another tag may follow.
    addWords(l, packet, qwc);
    // Remembers an empty tag that TextureAddedToList can later turn into an interrupt marker.
    mpTexSetPosition = l.mWrite;
    l.ADDDMAVIFTAG(VIFC_NOP, VIFC_NOP, 0, DMA_CNT, 0);
    EnsureRoom(7);
    // The packet may have changed GS state, so the drawing mode is written again and the previous
    // map slot forgotten.
    AddRegBlock(2);
    AddReg(GS_PRMODECONT, 0);
    AddReg(GS_PRMODE, static_cast<uint32_t>(iG_GSPrimReg));
    pGMapPrevSlot = &gNoMapSlot;
}
