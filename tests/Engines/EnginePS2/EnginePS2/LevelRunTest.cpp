// The sample level played headless with a scripted pad, drawn by the software synthesizer:
// the same frames on every run, its model animating, its player's figure on its idle and reading
// the pad (walking under its stick), START pausing and resuming it with the game manager's text
// still drawn over it, CROSS reloading it with the reload count carried over in the group state,
// and every pool given back when the level goes. The test plays 410 frames with a reload after 200
// and 400 (the loads run different lengths, so what a frame leaves behind shows at the releases)
// and hashes every frame; scripts/soak plays DV_SOAK_FRAMES frames, reloading every DV_SOAK_RELOAD
// frames and hashing every DV_SOAK_HASH_EVERY-th. After the last frame the player's save records
// go through the state broadcast and back. A shorter run kills the figure with SQUARE (the gun
// drawn), whose death fails the mission, and continues it after the game-over movie, recording
// the sound of each load's first second.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"
// Before the object engine's header, whose enumerator shares the model record's name.
#include "CORE/Anm/DelMorAnm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Hps.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "BHVLIB/ZVBhv_Script.h"
#include "CORE/Anm/DelMorManager.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_DelMorMesh.h"
#include "CORE/Gfx/PS2/VertexBuffer.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/ScriptVM/QenVS.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "Host/Spu/AudioOut.h"
#include "MainRun.h"
#include "SamplePlayer.h"
#include "support/DiscBuilder.h"
#include "support/PadScript.h"
#include "support/PlayerRigFigure.h"
#include "support/SampleGameManager.h"
#include "support/SampleModel.h"

namespace {

long envNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    const long value = text ? std::strtol(text, nullptr, 10) : 0;
    return value > 0 ? value : fallback;
}

const long kFrames = envNumber("DV_SOAK_FRAMES", 410);
const long kReloadEvery = envNumber("DV_SOAK_RELOAD", 200);
const long kHashEvery = envNumber("DV_SOAK_HASH_EVERY", 1);
// START is pressed as these level frames are shown: the level pauses, then resumes.
constexpr long kPauseAt = 230, kResumeAt = 270;

HostGs* g_gs = nullptr;
long g_played = 0; // level frames shown, across reloads
// The run ends after this level frame (the failure run ends on its own).
long g_lastFrame = kFrames;
PadScript g_pads;
// Crouch (Left Ctrl, a toggle) and stand up again, then walk forward (W on the keyboard pad) and
// turn while the level plays, for a while with the view button (Left Shift) held; in blanks from
// the level's start, which comes when the demo's movies have played.
constexpr uint32_t kCrouchAt = 40, kStandAt = 70, kWalkAt = 100, kViewFrom = 130, kViewTo = 150;
void levelPads(uint32_t start) {
    g_pads.at(start + kCrouchAt).press(0, PAD_L2).at(start + kCrouchAt + 2).release(0, PAD_L2);
    g_pads.at(start + kStandAt).press(0, PAD_L2).at(start + kStandAt + 2).release(0, PAD_L2);
    g_pads.at(start + kWalkAt).leftStick(0, 128, 0).rightStick(0, 200, 128);
    g_pads.at(start + kViewFrom).press(0, PAD_L1).at(start + kViewTo).release(0, PAD_L1);
}
// The script's two lines leave at least this many of them.
constexpr int kTextPixelsAtLeast = 200;

// Pixels as red as the game manager's pale yellow text in the screen's top-left corner, where
// the sample level's script draws its lines: none of the blue walls there comes near.
int textPixels(const GsFrame& frame) {
    int n = 0;
    for (int y = 0; y < frame.height / 4; ++y) {
        for (int x = 0; x < frame.width / 3; ++x) {
            n += (frame.at(x, y) >> 16) >= 0x90;
        }
    }
    return n;
}

// The model's animation system and the animation its script plays, or null.
DELMORANM_SYSTEM* modelAnimation(int* playing) {
    sQENOBJECT* o = sampleModelInLevel();
    const auto* script = o ? dynamic_cast<ZVBhv_Script*>(bhvInstance(o)) : nullptr;
    // The script's block holds words: the system's address, then the animation playing.
    const auto* block = script ? static_cast<const uint32_t*>(script->GetPrivate()) : nullptr;
    if (!block) {
        return nullptr;
    }
    *playing = int(block[1]);
    return hostPtr<DELMORANM_SYSTEM>(block[0]);
}

// The id of the player's current state, -1 when none.
int playerStateId(const ZVBhv_Player* p) {
    for (int id = 0; id < p->GetStateCount(); ++id) {
        if (p->GetState(id) == p->GetCurrentState()) {
            return id;
        }
    }
    return -1;
}

