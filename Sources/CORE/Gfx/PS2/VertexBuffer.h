#pragma once
// The renderer's prebuilt vertex buffer: separate component arrays plus, once optimised, the
// display lists that draw it with one DMA call; or, hardware-skinned, its skin packets.

#include "Host/Memory/ConsolePtr.h"
#include <cstdint>

#include "CORE/BLib/MthTypes.h"

struct sMEMX;
struct SVertex3;
struct SUV;
struct SSkinPacket;

// Component flags.
enum : uint16_t {
    VB_POSITIONS = 1,
    VB_NORMALS = 2,
    VB_COLOURS = 4,
    VB_UVS = 8,
    VB_UVS2 = 16,
};

// Render flags.
enum : uint16_t {
    VB_OPTIMISED = 0x0002,
    VB_INSTANCED = 0x0004,
    VB_LIT = 0x0008,
    VB_NO_DISPLAY_LISTS = 0x0080,
    VB_STRIPS = 0x0200,
    VB_INDEXED = 0x0400,
    VB_NOT_OWNED = 0x0800,
    VB_SKINNED = 0x1000,
};

// First 16 bytes of a buffer, and of its saved forms.
struct SVBHeader {
    ConsolePtr<sMEMX> pPool;
    ConsolePtr<void> pIndices; // u16 indices, or the skin-packet words of a skinned buffer
    uint16_t Components;
    uint16_t RenderFlags;
    uint16_t VertexCount;
    uint16_t IndexCount; // or the skin-packet count
};
static_assert(sizeof(SVBHeader) == 16);

// Writes bytes of a saved form somewhere; returns the bytes written.
using VBWriter = unsigned (*)(const void* data, unsigned bytes);

// 28 bytes: seven pointers, null when absent.
class CVertexBuffer {
public:
    void Create(int vertexCount, uint16_t components, uint16_t renderFlags, sMEMX* pool,
                const char* name, int indexCount, void* indices);
    int AddVertex(const SVertex3& position, float u, float v, uint32_t colour, float u2, float v2,
                  const MTH_VECTOR3* normal);
    int Optimise(float uRange, float vRange, const char* name);
    void CheckUVRange(float uRange, float vRange);
    void CreateDMABuffers(const char* name);
    void Render(int pass);
    void RenderSkin(const sMTHMATRIX43* base);
    void Destroy();
    int RemoveRedundantTris(uint16_t* indices, int count);
    void ConvertToStrips() {}
    // Packed form: header to the header file, arrays (or skin packets) to the data file.
    void Save(int dataFile, int headerFile);
    int SetFromMem(const char* name, sMEMX* pool);
    // Image form: a u32 byte count, then the header and the arrays in one block.
    void SaveToImage();
    void WriteImage(VBWriter write) const;
    // False when the block was refused (its bytes are still consumed).
    bool LoadFromImage(sMEMX* pool);

    static int CalcQWUsage(int vertexCount, int colours);

    SVBHeader* Header() const { return reinterpret_cast<SVBHeader*>(pHeader.get()); }

    ConsolePtr<SVertex3> pPositions;
    ConsolePtr<SUV> pUVs; // two floats per vertex until optimised
    ConsolePtr<SUV> pUVs2;
    ConsolePtr<uint32_t> pColours; // colours or packed normals
    ConsolePtr<void> pDisplayList;
    ConsolePtr<void> pDisplayList2;
    ConsolePtr<uint8_t> pHeader;
};
static_assert(sizeof(CVertexBuffer) == 28);

// Set while the after-scene screen-copy queue draws: buffers then skip their display lists.
extern int bDrawTOC;

// Padded sizes of the saved arrays.
uint32_t vbPositionBytes(uint32_t count);
uint32_t vbWordArrayBytes(uint32_t count);
uint32_t vbIndexBytes(uint32_t indexCount, uint32_t vertexCount);
