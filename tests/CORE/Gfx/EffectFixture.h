#pragma once
// The effect drawers' tests: a context in its frame, looking along +y (view depth = y), with
// map slot 5 holding a 128 by 64 map of one region, texels (0, 0) to (64, 32).

#include "CORE/Gdb/Gdb.h"
#include "ContextFixture.h"

template <typename Context = cGFXCONTEXT_PS2> class EffectTestOf : public ContextTestOf<Context> {
protected:
    void SetUp() override {
        ContextTestOf<Context>::SetUp();
        this->create();
        this->lookAlongY();
        this->ctx_.BeginGfxTask();
        info_.Width = 128;
        info_.Height = 64;
        info_.RegionCount = 1;
        region_ = {0, 0, 64, 32};
        pPS2Context->MapSlots[5].info = &info_;
        pPS2Context->MapSlots[5].regions = &region_;
    }

    PS2_MAPINFO info_{};
    sGDBMAP_REGION region_{};
};
