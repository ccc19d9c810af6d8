#pragma once
// The frame's depth-sorted queue of transparent work, drawn far to near.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "Host/Memory/ConsolePtr.h"

struct sMEMX;

// One transparent face of the context's face pool.
struct Def_PS2_ALPHAFACE {
    struct Vertex {
        MTH_VECTOR3 Position;
        uint8_t R, G, B, A; // 128 is full intensity
        int16_t U, V;       // times 256
    };
    Vertex Vertices[4];
    uint16_t Flags;  // 1 no depth test; 0x1F0 additive blend
    uint8_t Count;   // 3 or 4
    uint8_t MapSlot; // 255: the spare slot
};
static_assert(sizeof(Def_PS2_ALPHAFACE) == 84);

// Items live in blocks of the context's pool, each as the console lays it out: a face's
// address or a callback's arguments are 32-bit words.
struct sALPHAITEM {
    ConsoleFn<void (*)(unsigned int, unsigned int)> Callback; // null for a face
    uint32_t Arg1;                                            // a face: its address
    uint32_t Arg2;
    ConsolePtr<sALPHAITEM> pNext;
};
static_assert(sizeof(sALPHAITEM) == 16);

constexpr int kAlphaBuckets = 1792;

struct sALPHABLOCK {
    uint32_t Count;
    ConsolePtr<sALPHABLOCK> pNext;
    sALPHAITEM Items[kAlphaBuckets];
};
static_assert(sizeof(sALPHABLOCK) == 8 + 16 * kAlphaBuckets);

class CAlphaSorter {
public:
    CAlphaSorter();
    // Keeps the first pool it is given.
    void Initialise(sMEMX* pool);
    void FreeMemory();
    void Clear();
    void AddItem(float depth, void (*callback)(unsigned int, unsigned int), unsigned int arg1,
                 unsigned int arg2);
    void Process();

    sALPHABLOCK* pFirstBlock;
    sALPHABLOCK* pCurrentBlock;
    sALPHAITEM* Buckets[kAlphaBuckets];
    sMEMX* pPool;

private:
    void NextBlock();
    sALPHABLOCK* NewBlock();
};

// Draws the frame's flares; the end of the transparent pass.
void RenderFlares();
