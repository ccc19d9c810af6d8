#pragma once
// Opens a graphics database for a test from a builder's image: a fresh host folder, the
// program in host mode, the image open for reading and the index read into the pool. All of
// it is released, closed and removed when the object goes.
//
//   TestDatabase db(builder, &pool);
//   ASSERT_TRUE(db.opened());

#include <string>

struct sMEMX;
class GdbBuilder;

class TestDatabase {
public:
    TestDatabase(const GdbBuilder& builder, sMEMX* pool);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    bool opened() const { return opened_; }

private:
    std::string folder_;
    unsigned char savedPath_ = 1;
    bool opened_ = false;
};
