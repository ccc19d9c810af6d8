// Texts, effect sounds, node matrices and cut-scene cameras of animations, and movies played
// in the middle of the game.

// The animation headers name the model type that the engine header also names as a type code.
#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/Anm/DelMorAnm.h"
#include "CORE/Anm/DelMorManager.h"

#include <cmath>
#include <cstring>

#include "BHVLIB/GameManagerPending.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Japanese.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/BLib/Msc.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Input/Inp.h"
#include "CORE/Movie/Movie.h"
#include "CORE/Qen/Qen.h"
#include "Engines/EnginePS2/EnginePS2/PS2_Levels.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"

using GM = ZVBhv_GameManager;

namespace {

constexpr uint32_t kJapaneseEdition = 2;
// Given to LocateString when the table is not one of the known ones.
constexpr int kJapaneseNoTable = -1;

char* japaneseText(int table, unsigned id) {
    return reinterpret_cast<char*>(japanesehandler.LocateString(table, int(id)));
}

} // namespace

char* zvbuMLTGetText(unsigned id) {
    if (DV_Version_Type == kJapaneseEdition) {
        // Table 10 is also the number listed for the level's texts in the overload below; the two
        // have to agree.
        return japaneseText(10, id);
    }
    return const_cast<char*>(MLTGetSubText(id, GM::pLevelMlt));
}

char* zvbuMLTGetText(unsigned id, sGDBMLT* table) {
    if (DV_Version_Type != kJapaneseEdition) {
        return const_cast<char*>(MLTGetSubText(id, table));
    }
    // Tables that are equal (all null before a level loads) resolve to the last of them.
    const struct {
        sGDBMLT* table;
        int japanese;
    } known[] = {
        {GM::pLevelMlt, 10},        {GM::pLevelCSMlt, 13},
        {GM::pLevelCOMMlt, 12},     {GM::pLevelIGMlt, 14},
        {GM::pSysGeneralMlt, 0},    {ZVBhv_SecurityGuardNg::pMltStandard, 11},
        {GM::pSysMemoryCardMlt, 2}, {GM::pSysCreditsMlt, 5},
    };
    int japanese = kJapaneseNoTable;
    for (const auto& k : known) {
        // The loop runs on after a match, which is what lets the last equal entry win: with all
        // pointers null, a null table ends as 5. Reordering the entries would change that result.
        // The list is rebuilt on each call, so it follows the current pointers.
        if (k.table == table) {
            japanese = k.japanese;
        }
    }
    return japaneseText(japanese, id);
}

uint32_t zvbuPlayGMSound(sGDBSND* sound, MTH_VECTOR3& position, int flag, float firstDistance,
                         float volume, float pitch, float secondDistance, int play,
                         int32_t priority) {
    if (!pAudContext) {
        return 0;
    }
    AUD_CAKE_SOUND block;
    // This must come before the assignments, which overwrite part of what it sets up. Fields not
    // assigned here keep the values it gave them.
    pAudContext->InitSoundStruct(&block);
    block.sound = sound;
    block.priority = priority;
    block.volume = volume;
    block.pitch = pitch;
    block.outerRadius = firstDistance;
    block.innerRadius = secondDistance;
    block.position = position;
    // A zero flag only takes the self-destroy bit away; any other value leaves the flags as
    // InitSoundStruct set them.
    if (flag == 0) {
        block.flags &= ~uint32_t(AUD_FLAG_SELF_DESTROY);
    }
    return pAudContext->QuickPlaySound(&block, play);
}

uint32_t zvbuPlayGMSound(ZVBHV_GM_FXSOUND index, MTH_VECTOR3& position, int flag,
                         float firstDistance, float volume, float pitch, float secondDistance,
                         int play, int32_t priority) {
    // The unsigned comparison also catches negative indices, since -1 becomes the largest unsigned
    // value.
    if (unsigned(index) >= unsigned(ZVBHV_GM_SOUND_COUNT)) {
        hlpERROR("\"zvbuPlayGMSound\": sound %d outside the game manager's table", int(index));
        return 0;
    }
    return zvbuPlayGMSound(GM::SOUND[index].get(), position, flag, firstDistance, volume, pitch,
                           secondDistance, play, priority);
}

// ---------------------------------------------------------------------------------------------
// Animated nodes

namespace {

// Squared distance between two frames' translations from which a node is taken to jump.
constexpr float kCutDistanceSq = 35.0f;

// One latch for all nodes and animations: after the first warning, other missing nodes stay silent
// until zvbuAnimNodeTraceReset.
bool gMissingNodeTraced = false;
// Both hashes are looked up on the first camera query; -1 in this one means that has not happened
// yet.
int32_t gCamFromHash = -1;
int32_t gCamAtHash = -1;

void identity(sMTHMATRIX43* m) {
    *m = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}}};
}

// Rows 0 to 2 hold a matrix's axes and row 3 its translation.
MTH_VECTOR3 row(const sMTHMATRIX43& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}

} // namespace

void zvbuAnimNodeTraceReset() {
    gMissingNodeTraced = false;
}

