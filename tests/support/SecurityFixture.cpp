/*
 * Builds a small security level for tests and plays it by hand. Make creates an object, attaches
 * its behaviour and feeds it setup chunks; StartAll starts the made objects in creation order, and
 * Frame updates them before the alert level is worked out. The script function assembled in SetUp
 * logs its calls in script data, which Levels reads back. Manager counters and the component list
 * head are class statics, so SetUp and TearDown both reset them.
 */
#include "support/SecurityFixture.h"

#include <cstring>
#include <new>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_Entity.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Qen/Qen_XGone.h"
#include "support/BhvSetupBuilder.h"

using namespace vsm;

namespace {

template <class T> void* CreateTest(sQENOBJECT* object) {
    return bhvCreate<T>(object);
}

// Test classes carry the identifier of the class they stand for.
sQENZVCLASS TestClass(eBHVCLASS index, const sQENZVCLASS* parent, void* (*create)(sQENOBJECT*)) {
    return bhvMakeClass(index, parent, create, nullptr, nullptr, 0xffffffff);
}

// Over every test: no level has run.
constexpr int kLogSize = 64;

} // namespace

sQENZVCLASS LinkedRecorder::UCID =
    TestClass(BHVCLASS_Basic, &ZVBhv_Basic::UCID, CreateTest<LinkedRecorder>);
sQENZVCLASS ActiveComponent::UCID = TestClass(
    BHVCLASS_SecurityComponent, &ZVBhv_SecurityComponent::UCID, CreateTest<ActiveComponent>);
sQENZVCLASS RecordingGlow::UCID =
    TestClass(BHVCLASS_GlowFX, &ZVBhv_Linker::UCID, CreateTest<RecordingGlow>);

int LinkedRecorder::OnActivate() {
    events.push_back("on");
    senders.push_back(GetSender());
    return 1;
}

int LinkedRecorder::OnDeactivate() {
    events.push_back("off");
    senders.push_back(GetSender());
    return 1;
}

ZVBhv_GlowFX* GlowSpawns::GlowFX(sQENOBJECT* owner, const MTH_VECTOR3& position) {
    // Recorded before the refusal check, so asked also counts requests that got null, while made
    // holds only glows that were attached.
    asked.push_back({owner, position});
    if (refuse) {
        return nullptr;
    }
    sQENOBJECT* o = qenOB_Create(QEN_OBJECT_XNODE, ZVBU_TAG_OTHER, 0);
    if (!o || !qenBH_Attach(o, &RecordingGlow::UCID)) {
        return nullptr;
    }
    made.push_back(static_cast<RecordingGlow*>(bhvInstance(o)));
    // Spawned glows start at once while the game runs.
    qenBH_Spawn(o, nullptr);
    return made.back();
}

void securityResetStatics() {
    using SM = ZVBhv_SecurityManager;
    SM::nSMs = 0;
    SM::m_StackNum = 0;
    SM::m_StackWarningNum = 0;
    SM::m_AlertDuration = 12.0f;
    SM::m_GlobalAlertLevel = 0;
    SM::m_GlobalAlertLevelEx = 0;
    SM::m_GlobalCoefAlertLevel = 0.0f;
    SM::m_sFlags = 0;
    // Only the list head is dropped and no component is visited, so call this when no component is
    // in use.
    ZVBhv_SecurityComponent::pFirstComponent = nullptr;
}

