#pragma once
// The first controller as the level loop delivers it, played frame by frame: the samples the
// pad thread gathered during the frame, merged into the frame's record as the loop merges them
// (the last sample's stick is the frame's). A frame without a sample keeps the last one.
// Configures the game manager's input map so that its movement stick is the left stick.
//
//   StickPad pad;
//   pad.Frame({{1.0f, 0.0f}});            // one sample, stick right
//   pad.Frame({{0, 0}, {0, 1.0f}}, {8});  // two samples, the second up, CROSS held in both
//   pad.Frame({});                        // no sample this frame

#include <initializer_list>
#include <utility>

#include "CORE/Input/Inp.h"

class StickPad : public cINPCONTEXT {
public:
    StickPad();
    ~StickPad();
    StickPad(const StickPad&) = delete;
    StickPad& operator=(const StickPad&) = delete;

    int Initialize(int, int) override { return 1; }
    int Release() override { return 1; }
    int CountControlers() override { return 1; }
    int SetRumble(int, INP_RUMBLE_MOTOR, float) override { return 0; }

    // Sample buttons (INP2S_ numbers) held in every sample of the frame.
    void Frame(std::initializer_list<std::pair<float, float>> samples,
               std::initializer_list<int> held = {});
};
