// The player driven by level scripts: the input becomes a sequence of the custom calls the
// script natives make (sequence begins and ends with their flags, animations, positions and
// directions as raw floats, volumes, visibility, states by id, close-ups by arm id with or
// without a helper, entity, cut-scenes with or without package and camera) interleaved with
// frames, in a room with a ledge. Each step takes an operation byte and its argument bytes; a
// frame checks that the stack holds at most its ten entries and that the player's position and
// facing stay numbers.
#include "FuzzLowStack.h"
#include "FuzzPlayerLevel.h"
#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/Input/Inp.h"
#include "CORE/Qen/Qen.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "support/ScriptAssembler.h"
#include "support/WorldBuilder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace vsm;

// Together with the eight frames a step may run, this caps one input at 1600 updates.
constexpr int kMaxSteps = 200;
constexpr int kMaxFramesPerStep = 8;

// "PlayerSetSetting" and "PlayerSetInitState" answer 0.
struct Script {
    std::vector<uint8_t> module;
    Script() {
        ScriptAssembler a;
        // One body serves both exports: it pushes 0, stores it as the return value and leaves.
        a.label("zero").enter().pushi(0).op(SETRET).leave();
        a.exportCode("PlayerSetSetting", "zero");
        a.exportCode("PlayerSetInitState", "zero");
        module = a.build();
    }
};

// A floor and a ledge 40 high over x -100..0, y 40..100, its face towards -y.
void buildRoom(sMEMX* pool) {
    // In each face the two corners share the coordinate of the face's axis, as z = 40 does for the
    // top. The top starts at y = 40 and the front ends at z = 40, so they meet in one edge.
    // Install comes last, once the zone, cell and faces are described.
    WorldBuilder w;
    const float mn[3] = {-200, -200, -50}, mx[3] = {200, 200, 100};
    w.Zone(mn, mx, ISP_ZONE_PORTAL, 0);
    w.CellPerZone();
    const float floorMin[3] = {-200, -200, 0}, floorMax[3] = {200, 200, 0};
    w.AxisFace(2, 0, -1, floorMin, floorMax);
    const float topMin[3] = {-100, 40, 40}, topMax[3] = {0, 100, 40};
    w.AxisFace(2, 40, -1, topMin, topMax);
    const float faceMin[3] = {-100, 40, 0}, faceMax[3] = {0, 40, 40};
    w.AxisFace(1, 40, +1, faceMin, faceMax);
    w.Install(pool);
}

// The standing and crouched boxes, which the script does not write.
void volumeWords(ZVBHV_PLR_SETTINGS& s) {
    const float stand[7] = {0, 18, 3, 2, 16, 16, 16}, crouch[7] = {0, 11, 3, 2, 9, 9, 9};
    // Each box is seven consecutive setting words, so the loop relies on the words after the two
    // starting indices being contiguous.
    for (int i = 0; i < 7; ++i) {
        s.SetFloat(PLRSET_VOLUME_STAND + i, stand[i]);
        s.SetFloat(PLRSET_VOLUME_CROUCH + i, crouch[i]);
    }
}

// A behaviour of the class the tests give helpers and cut-scene cameras.
template <eBHVCLASS Id> class Prop : public ZVBhv_Basic {
public:
    explicit Prop(sQENOBJECT* object) : ZVBhv_Basic(object) {}
    static sQENZVCLASS& Class() {
        // The static belongs to one instantiation, so each Id has its own class record with a
        // fixed address. The attach in spawn and both GetUCID overloads refer to that same record.
        static sQENZVCLASS cls = bhvMakeClass(
            Id, &ZVBhv_Basic::UCID, [](sQENOBJECT* object) { return bhvCreate<Prop>(object); },
            nullptr, nullptr, 0xffffffff);
        return cls;
    }
    const sQENZVCLASS& GetUCID() const override { return Class(); }
    sQENZVCLASS& GetUCID() override { return Class(); }
    int ClassSize() override { return int(sizeof(Prop)); }
};

// Null when the object cannot be made or the attach does not answer 1, so callers must test it.
// The downcast holds because T::Class() carries a factory that creates a T.
template <class T> T* spawn(int16_t tag) {
    sQENOBJECT* o = qenOB_Create(QEN_OBJECT_XNODE, tag, 0);
    if (!o || qenBH_Attach(o, &T::Class()) != 1) {
        return nullptr;
    }
    return static_cast<T*>(static_cast<ZVBehaviour*>(o->pBehaviour->pInstance));
}

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return size_ == 0; }
    // Past the end it returns 0 without moving, so a step cut short runs with zero arguments and
    // the loop in runInput then stops on empty().
    uint8_t byte() {
        if (size_ == 0) {
            return 0;
        }
        --size_;
        return *data_++;
    }
    // Little-endian whatever the host: bytes 00 00 80 3F give 0x3F800000, which is 1.0. Infinities
    // and values that are not numbers come through unchanged.
    float number() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) {
            w |= uint32_t(byte()) << (8 * i);
        }
        float f;
        std::memcpy(&f, &w, sizeof f);
        return f;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

