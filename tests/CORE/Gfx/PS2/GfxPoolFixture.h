#pragma once
// Installs a pool of the console arena as the graphics context's pool for one test.

#include <gtest/gtest.h>

#include "support/GfxPoolScope.h"

class GfxPoolTest : public ::testing::Test {
protected:
    static constexpr int kPoolSize = GfxPoolScope::kPoolSize;

    void UsePool(int size) { scope_.Use(size); }
    int FreeBytes() { return scope_.FreeBytes(); }

    GfxPoolScope scope_;
    sMEMX& pool_ = scope_.pool_;
};
