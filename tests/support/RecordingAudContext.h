#pragma once
// Recording audio context: installs itself as pAudContext while alive, gives out handles from
// 1 up and records the operations on them in call order, as text such as "Play(3, -1)". The
// last volume of each handle and the global volume are kept; the blocks given to CreateSound
// and QuickPlaySound are kept whole, and so are the fade of each stop, the listener and the
// status a test gives a handle.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CORE/Aud/AudContext.h"
#include "support/FakeGfxContext.h"

class RecordingAudContext : public cAUDCONTEXT {
public:
    RecordingAudContext() : previous_(pAudContext) { pAudContext = this; }
    ~RecordingAudContext() override { pAudContext = previous_; }
    RecordingAudContext(const RecordingAudContext&) = delete;
    RecordingAudContext& operator=(const RecordingAudContext&) = delete;

    uint32_t CreateSound(AUD_BASIC_SOUND* b) override {
        created.push_back(*b);
        return Next(fakeCall("Create", next_));
    }
    uint32_t QuickPlaySound(AUD_BASIC_SOUND* b, int loops) override {
        basicPlays.push_back(*b);
        Notify();
        return Next(fakeCall("QuickPlay", next_, loops));
    }
    uint32_t QuickPlaySound(AUD_CAKE_SOUND* b, int loops) override {
        cakePlays.push_back(*b);
        Notify();
        return Next(fakeCall("QuickPlayPos", next_, loops));
    }
    uint32_t PlaySound(unsigned h, float, int loops) override {
        return Log(fakeCall("Play", h, loops), 1);
    }
    uint32_t StopSound(unsigned h, float fade) override {
        fades.push_back(fade);
        return Log(fakeCall("Stop", h), AUD_OK);
    }
    uint32_t SetSoundPitch(unsigned h, float p) override {
        return Log(fakeCall("Pitch", h, p), AUD_OK);
    }
    uint32_t GetStatus(unsigned h) override {
        auto it = status.find(h);
        return it == status.end() ? AUD_BAD_HANDLE : it->second;
    }
    void SetListener(MTH_VECTOR3 const& at, MTH_VECTOR3* front, MTH_VECTOR3* top) override {
        calls.push_back(fakeCall("Listener", at, *front, *top));
    }
    uint32_t DestroySound(unsigned h) override { return Log(fakeCall("Destroy", h), AUD_OK); }
    uint32_t SetSoundVolume(unsigned h, float v) override {
        volume[h] = v;
        return Log(fakeCall("Volume", h, v), AUD_OK);
    }
    int KillAllSounds() override { return int(Log("KillAllSounds()", 1)); }
    uint64_t Pause(unsigned on) override { return Log(fakeCall("Pause", on), 0); }
    // Kept only when logPauses asks: most tests never see a single sound paused.
    uint32_t PauseSound(unsigned h, int pause) override {
        return logPauses ? Log(fakeCall("PauseSound", h, pause), AUD_OK)
                         : cAUDCONTEXT::PauseSound(h, pause);
    }
    void SetGlobalVolume(float v) override { global = v; }
    void SetGlobalPitch(float p) override { calls.push_back(fakeCall("GlobalPitch", p)); }
    float GetGlobalVolume() override { return global; }

    // The calls whose text begins with the prefix, in order.
    std::vector<std::string> Only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : calls) {
            if (c.compare(0, prefix.size(), prefix) == 0) {
                out.push_back(c);
            }
        }
        return out;
    }

    std::vector<std::string> calls;
    std::vector<AUD_BASIC_SOUND> created;
    std::vector<AUD_BASIC_SOUND> basicPlays;
    std::vector<AUD_CAKE_SOUND> cakePlays;
    std::map<unsigned, float> volume;
    std::vector<float> fades;            // of each stop, in order
    std::map<unsigned, uint32_t> status; // GetStatus's answer; a bad handle otherwise
    float global = 1.0f;
    bool logPauses = false;
    // Told as a sound is about to start.
    std::function<void()> onPlay;

private:
    uint32_t Log(const std::string& call, uint32_t result) {
        calls.push_back(call);
        return result;
    }
    uint32_t Next(const std::string& call) {
        calls.push_back(call);
        return next_++;
    }
    void Notify() {
        if (onPlay) {
            onPlay();
        }
    }
    cAUDCONTEXT* previous_;
    uint32_t next_ = 1;
};
