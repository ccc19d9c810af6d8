#pragma once
// Records every call the game manager makes into the parts of the game not built yet, in
// order, as "Call" or "Call:text"; answers come from `answers`, looked up by that text, then
// by "Call#arg", then by the call's name. While alive it also stands in for the combo prompt,
// whose calls it records as "HUDCombos.Init" and so on.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BHVLIB/GameManagerPending.h"

class GameManagerRecorder {
public:
    GameManagerRecorder()
        : previous_(gmPendingInstall(&Record, this)), previousCombos_(hudCombosStandIn(&StandIn)) {
        answers["GM.GetLevelID"] = -1;
        answers["GM.GetLevelToMissionID"] = 255;
    }
    ~GameManagerRecorder() {
        hudCombosStandIn(previousCombos_);
        gmPendingInstall(previous_, nullptr);
    }
    GameManagerRecorder(const GameManagerRecorder&) = delete;
    GameManagerRecorder& operator=(const GameManagerRecorder&) = delete;

    // The calls whose name begins with one of the prefixes, in order.
    std::vector<std::string> Only(std::initializer_list<std::string> prefixes) const {
        std::vector<std::string> out;
        for (const std::string& call : log) {
            for (const std::string& p : prefixes) {
                if (call.compare(0, p.size(), p) == 0) {
                    out.push_back(call);
                    break;
                }
            }
        }
        return out;
    }

    std::vector<std::string> log;
    std::vector<int> args;
    std::map<std::string, int> answers;
    // Told of each call as it is recorded.
    std::function<void(const std::string&)> onCall;

private:
    static int Record(void* user, const char* call, int arg, const char* text) {
        auto* self = static_cast<GameManagerRecorder*>(user);
        const std::string key = text ? std::string(call) + ":" + text : std::string(call);
        self->log.push_back(key);
        self->args.push_back(arg);
        if (self->onCall) {
            self->onCall(key);
        }
        if (auto it = self->answers.find(key); text && it != self->answers.end()) {
            return it->second;
        }
        if (auto it = self->answers.find(std::string(call) + "#" + std::to_string(arg));
            it != self->answers.end()) {
            return it->second;
        }
        auto it = self->answers.find(call);
        return it != self->answers.end() ? it->second : 0;
    }
    static int StandIn(const char* call) { return gmPendingCall(call); }
    GM_PENDING_RECORDER previous_;
    HUDCOMBOS_STANDIN previousCombos_;
};