// A line on the player after a frame: its state, whether it reads the forward move, the
// animation its body stack plays, a thigh's rotation, its speed range and its position.
void reportPlayer(long frame) {
    ZVBhv_Player* p = levelPlayer();
    struct QEN_OBJECT_DELMORMESH* data = p ? p->Anim.pData.get() : nullptr;
    if (!data) {
        return;
    }
    ZVBhv_AnimStack& body = p->Anim.Stack(ZVBHV_PLR_ANM_STACK_BODY);
    // Asked afresh: a state hands over to idling with the moves forced false for its frame.
    // The player resets its conditions at the start of every frame.
    p->CondMoveForwardPressed.Reset();
    const int thigh = delmorScene_GetNodeFromId(data->pScene, kRigFigureNodeIds[11]);
    const auto* xforms = static_cast<const sDELMORNODEXFORM*>(data->pNodeXForms.get());
    sMTHQUAT q = thigh >= 0 ? xforms[thigh].Rotation : sMTHQUAT{};
    // q and -q are the same turn.
    const float sign = q.w < 0.0f ? -1.0f : 1.0f;
    char line[224];
    std::snprintf(line, sizeof line,
                  "PLAYER %ld state %d forward %d body %d band %d at %.3f %.3f %.3f thigh %.5f "
                  "%.5f %.5f %.5f",
                  frame, playerStateId(p), p->CondMoveForwardPressed.IsTrue() ? 1 : 0,
                  body.PlayingId(), int(p->SpeedBand), double(p->Position.x), double(p->Position.y),
                  double(p->Position.z), double(sign * q.x), double(sign * q.y), double(sign * q.z),
                  double(sign * q.w));
    childLine(line);
}

// The player's group and level records sent out with every other object's through the state
// broadcast, the life, the ammunition and the continue point they hold changed, then both read
// back. A line with what the records hold after the loads and the state the player is left in.
void roundTripRecords() {
    ZVBhv_Player* p = levelPlayer();
    if (!p) {
        return;
    }
    // A weapon lent for the save, so a slot of the record holds ammunition.
    const uint16_t carried = p->Gear.WeaponCount;
    const ZVBhv_PlayerGear_Weapon first = p->Gear.Weapons[0];
    p->Gear.WeaponCount = 1;
    p->Gear.Weapons[0].Type = 2;
    p->Gear.Weapons[0].Ammo = 30;
    p->Life.life = 0.625f;
    const MTH_VECTOR3 at{120, -30, 0}, facing{0, 1, 0};
    p->SetContinueData(&at, &facing);
    IoExSaveGroupState();
    IoExSaveLevelState();

    p->Gear.Weapons[0].Ammo = 5;
    p->Life.life = 0.25f;
    const MTH_VECTOR3 later{300, 40, 0}, laterFacing{-1, 0, 0};
    p->SetContinueData(&later, &laterFacing);
    IoExLoadGroupState();
    IoExLoadLevelState();
    p->Gear.WeaponCount = carried;
    p->Gear.Weapons[0] = first;

    const ZVBHV_PLR_GROUPRECORD& g = p->GroupRecord;
    const ZVBHV_PLR_LEVELRECORD& l = p->LevelRecord;
    HostHeapScope heap;
    char line[192];
    std::snprintf(line, sizeof line,
                  "RECORDS life %.3f weapon %d ammo %u next %d at %.1f %.1f %.1f facing %.1f %.1f "
                  "%.1f reset %d",
                  double(g.Life), g.WeaponTypes[0], unsigned(g.WeaponAmmo[0]), g.WeaponTypes[1],
                  double(l.Position.x), double(l.Position.y), double(l.Position.z),
                  double(l.Direction.x), double(l.Direction.y), double(l.Direction.z),
                  p->GetCurrentState() == &p->StateReset);
    childLine(line);
}

// Which of the screen effects the level's script asks for are on after a frame.
void reportEffects(long frame) {
    const CScreenFilterFX& filter = ZVBhv_GameManager::ScreenFilter;
    bool shaking = false;
    for (float left : ZVBhv_GameManager::ScreenShaker.TimeLeft) {
        shaking = shaking || left > 0.0f;
    }
    char line[96];
    std::snprintf(line, sizeof line, "EFFECTS %ld fade %d letterbox %d smoke %d shake %d", frame,
                  filter.FadeRemaining > 0.0f, filter.LetterboxBlend > 0.0f,
                  (ZVBhv_GameManager::SmokeFilter.Flags & 0x1) != 0, shaking);
    childLine(line);
}

