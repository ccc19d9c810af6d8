#pragma once
// A rope of chained parts. Only what the player's core uses so far is declared here.

#include "BHVLIB/ZVBhv_Basic.h"

class ZVBhv_DynamicBodySegment : public ZVBhv_Basic {
public:
    using ZVBhv_Basic::ZVBhv_Basic;
};
