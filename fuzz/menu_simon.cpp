// Plays the button-memory mini-game with any setup and any pad: the gesture count and the clock's
// time as a console's setup gives them (any float, not-a-number and infinities included), memory
// mode, the edition, then frames of stick samples (none to three a frame, any deflection), the
// cancel button and any frame time, for at most 600 frames, drawn every frame. The game must keep
// its gauges showing the gestures left, its clock within its range and its icons on their
// records, and once it has a result (time-out, success or cancel) keep it until it is closed.
// Input: gestures (s8), time (float, 4 bytes), flags (bit 0 memory, bit 1 Japanese edition),
// then per frame: a control byte (low 2 bits the sample count, bit 2 the cancel button held,
// bits 3 to 7 the frame time in 4 ms steps), then per sample the stick's x and y (s8 / 127).
#include "FuzzHost.h"
#include "FuzzLowStack.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_MenuSimon.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Input/Inp.h"
#include "support/FakeGfxContext.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kHead = 6;
constexpr int kFrames = 600;

// The first controller fed from the input, frame by frame, as the level loop merges samples.
class FuzzPad : public cINPCONTEXT {
public:
    FuzzPad() {
        pCurrent = this;
        m_gpCurrent = this;
        std::memset(inpControlers, 0, sizeof inpControlers);
        ZVBhv_GameManager::Input.OnStartGame();
    }
    ~FuzzPad() {
        pCurrent = nullptr;
        m_gpCurrent = nullptr;
    }
    int Initialize(int, int) override { return 1; }
    int Release() override { return 1; }
    int CountControlers() override { return 1; }
    int SetRumble(int, INP_RUMBLE_MOTOR, float) override { return 0; }

    void Frame(const uint8_t* samples, int count, bool cancel) {
        for (int i = 0; i < count; ++i) {
            CInp2ControllerState* slot = GetWriteSlot();
            slot[0] = CInp2ControllerState{};
            slot[0].axes[INP2S_LX] = float(int8_t(samples[2 * i])) / 127.0f;
            slot[0].axes[INP2S_LY] = float(int8_t(samples[2 * i + 1])) / 127.0f;
            slot[0].buttons[INP2S_L2] = cancel ? 1 : 0;
            EndWrite();
        }
        EndFrameUpdate();
        BeginFrameUpdate();
        UpdateControllers(INP_UPDATE_DEFAULT, this);
    }
};

// Measures eight pixels a glyph and draws nothing, without a record of the calls.
class QuietGfx : public FakeGfxContext {
public:
    int TextGetWidth(int, const char* text) override { return 8 * int(std::strlen(text)); }
    int TextGetHeight(int) override { return 13; }
    void Set2DColor(unsigned int) override {}
    int TextOutG(const char*, int, int, GFX_TEXT_JUSTIF, GFX_TEXT_JUSTIF) override { return 1; }
    int TextOutJ(const char*, int, int, GFX_TEXT_JUSTIF, int) override { return 1; }
    int Draw2DTextRectReg(int, int, int, int, int, int, signed char, float) override { return 1; }
    int Draw2DTextRect(int, int, int, int, int, signed char, float, float) override { return 1; }
    void SetRenderModel(GFX_RENDERMODEL) override {}
    void SetFont(int) override {}
};

void check(ZVBhv_MenuSimon& game) {
    if (game.Remaining < 0 || game.Remaining > game.TotalGestures || game.TotalGestures < 5 ||
        game.TotalGestures > 20) {
        std::abort();
    }
    for (int g = 0; g < game.TotalGestures / 5; ++g) {
        const int want = game.Remaining - 5 * g;
        if (game.Gauges[g].Value != (want < 0 ? 0 : want > 5 ? 5 : want)) {
            std::abort();
        }
    }
    const float t = game.Clock.GetTime();
    if (!(t >= 0.0f && t <= ZVBHV_MENUCLOCK_MAXTIME)) {
        std::abort();
    }
    for (const ZVBHV_MENUSIMON_SLOT& s : game.Slots) {
        if (s.Icon >= ZVBHV_MENUSIMON_ICONS || s.Gesture < ZVBHV_COMBOSNG_PUSH ||
            s.Gesture >= ZVBHV_COMBOSNG_GESTURES) {
            std::abort();
        }
    }
}

int runInput(const uint8_t* data, size_t size) {
    fuzzHostReady();
    if (size < kHead) {
        return 0;
    }
    mthInitializeModule();
    const uint32_t edition = DV_Version_Type;
    DV_Version_Type = (data[5] & 2) ? 2 : 0;
    float time;
    std::memcpy(&time, data + 1, sizeof time);
    QuietGfx gfx;
    FuzzPad pad;
    auto game = std::make_unique<ZVBhv_MenuSimon>();
    game->Create(int8_t(data[0]), time, data[5] & 1);
    game->Open();
    int result = ZVBHV_MENUSIMON_IDLE;
    size_t at = kHead;
    for (int f = 0; f < kFrames && at < size; ++f) {
        const uint8_t control = data[at++];
        const int count = control & 3;
        if (size - at < size_t(2 * count)) {
            break;
        }
        pad.Frame(data + at, count, control & 4);
        at += size_t(2 * count);
        game->Update(float(control >> 3) * 0.004f);
        game->Draw();
        check(*game);
        const int state = game->GetState();
        if (result >= ZVBHV_MENUSIMON_TIMEOUT && state != result) {
            std::abort();
        }
        if (state < ZVBHV_MENUSIMON_REVEAL || state > ZVBHV_MENUSIMON_CANCELLED) {
            std::abort();
        }
        result = state;
    }
    game->Close();
    for (int f = 0; f < 60; ++f) {
        game->Update(0.1f);
    }
    if (!game->IsClosed() || game->GetState() != ZVBHV_MENUSIMON_IDLE) {
        std::abort();
    }
    DV_Version_Type = edition;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzOnLowStack([&] { runInput(data, size); });
    return 0;
}