// Lines for the test: the hash of what the display shows after a frame's flip; the pools'
// free bytes when a load has emptied the level pool, once it has read the texture bank, when a
// level's release is done (before its pool is emptied) and once the run is over.
class FrameHasher : public cSHELLSERVICES {
public:
    int BlitAndFlip() override {
        const int shown = cSHELLSERVICES::BlitAndFlip();
        if (gbGameStarted && ++g_played <= g_lastFrame && g_played % kHashEvery == 0) {
            HostHeapScope heap;
            char line[96];
            const GsFrame frame = g_gs->readOut();
            std::snprintf(line, sizeof line, "HASH %ld %016llx", g_played,
                          static_cast<unsigned long long>(gsFrameHash(frame)));
            childLine(line);
            std::snprintf(line, sizeof line, "TEXT %ld %d", g_played, textPixels(frame));
            childLine(line);
            int playing = 0;
            if (DELMORANM_SYSTEM* anim = modelAnimation(&playing)) {
                std::snprintf(line, sizeof line, "POSE %ld anim %d loops %u %s", g_played, playing,
                              delmoranmSysGetLoopCnt(anim),
                              delmoranmSysIsBlendOver(anim) ? "still" : "blending");
                childLine(line);
            }
            reportPlayer(g_played);
            if (const auto* count =
                    static_cast<const int32_t*>(qenVS_GetDataExportPtr(kReloadCountExport))) {
                std::snprintf(line, sizeof line, "RELOADS %ld %d", g_played, *count);
                childLine(line);
            }
            reportEffects(g_played);
            if (Hps::FirstSystem()) {
                std::snprintf(line, sizeof line, "BLAST %ld", g_played);
                childLine(line);
            }
            // DV_LEVELRUN_TGA=DIR keeps every 50th frame a person can look at.
            if (const char* dir = std::getenv("DV_LEVELRUN_TGA"); dir && g_played % 50 == 0) {
                std::snprintf(line, sizeof line, "/frame%04ld.tga", g_played);
                gsWriteTga((std::string(dir) + line).c_str(), frame);
            }
        }
        if (gbGameStarted && g_played == g_lastFrame) {
            roundTripRecords();
        }
        // The last frame is drawn without the model.
        bDisableSkinned = gbGameStarted && g_played + 1 == g_lastFrame;
        return shown;
    }
    bool LoadTextureBank(const char* imagePath, uint32_t frontSize, sMEMX* pool) override {
        reportPools("LOAD");
        const bool loaded = cSHELLSERVICES::LoadTextureBank(imagePath, frontSize, pool);
        reportPools("BANK");
        return loaded;
    }
    void LevelReleased(sMEMX*) override { reportPools("RELEASED"); }
    static void reportPools(const char* when) {
        char line[96];
        std::snprintf(line, sizeof line, "%s level %d global %d", when,
                      memxGetFreeMem(&KELT.levelPool), memxGetFreeMem(&KELT.globalPool));
        childLine(line);
    }
};

// What the level holds once started: zones, their drawable buffers, textured map slots and
// objects by type.
void reportContent() {
    int buffers = 0;
    for (uint32_t z = 0; pISP && z < pISP->ZoneCount; ++z) {
        const sISPZONEPORTALS* zone = qenISP_GetZone(z);
        const auto* cache = hostPtr<const sISPZONECACHE>(zone->DrawCache);
        const auto* entries = cache ? hostPtr<const uint8_t>(cache->Entries) : nullptr;
        for (uint32_t i = 0; entries && i < cache->Count; ++i) {
            const auto* vb = reinterpret_cast<const CVertexBuffer*>(
                entries + i * ISP_ZONECACHE_ENTRY_SIZE + ISP_ZONECACHE_VB_OFFSET);
            buffers += vb->pHeader && vb->pDisplayList;
        }
    }
    int textured = 0;
    for (const PS2_MAPSLOT& slot : pPS2Context->MapSlots) {
        textured += slot.info && slot.texture;
    }
    auto count = [](uint32_t type) {
        int n = 0;
        for (sQENOBJECT* o = qenOB_FindFirstByType(type); o; o = qenOB_FindNextByType(o)) {
            ++n;
        }
        return n;
    };
    // Objects the draw pass reaches: drawable and listed in a zone.
    int placed = 0;
    for (uint32_t z = 0; pISP && pStaticObjects && z < pISP->ZoneCount; ++z) {
        for (uint16_t i = 0; pStaticObjects[z] && i < pStaticObjCount[z]; ++i) {
            placed += (pStaticObjects[z][i]->Flags & 0x1) != 0;
        }
    }
    int playing = 0;
    const int animated = modelAnimation(&playing) != nullptr;
    char line[160];
    std::snprintf(line, sizeof line,
                  "CONTENT zones %u buffers %d textured %d lights %d sprites %d "
                  "volumes %d placed %d models %d animated %d",
                  pISP ? pISP->ZoneCount : 0, buffers, textured, count(QEN_OBJECT_LIGHT),
                  count(QEN_OBJECT_SPRITE), count(QEN_OBJECT_XGONE), placed,
                  count(QEN_OBJECT_DELMORMESH), animated);
    childLine(line);
    // The script's settings: every one but the scanner's battery time at its normal value.
    int normal = 0;
    for (float setting : ZVBhv_GameManager::DifficultySetting) {
        normal += setting == 1.0f;
    }
    std::snprintf(line, sizeof line, "DIFFICULTY %d normal %d",
                  int(ZVBhv_GameManager::PlayerData.Difficulty), normal);
    childLine(line);
}

