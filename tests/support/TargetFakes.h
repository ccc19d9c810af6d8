#pragma once
// Recording stand-ins for what the player's targeting meets: behaviours that carry the class
// identifier of a class not built yet (helpers, grapple points, searchables, air vents,
// lockers), guards and security devices. Each keeps what it was asked.

#include <string>
#include <vector>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBhv_Basic.h"
#include "BHVLIB/ZVBhv_GameManager.h"

// A behaviour whose class record (and so every class test) is the test's choice.
class FakeProp : public ZVBhv_Basic {
public:
    explicit FakeProp(sQENOBJECT* object) : ZVBhv_Basic(object) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return cls ? *cls : UCID; }
    sQENZVCLASS& GetUCID() override { return cls ? *cls : UCID; }
    int ClassSize() override { return int(sizeof(FakeProp)); }
    int IsInGroup(unsigned mask) override { return (mask & groups) ? 1 : 0; }
    // Answers the action query with the offer's fields when it offers one.
    int OnGetActionInfo(BHL_ACTION_DATA* data) override;
    int OnAction() override;
    int IsTargettable(MTH_VECTOR3*) override { return targettable; }

    sQENZVCLASS* cls = nullptr;
    unsigned groups = 0;
    int targettable = 0;
    bool offers = false;
    BHL_ACTION_DATA offer{};
    int asked = 0;
    // The sender of each action event.
    std::vector<sQENOBJECT*> actions;
};

// A class record standing for a class of the registry: its identifier, made with T.
template <class T> sQENZVCLASS fakeClassOf(eBHVCLASS index) {
    return bhvMakeClass(
        index, &ZVBhv_Basic::UCID, [](sQENOBJECT* object) { return bhvCreate<T>(object); }, nullptr,
        nullptr, 0xffffffff);
}

// A guard: every operation the player may ask is logged ("FatalityAble", "SendTargeted:7",
// "FatalityAttack:12", "FatalityAttack:null", "SetSkin:1"), answering from the fields below;
// its class record may be replaced (a class derived from the guard's).
class FakeGuard : public ZVBhv_NpcNg {
public:
    explicit FakeGuard(sQENOBJECT* object) : ZVBhv_NpcNg(object) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return cls ? *cls : UCID; }
    sQENZVCLASS& GetUCID() override { return cls ? *cls : UCID; }
    int ClassSize() override { return int(sizeof(FakeGuard)); }
    int IsInGroup(unsigned mask) override { return (mask & 0x1c0c) ? 1 : 0; }
    int IsTargettable(MTH_VECTOR3*) override { return targettable; }
    int GetSCType() override { return scType; }
    void SendTargeted(sQENOBJECT* by, int word) override;
    int GetState() override;
    int FatalityAble() override;
    void FatalityGetMinMax(int fatality, int direction, MTH_VECTOR3* min,
                           MTH_VECTOR3* max) override;
    int IsOnStairs() override;
    int HasGun() override;
    void GetNodePosition(uint32_t node, MTH_VECTOR3* out) override;
    void GetPosition(MTH_VECTOR3* out) override;
    int UtNpcNgIsDead() override;
    void* FatalityStart(MTH_VECTOR3& direction, MTH_VECTOR3* nearPoint) override;
    int FatalityAttack(NPCNG_FATALITY_ATTACK* attack, int* out) override;
    void SetNoDraw(int on) override;
    void SetSkin(int skin) override;

    sQENZVCLASS* cls = nullptr;
    int scType = 2;
    int targettable = 1;
    int state = 0;
    int fatalityAble = 1;
    int onStairs = 0;
    int hasGun = 0;
    // The head node, relative to the object's position.
    MTH_VECTOR3 head{0, 0, 5};
    // The extent of every takedown animation.
    MTH_VECTOR3 extentMin{-1, -1, 0};
    MTH_VECTOR3 extentMax{1, 1, 5};
    int dead = 0;
    int attackAnswer = 1; // 0: no animation for the kind
    // What FatalityStart was given, and every blow handed to it.
    MTH_VECTOR3 startFacing{}, startAt{};
    std::vector<NPCNG_FATALITY_ATTACK> attacks;
    std::vector<std::string> log;
    sQENOBJECT* targetedBy = nullptr;
};

// A security device of the list (a camera, a laser): what its type says is its own.
class FakeDevice : public ZVBhv_SecurityComponent {
public:
    explicit FakeDevice(sQENOBJECT* object) : ZVBhv_SecurityComponent(object) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(FakeDevice)); }
    int GetSCType() override { return scType; }
    int scType = 0;
};
