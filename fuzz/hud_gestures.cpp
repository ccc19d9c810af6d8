// Arbitrary bytes as the first controller's stick frame by frame for 600 frames, with the
// samples of each frame (none included), against the stick-gesture recogniser on gestures
// from the input (any number, out of the table too) and the takedown's combo prompt with its
// gauge, combo level and time a move from the input (any bit pattern: NaNs, infinities,
// negative levels), its resets and restarts, drawn every frame over a recording graphics
// context with an audio context that hands out handles. Nothing may crash or trip a sanitizer;
// the recogniser answers only -1, 0 or 1, the prompt only 0, 1 or 3, and a sequence holds 3 to
// 10 single pushes.
// Input: gesture (s32), gauge (f32), combo level (s32), time a move (f32), random seed (u8),
// then per frame: control byte (bits 0-1 sample count, bit 2 raw floats for the stick, bit 3
// reset the recogniser, bit 4 restart the prompt, bit 5 abandon it, bits 6-7 frame time),
// and the stick (two bytes, or two floats with bit 2).
#include "FuzzHud.h"
#include "FuzzLowStack.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_CombosNG.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_HUDCombos.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen.h"
#include "support/FakeGfxContext.h"
#include "support/StickPad.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kFrames = 600;

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() {
        if (!size_) {
            return 0;
        }
        --size_;
        return *data_++;
    }
    float Float() {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) {
            bits |= uint32_t(Byte()) << (8 * i);
        }
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    int32_t Int() {
        const float f = Float();
        int32_t i;
        std::memcpy(&i, &f, sizeof i);
        return i;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

// Draws nothing and keeps no record: the frames only have to be drawn.
class QuietGfx : public FakeGfxContext {
public:
    void SetMode2D(int16_t) override {}
    void Set2DColor(unsigned int) override {}
    void SetRenderModel(GFX_RENDERMODEL) override {}
    int Draw2DTextRectReg(int, int, int, int, int, int, signed char, float) override { return 1; }
    int Draw2DTextRectReg(int, int, int, int, sMTHMATRIX32*, MTH_VECTOR2*, MTH_VECTOR2*, float,
                          signed char) override {
        return 1;
    }
};

// Hands out a handle for every sound and takes every operation on it.
class HandleAud : public cAUDCONTEXT {
public:
    HandleAud() { pAudContext = this; }
    ~HandleAud() override { pAudContext = nullptr; }
    uint32_t QuickPlaySound(AUD_BASIC_SOUND*, int) override { return ++next_; }
    uint32_t StopSound(unsigned, float) override { return 0; }
    uint32_t SetSoundPitch(unsigned, float) override { return 0; }
    uint32_t DestroySound(unsigned) override { return 0; }

private:
    uint32_t next_ = 0;
};

void frames(Input& in, ZVBhv_Player* player) {
    using GM = ZVBhv_GameManager;
    ZVBhv_CombosNG rec;
    rec.Reset(in.Int());
    player->Target.Charge = in.Float();
    player->Target.CombosLevel = uint32_t(in.Int());
    GM::DifficultySetting[7] = in.Float();
    const uint8_t seed = in.Byte();
    for (unsigned& s : __mthrndseed) {
        s = seed;
    }
    ZVBhv_HUDCombos& combos = GM::HUD.Combos;
    static sGDBSND sounds[3] = {};
    combos.TickSound = &sounds[0];
    combos.ErrorSound = &sounds[1];
    combos.TimerSound = &sounds[2];
    combos.Init();
    StickPad pad;
    for (int f = 0; f < kFrames; ++f) {
        const uint8_t control = in.Byte();
        float x, y;
        if (control & 4) {
            x = in.Float();
            y = in.Float();
        } else {
            x = float(int(in.Byte()) - 128) / 127.0f;
            y = float(int(in.Byte()) - 128) / 127.0f;
        }
        switch (control & 3) {
            case 0:
                pad.Frame({});
                break;
            case 1:
                pad.Frame({{x, y}});
                break;
            case 2:
                pad.Frame({{0.0f, 0.0f}, {x, y}});
                break;
            default:
                pad.Frame({{x, y}, {-x, -y}, {x, y}});
                break;
        }
        if (control & 8) {
            rec.Reset(int32_t(control >> 4) + f % 24);
        }
        const int answer = rec.GetState();
        if (answer < -1 || answer > 1) {
            std::abort();
        }
        if (answer != -1) {
            rec.Reset(int32_t(f % ZVBHV_COMBOSNG_GESTURES));
        }
        if (control & 16) {
            combos.Init();
        }
        if (control & 32) {
            combos.Reset();
        }
        const float dt = float((control >> 6) + 1) / 60.0f;
        const int result = combos.Update(dt);
        if (result != ZVBHV_HUDCOMBOS_RUNNING && result != ZVBHV_HUDCOMBOS_TIMEOUT &&
            result != ZVBHV_HUDCOMBOS_DONE) {
            std::abort();
        }
        if (combos.State != ZVBHV_HUDCOMBOS_IDLE && combos.State != ZVBHV_HUDCOMBOS_REQUESTED) {
            if (ZVBhv_HUDCombos::nMoves < 3 || ZVBhv_HUDCombos::nMoves > 10) {
                std::abort();
            }
            for (int i = 0; i < ZVBhv_HUDCombos::nMoves; ++i) {
                if (ZVBhv_HUDCombos::Moves[i] < 16 || ZVBhv_HUDCombos::Moves[i] > 19) {
                    std::abort();
                }
            }
        }
        if (result != ZVBHV_HUDCOMBOS_RUNNING) {
            combos.Init();
        }
        GM::TimeElapsed += dt;
        combos.OnAfterDraw();
    }
}

int runInput(const uint8_t* data, size_t size) {
    fuzzHudReady(true);
    FuzzEngine fe(kFuzzHudArena, fuzzHudEngineConfig());
    if (!fe.engine) {
        return 0;
    }
    using GM = ZVBhv_GameManager;
    ZVBhv_Player* player = fuzzHudPlayer();
    {
        QuietGfx gfx;
        HandleAud aud;
        GM::TimeElapsed = 0.0f;
        GM::HUD.Combos = ZVBhv_HUDCombos{};
        Input in(data, size);
        frames(in, player);
        GM::HUD.OnEndGame();
        GM::HUD.Combos = ZVBhv_HUDCombos{};
    }
    ZVBhv_Player::pZVPlayers[0] = nullptr;
    GM::DifficultySetting[7] = 0.0f;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