// A tap from the next blank on, after everything scripted before.
void tap(uint32_t button) {
    const uint32_t now = hostVblankCount();
    HostHeapScope heap;
    g_pads.at(now + 1).press(0, button).at(now + 3).release(0, button).install();
}

// The first pad plugged with nothing pressed from now on.
void quietPads() {
    HostHeapScope heap;
    g_pads = PadScript();
    g_pads.at(0).plug(0);
    g_pads.install();
}

void levelFrame() {
    static bool reported = false;
    if (gbGameStarted && !reported) {
        reported = true;
        reportContent();
    }
    // Once the level plays, the START taps that brought the demo past its movies stop: they
    // would pause it.
    static bool started = false;
    if (gbGameStarted && !started) {
        started = true;
        quietPads();
        HostHeapScope heap;
        levelPads(hostVblankCount());
        g_pads.install();
    }
    // The pause box pulses over the frozen world: off the screen, the world's frames compare.
    if (gbGameStarted && ZVBhv_GameManager::IsInPauseGame()) {
        ZVBhv_GameManager::m_MsgBox.X = 1000;
    }
    static long tapped = 0;
    if (gbGameStarted && (g_played == kPauseAt || g_played == kResumeAt) && tapped != g_played) {
        tapped = g_played;
        tap(PAD_START);
    }
    // The level's script reloads it on CROSS.
    static long lastSwitch = 0;
    if (gbGameStarted && g_played - lastSwitch >= kReloadEvery && g_played < g_lastFrame) {
        lastSwitch = g_played;
        tap(PAD_CROSS);
    }
    if (g_played >= g_lastFrame) {
        qenGL_LevelSwitch("FRONTEND");
    }
}

MainChild playSampleLevel(const DiscBuilder& disc) {
    return startMain(
        {}, disc,
        [] {
            {
                HostHeapScope heap;
                g_gs = new HostGs;
            }
            hostGsSetSink(g_gs);
            drivenClock();
            static FrameHasher hasher;
            shellSetServices(&hasher);
            g_pads.at(0).plug(0);
            tapEvery(g_pads, 1, 150, PAD_START);
            g_pads.install();
            g_onVblank = levelFrame;
        },
        [] { FrameHasher::reportPools("END"); });
}

// The failure run: the first load is reloaded with CROSS at once; once the second load's first
// second has sounded, CIRCLE draws the gun and, once it is out, SQUARE kills the figure, whose
// death fails the mission: the screen and the music fade, the game-over movie plays, and CROSS,
// tapped from then until the level goes, continues it. The first second of each reload's output is
// kept, from the first blank the level plays in.
constexpr uint32_t kLoadSoundFrames = 48000;
constexpr uint32_t kGunDrawnAfter = 60;

class LoadSound : public HostAudioSink {
public:
    void write(const int16_t* stereo, uint32_t frames) override {
        const uint32_t take = capturing ? std::min(frames, kLoadSoundFrames - captured) : 0;
        for (uint32_t i = 0; i < 2 * take; ++i) {
            hash = (hash ^ uint16_t(stereo[i])) * 0x100000001B3ull;
            magnitude += uint64_t(std::abs(int(stereo[i])));
        }
        captured += take;
        done = done || (capturing && captured == kLoadSoundFrames);
        capturing = capturing && !done;
    }
    void restart() {
        *this = LoadSound();
        capturing = true;
    }
    bool capturing = false, done = false;
    uint32_t captured = 0;
    uint64_t hash = 0xCBF29CE484222325ull, magnitude = 0;
};
LoadSound g_loadSound;

