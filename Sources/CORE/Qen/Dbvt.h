#pragma once
// Dynamic bounding-volume trees of axis-aligned boxes over fixed-capacity node pools.

#include <cstdint>
#include <cstring>

#include "Host/Memory/ConsolePtr.h"

struct sMEMX;

namespace Dbvt {

struct AABB {
    float cx, cy, cz;
    float hx, hy, hz;
    void SetFromMinMax(const float* mn, const float* mx) {
        cx = (mn[0] + mx[0]) * 0.5f;
        cy = (mn[1] + mx[1]) * 0.5f;
        cz = (mn[2] + mx[2]) * 0.5f;
        hx = (mx[0] - mn[0]) * 0.5f;
        hy = (mx[1] - mn[1]) * 0.5f;
        hz = (mx[2] - mn[2]) * 0.5f;
    }
};
static_assert(sizeof(AABB) == 24);

// Touching boxes overlap.
bool Overlap(const AABB& a, const AABB& b);
AABB Merge(const AABB& a, const AABB& b);
bool Equal(const AABB& a, const AABB& b);

template <typename T> struct Node {
    AABB Box;
    ConsolePtr<Node> pChild[2];
    ConsolePtr<Node> pParent;
    T Data;
    bool IsLeaf() const { return pChild[0] == nullptr; }
};

template <typename T> class Sat {
public:
    virtual ~Sat() = default;
    virtual void SetSize(int size) = 0;
    virtual bool IsValid() = 0;
    virtual void Reset() = 0;
    virtual T* Alloc() = 0;
    virtual void Free(T* element) = 0;
    virtual bool IsValidPtr(const T* element) = 0;
    virtual int GetFreeCount() = 0;
    virtual int GetUsedCount() = 0;
    virtual int ToIdx(const T* element) = 0;
    virtual T* ToPtr(int index) = 0;
    virtual T* operator[](int index) = 0;
};

// Pool memory comes from the current level engine's pool.
void* SatAllocate(int bytes);
void SatRelease(void* block);
void SatTraceNullFree();

// A free element holds the address of the next free one in its first word, as the pool's
// memory is console memory: 4 bytes whatever the host's pointer size.
template <typename T, int N> class StaticSat : public Sat<T> {
    static_assert(sizeof(T) >= 4);

public:
    T* pArray = nullptr;
    T* pFree = nullptr;
    uint32_t Capacity = N;
    uint32_t Used = 0;

    bool Init(sMEMX*) {
        const uint64_t bytes = uint64_t(Capacity) * sizeof(T);
        pArray = bytes <= 0x7FFFFFFF ? static_cast<T*>(SatAllocate(int(bytes))) : nullptr;
        return pArray != nullptr;
    }
    void Exit(sMEMX*) {
        if (pArray)
            SatRelease(pArray);
        pArray = nullptr;
        pFree = nullptr;
        Used = 0;
    }
    void SetSize(int size) override {
        if (pArray)
            Exit(nullptr);
        Capacity = uint32_t(size > 0 ? size : 0);
        Init(nullptr);
        Reset();
    }
    bool IsValid() override { return pFree != nullptr; }
    void Reset() override {
        Used = 0;
        pFree = nullptr;
        if (!pArray || Capacity == 0)
            return;
        pFree = pArray;
        for (uint32_t i = 0; i < Capacity; ++i)
            SetLink(&pArray[i], i + 1 < Capacity ? &pArray[i + 1] : nullptr);
    }
    T* Alloc() override {
        if (!pArray) {
            if (!Init(nullptr))
                return nullptr;
            Reset();
        }
        if (Used == Capacity || !pFree)
            return nullptr;
        T* element = pFree;
        pFree = Link(element);
        ++Used;
        return element;
    }
    void Free(T* element) override {
        if (!element) {
            SatTraceNullFree();
            return;
        }
        SetLink(element, pFree);
        pFree = element;
        if (--Used == 0)
            Exit(nullptr);
    }
    bool IsValidPtr(const T* element) override {
        int index = ToIdx(element);
        return pArray && index >= 0 && uint32_t(index) < Capacity;
    }
    int GetFreeCount() override { return int(Capacity - Used); }
    int GetUsedCount() override { return int(Used); }
    int ToIdx(const T* element) override { return int(element - pArray); }
    T* ToPtr(int index) override { return pArray + index; }
    T* operator[](int index) override { return pArray + index; }

private:
    static T* Link(const T* element) {
        uint32_t word;
        std::memcpy(&word, static_cast<const void*>(element), 4);
        return hostPtr<T>(word);
    }
    static void SetLink(T* element, T* next) {
        const uint32_t word = hostAddr(next);
        std::memcpy(static_cast<void*>(element), &word, 4);
    }
};

// Depth-first walk of the subtree at root, the second child before the first, entering only
// nodes whose box passes test(box). leaf(node) answering false ends the walk. The walk follows
// parent links instead of keeping a stack, so a tree of any depth is walked whole.
template <typename T, typename Test, typename Leaf>
void Walk(Node<T>* root, Test&& test, Leaf&& leaf) {
    if (!root || !test(root->Box))
        return;
    Node<T>* n = root;
    for (;;) {
        if (!n->IsLeaf()) {
            Node<T>* next = nullptr;
            for (Node<T>* child : {n->pChild[1], n->pChild[0]})
                if (!next && child && test(child->Box))
                    next = child;
            if (next) {
                n = next;
                continue;
            }
        } else if (!leaf(n)) {
            return;
        }
        // Back up to the nearest ancestor whose first child is still to be entered.
        for (;;) {
            Node<T>* parent = n->pParent;
            if (n == root || !parent)
                return;
            Node<T>* first = parent->pChild[0];
            if (n != first && first && test(first->Box)) {
                n = first;
                break;
            }
            n = parent;
        }
    }
}

template <typename T> struct Tree {
    Node<T>* pRoot;
    uint32_t NodeCount;
    Sat<Node<T>>* pSat;

    // False when the pool has no inner node left; the leaf is then not in the tree.
    bool Insert(Node<T>* leaf);
    void Remove(Node<T>* leaf);
    void RecurseFree(Node<T>* node);
};

} // namespace Dbvt

struct sQENOBJECT;
using DBVTNODE = Dbvt::Node<ConsolePtr<sQENOBJECT>>;
static_assert(sizeof(DBVTNODE) == 40);
