#include "support/SampleGameManager.h"

#include <cstring>
#include <string>

#include "BHVLIB/BhvClassIds.h"
#include "CORE/Qen/Qen.h"
#include "support/LevelFileBuilder.h"
#include "support/LevelImage.h"
#include "support/ScriptAssembler.h"

using namespace vsm;

namespace {

// Natives by their number among the engine's, then the game library's after the engine's.
enum : uint16_t { kJitLoadMap = 150 };
constexpr uint16_t kLibraryNatives = 189;
constexpr uint16_t kAfterDrawText = kLibraryNatives + 93;
constexpr int kEffectMapWord = 3;

uint32_t dataString(ScriptAssembler& a, const char* text) {
    return a.dataBytes(text, std::strlen(text) + 1);
}

} // namespace

void gameManagerObject(LevelFileBuilder& lf, uint32_t uid, const MTH_VECTOR3& at) {
    uint8_t manager[16];
    bhvClassIdBytes(BHVCLASS_GameManager, manager);
    lf.object(QEN_OBJECT_XNODE).uid(uid).translation(at);
    lf.classId(manager).classSetup({}).classSetup({}).classSetup({});
    lf.end();
}

void gameManagerScriptExports(ScriptAssembler& a, int objects, const char* headName) {
    auto native = [objects](uint16_t n) { return uint16_t(objects + n); };
    const uint32_t blank = dataString(a, "FX_BLANK");
    const uint32_t head = dataString(a, headName);
    const uint32_t title = dataString(a, kSampleLevelTitle);
    const uint32_t hint = dataString(a, kSamplePauseHint);
    a.dataAlign(4);

    // Frame: table +8, event +12. Event 0 fills the effect maps.
    a.label("GameManager").enter();
    a.op16(PUSHFRAME, 12).op(LDI).jump(JZ, "GameManager.effects");
    a.jump(JMP, "GameManager.done");

    a.label("GameManager.effects");
    a.sym(native(kJitLoadMap)).pushData(blank).xcall(1, 1).op16(RELEASE, 8);
    a.op16(PUSHFRAME, 8).op(LDP).pushi(kEffectMapWord * 4).op(ADDPI);
    a.op(PUSHRET).op(STPV);
    a.jump(JMP, "GameManager.done");

    a.label("GameManager.done").pushi(0).op(SETRET).leave();

    a.label("GameManager.head").enter().pushData(head).op(SETRET).leave();

    a.label("AfterDraw").enter();
    for (const auto& [text, at] :
         {std::pair{title, kSampleTitleAt}, std::pair{hint, kSampleHintAt}}) {
        a.sym(native(kAfterDrawText)).pushData(text).pushi(at[0]).pushi(at[1]);
        a.pushi(0).pushi(0).pushi(int32_t(kSampleTextColour)).xcall(6, 0).op16(RELEASE, 28);
    }
    a.leave();

    a.exportCode("GameManager", "GameManager");
    a.exportCode("SetOrroHeadName", "GameManager.head");
    a.exportCode("SetTavrienHeadName", "GameManager.head");
    a.exportCode("AfterDraw", "AfterDraw");
}