// Writes the node's matrix at the animation's current time and returns 1 when the node jumps
// between this frame and the next. A missing animation or node gives the identity and 0, so the
// output is filled on every path.
int zvbuAnimGetNodeMatrix(DELMORANM_SYSTEM* anim, unsigned nodeHash, sMTHMATRIX43* out) {
    const DELMORANM_CONTEXT* context =
        (anim && anim->pCurrent) ? anim->pCurrent->pContext : nullptr;
    const CMbr_DelMorAnim* a = context ? context->pAnim : nullptr;
    const int node = a ? a->NodeIndexFromNodeHash(nodeHash) : -1;
    // An animation without frames is refused here too, as the last frame would otherwise be -1.
    if (node < 0 || a->FrameCount == 0) {
        // A level whose animation has no such node (no cut-scene camera) asks every frame.
        if (!gMissingNodeTraced) {
            gMissingNodeTraced = true;
            hlpWARNING("\"zvbuAnimGetNodeMatrix\": node %08x not in the animation", nodeHash);
        }
        identity(out);
        return 0;
    }
    float frame = context->Time * a->FrameRate;
    const int last = int(a->FrameCount) - 1;
    // Converting an infinite or NaN value to int is undefined, so f starts at 0 for those. The
    // tests below then settle them: plus infinity goes to the last frame, minus infinity and NaN
    // to the first.
    int f = std::isfinite(frame) ? int(frame) : 0;
    // The end of the animation (or a time before its start) stands on a frame that exists.
    if (f > last || frame >= float(a->FrameCount)) {
        f = last;
        frame = float(last);
    } else if (f < 0 || !(frame >= 0.0f)) {
        f = 0;
        frame = 0.0f;
    }
    // After the last frame comes frame 0. With 40 frames, a time at frame 39.5 is kept, and frame
    // 39 is compared with frame 0.
    const int next = (f + 1 < int(a->FrameCount)) ? f + 1 : 0;

    CDelMorManager worker;
    worker.SetScene(nullptr);
    CDelXForm here;
    CDelXForm there;
    worker.DecompressFrame(a, f, node, &here);
    worker.DecompressFrame(a, next, node, &there);
    const MTH_VECTOR3 jump = mth::sub(there.Translation, here.Translation);
    // The limit is squared, so a jump of about 5.9 units counts: a move of (3, 4, 0) gives 25 and
    // is blended, (6, 0, 0) gives 36 and is a cut.
    const int cut = mth::dot(jump, jump) < kCutDistanceSq ? 0 : 1;
    // On a cut the whole frame stays in place, so a camera holds its old view instead of sweeping
    // through the points between two shots.
    if (!cut) {
        worker.InterpolateFrame(a, frame, node, &here);
    }
    mthQ_BuildMatrix43(&here.Rotation, out);
    // Set after the rotation is built, so the translation row ends up with the node's position.
    mth::setRow(out->m[3], here.Translation);
    return cut;
}

