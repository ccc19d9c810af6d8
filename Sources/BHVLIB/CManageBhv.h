#pragma once
// The live instances of one behaviour class, newest first, and the cap on their number that
// the class's spawner keeps: before a spawn that would reach the cap, the class chooses one
// instance to give up.
//
// T derives from CManageBhv<T> and provides
//   virtual T* ManageBhvTest(T* best);  // the instance to give up, seeing the best so far
//   virtual void ManageBhvDestroy();    // gives this instance up
// and joins and leaves the list where its instances start and end.

#include "CORE/BLib/Hlp.h"
#include "Host/Memory/ConsolePtr.h"

template <class T> class CManageBhv {
public:
    CManageBhv() = default;
    CManageBhv(const CManageBhv&) = delete;
    CManageBhv& operator=(const CManageBhv&) = delete;
    ~CManageBhv() { ManageBhvLeave(); }

    void ManageBhvJoin() {
        if (mListed) {
            return;
        }
        mListed = true;
        mpNext = sFirst;
        mpPrev = nullptr;
        if (sFirst) {
            sFirst->mpPrev = this;
        }
        sFirst = this;
        ++sCount;
    }
    void ManageBhvLeave() {
        if (!mListed) {
            return;
        }
        mListed = false;
        if (mpNext) {
            mpNext->mpPrev = mpPrev;
        }
        if (mpPrev) {
            mpPrev->mpNext = mpNext;
        } else {
            sFirst = mpNext;
        }
        mpNext = nullptr;
        mpPrev = nullptr;
        --sCount;
    }

    static T* ManageBhvFirst() { return static_cast<T*>(sFirst); }
    T* ManageBhvNext() const { return static_cast<T*>(mpNext.get()); }
    static int ManageBhvCount() { return sCount; }

    // Before a spawn: when one more instance would reach the cap, the one the class chooses
    // is given up. None chosen: the spawn goes on over the cap.
    static void ManageBhvMakeRoom(int cap) {
        if (sCount + 1 < cap) {
            return;
        }
        T* best = nullptr;
        for (T* bhv = ManageBhvFirst(); bhv; bhv = bhv->ManageBhvNext()) {
            best = bhv->ManageBhvTest(best);
        }
        if (!best) {
            hlpERROR("Can't destroy a CManageBhv");
            return;
        }
        best->ManageBhvDestroy();
    }

private:
    static inline CManageBhv* sFirst = nullptr;
    static inline int sCount = 0;
    ConsolePtr<CManageBhv> mpNext{nullptr};
    ConsolePtr<CManageBhv> mpPrev{nullptr};
    bool mListed = false;
};
