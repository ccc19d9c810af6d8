#pragma once
// The display-list builder: a pair of DMA chain lists for channel 1 (VIF1), filled by the
// main thread while the other is transferred, and the packet builders that write into the
// current one.
#include "Host/Memory/ConsolePtr.h"
#include <cstdint>

#include "CORE/BLib/MthTypes.h"

// One DMA list for channel 1.
struct CDMAListVif {
    uint32_t mStart;      // uncached address of the first byte
    uint32_t mChannel;    // always 1
    uint32_t mDmaStart;   // physical start, for D1_TADR
    uint32_t mInTransfer; // handed to the channel, not yet waited for
    uint32_t mSpare;
    uint32_t mWrite; // uncached, 16-byte aligned
    uint32_t mEnd;

    void WaitOnTransfer();
    void ADDDMAVIFTAG(uint32_t vif1, uint32_t vif0, uint32_t addr, uint32_t id, uint32_t qwc);

    // Free quadwords left.
    uint32_t Room() const { return (mEnd - mWrite) / 16; }
    // Host pointer at the write position.
    uint32_t* Here() const;
    void AddQW(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
    void AddQW64(uint64_t lo, uint64_t hi);
};
static_assert(sizeof(CDMAListVif) == 28);

// A DMA list for the GS path: the texture transfers that the VIF1 interrupt sends on
// channel 2.
struct CDMAList {
    uint32_t mStart; // uncached address of the first byte
    uint32_t mWrite;
    uint32_t mEnd;
    uint32_t mChannel; // 2: channel 2 (GIF); 1: channel 1
    uint32_t mDmaStart;
    uint32_t mInTransfer;
    uint32_t mSpare;