bool finite(const MTH_VECTOR3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

int runInput(const uint8_t* data, size_t size) {
    static const Script script;
    sQENENGINECONFIG config = FuzzPlayerLevel::Config();
    FuzzPlayerLevel level(config, buildRoom);
    if (!level.Ready()) {
        return 0;
    }
    ScriptRig rig(script.module);
    // The services receive pointers into rig, a local, so they are set back to empty at the end
    // before it is destroyed. They are in place before the player starts.
    qenVSSvc_SetLevel({rig.engine, rig.thread, nullptr, nullptr, nullptr, nullptr, nullptr});
    // These globals outlive an input; clearing them keeps one run's buttons, player data and flags
    // from changing the next.
    std::memset(inpControlers, 0, sizeof inpControlers);
    ZVBhv_GameManager::Input.OnStartGame();
    ZVBhv_Player::FCD = {};
    bhvGlobalFlags = 0;

    auto* helper = spawn<Prop<BHVCLASS_Helper>>(3);
    auto* camera = spawn<Prop<BHVCLASS_SimpleCutsceneCam>>(3);
    sQENOBJECT* owner = qenOB_Create(QEN_OBJECT_XNODE, 3, 0);
    plrPendingSetLinks(owner, nullptr, nullptr);
    // The natives hand a loaded package; the figure here has no model to play it on.
    static sGDBMBA package{};

    sQENOBJECT* o = FuzzPlayerLevel::StartPlayer(1);
    ZVBhv_Player* p = o ? ZVBhv_Player::pZVPlayers[0] : nullptr;
    if (p) {
        // Written after the player has started, and to the backup as well, so that both copies
        // hold the same boxes.
        volumeWords(p->GetSettings());
        volumeWords(p->GetSettingsBackup());
        const float dt = 1.0f / 60;
        // The update event takes its time step as an integer parameter, so the float's bits are
        // passed and not its value.
        uint32_t dtBits;
        std::memcpy(&dtBits, &dt, 4);
        Reader in(data, size);
        for (int step = 0; step < kMaxSteps && !in.empty(); ++step) {
            const uint8_t op = in.byte();
            // Remainders 0 to 10 are script calls and 11 runs frames, so several calls may pile up
            // before the player is next updated.
            switch (op % 12) {
                case 0:
                    p->SetCustomState(1, in.byte() & 0x1F);
                    break;
                case 1:
                    p->SetCustomState(0, in.byte() & 0x1F);
                    break;
                case 2: {
                    const unsigned id = in.byte();
                    const float a = in.number(), b = in.number();
                    p->CustomPlayAnim(id, a, b, in.byte());
                    break;
                }
                case 3: {
                    // Braces make the three reads happen left to right, so the input order is x,
                    // y, z; arguments in parentheses would carry no such promise.
                    MTH_VECTOR3 v{in.number(), in.number(), in.number()};
                    p->CustomSetPosition(v);
                    break;
                }
                case 4: {
                    MTH_VECTOR3 v{in.number(), in.number(), in.number()};
                    p->CustomSetDirection(v);
                    break;
                }
                case 5:
                    p->CustomSetVolume(ZVBHV_PLR_VOLUME_TYPE(in.byte()));
                    break;
                case 6:
                    p->CustomSetVisibility(in.byte() & 1);
                    break;
                case 7:
                    // Sign-extended, so ids run from -128 to 127 and byte 0xFF asks for state -1.
                    p->CustomSetState(int(int8_t(in.byte())));
                    break;
                case 8: {
                    // The top bit asks for the helper and the low seven are the arm id: 0x85 is
                    // arm 5 with the helper, or with null if the helper could not be spawned.
                    const uint8_t arm = in.byte();
                    ZVBhv_Helper* h =
                        (arm & 0x80) && helper
                            ? reinterpret_cast<ZVBhv_Helper*>(static_cast<ZVBehaviour*>(helper))
                            : nullptr;
                    p->CustomSetCloseUp(arm & 0x7F, h);
                    break;
                }
                case 9:
                    p->CustomSetEntity(in.byte() & 1);
                    break;
                case 10: {
                    // Bit 0 is the call's last argument, bit 1 asks for the camera and bit 2 for
                    // the package, so 6 passes both with a last argument of 0. The cut-scene's id
                    // is the byte after it.
                    const uint8_t b = in.byte();
                    auto* cam = (b & 2) && camera ? reinterpret_cast<ZVBhv_SimpleCutsceneCam*>(
                                                        static_cast<ZVBehaviour*>(camera))
                                                  : nullptr;
                    p->CustomPlayCutScene(int(in.byte()), (b & 4) ? &package : nullptr, cam, b & 1);
                    break;
                }
                default: {
                    // One to eight frames: byte 23 gives 1 + 7 = 8, and an exhausted input still
                    // gives one.
                    const int frames = 1 + in.byte() % kMaxFramesPerStep;
                    for (int f = 0; f < frames; ++f) {
                        qenEV_Send(o, QEN_EVENT_UPDATE, nullptr, dtBits, 0);
                        // Checked after each update and not at the end of the step, so a bad value
                        // stops at the frame that produced it. Since positions and directions
                        // arrive as raw bits, this demands that the update leave no such value in
                        // the player.
                        if (p->StateCustom.Count < 0 ||
                            p->StateCustom.Count > ZVBHV_PLR_ST_CUSTOM_STACK ||
                            !finite(p->Position) || !std::isfinite(p->XYAngle)) {
                            __builtin_trap();
                        }
                    }
                    break;
                }
            }
            // Repeats the upper bound for steps that ran no frame, so an overfull stack is caught
            // at the call that filled it. Position and facing are left to the frame check.
            if (p->StateCustom.Count > ZVBHV_PLR_ST_CUSTOM_STACK) {
                __builtin_trap();
            }
        }
        // Sent while the script services, links and spawned objects still exist.
        qenEV_Send(o, QEN_EVENT_ENDGAME, nullptr, 0, 0);
    }
    // Runs even when no player started. The target info, links, freeze and services are global,
    // and pointers left in them would outlast the level and rig that are destroyed on return.
    ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper = nullptr;
    plrPendingSetLinks(nullptr, nullptr, nullptr);
    ZVBhv_GameManager::SetFreeze(0);
    qenVSSvc_SetLevel({});
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
