#pragma once
// A rope body for the player's rope: its parts in a host array followed by one guard part that
// nothing may touch, its anchor at its object's position, and a log of its updates.

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_DynamicBodySegment.h"

class FakeRopeBody : public ZVBhv_DynamicBodySegment {
public:
    FakeRopeBody(sQENOBJECT* object, int count) : ZVBhv_DynamicBodySegment(object) {
        storage.resize(size_t(count) + 1);
        std::memset(storage.data(), 0, storage.size() * sizeof(sZVBHVDYNAMICPART));
        std::memset(&storage.back(), kGuardByte, sizeof(sZVBHVDYNAMICPART));
        Parts = storage.data();
        PartCount = uint32_t(count);
    }
    void OnUpdate(float dt) override {
        updates.push_back(dt);
        if (onUpdate) {
            onUpdate(dt);
        }
    }
    sZVBHVDYNAMICPART& Part(int i) { return storage[size_t(i)]; }
    bool GuardIntact() const {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&storage.back());
        for (size_t i = 0; i < sizeof(sZVBHVDYNAMICPART); ++i) {
            if (bytes[i] != kGuardByte) {
                return false;
            }
        }
        return true;
    }

    std::vector<sZVBHVDYNAMICPART> storage;
    std::vector<float> updates;
    std::function<void(float)> onUpdate;

    // Behaviours live in memory their owner provides; this one in a block of the host heap.
    struct Deleter {
        void operator()(FakeRopeBody* body) const {
            body->~FakeRopeBody();
            ::operator delete(static_cast<void*>(body));
        }
    };
    using Owned = std::unique_ptr<FakeRopeBody, Deleter>;
    static Owned Make(sQENOBJECT* object, int count) {
        void* memory = ::operator new(sizeof(FakeRopeBody));
        return Owned(new (memory) FakeRopeBody(object, count));
    }

private:
    static constexpr unsigned char kGuardByte = 0xA5;
};

// A body the test owns, lent to the player for a scope: the player forgets it before it goes.
struct LentRopeBody {
    LentRopeBody(ZVBhv_Player* p, sQENOBJECT* object, int count)
        : player(p), body(FakeRopeBody::Make(object, count)) {
        player->pRope = body.get();
    }
    ~LentRopeBody() {
        if (player->pRope.get() == body.get()) {
            player->pRope = nullptr;
        }
    }
    LentRopeBody(const LentRopeBody&) = delete;
    LentRopeBody& operator=(const LentRopeBody&) = delete;
    FakeRopeBody* operator->() const { return body.get(); }

    ZVBhv_Player* player;
    FakeRopeBody::Owned body;
};