    void WaitOnTransfer();
    void ADDDMAVIFTAG(uint32_t vif1, uint32_t vif0, uint32_t addr, uint32_t id, uint32_t qwc);
    uint32_t Room() const { return (mEnd - mWrite) / 16; }
};
static_assert(sizeof(CDMAList) == 28);

// One image level to send into video memory.
struct STexUploadData {
    uint16_t miWidth;
    uint16_t miHeight;
    uint8_t miDBW; // buffer width, 64-pixel units
    uint8_t miPSM;
    uint16_t miQWC; // pixel data, quadwords
};
static_assert(sizeof(STexUploadData) == 8);

// Bytes of the GIF texture list: room for eight transfers and the end tag.
constexpr uint32_t GIF_TEX_LIST_BYTES = 1280;

// Render modes: each selects a VU1 batch program.
enum ERenderMode : int32_t {
    eRM_TexClip = 0,
    eRM_TexClipLight = 1,
    eRM_TexClipEnvMap = 2,
    eRM_StripTexClip = 3,
    eRM_StripTexClipLight = 4,
    eRM_StripEnvMapClip = 5,
};

// Upload flags: what the next batch header tells VU1 to load.
enum : uint32_t {
    UPLOAD_MATRIX = 1,
    UPLOAD_LIGHTS = 2,
    UPLOAD_SCALETRANS = 4,
    UPLOAD_MODE = 32,
};

// DMA tag identifiers.
enum : uint32_t { DMA_CNT = 1, DMA_REF = 3, DMA_CALL = 5, DMA_RET = 6, DMA_END = 7 };

// VIF codes as the lists carry them.
enum : uint32_t {
    VIFC_NOP = 0x00000000u,
    VIFC_STCYCL44 = 0x01000404u,
    VIFC_STCYCL31 = 0x01000103u,
    VIFC_OFFSET = 0x020001ECu,
    VIFC_BASE = 0x03000000u,
    VIFC_FLUSHE = 0x10000000u,
    VIFC_FLUSH = 0x11000000u,
    VIFC_FLUSHA = 0x13000000u,
    VIFC_MSCAL = 0x14000000u,
    VIFC_STMASK = 0x20000000u,
    VIFC_STROW = 0x30000000u,
    VIFC_DIRECT = 0x50000000u,
};
// UNPACK formats (bits 24-31) and immediate bits.
enum : uint32_t {
    UNPACK_V3_32 = 0x68u,
    UNPACK_V4_32 = 0x6Cu,
    UNPACK_V4_8 = 0x6Eu,
    UNPACK_V2_16M = 0x75u,
    UNPACK_USN = 0x4000u,
    UNPACK_FLG = 0x8000u,
};
inline uint32_t vifUnpack(uint32_t format, uint32_t num, uint32_t imm) {
    return format << 24 | (num & 0xFF) << 16 | (imm & 0xFFFF);
}

// VU1 layout.
constexpr uint32_t VU1_FAN_TEMPLATE = 0x1C0;
constexpr uint32_t VU1_OUTPUT = 230;
constexpr uint32_t VU1_MAX_BATCH_VERTS = 72;
constexpr uint32_t VU1_SKIN_ENTRY = 0x3F5;
constexpr uint32_t VU1_MAX_SKIN_TRIS = 24;

// Size of each list of the pair.
constexpr uint32_t DMA_LIST_BYTES = 0xA0000;
constexpr uint32_t DMA_AREA_BYTES = 2 * DMA_LIST_BYTES;

struct SVertex3 {
    float x, y, z;
};
static_assert(sizeof(SVertex3) == 12);
struct SUV {
    int16_t u, v;
};
static_assert(sizeof(SUV) == 4);
struct Vertex4D;
struct sceGifTag;

// Records of the 2D display list.
struct s_ps22dlist_line {
    int16_t x0, y0, x1, y1;
    uint32_t colour0, colour1;
};
static_assert(sizeof(s_ps22dlist_line) == 16);
struct s_ps22dlist_triangle {
    int16_t x[3], y[3];
    uint32_t colour[3];
};
static_assert(sizeof(s_ps22dlist_triangle) == 24);
struct s_ps22dlist_sprite {
    int16_t x0, x1, y0, y1;
    float u0, v0, u1, v1;
    uint32_t unused[4];
    uint32_t colour;
    uint32_t mapSlot;
    uint32_t mapGroup;
};
static_assert(sizeof(s_ps22dlist_sprite) == 52);
struct s_ps22dlist_trisprite {
    int16_t x[4], y[4];
    float uv[4][2];
    uint32_t colour;
    uint32_t mapSlot;
};
static_assert(sizeof(s_ps22dlist_trisprite) == 56);

// The sprite list's screen quad.
struct SSprite {
    int32_t x[4], y[4];
    uint32_t z[4];
    int32_t scissor[4]; // x0, y0, x1, y1
    float s[4], t[4];
    uint32_t colour;
    uint32_t mapSlot;
    uint32_t last;
};
static_assert(sizeof(SSprite) == 108);

struct SFloatUV {
    float u, v;
};

// One skinned draw unit.
struct SSkinPacket {
    uint32_t miNumBones;
    uint32_t miNumVerts;
    uint32_t miNumTris;
    ConsolePtr<SVertex3> mpVerts;
    ConsolePtr<uint32_t> mpNormals;
    ConsolePtr<SUV> mpUVs;
    ConsolePtr<uint32_t> mpHeader;
    uint32_t mSpare;
};
static_assert(sizeof(SSkinPacket) == 32);

class CDMA {
public:
    static CDMAListVif mVifList[2];
    static CDMAListVif* mpCurrVifList;
    static CDMAListVif* mpPrevVifList;
    static int miBuffer;
    static ERenderMode meMode;

    static void Init();
    static void ReInit();
    static void InitDisplayList();
    static void StartDisplayList();
    static void StartDisplayListPart2();
    static void EndDisplayList();
    static void EndDisplayList2();
    static CDMAListVif* SetCurrentVifList(CDMAListVif* list);
    static void AddCallToBuffer(uint32_t addr, int unused);
    static void AddReturnToBuffer();
    static void SwapMainVifList(CDMAListVif& list);
    static void AddMaskToBuffer();
    // Lays both lists over the given display-list area (DMA_AREA_BYTES, 16-byte aligned).
    static void CreateLists(void* area);
    // Lays the GIF texture list over its buffer, for channel 2.
    static void InitGifTexList();

    // Room rule: hands the list over when fewer than qwc quadwords are free.
    static void EnsureRoom(uint32_t qwc);
    // Register block of n A+D writes; the n-th AddReg closes it.
    static void AddRegBlock(int n);
    static void AddReg(uint32_t reg, uint64_t value);

    // Microcode.
    static void UploadMicroCodeVU0(void* packet);
    static void UploadMicroCode(void* packet);
    static void SendVIF1(const void* data, uint32_t vuAddr, uint32_t qwc, int wait);
    static void AddVuAddrSet(ERenderMode mode);
    static void SetColour(uint32_t rgba);

