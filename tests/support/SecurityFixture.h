#pragma once
// Security managers, components, alarm zones and lights on a behaviour test level: each made
// from its setup chunks, started in the order the test gives. The level script's function
// "Level" appends every level it is called with to a list the test reads; a linked object
// records the activate and deactivate events it is sent; a component whose activity the test
// sets; a glow the light's spawner hands out, recording what the light writes into it; the
// player, a bare behaviour at a position with a perception entity owned by another object.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BHVLIB/ZVBhv_AlarmLight.h"
#include "BHVLIB/ZVBhv_AlarmZone.h"
#include "BHVLIB/ZVBhv_GlowFX.h"
#include "BHVLIB/ZVBhv_SecurityComponent.h"
#include "BHVLIB/ZVBhv_SecurityManager.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "support/BhvFixture.h"
#include "support/ScriptAssembler.h"

class ZVBhv_Player;

// Receives the activate (20) and deactivate (21) events with their sender.
class LinkedRecorder : public ZVBhv_Basic {
public:
    explicit LinkedRecorder(sQENOBJECT* object) : ZVBhv_Basic(object) {}
    static sQENZVCLASS UCID;
    int ClassSize() override { return int(sizeof(LinkedRecorder)); }
    int OnActivate() override;
    int OnDeactivate() override;
    // "on" or "off", in order; and each sender.
    std::vector<std::string> events;
    std::vector<sQENOBJECT*> senders;
};

// A component whose activity the test sets.
class ActiveComponent : public ZVBhv_SecurityComponent {
public:
    explicit ActiveComponent(sQENOBJECT* object) : ZVBhv_SecurityComponent(object) {}
    static sQENZVCLASS UCID;
    int ClassSize() override { return int(sizeof(ActiveComponent)); }
    bool IsSCActive() override { return active; }
    bool active = false;
};

// The glow the spawner hands out while the glow class is not built.
class RecordingGlow : public ZVBhv_GlowFX {
public:
    explicit RecordingGlow(sQENOBJECT* object) : ZVBhv_GlowFX(object) {}
    static sQENZVCLASS UCID;
    int ClassSize() override { return int(sizeof(RecordingGlow)); }
};

class GlowSpawns : public cZVBUPENDINGSPAWNS {
public:
    GlowSpawns() : previous_(zvbuPendingSpawnsInstall(this)) {}
    ~GlowSpawns() override { zvbuPendingSpawnsInstall(previous_); }
    ZVBhv_GlowFX* GlowFX(sQENOBJECT* owner, const MTH_VECTOR3& position) override;
    bool refuse = false; // the spawner fails
    std::vector<std::pair<sQENOBJECT*, MTH_VECTOR3>> asked;
    std::vector<RecordingGlow*> made;

private:
    cZVBUPENDINGSPAWNS* previous_;
};

class SecurityFixture : public BhvTest {
protected:
    SecurityFixture() {
        staticDataSize_ = 64 * 1024;
        xgoneCount_ = 8;
    }
    void SetUp() override;
    void TearDown() override;

    // Objects with a UID of their own and the class's setups (the component's level first).
    ZVBhv_SecurityManager* Manager(uint32_t uid, const std::vector<uint8_t>& setup);
    template <class T = ZVBhv_SecurityComponent>
    T* Component(uint32_t uid, const std::vector<uint8_t>& setup,
                 const sQENZVCLASS& cls = ZVBhv_SecurityComponent::UCID) {
        return static_cast<T*>(Make(uid, cls, setup, {}, nullptr, {0, 0, 0}));
    }
    // A square volume from (x0, y0) to (x1, y1), height h, at the world's origin.
    ZVBhv_AlarmZone* Zone(uint32_t uid, const std::vector<uint8_t>& component,
                          const std::vector<uint8_t>& own, float x0, float y0, float x1, float y1,
                          float h);
    ZVBhv_AlarmLight* Light(uint32_t uid, const std::vector<uint8_t>& component,
                            const std::vector<uint8_t>& own, const MTH_VECTOR3& at);
    LinkedRecorder* Linked(uint32_t uid);
    // The object's behaviour gets the class level's setup, as the level loader hands it over.
    static void LoadSetup(sQENOBJECT* object, const sQENZVCLASS& level,
                          const std::vector<uint8_t>& bytes);

    // The player at a position; its first perception entity owned by `owner` (none: null).
    ZVBhv_Player* Player(const MTH_VECTOR3& at, sQENOBJECT* entityOwner);
    void MovePlayer(const MTH_VECTOR3& at);

    // Every started object updated in start order, then the game manager's alert values.
    void Frame(float dt);
    void StartAll();
    // The levels the script's function was called with, in order.
    std::vector<int> Levels() const;
    uint32_t LevelFunction() const { return levelFn_; }

    GlowSpawns glows_;
    std::vector<sQENOBJECT*> made_;
    std::vector<sQENOBJECT*> started_;

    ZVBhv_Basic* Make(uint32_t uid, const sQENZVCLASS& cls, const std::vector<uint8_t>& component,
                      const std::vector<uint8_t>& own, const sQENZVCLASS* ownLevel,
                      const MTH_VECTOR3& at, uint32_t type = QEN_OBJECT_XNODE);

private:
    std::unique_ptr<ScriptRig> rig_;
    uint32_t levelFn_ = 0, count_ = 0, log_ = 0;
    std::vector<uint8_t> playerMemory_, entityMemory_;
    ZVBhv_Player* player_ = nullptr;
};

// The class statics as a new program has them.
void securityResetStatics();