void SecurityFixture::SetUp() {
    BhvTest::SetUp();
    securityResetStatics();
    ZVBhv_GameManager::DifficultySetting[20] = 1.0f;
    ZVBhv_GameManager::SetFreeze(0);
    SetRunning(true);

    ScriptAssembler a;
    count_ = a.dataWord(0);
    log_ = a.dataWord(0);
    // Starts at 1 because log_ is itself the first of the kLogSize words, which are indexed as one
    // run of 4-byte entries.
    for (int i = 1; i < kLogSize; ++i) {
        a.dataWord(0);
    }
    // Frame: the level at +8.
    a.label("Level").enter();
    // A full log drops the call: once the count is 64 the comparison fails, and the jump skips
    // both the store and the increment.
    a.pushData(count_).op(LDI).pushi(kLogSize).op(LTI).jump(JZ, "Level.full");
    // The entry's address is log_ + 4 * count: on the third call the count is 2 and the level goes
    // to log_ + 8. The count is raised after the store because this line needs the old value.
    a.pushData(log_).pushData(count_).op(LDI).pushi(4).op(MULI).op(ADDPI);
    a.op16(PUSHFRAME, 8).op(LDI).op(STIV);
    a.pushData(count_).pushData(count_).op(LDI).op(INCI).op(STIV);
    a.label("Level.full").leave();
    levelFn_ = a.codeOffset("Level");
    rig_ = std::make_unique<ScriptRig>(a.build());
}

void SecurityFixture::TearDown() {
    // The level ends with every object still there, as a level's end does.
    SetEnding(true);
    for (auto it = started_.rbegin(); it != started_.rend(); ++it) {
        qenEV_Send(*it, QEN_EVENT_ENDGAME, nullptr, 0, 0);
    }
    SetEnding(false);
    if (player_) {
        // The global slot is emptied before the player is destroyed, so it does not point at a
        // dead object. Player and entity were built with placement new in byte vectors, so their
        // destructors have to be called by hand.
        ZVBhv_Player::pZVPlayers[0] = nullptr;
        ZVBhv_Player::nPlayers = 0;
        reinterpret_cast<ZVBhv_Entity*>(entityMemory_.data())->~ZVBhv_Entity();
        player_->~ZVBhv_Player();
        player_ = nullptr;
    }
    ZVBhv_GameManager::SetFreeze(0);
    BhvTest::TearDown();
    rig_.reset();
    securityResetStatics();
}

void SecurityFixture::LoadSetup(sQENOBJECT* object, const sQENZVCLASS& level,
                                const std::vector<uint8_t>& bytes) {
    // An eight-byte header, the master bit and the payload size, goes before the payload: 20 bytes
    // of setup make a 28-byte buffer, and no setup makes a bare header with size 0.
    std::vector<uint8_t> buffer(8 + bytes.size());
    const uint32_t head[2] = {UFO_MASTER_BIT, uint32_t(bytes.size())};
    std::memcpy(buffer.data(), head, sizeof head);
    if (!bytes.empty()) {
        std::memcpy(buffer.data() + 8, bytes.data(), bytes.size());
    }
    sUFO reader;
    ASSERT_EQ(ufoMemoryOpen(buffer.data(), int(buffer.size()), &reader), 1);
    sUFO_ChunkHeader h;
    ASSERT_EQ(ufoGetChunkHeader(&reader, &h), 1);
    level.SetupLoad(object, &reader);
    ufoClose(&reader);
}

ZVBhv_Basic* SecurityFixture::Make(uint32_t uid, const sQENZVCLASS& cls,
                                   const std::vector<uint8_t>& component,
                                   const std::vector<uint8_t>& own, const sQENZVCLASS* ownLevel,
                                   const MTH_VECTOR3& at, uint32_t type) {
    // Only XNODE objects are placed at the given position; other types are created without it.
    sQENOBJECT* o = type == QEN_OBJECT_XNODE ? Object(1, at) : qenOB_Create(type, 1, 0);
    if (!o) {
        ADD_FAILURE() << "no object";
        return nullptr;
    }
    o->UID = uid;
    auto* bhv = Attach(o, cls);
    if (!bhv) {
        return nullptr;
    }
    if (!component.empty()) {
        // The component chunk is read at the level just below ZVBhv_Linker: by the class itself if
        // that is its parent, otherwise by its parent, as for ActiveComponent, whose parent is
        // ZVBhv_SecurityComponent.
        LoadSetup(o, cls.pParent == &ZVBhv_Linker::UCID ? cls : *cls.pParent, component);
    }
    if (ownLevel) {
        LoadSetup(o, *ownLevel, own);
    }
    made_.push_back(o);
    return bhv;
}

