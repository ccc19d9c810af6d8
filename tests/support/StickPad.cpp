/*
 * Plays controller input into the global input context, which the constructor points at this
 * object and the destructor sets back to null, so only one pad should live at a time.
 */
#include "support/StickPad.h"

#include <cstring>

#include "BHVLIB/ZVBhv_GameManager.h"

StickPad::StickPad() {
    pCurrent = this;
    m_gpCurrent = this;
    std::memset(inpControlers, 0, sizeof inpControlers);
    ZVBhv_GameManager::Input.OnStartGame();
}

StickPad::~StickPad() {
    pCurrent = nullptr;
    m_gpCurrent = nullptr;
    std::memset(inpControlers, 0, sizeof inpControlers);
}

void StickPad::Frame(std::initializer_list<std::pair<float, float>> samples,
                     std::initializer_list<int> held) {
    for (const auto& [x, y] : samples) {
        CInp2ControllerState* slot = GetWriteSlot();
        // Starts from an empty state, so buttons from an earlier sample do not linger.
        slot[0] = CInp2ControllerState{};
        slot[0].axes[INP2S_LX] = x;
        slot[0].axes[INP2S_LY] = y;
        for (int b : held) {
            slot[0].buttons[b] = 1;
        }
        EndWrite();
    }
    EndFrameUpdate();
    BeginFrameUpdate();
    UpdateControllers(INP_UPDATE_DEFAULT, this);
}
