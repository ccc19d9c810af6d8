// A script as an object's behaviour: which events reach the script and with what, the private
// block it sizes, the draw hook, and the class's setup and groups.

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "BHVLIB/ZVBhv_Script.h"
#include "support/BhvFixture.h"
#include "CORE/BLib/Ufo.h"
#include "support/ChunkBuilder.h"
#include "support/ScriptAssembler.h"
#include "support/TraceRecorder.h"

using namespace vsm;

namespace {

// The script of these tests: asked for its block size it answers the size it was built with;
// every other call logs its event and float, keeps the object and sender words it was given,
// counts the calls that brought a block in the block's first word, and answers HiParm.
struct LoggingScript {
    ScriptAssembler a;
    uint32_t count, log, lastFloat, lastObject, lastSender;
    static constexpr int kLog = 16;

    explicit LoggingScript(int32_t blockSize) {
        count = a.dataWord(0);
        log = a.dataWord(0);
        for (int i = 1; i < kLog; ++i) {
            a.dataWord(0);
        }
        lastFloat = a.dataFloat(-1);
        lastObject = a.dataWord(0);
        lastSender = a.dataWord(0);
        // Arguments from the frame: float +8, lo +12, hi +16, event +20, block +24, sender +28,
        // object +32.
        a.label("fn").enter();
        a.op16(PUSHFRAME, 20).op(LDI).pushi(int32_t(QEN_ZVBHVEVENT_SCRIPTBLOCKSIZE)).op(EQI);
        a.jump(JZ, "log").pushi(blockSize).op(SETRET).leave();
        a.label("log");
        a.pushData(log).pushData(count).op(LDI).pushi(4).op(MULI).op(ADDPI);
        a.op16(PUSHFRAME, 20).op(LDI).op(STIV);
        a.pushData(count).pushData(count).op(LDI).op(INCI).op(STIV);
        a.op16(PUSHFRAME, 8).op(LDF).pushData(lastFloat).op(STF);
        a.pushData(lastObject).op16(PUSHFRAME, 32).op(LDI).op(STIV);
        a.pushData(lastSender).op16(PUSHFRAME, 28).op(LDI).op(STIV);
        a.op16(PUSHFRAME, 24).op(LDP).jump(JZ, "answer");
        a.op16(PUSHFRAME, 24).op(LDP).op(DUP).op(LDI).op(INCI).op(SWAP).op(STI);
        a.label("answer").op16(PUSHFRAME, 16).op(LDI).op(SETRET).leave();
    }
};

class ZVBhvScriptTest : public BhvTest {
protected:
    void Load(const LoggingScript& s) {
        rig_.emplace_back(new ScriptRig(s.a.build()));
        data_ = rig_.back()->thread->dataBase;
        script_ = &s;
    }
    void TearDown() override {
        BhvTest::TearDown(); // objects still started call their script as they go
        rig_.clear();
    }
    std::vector<uint32_t> Log() const {
        const uint32_t n = Word(script_->count);
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < n && i < LoggingScript::kLog; ++i) {
            out.push_back(Word(script_->log + 4 * i));
        }
        return out;
    }
    // A running level's object whose behaviour runs the script's function.
    ZVBhv_Script* Scripted(const LoggingScript& s, sQENOBJECT** out) {
        Load(s);
        *out = Object(1);
        auto* b = Attach<ZVBhv_Script>(*out, ZVBhv_Script::UCID);
        b->SetScriptFunction(s.a.codeOffset("fn"));
        SetRunning(true);
        return b;
    }
    uint32_t Word(uint32_t at) const { return *reinterpret_cast<const uint32_t*>(data_ + at); }
    float LastFloat() const { return std::bit_cast<float>(Word(script_->lastFloat)); }

    std::vector<std::unique_ptr<ScriptRig>> rig_;
    const uint8_t* data_ = nullptr;
    const LoggingScript* script_ = nullptr;
};

int gTypeDraws = 0;
void CountingDraw(sQENOBJECT*) {
    ++gTypeDraws;
}