void failedLevelFrame() {
    static bool started = false, failed = false, continuing = false;
    static int loads = 0, sounded = 0;
    static uint32_t drawnAt = 0;
    if (gbGameStarted && !started) {
        started = true;
        ++loads;
        quietPads();
        if (loads == 1) {
            tap(PAD_CROSS);
        } else {
            g_loadSound.restart();
        }
    }
    // The CROSS taps stop as the level goes: the next load must not see them.
    if (!gbGameStarted && started) {
        started = false;
        quietPads();
    }
    if (g_loadSound.done) {
        g_loadSound.done = false;
        sounded = loads;
        {
            HostHeapScope heap;
            char line[160];
            std::snprintf(line, sizeof line, "SOUND load %d hash %016llx magnitude %llu music %d",
                          loads, static_cast<unsigned long long>(g_loadSound.hash),
                          static_cast<unsigned long long>(g_loadSound.magnitude),
                          (ZVBhv_GameManager::Music.Flags & ZVBHV_MUSIC_FLAG_ON) != 0);
            childLine(line);
        }
        if (loads == 3) {
            qenGL_LevelSwitch("FRONTEND");
        }
    }
    // The gun is drawn first: holstered, SQUARE is the scanner's.
    if (gbGameStarted && sounded == 2 && !drawnAt) {
        drawnAt = hostVblankCount();
        tap(PAD_CIRCLE);
    }
    if (gbGameStarted && drawnAt && hostVblankCount() == drawnAt + kGunDrawnAfter && !failed) {
        failed = true;
        tap(PAD_SQUARE);
    }
    if (!continuing && ZVBhv_GameManager::ScreenFail.State == SCREENFAIL_MOVIE) {
        continuing = true;
        const uint32_t now = hostVblankCount();
        HostHeapScope heap;
        tapEvery(g_pads, now + 1, now + 3000, PAD_CROSS);
        g_pads.install();
    }
}

MainChild playFailedLevel(const DiscBuilder& disc) {
    return startMain({}, disc, [] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
        }
        hostGsSetSink(g_gs);
        hostAudioSetSink(&g_loadSound);
        drivenClock();
        g_lastFrame = 100000;
        static FrameHasher hasher;
        shellSetServices(&hasher);
        g_pads.at(0).plug(0);
        tapEvery(g_pads, 1, 150, PAD_START);
        g_pads.install();
        g_onVblank = failedLevelFrame;
    });
}

// The model turns, loops after 24 frames and cross-fades to its lean over the next 9, while the
// player's camera eases out behind the figure. Nearly every frame differs from the one before;
// but while paused, the frames and the model's pose stay as they were, and the text stays
// drawn.
void checkModelPlays(const StartupRun& run) {
    const std::vector<std::string> poses = linesStarting(run, "POSE ");
    ASSERT_EQ(poses.size(), size_t(kFrames));
    EXPECT_EQ(poses[19], "POSE 20 anim 1 loops 0 still");
    EXPECT_EQ(poses[24], "POSE 25 anim 2 loops 0 blending");
    EXPECT_EQ(poses[29], "POSE 30 anim 2 loops 0 blending");
    EXPECT_EQ(poses[34], "POSE 35 anim 2 loops 0 still");
    const std::vector<std::string> hashes = linesStarting(run, "HASH ");
    const std::vector<std::string> texts = linesStarting(run, "TEXT ");
    const std::vector<std::string> effects = linesStarting(run, "EFFECTS ");
    ASSERT_EQ(texts.size(), size_t(kFrames));
    ASSERT_EQ(effects.size(), size_t(kFrames));
    auto clear = [&](size_t i) {
        return effects[i].find(" fade 0 letterbox 0 ") != std::string::npos;
    };
    int textChecked = 0;
    auto tail = [](const std::string& line) { return line.substr(line.rfind(' ')); };
    auto pose = [&](size_t i) { return poses[i].substr(poses[i].find(" anim")); };
    // Frames are numbered from 1; the tap takes effect on the game's next frame or the one after.
    // The player's camera eases out behind the figure, so the pause shows a frame later.
    // The pause box shows in the first paused frame, before the run moves it off the screen.
    const size_t pausedFrom = kPauseAt + 5, pausedTo = kResumeAt;
    int still = 0;
    for (size_t i = 1; i < hashes.size(); ++i) {
        const bool paused = i >= pausedFrom && i < pausedTo;
        if (paused) {
            EXPECT_EQ(tail(hashes[i]), tail(hashes[i - 1])) << hashes[i];
            EXPECT_EQ(pose(i), pose(i - 1)) << poses[i];
        } else if (i < kPauseAt || i > kResumeAt + 3) {
            still += tail(hashes[i]) == tail(hashes[i - 1]);
        }
        // The fade and the letterbox bars cover the text; CROSS takes a frame or two to reach
        // the script, and a reload's first frame is shown before the new level's first
        // after-draw pass.
        const bool reloading = i >= size_t(kReloadEvery) && i % size_t(kReloadEvery) < 4;
        if (!reloading && clear(i) && clear(i - 1)) {
            ++textChecked;
            EXPECT_GT(std::stoi(tail(texts[i])), kTextPixelsAtLeast) << texts[i];
        }
    }
    EXPECT_GT(textChecked, 20);
    // The model stands behind the player's camera: a frame in which neither the eye nor the
    // idling figure moves far enough to change a pixel now and then repeats the one before.
    EXPECT_LT(still, 5);
}