// Works out eye point, target point and roll of the cut-scene camera, carried from the animation's
// space through the object's transform. Only the target node's cut is returned; the eye node's is
// dropped.
int zvbuAnimGetCameraFromAtRoll(sQENOBJECT* object, DELMORANM_SYSTEM* anim, MTH_VECTOR3* from,
                                MTH_VECTOR3* at, float* roll) {
    if (gCamFromHash == -1) {
        gCamFromHash = int32_t(qenOB_DELMORMESH_NameToElementID("CutsceneCam01"));
        gCamAtHash = int32_t(qenOB_DELMORMESH_NameToElementID("CutsceneCam01.Target"));
    }
    sMTHMATRIX43 m;
    // Without an object or its transform, the animation's own coordinates are used unchanged.
    identity(&m);
    if (object && object->pVTable && object->pVTable->GetXFormPtr) {
        if (const sMTHXFORM* xform = object->pVTable->GetXFormPtr(object)) {
            m = xform->Ref;
        }
    }
    sMTHMATRIX43 n;
    zvbuAnimGetNodeMatrix(anim, uint32_t(gCamFromHash), &n);
    *from = row(n, 3);
    mthMat43_ApplyV3(&m, from);

    MTH_VECTOR3 f = row(n, 2);
    MTH_VECTOR3 x = row(n, 0);
    mthMat43_ApplyN3(&m, &f);
    mthMat43_ApplyN3(&m, &x);
    // The level sideways axis, at right angles to both the view and the vertical. For f = (0, 1,
    // 0) it is (1, 0, 0).
    const MTH_VECTOR3 side = mth::cross(f, {0.0f, 0.0f, 1.0f});
    const float sideLength = mth::length(side);
    // A camera looking straight up or down has no side to measure its roll from.
    if (!(sideLength > 0.0f)) {
        *roll = 0.0f;
    } else {
        const MTH_VECTOR3 s = mth::scale(side, 1.0f / sideLength);
        const float c = mth::dot(s, x);
        // Rounding can push the cosine just past 1 or -1, where acos gives NaN. At those ends the
        // cross product below also vanishes and could give no sign.
        if (c >= 1.0f) {
            *roll = 0.0f;
        } else if (c <= -1.0f) {
            *roll = mth::kPi;
        } else {
            *roll = std::acos(c);
            // acos yields only 0 to pi, so the sign comes from whether the turn from s to x points
            // along the view. With f = (0, 1, 0) and s = (1, 0, 0), x = (0, 0, 1) gives a turn of
            // (0, -1, 0), and the roll becomes -pi/2.
            const MTH_VECTOR3 turn = mth::cross(s, x);
            const float turnLength = mth::length(turn);
            const float facing = turnLength > 0.0f ? mth::dot(turn, f) / turnLength : 0.0f;
            if (facing < 0.8f) {
                *roll = -*roll;
            }
        }
    }

    sMTHMATRIX43 t;
    const int result = zvbuAnimGetNodeMatrix(anim, uint32_t(gCamAtHash), &t);
    *at = row(t, 3);
    mthMat43_ApplyV3(&m, at);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Movies

namespace {

constexpr int kGammaSteps = 120;
// One 120th, so that kGammaSteps steps cover the range from 0 to 1. At 16 ms each, a fade blocks
// for about 1.9 seconds.
constexpr float kGammaStep = 0.008333334f;
constexpr unsigned kGammaWaitMs = 16;
constexpr int kLastConsumedButton = 16;

// Shared by zvbuPlayMovie, which clears it before each movie, and pInputCB, which sets it.
int gButtonReleased = 0;

void fade(float t, float step) {
    for (int i = 0; i < kGammaSteps; ++i) {
        // A t of 0 is full brightness and 1 is black. The level is written before t moves on, so
        // fading out writes 255 down to 2, and fading in starts at 0.
        const unsigned v = unsigned(int(255.0f - 255.0f * t)) & 0xFFu;
        if (pGfxContext) {
            pGfxContext->SetGammaColor((v << 24) | (v << 16) | (v << 8) | 0xFFu);
        }
        mscWaitTickMilli(kGammaWaitMs);
        t += step;
    }
}

} // namespace

// Returns 0 only for a press that follows a release, so a button still held from before the movie
// keeps giving 1 until it has been let go once.
int pInputCB() {
    if (GM::Input.IsButtonPressed(0, ZVBHV_INPUT_BUTTON_TYPE(0))) {
        return gButtonReleased ? 0 : 1;
    }
    gButtonReleased = 1;
    return 1;
}

int zvbuPlayMovie(const char* name, int fadeScreen, int (*callback)(), int keepSoundsPaused) {
    // The folder is either a known folder name or the level's own name, which fits its buffer.
    char folder[kLevelToLoadSize];
    GetCurrentLevelPs2Name(folder);
    char path[kMoviePathSize];
    if (!name) {
        hlpERROR("\"zvbuPlayMovie\": no movie name, nothing played");
        return 0;
    }
    const size_t folderLength = std::strlen(folder);
    const size_t nameLength = std::strlen(name);
    // The path needs both names, the backslash and the closing zero, hence >=: lengths 5 and 8
    // make 14 characters and need 15 bytes. Both refusals come before sound, screen or music is
    // touched.
    if (folderLength + 1 + nameLength >= sizeof path) {
        hlpERROR("\"zvbuPlayMovie\": movie \"%s\" of the level folder \"%s\" too long for its "
                 "path, not played",
                 name, folder);
        return 0;
    }
    std::memcpy(path, folder, folderLength);
    path[folderLength] = '\\';
    // The extra byte copies the name's closing zero, which ends the whole path.
    std::memcpy(path + folderLength + 1, name, nameLength + 1);

    GM::ScreenShaker.Set(0.0f, 0.0f);
    GM::m_SubtitleBar.Clear();
    if (pAudContext) {
        pAudContext->Pause(1);
    }
    if (fadeScreen) {
        fade(0.0f, kGammaStep);
    }
    GM::Music.StopMusic(1);
    // Cleared just before playback, so a press seen in an earlier movie does not count as a
    // release for this one.
    gButtonReleased = 0;
    GM::Input.Reset(0);
    int (*cb)() = callback ? callback : pInputCB;
    // With subtitles off, no text table is handed over at all.
    if (GM::GameData.Subtitles) {
        gfxPlayMovie(path, cb, GM::pLevelCSMlt, 1);
    } else {
        gfxPlayMovie(path, cb, nullptr, 0);
    }
    // A caller that asks to keep sounds paused has to resume them itself; the music restarts
    // either way.
    if (!keepSoundsPaused && pAudContext) {
        pAudContext->Pause(0);
    }
    GM::Music.StartMusic(1);
    if (fadeScreen) {
        // Runs the first fade backwards, from black at t = 1 towards full brightness.
        fade(1.0f, -kGammaStep);
    }
    int touched = 0;
    for (int b = 0; b <= kLastConsumedButton; ++b) {
        touched = INP_BTN_TOUCHED(0, b);
    }
    return touched;
}