TEST_F(ZVBhvScriptTest, EveryEventReachesTheScriptOnceStartedWithItsPrivateBlock) {
    LoggingScript s(8);
    sQENOBJECT* o;
    ZVBhv_Script* b = Scripted(s, &o);

    // Not started: refused without running the script; after-load is the linker's alone.
    EXPECT_EQ(qenEV_Send(o, QEN_EVENT_ACTIVATE, nullptr, 5, 6), 0);
    Start(o);
    ASSERT_NE(b->GetPrivate(), nullptr);
    const uint32_t callsWithBlock = *static_cast<uint32_t*>(b->GetPrivate()); // not cleared
    EXPECT_EQ(b->GetScriptFlags(), ZVBHV_SCRIPT_UPDATE | ZVBHV_SCRIPT_STARTED);
    EXPECT_EQ(o->pBehaviour->Flags & BHV_SLOT_UPDATE, BHV_SLOT_UPDATE);
    EXPECT_EQ(b->IsMoveable(), 0);

    Update(o, 0.25f);
    EXPECT_EQ(LastFloat(), 0.25f);
    sQENOBJECT* sender = Object(2);
    EXPECT_EQ(qenEV_Send(o, QEN_EVENT_ACTIVATE, sender, 5, 6), 1);
    EXPECT_EQ(LastFloat(), 0.0f); // only updates carry the time
    EXPECT_EQ(Word(s.lastObject), hostAddr(o));
    EXPECT_EQ(Word(s.lastSender), hostAddr(sender));
    BHL_ACTION_DATA action{};
    EXPECT_EQ(qenEV_Send(o, QEN_EVENT_GETACTIONINFO, nullptr, hostAddr(&action), 9), 1);
    // Every call after the size query brings the block: the script counts them in it.
    EXPECT_EQ(*static_cast<uint32_t*>(b->GetPrivate()), callsWithBlock + 3);

    qenEV_Send(o, QEN_EVENT_ENDGAME, nullptr, 0, 0);
    EXPECT_EQ(b->GetPrivate(), nullptr);
    EXPECT_EQ(b->GetScriptFlags(), uint32_t(ZVBHV_SCRIPT_UPDATE));
    EXPECT_EQ(o->pBehaviour->Flags & BHV_SLOT_UPDATE, 0u);
    EXPECT_EQ(b->IsMoveable(), 1);
    EXPECT_EQ(qenEV_Send(o, QEN_EVENT_ACTIVATE, nullptr, 5, 6), 0);

    EXPECT_EQ(Log(), (std::vector<uint32_t>{QEN_EVENT_STARTGAME, QEN_EVENT_POSTSTARTGAME,
                                            QEN_EVENT_UPDATE, QEN_EVENT_ACTIVATE,
                                            QEN_EVENT_GETACTIONINFO, QEN_EVENT_ENDGAME}));
}

TEST_F(ZVBhvScriptTest, TheActionAnswerIsTheScriptsAndNoScriptRunsNothing) {
    LoggingScript s(0);
    sQENOBJECT* o;
    ZVBhv_Script* b = Scripted(s, &o);
    Start(o);
    EXPECT_EQ(b->GetPrivate(), nullptr); // a size of 0 takes no block
    EXPECT_EQ(qenEV_Send(o, QEN_EVENT_GETACTIONINFO, nullptr, 0, 9), 0);
    EXPECT_EQ(qenEV_Send(o, QEN_EVENT_GETACTIONINFO, nullptr, 7, 0), 1);

    sQENOBJECT* silent = Object(1);
    auto* none = Attach<ZVBhv_Script>(silent, ZVBhv_Script::UCID);
    Start(silent);
    EXPECT_EQ(none->GetPrivate(), nullptr);
    EXPECT_EQ(qenEV_Send(silent, QEN_EVENT_GETACTIONINFO, nullptr, 7, 0), 0);
    EXPECT_EQ(qenEV_Send(silent, QEN_EVENT_ACTIVATE, nullptr, 0, 0), 1);
    EXPECT_EQ(Log().size(), 4u); // start, post-start and the two action queries of the first
}

