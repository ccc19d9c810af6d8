// Box tree insertion and removal: proximity descent, refit with early stop.

#include "CORE/Qen/Dbvt.h"

#include <algorithm>
#include <cmath>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Qen/Qen.h"

namespace Dbvt {

// Maintains a binary tree of boxes in which an inner node's box encloses both its children.
// Insertion pairs the new leaf with a nearby one under an inner node taken from the pool, and
// removal dissolves that pair and returns the node. Both then walk the parent links upward to
// refit boxes, stopping at the first one that does not change.
bool Overlap(const AABB& a, const AABB& b) {
    return std::fabs(a.cx - b.cx) <= a.hx + b.hx && std::fabs(a.cy - b.cy) <= a.hy + b.hy &&
           std::fabs(a.cz - b.cz) <= a.hz + b.hz;
}

// Works on corners, then converts back: on one axis, centre 0 half 1 and centre 4 half 1 span -1
// to 5, giving centre 2 half 3.
AABB Merge(const AABB& a, const AABB& b) {
    float mn[3] = {std::min(a.cx - a.hx, b.cx - b.hx), std::min(a.cy - a.hy, b.cy - b.hy),
                   std::min(a.cz - a.hz, b.cz - b.hz)};
    float mx[3] = {std::max(a.cx + a.hx, b.cx + b.hx), std::max(a.cy + a.hy, b.cy + b.hy),
                   std::max(a.cz + a.hz, b.cz + b.hz)};
    AABB m;
    m.SetFromMinMax(mn, mx);
    return m;
}

// Exact comparison without tolerance; the refit loops use it to detect an unchanged box.
bool Equal(const AABB& a, const AABB& b) {
    return a.cx == b.cx && a.cy == b.cy && a.cz == b.cz && a.hx == b.hx && a.hy == b.hy &&
           a.hz == b.hz;
}

void* SatAllocate(int bytes) {
    sQENENGINE* engine = qenEN_GetCurrent();
    if (!engine || !engine->pMemx || bytes <= 0)
        return nullptr;
    return memxAllocate(bytes, "DBVT_SAT", __FILE__, __LINE__, engine->pMemx);
}

// Looks up the engine anew, so the one current here must be the one that was current at
// allocation.
void SatRelease(void* block) {
    sQENENGINE* engine = qenEN_GetCurrent();
    if (engine && engine->pMemx)
        memxFree(block, engine->pMemx);
}

void SatTraceNullFree() {
    hlpERROR("\"Dbvt\": free of a null element ignored");
}

namespace {
// Centre distance summed over the axes plus k's half-extents, so small boxes are preferred:
// distance 3 with halves 1,1,1 scores 6 and beats distance 2 with halves 2,2,2, which scores 8.
float proximity(const AABB& leaf, const AABB& k) {
    return std::fabs(leaf.cx - k.cx) + std::fabs(leaf.cy - k.cy) + std::fabs(leaf.cz - k.cz) +
           k.hx + k.hy + k.hz;
}
} // namespace

template <typename T> bool Tree<T>::Insert(Node<T>* leaf) {
    if (!pRoot) {
        pRoot = leaf;
        leaf->pParent = nullptr;
        return true;
    }
    Node<T>* s = pRoot;
    while (!s->IsLeaf())
        s = proximity(leaf->Box, s->pChild[0]->Box) < proximity(leaf->Box, s->pChild[1]->Box)
                ? s->pChild[0]
                : s->pChild[1];
    // Taken before any link changes, so a failed allocation leaves the tree as it was.
    Node<T>* n = pSat ? pSat->Alloc() : nullptr;
    if (!n) {
        hlpERROR("\"Dbvt\": node pool exhausted");
        return false;
    }
    ++NodeCount;
    Node<T>* p = s->pParent;
    n->pParent = p;
    n->pChild[0] = s;
    n->pChild[1] = leaf;
    n->Data = T{};
    n->Box = Merge(s->Box, leaf->Box);
    // Ancestors only need to grow by the new box; once one already covers it, those above do too.
    for (Node<T>* a = p; a; a = a->pParent) {
        AABB m = Merge(a->Box, n->Box);
        if (Equal(m, a->Box))
            break;
        a->Box = m;
    }
    if (!p)
        pRoot = n;
    else
        p->pChild[p->pChild[0] == s ? 0 : 1] = n;
    s->pParent = n;
    leaf->pParent = n;
    return true;
}

template <typename T> void Tree<T>::Remove(Node<T>* leaf) {
    if (!leaf->pParent) {
        if (pRoot == leaf)
            pRoot = nullptr;
        return;
    }
    Node<T>* p = leaf->pParent;
    Node<T>* g = p->pParent;
    // The sibling takes the parent's place, since an inner node must have two children.
    Node<T>* s = p->pChild[p->pChild[0] == leaf ? 1 : 0];
    if (g) {
        g->pChild[g->pChild[0] == p ? 0 : 1] = s;
        s->pParent = g;
        for (Node<T>* a = g; a; a = a->pParent) {
            // Rebuilt from both children rather than grown, so boxes can shrink after a removal.
            AABB m = Merge(a->pChild[0]->Box, a->pChild[1]->Box);
            if (Equal(m, a->Box))
                break;
            a->Box = m;
        }
    } else {
        pRoot = s;
        s->pParent = nullptr;
    }
    leaf->pParent = nullptr;
    if (pSat)
        pSat->Free(p);
    --NodeCount;
}

template <typename T> void Tree<T>::RecurseFree(Node<T>* node) {
    if (!node)
        return;
    // Children go first: freeing a node overwrites its first word and may release the whole pool.
    if (!node->IsLeaf()) {
        RecurseFree(node->pChild[0]);
        RecurseFree(node->pChild[1]);
    }
    if (pSat)
        pSat->Free(node);
    --NodeCount;
}

template struct Tree<ConsolePtr<sQENOBJECT>>;

} // namespace Dbvt