// The player over the first load: it stands idle, crouches when crouch is toggled (the crouch-down
// plays out whole: the sample figure's takes 2 s, most of the load), stands up again since it has
// been toggled back meanwhile (the stand-up takes 0.25 s), then walks away from the camera under
// the movement stick, speeding up through the walk's four ranges to a run while it stays on the
// first room's floor. Its animations turn the thigh every frame; it
// reads the forward move while W is held, but not while the view button is held too (from
// blank 130 to 150 of the level), which leaves the walk going: the stick is still pushed.
void checkPlayer(const StartupRun& run) {
    constexpr int kStay = 14, kStayC = 19, kMoveF = 33;
    constexpr float kRoomSize = 400;
    const std::vector<std::string> lines = linesStarting(run, "PLAYER ");
    ASSERT_GE(lines.size(), size_t(kReloadEvery));
    std::vector<std::pair<int, long>> forwardRuns; // value, frames
    std::vector<int> states, bodies, bands;        // each change
    long standUpFrames = 0;
    float startX = 0, startY = 0, endX = 0, endY = 0;
    long walkFrom = 0;
    std::string previousThigh;
    for (long i = 0; i < kReloadEvery; ++i) {
        long frame = 0;
        int state = -1, forward = -1, body = -1, band = -1;
        float x = 0, y = 0, z = 0;
        char thigh[64] = {};
        ASSERT_EQ(std::sscanf(lines[size_t(i)].c_str(),
                              "PLAYER %ld state %d forward %d body %d band %d at %f %f %f "
                              "thigh %63[^\n]",
                              &frame, &state, &forward, &body, &band, &x, &y, &z, thigh),
                  9)
            << lines[size_t(i)];
        EXPECT_GT(x, 0.0f) << lines[size_t(i)];
        EXPECT_LT(x, kRoomSize) << lines[size_t(i)];
        EXPECT_LT(std::fabs(y), kRoomSize / 2) << lines[size_t(i)];
        EXPECT_LT(std::fabs(z), 0.01f) << lines[size_t(i)];
        if (state == kMoveF && (bands.empty() || bands.back() != band)) {
            bands.push_back(band);
        }
        if (state != kMoveF) {
            startX = endX = x, startY = endY = y;
            walkFrom = i + 1;
        } else {
            endX = x, endY = y;
        }
        EXPECT_NE(thigh, previousThigh) << lines[size_t(i)];
        previousThigh = thigh;
        if (states.empty() || states.back() != state) {
            states.push_back(state);
        }
        if (bodies.empty() || bodies.back() != body) {
            bodies.push_back(body);
        }
        standUpFrames += body == 9 ? 1 : 0;
        if (forwardRuns.empty() || forwardRuns.back().first != forward) {
            forwardRuns.push_back({forward, 0});
        }
        ++forwardRuns.back().second;
    }
    EXPECT_EQ(states, (std::vector<int>{kStay, kStayC, kStay, kMoveF}));
    // Idle, crouch down, crouched idle, stand up, idle, then the walk's four ranges.
    EXPECT_EQ(bodies, (std::vector<int>{3, 36, 31, 9, 3, 2, 11, 6, 27}));
    EXPECT_EQ(bands, (std::vector<int>{0, 1, 2, 3}));
    // The walk starts some 20 frames before the reload: from rest that covers about 7 units.
    EXPECT_GT(std::hypot(endX - startX, endY - startY), 5.0f) << lines[size_t(walkFrom)] << "\n"
                                                              << lines[size_t(kReloadEvery - 1)];
    EXPECT_EQ(standUpFrames, 15);
    ASSERT_EQ(forwardRuns.size(), 4u);
    const int values[4] = {0, 1, 0, 1};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(forwardRuns[i].first, values[i]) << i;
    }
    EXPECT_EQ(forwardRuns[2].second, 20);
}

// The count the script keeps: 0 through the first load, up by one with each CROSS reload, so 2
// in the last frames. It never goes back, and changes only within the frames of a reload.
void checkReloads(const StartupRun& run) {
    const std::vector<std::string> lines = linesStarting(run, "RELOADS ");
    ASSERT_EQ(lines.size(), size_t(kFrames));
    int previous = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        long frame = 0;
        int count = -1;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "RELOADS %ld %d", &frame, &count), 2) << lines[i];
        if (count != previous) {
            EXPECT_EQ(count, previous + 1) << lines[i];
            EXPECT_LT(frame % kReloadEvery, 5) << lines[i];
        }
        previous = count;
    }
    EXPECT_EQ(lines.front(), "RELOADS 1 0");
    EXPECT_EQ(previous, 2);
}

