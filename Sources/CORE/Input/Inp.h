#pragma once
// Controller input as the game reads it: the records of the two logical pads with latched
// edges, the ring of raw samples that the pad thread fills at every vertical blank, and the
// input context that turns one frame's samples into the records.

#include <cstdint>

// Index of a button byte of a controller record.
enum eInp2ControllerButtons {
    INP2_START = 0,
    INP2_SELECT = 1,
    INP2_L3 = 2,
    INP2_L1 = 3,
    INP2_R3 = 4,
    INP2_R1 = 5,
    INP2_SQUARE = 6,
    INP2_CIRCLE = 7,
    INP2_CROSS = 8,
    INP2_TRIANGLE = 9,
    INP2_L2 = 10,
    INP2_R2 = 11,
    INP2_UP = 12,
    INP2_DOWN = 13,
    INP2_LEFT = 14,
    INP2_RIGHT = 15,
    INP2_STATUS = 16,
    INP2_NOTREADABLE = 17,
    INP2_BUTTON_COUNT = 18
};

enum INP_AXE_TYPE { INP_AXE_LEFT = 0, INP_AXE_RIGHT = 1 };
enum INP_STICK { INP_STICK_X = 0, INP_STICK_Y = 1 };
enum INP_RUMBLE_MOTOR { INP_RUMBLE_LARGE = 0, INP_RUMBLE_SMALL = 1 };
enum INP_UPDATE_TYPE { INP_UPDATE_DEFAULT = 0 };

// Bits of a button byte or an axis byte. Touched and released stay set until a query that
// reports them clears them.
constexpr uint8_t INP_BIT_HELD = 1;
constexpr uint8_t INP_BIT_TOUCHED = 2;
constexpr uint8_t INP_BIT_RELEASED = 4;

// The state of one logical pad.
struct sINPCONTROLER {
    int32_t pad;
    uint8_t buttons[INP2_BUTTON_COUNT];
    float sticks[2][3]; // per stick: x, y (up positive), magnitude
    uint8_t axes[2][2]; // per stick: x, y
};

extern sINPCONTROLER inpControlers[2];

// Queries on the global records (pad 0 or 1).
void INP_RESET(int pad);
int INP_BTN_PRESSED(int pad, int button);
int INP_BTN_TOUCHED(int pad, int button);
int INP_BTN_RELEASED(int pad, int button);
int INP_AXE_PRESSED(int pad, int stick, int component);
int INP_AXE_TOUCHED(int pad, int stick, int component);
int INP_AXE_RELEASED(int pad, int stick, int component);
float INP_GET_AXE(int pad, int stick, int component);
float INP_GET_AXE_MAGNITUDE(int pad, int stick);

// Queries on a caller's copy. Consuming an edge of a copy consumes it in the global record of
// the copy's pad too, so that it is not reported twice.
void PINP_COPY(sINPCONTROLER* copy, int pad);
void PINP_RESET(sINPCONTROLER* copy, int pad);
int PINP_BTN_PRESSED(const sINPCONTROLER* copy, int button);
int PINP_BTN_TOUCHED(sINPCONTROLER* copy, int button);
int PINP_BTN_RELEASED(sINPCONTROLER* copy, int button);
int PINP_AXE_PRESSED(const sINPCONTROLER* copy, int stick, int component);
int PINP_AXE_TOUCHED(sINPCONTROLER* copy, int stick, int component);
int PINP_AXE_RELEASED(sINPCONTROLER* copy, int stick, int component);
float PINP_GET_AXE(const sINPCONTROLER* copy, int stick, int component);
float PINP_GET_AXE_MAGNITUDE(const sINPCONTROLER* copy, int stick);

// Byte order of a raw sample's buttons (not the record's).
enum eInp2StateButtons {
    INP2S_START = 0,
    INP2S_SELECT = 1,
    INP2S_L1 = 2,
    INP2S_R1 = 3,
    INP2S_L3 = 4,
    INP2S_R3 = 5,
    INP2S_CROSS = 6,
    INP2S_CIRCLE = 7,
    INP2S_L2 = 8,
    INP2S_SQUARE = 9,
    INP2S_TRIANGLE = 10,
    INP2S_R2 = 11,
    INP2S_UP = 12,
    INP2S_DOWN = 13,
    INP2S_LEFT = 14,
    INP2S_RIGHT = 15,
    INP2S_STATUS = 16,
    INP2S_NOTREADABLE = 17,
    INP2S_BUTTON_COUNT = 24
};
enum eInp2StateAxes {
    INP2S_LX = 0,
    INP2S_LY = 1,
    INP2S_RX = 2,
    INP2S_RY = 3,
    INP2S_AXIS_COUNT = 8
};

