#include "support/PlayerFakes.h"

#include <algorithm>

#include "BHVLIB/Player/ZVBhv_Player.h"

PlayerRecorder::PlayerRecorder() {
    plrPendingInstall(&PlayerRecorder::Record, this);
}

PlayerRecorder::~PlayerRecorder() {
    plrPendingInstall(nullptr, nullptr);
}

float PlayerRecorder::Record(void* user, const char* call, int arg) {
    auto* self = static_cast<PlayerRecorder*>(user);
    if (self->before) {
        self->before();
    }
    const std::string name(call);
    // Quiet only skips the log; the answer is still looked up.
    if (std::find(self->quiet.begin(), self->quiet.end(), name) == self->quiet.end()) {
        self->log.push_back(arg == -1 ? name : name + ":" + std::to_string(arg));
    }
    // An answer for this exact argument wins over the one for every argument.
    auto it = self->answers_.find({name, arg});
    if (it == self->answers_.end()) {
        it = self->answers_.find({name, kAny});
    }
    return it == self->answers_.end() ? 0.0f : it->second;
}

int RecordingState::Init() {
    ++inits;
    rec_.Log(name_ + ".Init");
    if (settingsEvent >= 0) {
        LoadSettings(ZVBHV_PLR_SETTING_EVENT(settingsEvent));
    }
    return 0;
}

int RecordingState::Shut() {
    ++shuts;
    rec_.Log(name_ + ".Shut");
    nextAtShut = GetPlayer()->GetNextState();
    if (settingsEvent >= 0) {
        RestoreSettings();
    }
    return 0;
}

int RecordingState::Update60() {
    rec_.Log(name_ + ".Update60");
    const int answer = ticks < int(answers.size()) ? answers[size_t(ticks)] : 0;
    ++ticks;
    if (switchTo) {
        ZVBhv_PlayerState* next = switchTo;
        // Cleared before the switch, so later ticks don't ask for it again.
        switchTo = nullptr;
        GetPlayer()->SetState(next, 0);
    }
    return answer;
}