// Each load fades in, and the script's effects come and go within its first frames: every one
// is on for a while, and none is left once they are over.
void checkEffects(const StartupRun& run) {
    const std::vector<std::string> lines = linesStarting(run, "EFFECTS ");
    ASSERT_EQ(lines.size(), size_t(kFrames));
    for (long load = 0; (load + 1) * kReloadEvery <= kFrames; ++load) {
        // A load the pause falls in keeps its effects for longer.
        const bool paused = kPauseAt >= load * kReloadEvery && kPauseAt < (load + 1) * kReloadEvery;
        int on[4] = {};
        for (long f = load * kReloadEvery; f < (load + 1) * kReloadEvery && f < kFrames; ++f) {
            long frame = 0;
            int now[4] = {};
            ASSERT_EQ(std::sscanf(lines[size_t(f)].c_str(),
                                  "EFFECTS %ld fade %d letterbox %d smoke %d shake %d", &frame,
                                  &now[0], &now[1], &now[2], &now[3]),
                      5)
                << lines[size_t(f)];
            const bool over = !paused && f - load * kReloadEvery >= kSampleEffectsOverAt;
            for (int e = 0; e < 4; ++e) {
                on[e] += now[e];
                if (over) {
                    EXPECT_EQ(now[e], 0) << lines[size_t(f)];
                }
            }
        }
        for (int e = 0; e < 4; ++e) {
            EXPECT_GT(on[e], 3) << "load " << load << " effect " << e;
        }
    }
}

TEST(LevelRun, PlaysTheSameFramesTwiceAndGivesBackItsPools) {
    DiscBuilder disc;
    demoDisc(disc);
    const std::vector<StartupRun> runs =
        finishMains({playSampleLevel(disc), playSampleLevel(disc)});
    const StartupRun& first = runs[0];
    const StartupRun& second = runs[1];
    EXPECT_EQ(first.status, 0);
    EXPECT_FALSE(first.mentions("ERROR"));

    // Three rooms, a floor, walls and a ceiling each and the second room's hot panel, seven
    // maps in slots (a floor map per room, the pool's water and the hot map), the game manager's
    // twelve effect maps (six of them the HUD's sheets, the first also the particles', the menus'
    // also the hits'; one the decals' and the shock rings', one the explosions' fireballs), the
    // alarm lights' map and the sensor's column map, the security camera's two force-field maps
    // (one of them the laser wall's too), a light per room, the laser wall's two panels (sprites
    // that their behaviour places and draws), two sprites, the pool, two pillars, the sensor's
    // post, the security camera's pole, the two grapple points' hooks, the second room's crate,
    // locker, hiding place and container and the hazard square, the third room's six boxes of
    // lasers and beam (the doorway's two posts, the mirror panel, the emitter's housing, the
    // beam's two posts), each drawn in the one room it stands in, undrawn volumes at the far end
    // and before the first doorway (the alarm zone), the course's two undrawn marked volumes and
    // its ladder's two undrawn markers, the map's three undrawn check points, and the model, which
    // its script animates, the post, the security camera's head and pole, the turret, the drone,
    // and the player's figure with the two lights it carries for its radio messages, and the HUD
    // viewers' two shared lights.
    EXPECT_EQ(linesStarting(first, "CONTENT "),
              std::vector<std::string>{"CONTENT zones 3 buffers 10 textured 23 lights 7 sprites 5 "
                                       "volumes 24 placed 20 models 7 animated 1"});

    EXPECT_EQ(linesStarting(first, "DIFFICULTY "),
              std::vector<std::string>{"DIFFICULTY 1 normal 35"});

    // The records read back hold what was saved, not what the player had meanwhile, and the
    // player is set to start again from them.
    EXPECT_EQ(linesStarting(first, "RECORDS "),
              std::vector<std::string>{"RECORDS life 0.625 weapon 2 ammo 30 next -1 at 120.0 "
                                       "-30.0 0.0 facing 0.0 1.0 0.0 reset 1"});

    const std::vector<std::string> hashes = linesStarting(first, "HASH ");
    // scripts/soak keeps the first run's hashes to compare builds with each other.
    if (const char* out = std::getenv("DV_SOAK_HASH_FILE")) {
        if (FILE* f = std::fopen(out, "w")) {
            for (const std::string& h : hashes) {
                std::fprintf(f, "%s\n", h.c_str());
            }
            std::fclose(f);
        }
    }
    ASSERT_EQ(long(hashes.size()), kFrames / kHashEvery);
    EXPECT_EQ(hashes, linesStarting(second, "HASH "));
    EXPECT_EQ(linesStarting(first, "POSE "), linesStarting(second, "POSE "));
    EXPECT_EQ(linesStarting(first, "PLAYER "), linesStarting(second, "PLAYER "));
    EXPECT_EQ(linesStarting(first, "RELOADS "), linesStarting(second, "RELOADS "));
    EXPECT_EQ(linesStarting(first, "EFFECTS "), linesStarting(second, "EFFECTS "));
    // Each load's first small explosion goes off two seconds in and plays on to the reload.
    EXPECT_GT(linesStarting(first, "BLAST ").size(), 100u);
    EXPECT_EQ(linesStarting(first, "BLAST "), linesStarting(second, "BLAST "));
    if (kFrames == 410 && kReloadEvery == 200 && kHashEvery == 1) {
        checkModelPlays(first);
        checkPlayer(first);
        checkReloads(first);
        checkEffects(first);
    }

    // Every release leaves the pools as the one before it left them, measured before the level
    // pool is emptied wholesale: the loads play different numbers of frames, and what a frame
    // or an earlier level left behind would show as a difference. The first load also gives the
    // global pool the start-up scratch buffer.
    struct Pools {
        int level = 0, global = 0;
    };
    auto pools = [](const std::string& line) {
        Pools p;
        std::sscanf(line.c_str(), "%*s level %d global %d", &p.level, &p.global);
        return p;
    };
    const std::vector<std::string> loads = linesStarting(first, "LOAD ");
    const std::vector<std::string> banked = linesStarting(first, "BANK ");
    const std::vector<std::string> released = linesStarting(first, "RELEASED ");
    const std::vector<std::string> ends = linesStarting(first, "END ");
    ASSERT_EQ(long(loads.size()), (kFrames - 1) / kReloadEvery + 1);
    ASSERT_EQ(banked.size(), loads.size());
    ASSERT_EQ(released.size(), loads.size());
    ASSERT_EQ(ends.size(), 1u);
    const Pools start = pools(loads[0]), reload = pools(loads.size() > 1 ? loads[1] : loads[0]),
                end = pools(ends[0]), firstRelease = pools(released[0]);
    EXPECT_LT(start.global, end.global);
    if (loads.size() > 1) {
        EXPECT_EQ(end.global, reload.global);
    }
    for (size_t i = 1; i < loads.size(); ++i) {
        EXPECT_EQ(pools(released[i]).level, firstRelease.level) << i;
        EXPECT_EQ(pools(released[i]).global, firstRelease.global) << i;
        EXPECT_EQ(pools(loads[i]).global, reload.global) << i;
    }
    std::printf("%ld frames, %zu loads. Level pool free after the bank %d, after the release %d "
                "(left behind %d). Global pool free before the second load %d, at the end %d "
                "(growth %d)\n",
                kFrames, loads.size(), pools(banked.back()).level, pools(released.back()).level,
                pools(banked.back()).level - pools(released.back()).level, reload.global,
                end.global, reload.global - end.global);
}

} // namespace