TEST_F(ZVBhvScriptTest, ANegativeBlockSizeTakesNoMemory) {
    LoggingScript s(-16);
    sQENOBJECT* o;
    ZVBhv_Script* b = Scripted(s, &o);
    TraceRecorder trace;
    Start(o);
    EXPECT_EQ(b->GetPrivate(), nullptr);
    EXPECT_TRUE(trace.contains("asks for -16 bytes"));
    EXPECT_EQ(b->GetScriptFlags() & ZVBHV_SCRIPT_STARTED, uint32_t(ZVBHV_SCRIPT_STARTED));
}

TEST_F(ZVBhvScriptTest, TheDrawHookDrawsAndUpdatesOnlyDrawnFrames) {
    LoggingScript s(4);
    table.Draw = CountingDraw;
    gTypeDraws = 0;
    sQENOBJECT* o;
    ZVBhv_Script* b = Scripted(s, &o);
    b->SetScriptFlags(ZVBHV_SCRIPT_UPDATE | ZVBHV_SCRIPT_UPDATEIFDRAWN | ZVBHV_SCRIPT_DRAW |
                      ZVBHV_SCRIPT_MOVEABLE);
    Start(o);
    ASSERT_NE(o->pVTable, &table);
    EXPECT_EQ(o->pVTable->Draw, &ZVBhv_Script::Draw);
    EXPECT_EQ(o->Flags & 0x1, 0x1u);
    EXPECT_EQ(b->IsMoveable(), 1);

    Update(o, 0.1f);
    EXPECT_EQ(o->pBehaviour->Flags & BHV_SLOT_UPDATE, 0u);
    o->pVTable->Draw(o);
    EXPECT_EQ(gTypeDraws, 1);
    EXPECT_EQ(o->pBehaviour->Flags & BHV_SLOT_UPDATE, BHV_SLOT_UPDATE);

    // Without the draw bit the hook only asks for updates again.
    b->SetScriptFlags(b->GetScriptFlags() & ~uint32_t(ZVBHV_SCRIPT_DRAW));
    o->pVTable->Draw(o);
    EXPECT_EQ(gTypeDraws, 1);

    qenEV_Send(o, QEN_EVENT_ENDGAME, nullptr, 0, 0);
    EXPECT_EQ(o->pVTable, &table);
}

TEST_F(ZVBhvScriptTest, SetupGroupsAndSymbolReferences) {
    sQENOBJECT* o = Object(1);
    auto* b = Attach<ZVBhv_Script>(o, ZVBhv_Script::UCID);
    EXPECT_EQ(b->GetScriptFlags(), uint32_t(ZVBHV_SCRIPT_UPDATE));

    ChunkBuilder c;
    c.master(0x80000000).slave(2, {0x2C}).slave(7, {1}).slave(1, {0x1234}).end();
    std::vector<uint8_t> bytes = c.bytes();
    sUFO ufo;
    ASSERT_TRUE(ufoMemoryOpen(bytes.data(), int(bytes.size()), &ufo));
    sUFO_ChunkHeader h;
    ASSERT_TRUE(ufoGetChunkHeader(&ufo, &h));
    ZVBhv_Script::UCID.SetupLoad(o, &ufo);
    ufoClose(&ufo);
    EXPECT_EQ(b->GetScriptFunction(), 0x1234u);
    EXPECT_EQ(b->GetScriptFlags(), 0x2Cu);

    uint32_t list[BHV_MAX_OBJECT_REFS] = {};
    ASSERT_EQ(b->GetVseSymbolRefs(list), 1);
    EXPECT_EQ(*hostPtr<uint32_t>(list[0]), 0x1234u);

    // Group 0x1000 only once bloody (bit 5, which the setup above set).
    EXPECT_EQ(b->IsInGroup(0x400), 1);
    EXPECT_EQ(b->IsInGroup(0x1000), 1);
    b->SetScriptFlags(0);
    EXPECT_EQ(b->IsInGroup(0x1000), 0);
    b->SetBloodyGroup();
    EXPECT_EQ(b->IsInGroup(0x1000), 1);
    EXPECT_EQ(b->IsInGroup(0x800), 0);
}

} // namespace
