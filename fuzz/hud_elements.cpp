// Arbitrary bytes as what the HUD's callers hand it, frame by frame for 300 frames: the life and
// battery fractions, alert levels, the hidden and temperature readings, countdowns and their
// words, a boss's feed with its head, hiding and showing, check points, the command indicator,
// the vision gear, the frame time and the scripts' slow motion. The real containers update and
// draw over a recording graphics context; nothing may crash or trip a sanitizer.
#include "FuzzHud.h"
#include "FuzzLowStack.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Qen/Qen.h"
#include "support/FakeGfxContext.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kFrames = 300;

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
    // Any bit pattern: numbers, infinities and NaNs alike.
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
        float f = Float();
        int32_t i;
        std::memcpy(&i, &f, sizeof i);
        return i;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

void frames(Input& in) {
    using GM = ZVBhv_GameManager;
    ZVBhv_HUD& hud = GM::HUD;
    ZVBhv_HUDEx& hudEx = GM::HUDEx;
    const MTH_VECTOR3 at{};
    for (int frame = 0; frame < kFrames; ++frame) {
        switch (in.Byte() % 16) {
            case 0:
                hudEx.Life.Set(in.Float());
                break;
            case 1:
                hudEx.Battery.Set(in.Float());
                break;
            case 2:
                hudEx.Alert.Set(in.Int());
                break;
            case 3:
                hud.DisplayHidden(in.Float());
                break;
            case 4:
                hud.DisplayTemperature(in.Float());
                break;
            case 5:
                hudEx.Timer.Set(in.Float(), nullptr);
                break;
            case 6:
                hudEx.DrawLifeBar(at, in.Float(), 0, 0, ZVBHV_GM_BOSSHEADMAP(in.Int()));
                break;
            case 7:
                hudEx.Hide();
                break;
            case 8:
                hudEx.Show();
                break;
            case 9:
                hudEx.Checkpoint.CPHit();
                break;
            case 10:
                ZVBehaviour::SetTElapseCoef(in.Float());
                break;
            case 11:
                hudEx.VCommander.StartVC();
                break;
            case 12:
                hudEx.VCommander.EndVC(in.Byte());
                break;
            case 13:
                GM::Flags ^= ZVBHV_GM_FLAG_VISION;
                break;
            default:
                break;
        }
        // A frame as the loop gives it: at most a sixth of a second, 0 while paused.
        const float dt = float(in.Byte()) / 1500.0f;
        GM::TimeElapse = dt;
        GM::TimeElapsed += dt;
        hud.OnUpdate(dt * ZVBehaviour::GetTElapseCoef());
        hudEx.OnUpdate(dt * ZVBehaviour::GetTElapseCoef());
        hud.OnDraw();
        hudEx.OnDraw();
        hud.OnAfterDraw();
        hudEx.OnAfterDraw();
    }
}

int runInput(const uint8_t* data, size_t size) {
    fuzzHudReady();
    FuzzEngine fe(kFuzzHudArena, fuzzHudEngineConfig());
    if (!fe.engine) {
        return 0;
    }
    using GM = ZVBhv_GameManager;
    fuzzHudPlayer();
    {
        FakeGfxContext gfx;
        GM::Flags = 0;
        GM::TimeElapsed = 0.0f;
        ZVBehaviour::SetTElapseCoef(1.0f);
        GM::HUD.OnStartGame();
        GM::HUDEx.OnStartGame();
        Input in(data, size);
        frames(in);
        GM::HUDEx.OnEndGame();
        GM::HUD.OnEndGame();
    }
    ZVBhv_Player::pZVPlayers[0] = nullptr;
    ZVBehaviour::SetTElapseCoef(1.0f);
    GM::Flags = 0;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
