#pragma once
// A pool and a database opened from a builder's image, for the graphics database tests.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CORE/BLib/Memx.h"
#include "CORE/BLib/StreamImagePS2.h"
#include "Host/Memory/HostMemory.h"
#include "support/GdbBuilder.h"
#include "support/GdbFixture.h"

class GdbTest : public ::testing::Test {
protected:
    void SetUp() override { memxInitialize(&pool_, hostMainMemory(), 4 * 1024 * 1024, 16); }
    void TearDown() override {
        db_.reset();
        memxRelease(&pool_);
    }
    bool Open(GdbBuilder& b) {
        b.raw(imageTagBytes("end"));
        db_.reset();
        db_ = std::make_unique<TestDatabase>(b, &pool_);
        return db_->opened();
    }
    // The loads read exactly what the image holds: the next bytes are the closing tag.
    bool AtEnd() {
        std::vector<uint8_t> next(4);
        return strmImageRead(next.data(), 4) == 4 && next == imageTagBytes("end");
    }

    sMEMX pool_{};
    std::unique_ptr<TestDatabase> db_;
};