    // Geometry packets.
    static void AddTransformMatrixToBuffer(const float* m, uint32_t addr);
    static void AddTransformMatrixToBuffer43(const float* m, uint32_t addr);
    static void AddEnvMapMatrix(const float* m, int factor);
    static void AddLightsToBuffer(const Vertex4D* a, const Vertex4D* b);
    static void AddScaleTransToBuffer(const Vertex4D* st);
    static void AddVertsPrimAndSize(uint32_t count, float uvScale);
    static void AddVertColours(int count);
    static void AddVertsToBuffer(const SVertex3* pos, const SUV* uv, const uint32_t* colours,
                                 uint32_t count, float unused);
    static void AddSkinPacketToBuffer(const SSkinPacket* packet, const sMTHMATRIX43* palette);
    static void AddPacketToBuffer(const uint64_t* packet, uint32_t qwc);
    static void ReserveBufferQWs(int) {}
    static void AddSkinGifHeader() {}

    // Screen-space primitives through PATH2.
    static void Add2DListSpritesToBuffer(const s_ps22dlist_sprite* s, int n);
    static void Add2DListSpritesToBufferPerMap(const s_ps22dlist_sprite* s, int n, int group,
                                               int inGroup);
    static void Add2DListTrispritesToBuffer(const s_ps22dlist_trisprite* t, int n);
    static void AddTriDrawAAWithAlphaList(const s_ps22dlist_triangle* t, int n);
    static void AddDrawForegroundLineList(const s_ps22dlist_line* l, int n);
    static void AddTriDrawTest(const int* x, const int* y, const int* z, const SFloatUV* uv,
                               const uint32_t* colours, int, int);
    static void AddSpriteDrawTest(int x0, int y0, int x1, int y1, int z, uint32_t colour, int);
    static void AddSpritesToBuffer(const SSprite* s, int n);
    static void DrawSpecialVision(int w, int h);
    static void ClearZBuffer(int x, int y, int w, int h);
    static void DoBlit(const sceGifTag* a, const sceGifTag* b, const sceGifTag* c);
    static void AddBlitToBuffer(const sceGifTag* a, const sceGifTag* b, const sceGifTag* c);

    // Texture uploads in the middle of a list.
    static CDMAList mGifTexList;
    static CDMAList* mpCurrGifTexList;
    // After a texture was queued: the list waits for the upload before drawing on, and the
    // upload starts at the marker before.
    static void TextureAddedToList();
    // One level's image transfer, appended to the GIF texture list (interrupt level).
    static void AddTextureMipToList(const void* data, uint16_t dbp, const STexUploadData& upload,
                                    int last);
    static void AddTextureSetPosToBuffer() {}
};

// Module state shared with the frame code, the vertical-blank handler and the render state.
extern int bGDMAInited;
extern int iGNumRegsToAdd;
extern int gbStartWillFlip;
extern int bVBlankFlipActive;
extern volatile int bVBlankFlipPending;
extern int gbDoVSync;
extern int bGFlushCache;
// The VIF mask and row set-up has gone out in a list since Init.
extern int bGDMAMaskSent;
extern uint32_t bUploadFlags;
extern uint32_t aGColours[VU1_MAX_BATCH_VERTS];
extern int32_t iaVUSub[6];
extern const int32_t iaPrimitiveType[6];
extern const uint32_t iaUSNBIT[6];
// Current texture marker: the tag quadword a texture change arms.
extern uint32_t mpTexSetPosition;
// The texture queue: the main thread writes an entry and advances the write index; the
// VIF1 interrupt uploads the entry at the read index and advances it.
struct CPS2_ManagedSlot;
class CPS2_Texture;
constexpr int32_t TEX_QUEUE_SIZE = 4096;
struct STexQueueEntry {
    CPS2_ManagedSlot* mpSlot;
    CPS2_Texture* mpTexture;
};
struct STexQueue {
    STexQueueEntry maEntries[TEX_QUEUE_SIZE];
    volatile int32_t miWrite;
    volatile int32_t miRead;
};
extern STexQueue qGTexQue;
// Kept by the render state and map-slot binding: the primitive attributes, the last bound map
// slot and the ALPHA_1 value last written.
extern int32_t iG_GSPrimReg;
extern void* pGMapPrevSlot;
extern uint64_t uGCurrentAlpha1;
// The scissor rectangle last written to the GS (x0, y0, x1, y1), kept for the graphics
// context's state block.
extern int32_t iaGScissor[4];
// A map-slot value that matches no slot.
extern char gNoMapSlot;

// VIF1 interrupt at a texture marker.
int VIF1FlushAInterupt(int cause);
void dmafixer();