ZVBhv_SecurityManager* SecurityFixture::Manager(uint32_t uid, const std::vector<uint8_t>& setup) {
    return static_cast<ZVBhv_SecurityManager*>(
        Make(uid, ZVBhv_SecurityManager::UCID, setup, {}, nullptr, {0, 0, 0}));
}

ZVBhv_AlarmZone* SecurityFixture::Zone(uint32_t uid, const std::vector<uint8_t>& component,
                                       const std::vector<uint8_t>& own, float x0, float y0,
                                       float x1, float y1, float h) {
    auto* zone =
        static_cast<ZVBhv_AlarmZone*>(Make(uid, ZVBhv_AlarmZone::UCID, component, own,
                                           &ZVBhv_AlarmZone::UCID, {0, 0, 0}, QEN_OBJECT_XGONE));
    if (zone) {
        sQENOBJECT* o = zone->GetObject();
        const MTH_VECTOR3 outline[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
        qenOB_XGONE_Record(o)->Height = h;
        qenOB_XGONE_SetVectors(o, outline, 4);
    }
    return zone;
}

ZVBhv_AlarmLight* SecurityFixture::Light(uint32_t uid, const std::vector<uint8_t>& component,
                                         const std::vector<uint8_t>& own, const MTH_VECTOR3& at) {
    return static_cast<ZVBhv_AlarmLight*>(
        Make(uid, ZVBhv_AlarmLight::UCID, component, own, &ZVBhv_AlarmLight::UCID, at));
}

LinkedRecorder* SecurityFixture::Linked(uint32_t uid) {
    return static_cast<LinkedRecorder*>(
        Make(uid, LinkedRecorder::UCID, {}, {}, nullptr, {0, 0, 0}));
}

ZVBhv_Player* SecurityFixture::Player(const MTH_VECTOR3& at, sQENOBJECT* entityOwner) {
    playerMemory_.assign(sizeof(ZVBhv_Player) + 64, 0);
    entityMemory_.assign(sizeof(ZVBhv_Entity) + 64, 0);
    // Skips 1 to 64 bytes to reach a 64-byte boundary, which the spare bytes cover: an address
    // with remainder 16 moves by 48, an aligned one by 64.
    void* p = playerMemory_.data() + (64 - reinterpret_cast<uintptr_t>(playerMemory_.data()) % 64);
    player_ = new (p) ZVBhv_Player(Object(1, at));
    player_->Position = at;
    auto* entity = new (entityMemory_.data()) ZVBhv_Entity(Object(1));
    entity->pOwner = entityOwner;
    // The entity is built even without an owner and merely left out of the player's list, so
    // TearDown can destroy it in either case.
    player_->pEntities[0] = entityOwner ? entity : nullptr;
    ZVBhv_Player::pZVPlayers[0] = player_;
    ZVBhv_Player::nPlayers = 1;
    return player_;
}

void SecurityFixture::MovePlayer(const MTH_VECTOR3& at) {
    // Needs an earlier call to Player. Only the behaviour's Position changes; the object under it
    // is not moved here.
    player_->Position = at;
}

void SecurityFixture::StartAll() {
    for (sQENOBJECT* o : made_) {
        Start(o);
        started_.push_back(o);
    }
}

void SecurityFixture::Frame(float dt) {
    for (sQENOBJECT* o : started_) {
        if (o->pBehaviour && (o->pBehaviour->Flags & BHV_SLOT_UPDATE)) {
            Update(o, dt);
        }
    }
    ZVBhv_SecurityManager::CalculateAlertLevel();
}

std::vector<int> SecurityFixture::Levels() const {
    const uint8_t* data = rig_->thread->dataBase;
    uint32_t n;
    std::memcpy(&n, data + count_, 4);
    std::vector<int> out;
    for (uint32_t i = 0; i < n && i < uint32_t(kLogSize); ++i) {
        int32_t v;
        std::memcpy(&v, data + log_ + 4 * i, 4);
        out.push_back(v);
    }
    return out;
}
