#include "support/TargetFakes.h"

sQENZVCLASS FakeProp::UCID = fakeClassOf<FakeProp>(BHVCLASS_Basic);
sQENZVCLASS FakeGuard::UCID = fakeClassOf<FakeGuard>(BHVCLASS_NpcNg);
sQENZVCLASS FakeDevice::UCID = fakeClassOf<FakeDevice>(BHVCLASS_SecurityComponent);

int FakeProp::OnGetActionInfo(BHL_ACTION_DATA* data) {
    // Counts refused requests too; data is left untouched when nothing is offered.
    ++asked;
    if (!offers) {
        return 0;
    }
    *data = offer;
    return 1;
}

int FakeProp::OnAction() {
    actions.push_back(GetSender());
    return 1;
}

void FakeGuard::SendTargeted(sQENOBJECT* by, int word) {
    targetedBy = by;
    log.push_back("SendTargeted:" + std::to_string(word));
}

int FakeGuard::GetState() {
    log.push_back("GetState");
    return state;
}

int FakeGuard::FatalityAble() {
    log.push_back("FatalityAble");
    return fatalityAble;
}

void FakeGuard::FatalityGetMinMax(int fatality, int direction, MTH_VECTOR3* min, MTH_VECTOR3* max) {
    log.push_back("FatalityGetMinMax:" + std::to_string(fatality) + "," +
                  std::to_string(direction));
    *min = extentMin;
    *max = extentMax;
}

int FakeGuard::IsOnStairs() {
    log.push_back("IsOnStairs");
    return onStairs;
}

int FakeGuard::HasGun() {
    log.push_back("HasGun");
    return hasGun;
}

void FakeGuard::GetNodePosition(uint32_t node, MTH_VECTOR3* out) {
    log.push_back("GetNodePosition");
    VtGetPosition(out);
    // Only this node gets the head offset: with the guard at (2, 3, 0) and head (0, 0, 1.5) it
    // gives (2, 3, 1.5). Other nodes give the plain position.
    if (node == 0xA463236B) {
        out->x += head.x;
        out->y += head.y;
        out->z += head.z;
    }
}

void FakeGuard::GetPosition(MTH_VECTOR3* out) {
    // Not logged, unlike GetNodePosition.
    VtGetPosition(out);
}

int FakeGuard::UtNpcNgIsDead() {
    log.push_back("UtNpcNgIsDead");
    return dead;
}

void* FakeGuard::FatalityStart(MTH_VECTOR3& direction, MTH_VECTOR3* nearPoint) {
    log.push_back("FatalityStart");
    startFacing = direction;
    // A null point is stored as the zero vector, so startAt alone cannot tell it from the origin.
    startAt = nearPoint ? *nearPoint : MTH_VECTOR3{};
    return nullptr;
}

int FakeGuard::FatalityAttack(NPCNG_FATALITY_ATTACK* attack, int* out) {
    log.push_back("FatalityAttack:" + (attack ? std::to_string(attack->Kind) : "null"));
    if (attack) {
        attacks.push_back(*attack);
    }
    // Set even for a null attack, which is logged as "null", is not added to attacks and returns
    // 0.
    if (out) {
        *out = 1;
    }
    return attack ? attackAnswer : 0;
}

void FakeGuard::SetNoDraw(int on) {
    log.push_back("SetNoDraw:" + std::to_string(on));
}

void FakeGuard::SetSkin(int skin) {
    log.push_back("SetSkin:" + std::to_string(skin));
}