namespace {

// A mission failed by the death SQUARE gives (the gun drawn) and continued with CROSS after the
// game-over movie: the level loads again and its first second sounds as after a plain reload (the
// fade's silence is gone, the music is on again), and two runs show the same frames. Two reloads
// are compared: the first load's streamed chime starts at another gain for its first half second.
TEST(LevelRun, AFailedMissionContinuesWithTheLevelAsItStarted) {
    DiscBuilder disc;
    demoDisc(disc);
    const std::vector<StartupRun> runs =
        finishMains({playFailedLevel(disc), playFailedLevel(disc)});
    const StartupRun& first = runs[0];
    EXPECT_EQ(first.status, 0);
    EXPECT_FALSE(first.mentions("ERROR"));
    EXPECT_TRUE(first.mentions("MOVIES\\GENERIC\\E_OVER.PSS"));
    EXPECT_EQ(linesStarting(first, "LOAD ").size(), 3u);

    const std::vector<std::string> sounds = linesStarting(first, "SOUND ");
    ASSERT_EQ(sounds.size(), 2u);
    // Each run hears the same; the continued load's second differs from the plain reload's
    // only by a few units of total magnitude (the listener's first frames on the player's head
    // are not yet the same in both), so the two are compared in size.
    EXPECT_EQ(linesStarting(runs[1], "SOUND "), sounds);
    unsigned long long magnitude = 0, reloaded = 0;
    int music = 0, reloadedMusic = 0;
    ASSERT_EQ(std::sscanf(sounds[1].c_str(), "SOUND load 3 hash %*s magnitude %llu music %d",
                          &magnitude, &music),
              2)
        << sounds[1];
    ASSERT_EQ(std::sscanf(sounds[0].c_str(), "SOUND load 2 hash %*s magnitude %llu music %d",
                          &reloaded, &reloadedMusic),
              2)
        << sounds[0];
    EXPECT_EQ(music, 1);
    EXPECT_EQ(reloadedMusic, 1);
    EXPECT_GT(magnitude, 1000000u);
    EXPECT_NEAR(double(magnitude), double(reloaded), 1e-6 * double(reloaded));

    const std::vector<std::string> hashes = linesStarting(first, "HASH ");
    EXPECT_GT(hashes.size(), 120u);
    EXPECT_EQ(hashes, linesStarting(runs[1], "HASH "));
}

} // namespace
