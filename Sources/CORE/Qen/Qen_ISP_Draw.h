#pragma once
// Drawing the world through portals and mirrors, one view at a time.

#include "Host/Memory/ConsolePtr.h"
#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "CORE/Qen/Qen_ISP.h"

struct sZNode {
    ConsolePtr<sISPZONEPORTALS> pZone;
    uint32_t Index;
    int32_t Rect[4]; // min x, max x, min y, max y
};
static_assert(sizeof(sZNode) == 24);

constexpr int ISP_MAX_PATH = 16;
constexpr int ISP_MAX_MIRRORS = 16;
constexpr int ISP_MAX_DEPTH = 8; // views at this depth draw nothing
constexpr int ISP_MAX_EYE_ZONES = 32;
constexpr int ISP_EYE_CELL_STACK = 1024;
constexpr int ISP_MAX_LIST_ZONES = 32;

struct ISPParser {
    struct MirrorView {
        ConsolePtr<sISPMIRROR> pMirror;
        uint32_t Zone;
        sZNode Node;
    };

    int32_t PathCount;
    int32_t PendingCount;
    MTH_VECTOR3 Eye;
    MTH_VECTOR3 EyeParse;
    ConsolePtr<sMTHMATRIX43> pTransform;
    MirrorView Mirrors[ISP_MAX_MIRRORS];
    float CullSign;
    sZNode Start;

    // Zone indices of the current portal path, shared by every parser; -1 above the count.
    static int32_t Memory[ISP_MAX_PATH];

    void Parse(sMTHMATRIX43& transform, sZNode& start, int depth, int newView);
    void Recurse(const sZNode& node, int depth);
    void Draw(const sZNode& node, int skipZone);
    // The list view of a list zone; `first` is non-zero for the first eye zone.
    void ListView(const sZNode& start, int first);

private:
    void AddMirrors(const sZNode& node);
    void DrawPendingMirrors(int depth);
};
static_assert(sizeof(ISPParser) == 576);

void qenISP_Draw(MTH_VECTOR3& eye);
