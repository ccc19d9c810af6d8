#pragma once
// Database mesh entry: a tree of rigid elements, each with its vertices and a box. Only the
// fields the object engine reads are named; nothing on this platform loads such entries.

#include "Host/Memory/ConsolePtr.h"
#include <cstddef>
#include <cstdint>

#include "CORE/BLib/MthTypes.h"

struct sGDBMSHVERTEX {
    MTH_VECTOR3 Position;
    uint32_t Rest[2];
};
static_assert(sizeof(sGDBMSHVERTEX) == 20);

// One per element, depth first: how many of the following subtrees are its children.
struct sGDBMSHNODE {
    uint16_t Word;
    uint16_t ChildCount;
};
static_assert(sizeof(sGDBMSHNODE) == 4);

struct sGDBMSHELEMENT {
    uint32_t Word0;
    int16_t VertexCount;
    uint16_t Word6;
    MTH_VECTOR3 Translation; // relative to the parent
    sMTHQUAT Rotation;       // relative to the parent
    uint32_t Word36;
    ConsolePtr<sGDBMSHVERTEX> pVertices;
    uint32_t Word44;
    MTH_VECTOR3 BoxMin; // element space
    MTH_VECTOR3 BoxMax;
    uint32_t Word72;
};
static_assert(sizeof(sGDBMSHELEMENT) == 76);
static_assert(offsetof(sGDBMSHELEMENT, pVertices) == 40);
static_assert(offsetof(sGDBMSHELEMENT, BoxMin) == 48);

struct sGDBMSH {
    uint32_t Word0;
    uint16_t Word4;
    uint16_t ElementCount;
    ConsolePtr<sGDBMSHNODE> pNodes;
    ConsolePtr<sGDBMSHELEMENT> pElements;
};
static_assert(sizeof(sGDBMSH) == 16);