// One raw sample of one pad. Button bytes: 1 held, plus 2 went down or 4 went up since the
// pad's previous sample.
struct CInp2ControllerState {
    uint64_t time; // microseconds of the program clock
    uint8_t buttons[INP2S_BUTTON_COUNT];
    float axes[INP2S_AXIS_COUNT];
};
static_assert(sizeof(CInp2ControllerState) == 64);

class cINPCONTEXT;

// The ring of samples. Only the pad thread writes the slots, the activity times and the write
// index; only the main thread writes the read and end-of-frame indices, so no lock is needed.
class CInp2ControllerStateStack {
public:
    static constexpr uint32_t kSlotCount = 64;
    static constexpr int kStatesPerSlot = 4;

    CInp2ControllerStateStack();

    // This frame's samples into logical pad 0's record: 1, or 0 without a context.
    int UpdateControllers(INP_UPDATE_TYPE type, cINPCONTEXT* context);
    // The same, stopping at the first sample stamped later than the limit.
    int PartialUpdateControllers(unsigned long timeLimit, cINPCONTEXT* context);
    static int Convert(sINPCONTROLER* record, const CInp2ControllerState* state);
    void Reset();

    // Pad thread: whether the slot at the write index may be filled, the slot itself, and
    // the end of its write (edges, activity, next slot).
    bool HasRoom() const { return (m_WriteIndex + 1) % kSlotCount != m_ReadIndex; }
    CInp2ControllerState* GetWriteSlot() { return m_Ring[m_WriteIndex]; }
    void EndWrite();

    uint32_t GetSampleCount() const { return (m_EndOfFrameIndex - m_ReadIndex) % kSlotCount; }
    CInp2ControllerState* GetControllerState(unsigned pad, int sample);
    uint64_t GetLastActivity(int pad) const { return m_LastActivity[pad]; }
    uint32_t GetWriteIndex() const { return m_WriteIndex; }
    uint32_t GetReadIndex() const { return m_ReadIndex; }

    // The ring the Inp2_ accessors use; set by the platform initialisation.
    static CInp2ControllerStateStack* m_gpCurrent;

protected:
    int merge(cINPCONTEXT* context, bool limited, uint64_t timeLimit);

    CInp2ControllerState m_Ring[kSlotCount][kStatesPerSlot];
    uint64_t m_LastActivity[kStatesPerSlot];
    uint32_t m_WriteIndex;
    uint32_t m_ReadIndex;
    uint32_t m_EndOfFrameIndex;
    cINPCONTEXT* m_pContext;
};

// The input context. Each frame: BeginFrameUpdate, UpdateControllers(0, context), the
// game's queries, EndFrameUpdate.
class cINPCONTEXT : public CInp2ControllerStateStack {
public:
    cINPCONTEXT();

    virtual int Initialize(int, int) = 0;
    virtual int Release() = 0;
    virtual int CountControlers() = 0;
    virtual int SetRumble(int pad, INP_RUMBLE_MOTOR motor, float strength) = 0;

    int ResetControllers();
    int BeginFrameUpdate();
    int EndFrameUpdate();
    int ResetControllerStates();
    static int SetControlerState(INP_UPDATE_TYPE type, sINPCONTROLER* source, unsigned int pad);

    static cINPCONTEXT* pCurrent;

protected:
    sINPCONTROLER m_PreviousFrame[2];
};

// Raw samples of the current frame; 0 while there is no current ring.
int Inp2_GetSampleCount();
CInp2ControllerState* Inp2_GetControllerState(unsigned int pad, int sample);
int Inp2_Convert(sINPCONTROLER* record, const CInp2ControllerState* state);
int Inp2_UpdateControllersFull();
int Inp2_UpdateControllersPartial(unsigned long timeLimit);

// 0 without a context or for a negative strength; strengths above 1 are sent as 1.
int inpRumbleSet(int pad, INP_RUMBLE_MOTOR motor, float strength);
