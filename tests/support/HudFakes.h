#pragma once
// Watches the game manager's real HUD (ZVBhv_GameManager::HUD and HUDEx) for the tests of its
// callers: each look lists what changed since the last one, named as the call that makes such
// a change ("HUDEx.Life.Set(0.8000)", "HUDEx.Alert.Set:2", "HUD.DisplayHidden(0.500)",
// "HUDEx.Hide", "HUDEx.Map.Open", ...).
//
// So that a feed repeating the value already there still shows, every look leaves the fed
// values armed: the life and battery fractions one float step lower (the battery compares a
// feed with it the same way), the alert level at a value no caller gives, the two readings'
// flags of the target overlay cleared (their callers set them every frame). A value nobody fed
// by the next look gets its own back.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"

struct HudState {
    bool shown = false;
    uint32_t open = 0; // an element's open bit, bit i for element i of the processing order
    float alpha[HUDEX_ELEMENTS] = {};
    float life = 0.0f;
    float battery = 0.0f;
    int32_t alert = 0;
    float countdown = 0.0f;
    uint32_t overlayFlags = 0;
    float hidden = 0.0f;
    float temperature = 0.0f;
};

class RecordingHud {
public:
    RecordingHud() { Reset(); }
    RecordingHud(const RecordingHud&) = delete;
    RecordingHud& operator=(const RecordingHud&) = delete;
    ~RecordingHud() { Disarm(); }

    // Forgets what happened so far: the next look lists only what follows.
    void Reset() {
        Disarm();
        last_ = Take();
        Arm();
    }

    // What changed since the last look, in the order: feeds, readings, shown, open bits.
    std::vector<std::string> Changes() {
        ZVBhv_HUDEx& x = ZVBhv_GameManager::HUDEx;
        ZVBhv_HUDTarget& t = ZVBhv_GameManager::HUD.Target;
        std::vector<std::string> out;
        char text[64];
        if (x.Life.Target != armedLife_) {
            std::snprintf(text, sizeof text, "HUDEx.Life.Set(%.4f)", double(x.Life.Target));
            out.push_back(text);
        }
        if (x.Battery.Target != armedBattery_) {
            std::snprintf(text, sizeof text, "HUDEx.Battery.Set(%.4f)", double(x.Battery.Target));
            out.push_back(text);
        }
        // Showing or hiding restarts every element, the alert at level 0: not a feed.
        const bool restarted = (x.GetShow() != 0) != last_.shown;
        if (x.Alert.Level != kArmedAlert && !(restarted && x.Alert.Level == 0)) {
            out.push_back("HUDEx.Alert.Set:" + std::to_string(x.Alert.Level));
        }
        if (t.Flags & HUDTARGET_HIDDEN) {
            std::snprintf(text, sizeof text, "HUD.DisplayHidden(%.3f)", double(t.HiddenValue));
            out.push_back(text);
        }
        if (t.Flags & HUDTARGET_TEMPERATURE) {
            std::snprintf(text, sizeof text, "HUD.DisplayTemperature(%.3f)", double(t.Temperature));
            out.push_back(text);
        }
        Disarm();
        const HudState now = Take();
        if (restarted) {
            out.push_back(now.shown ? "HUDEx.Show" : "HUDEx.Hide");
        } else {
            for (int e : kListed) {
                const uint32_t bit = 1u << e;
                if ((now.open ^ last_.open) & bit) {
                    out.push_back(std::string("HUDEx.") + kNames[e] +
                                  ((now.open & bit) ? ".Open" : ".Close"));
                }
            }
        }
        last_ = now;
        Arm();
        return out;
    }

    // Appends the changes to a recorder's log.
    void FlushInto(std::vector<std::string>& log) {
        for (std::string& c : Changes()) {
            log.push_back(std::move(c));
        }
    }

    // The state at the last look (the fed values as they were fed).
    const HudState& Last() const { return last_; }

private:
    static constexpr int32_t kArmedAlert = -0x7FFF0000;
    // Element names by processing order, and the order their open bits are listed in.
    static constexpr const char* kNames[HUDEX_ELEMENTS] = {
        "OrroLive", "Battery",    "Map",         "Search", "Life",
        "Timer",    "Alert",      "Temperature", "Hidden", "Devices",
        "Weapons",  "Checkpoint", "VCommander",  "Comm",   "Boss"};
    static constexpr int kListed[HUDEX_ELEMENTS] = {4, 1, 6, 2,  10, 9,  0, 3,
                                                    5, 7, 8, 11, 12, 13, 14};

    static HudState Take() {
        ZVBhv_HUDEx& x = ZVBhv_GameManager::HUDEx;
        ZVBhv_HUDTarget& t = ZVBhv_GameManager::HUD.Target;
        HudState s;
        s.shown = x.GetShow() != 0;
        for (int i = 0; i < HUDEX_ELEMENTS; ++i) {
            s.open |= (x.Elements[i]->Flags & HUDEX_ELEMENT_OPEN) ? 1u << i : 0u;
            s.alpha[i] = x.Elements[i]->Alpha;
        }
        s.life = x.Life.Target;
        s.battery = x.Battery.Target;
        s.alert = x.Alert.Level;
        s.countdown = x.Timer.Remaining;
        s.overlayFlags = t.Flags;
        s.hidden = t.HiddenValue;
        s.temperature = t.Temperature;
        return s;
    }

    void Arm() {
        ZVBhv_HUDEx& x = ZVBhv_GameManager::HUDEx;
        armedLife_ = x.Life.Target = std::nextafter(last_.life, -INFINITY);
        armedBattery_ = x.Battery.Target = std::nextafter(last_.battery, -INFINITY);
        x.Alert.Level = kArmedAlert;
        ZVBhv_GameManager::HUD.Target.Flags &= ~(HUDTARGET_HIDDEN | HUDTARGET_TEMPERATURE);
        armed_ = true;
    }

    // Gives back the values nobody fed.
    void Disarm() {
        if (!armed_) {
            return;
        }
        ZVBhv_HUDEx& x = ZVBhv_GameManager::HUDEx;
        if (x.Life.Target == armedLife_) {
            x.Life.Target = last_.life;
        }
        if (x.Battery.Target == armedBattery_) {
            x.Battery.Target = last_.battery;
        }
        if (x.Alert.Level == kArmedAlert) {
            x.Alert.Level = last_.alert;
        }
        armed_ = false;
    }

    HudState last_;
    float armedLife_ = 0.0f;
    float armedBattery_ = 0.0f;
    bool armed_ = false;
};
