#include "support/AnimPackageBuilder.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Ufo.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "support/ChunkBuilder.h"
#include "support/PlayerRigFigure.h"
#include "support/SampleModel.h"

namespace anmbuild {

std::vector<uint8_t> words(std::initializer_list<uint32_t> w) {
    std::vector<uint8_t> out(w.size() * 4);
    std::memcpy(out.data(), w.begin(), out.size());
    return out;
}

std::vector<uint8_t> transformFrame0(uint32_t flags, uint32_t rot, uint32_t fine, uint32_t coarse) {
    return words({flags, rot, fine, coarse});
}

std::vector<uint8_t> framesOf(uint32_t count, uint32_t size) {
    std::vector<uint8_t> out(count * size);
    for (uint32_t f = 0; f < count; ++f)
        std::memset(out.data() + f * size, int(f), size);
    return out;
}

std::vector<uint8_t> package(const std::vector<AnimShape>& anims, uint32_t version, int count) {
    ChunkBuilder b;
    b.master(0x80040000)
        .slave(0x40001, {int32_t(version), count < 0 ? int32_t(anims.size()) : count});
    for (const AnimShape& a : anims) {
        uint32_t tracks = a.declaredTracks == ~0u ? uint32_t(a.tracks.size()) : a.declaredTracks;
        struct {
            uint32_t word, unused, frames;
            float rate;
            uint32_t tracks;
        } head{0xABCD, 0, a.frameCount, a.rate, tracks};
        b.slaveOf(0x40002, head);
        if (a.id >= 0)
            b.slave(0x40009, {a.id});
        for (const TrackShape& t : a.tracks) {
            struct {
                uint32_t hash;
                uint16_t type, unused;
                uint32_t bytes, unused2;
            } tr{t.hash, t.type, 0, t.frameBytes, 0};
            b.slaveOf(0x40003, tr);
            if (!t.frame0.empty())
                b.slave(0x40004, t.frame0.data(), t.frame0.size());
        }
        if (!a.frames.empty())
            b.slave(0x40005, a.frames.data(), a.frames.size());
        for (const auto& [id, payload] : a.afterFrames)
            b.slave(id, payload.data(), payload.size());
        if (!a.events.empty()) {
            const int32_t n = int32_t(a.declaredEvents == ~0u ? a.events.size() : a.declaredEvents);
            std::vector<uint8_t> ev;
            for (auto [time, id] : a.events) {
                auto w = words({std::bit_cast<uint32_t>(time), id});
                ev.insert(ev.end(), w.begin(), w.end());
            }
            b.master(0x80040006);
            if (a.eventsBeforeCount)
                b.slave(a.eventsChunk, ev.data(), ev.size()).slave(0x40007, {n});
            else
                b.slave(0x40007, {n}).slave(a.eventsChunk, ev.data(), ev.size());
            b.end();
        }
    }
    b.end();
    return b.bytes();
}

uint32_t rotationWord(sMTHQUAT q) {
    if (q.w < 0) {
        q = {-q.x, -q.y, -q.z, -q.w};
    }
    return sampleRotationWord(q);
}

sMTHQUAT turn(MTH_VECTOR3 axis, float angle) {
    const float s = std::sin(angle / 2);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2)};
}

float apart(const sMTHQUAT& a, const sMTHQUAT& b) {
    auto far = [&](float sign) {
        return std::fmax(std::fmax(std::fabs(a.x - sign * b.x), std::fabs(a.y - sign * b.y)),
                         std::fmax(std::fabs(a.z - sign * b.z), std::fabs(a.w - sign * b.w)));
    };
    return std::fmin(far(1.0f), far(-1.0f));
}

namespace {

// One component of a translation: coarse steps of 5, fine steps of 1/102.4, both around 512.
void translationFields(float v, uint32_t* fine, uint32_t* coarse) {
    const float c = std::round(v / 5.0f);
    const float f = std::round((v - c * 5.0f) / 0.009765625f);
    *coarse = uint32_t(int32_t(c) + 512) & 1023u;
    *fine = uint32_t(int32_t(f) + 512) & 1023u;
}

void translationWords(const MTH_VECTOR3& t, uint32_t* fine, uint32_t* coarse) {
    uint32_t f[3], c[3];
    translationFields(t.x, &f[0], &c[0]);
    translationFields(t.y, &f[1], &c[1]);
    translationFields(t.z, &f[2], &c[2]);
    *fine = f[0] << 20 | f[1] << 10 | f[2];
    *coarse = c[0] << 20 | c[1] << 10 | c[2];
}

void put(std::vector<uint8_t>& out, size_t at, uint32_t w) {
    std::memcpy(out.data() + at, &w, 4);
}

} // namespace

AnimShape clipShape(const Clip& clip) {
    AnimShape a;
    a.id = int32_t(clip.id);
    a.frameCount = clip.frames;
    a.rate = clip.rate;
    const bool morph = !clip.morphs.empty();
    uint32_t frameSize = morph ? 4 : 0;
    for (const ClipTrack& t : clip.tracks) {
        frameSize += t.path.empty() ? 4 : 12;
    }
    // Frame 0 is written too: the loader passes over it.
    a.frames.assign(size_t(clip.frames) * frameSize, 0);
    size_t offset = 0;
    for (const ClipTrack& t : clip.tracks) {
        const bool moves = !t.path.empty();
        uint32_t fine, coarse;
        translationWords(moves ? t.path[0] : t.at, &fine, &coarse);
        // Rotation, fine and coarse translation animated, in that order in each frame.
        a.tracks.push_back(
            {t.node, DELMORANIM_TRACK_TRANSFORM, moves ? 12u : 4u,
             transformFrame0(moves ? 7 : 1, rotationWord(t.rotations[0]), fine, coarse)});
        for (uint32_t f = 0; f < clip.frames; ++f) {
            put(a.frames, f * frameSize + offset,
                rotationWord(t.rotations[f % t.rotations.size()]));
            if (moves) {
                translationWords(t.path[f % t.path.size()], &fine, &coarse);
                put(a.frames, f * frameSize + offset + 4, fine);
                put(a.frames, f * frameSize + offset + 8, coarse);
            }
        }
        offset += moves ? 12 : 4;
    }
    if (morph) {
        std::vector<uint8_t> frame0 = words({0x7});
        frame0.resize(4 + 32, 0);
        for (int i = 0; i < 3; ++i) {
            frame0[size_t(4 + i)] = clip.morphs[0][size_t(i)];
        }
        a.tracks.push_back({clip.morphModel, DELMORANIM_TRACK_MORPH, 4, frame0});
        for (uint32_t f = 0; f < clip.frames; ++f) {
            const auto& w = clip.morphs[f % clip.morphs.size()];
            std::memcpy(a.frames.data() + f * frameSize + offset, w.data(), 3);
        }
    }
    a.events = clip.events;
    std::vector<uint8_t> box(sizeof(float) * 6);
    for (int i = 0; i < 6; ++i) {
        // The loader scales boxes to world units.
        const float v = clip.box[size_t(i)] / 10.0f;
        std::memcpy(box.data() + 4 * i, &v, 4);
    }
    a.afterFrames.push_back({0x4000A, box});
    return a;
}

std::vector<uint8_t> clipPackage(const std::vector<Clip>& clips) {
    std::vector<AnimShape> shapes;
    for (const Clip& c : clips) {
        shapes.push_back(clipShape(c));
    }
    return package(shapes);
}

namespace {

constexpr MTH_VECTOR3 kX{1, 0, 0}, kY{0, 1, 0};

// Each figure node at rest, turned per frame as the swing function says (angle about an axis).
struct Swing {
    uint32_t node;
    MTH_VECTOR3 axis;
    float amplitude;
    float phase; // in turns
};

// The feet point their x axes at the floor, as the footsteps' floor rays expect; every other
// node rests unturned.
sMTHQUAT rest(uint32_t id) {
    if (id == kRigFigureNodeIds[0] || id == kRigFigureNodeIds[1]) {
        return turn(kY, 1.5707963f);
    }
    return {0, 0, 0, 1};
}

Clip swingClip(uint32_t id, uint32_t frames, float rate, const std::vector<Swing>& swings,
               bool cycle) {
    Clip c;
    c.id = id;
    c.frames = frames;
    c.rate = rate;
    for (const FigureNode& n : playerFigureNodes()) {
        ClipTrack t{n.id, n.at, {}};
        for (uint32_t f = 0; f < frames; ++f) {
            const float u = float(f) / float(frames - 1);
            sMTHQUAT q = rest(n.id);
            for (const Swing& s : swings) {
                if (s.node == n.id) {
                    const float wave = cycle ? std::sin(6.2831853f * (u + s.phase)) : u;
                    q = turn(s.axis, s.amplitude * wave);
                }
            }
            t.rotations.push_back(q);
        }
        c.tracks.push_back(t);
    }
    return c;
}

uint32_t node(int playerNode) {
    return kRigFigureNodeIds[playerNode];
}

// Thighs, shins and upper arms swinging in opposition; a contact of each foot.
Clip walkClip(uint32_t id, float rate, float stride) {
    Clip c = swingClip(id, 9, rate,
                       {{node(11), kX, stride, 0},
                        {node(12), kX, stride, 0.5f},
                        {node(15), kX, stride * 0.6f, 0.25f},
                        {node(16), kX, stride * 0.6f, 0.75f},
                        {node(7), kX, stride * 0.6f, 0.5f},
                        {node(8), kX, stride * 0.6f, 0}},
                       true);
    c.events = {{1, 1}, {2, 1}, {5, 2}, {6, 2}};
    return c;
}

// The spine and chest breathing, the weight shifting from leg to leg.
Clip idleClip(uint32_t id, float sway) {
    return swingClip(id, 9, 4.0f,
                     {{kFigureSpineId, kX, sway, 0},
                      {node(6), kY, sway, 0.25f},
                      {node(11), kY, sway * 0.5f, 0},
                      {node(12), kY, sway * 0.5f, 0}},
                     true);
}

// A pose held through the clip: each node turned by its angle, swaying about it once a cycle.
struct Hold {
    uint32_t node;
    MTH_VECTOR3 axis;
    float angle, sway;
};
Clip holdClip(uint32_t id, const std::vector<Hold>& holds) {
    Clip c;
    c.id = id;
    c.frames = 9;
    c.rate = 4.0f;
    for (const FigureNode& n : playerFigureNodes()) {
        ClipTrack t{n.id, n.at, {}};
        for (uint32_t f = 0; f < c.frames; ++f) {
            const float u = float(f) / float(c.frames - 1);
            sMTHQUAT q = rest(n.id);
            for (const Hold& h : holds) {
                if (h.node == n.id) {
                    q = turn(h.axis, h.angle + h.sway * std::sin(6.2831853f * u));
                }
            }
            t.rotations.push_back(q);
        }
        c.tracks.push_back(t);
    }
    return c;
}

Clip overlayClip(uint32_t id, uint32_t playerNode, float angle, bool cycle) {
    return swingClip(id, 9, 8.0f, {{node(playerNode), kX, angle, 0}}, cycle);
}

} // namespace

std::vector<Clip> playerClips() {
    std::vector<Clip> clips;
    for (uint32_t id : {3u,   9u,   12u,  18u,  19u,  30u,  36u,  95u,  96u,  97u,  98u,
                        115u, 116u, 117u, 118u, 119u, 120u, 301u, 302u, 426u, 427u, 428u}) {
        clips.push_back(idleClip(id, id == 426 ? 0.12f : 0.05f));
    }
    for (auto [id, rate, stride] :
         std::initializer_list<std::tuple<uint32_t, float, float>>{{2, 8, 0.4f},
                                                                   {11, 10, 0.5f},
                                                                   {6, 12, 0.7f},
                                                                   {27, 14, 0.9f},
                                                                   {7, 8, 0.4f},
                                                                   {32, 8, 0.4f},
                                                                   {65, 8, 0.3f},
                                                                   {66, 8, 0.3f},
                                                                   {71, 8, 0.3f},
                                                                   {72, 8, 0.3f}}) {
        clips.push_back(walkClip(id, rate, stride));
    }
    // The falls, landings, rolls, stops and turns round: short one-shot bends of the chest.
    for (uint32_t id : {1u,  41u, 50u, 51u, 52u, 53u, 54u, 55u, 58u, 59u,  60u,  61u,  62u, 63u,
                        68u, 69u, 70u, 74u, 75u, 76u, 78u, 79u, 80u, 107u, 210u, 211u, 238u}) {
        clips.push_back(swingClip(id, 9, 8.0f, {{node(6), kX, 0.3f, 0}}, false));
    }
    // Hanging still and shuffling each way: the arms swaying in turn; the pull-up, the failed
    // one, the lowerings and the clamber are one-shot bends of the chest.
    for (uint32_t id : {14u, 16u, 17u}) {
        clips.push_back(
            swingClip(id, 9, 8.0f, {{node(7), kX, 0.2f, 0}, {node(8), kX, 0.2f, 0.5f}}, true));
    }
    for (uint32_t id : {13u, 15u, 132u, 133u, 273u}) {
        clips.push_back(swingClip(id, 9, 8.0f, {{node(6), kX, 0.6f, 0}}, false));
    }
    // Ladder and pipe: holding on and climbing are arm swings a second long, getting on and off
    // one-shot bends of the chest of a second, starting and stopping a slide of half a second.
    for (uint32_t id : {140u, 142u, 145u, 176u, 177u, 179u}) {
        clips.push_back(
            swingClip(id, 9, 8.0f, {{node(7), kX, 0.5f, 0}, {node(8), kX, 0.5f, 0.5f}}, true));
    }
    for (auto [id, rate] : std::initializer_list<std::pair<uint32_t, float>>{{143, 8},
                                                                             {144, 8},
                                                                             {156, 8},
                                                                             {178, 8},
                                                                             {185, 8},
                                                                             {146, 16},
                                                                             {148, 16},
                                                                             {180, 16},
                                                                             {181, 16}}) {
        clips.push_back(swingClip(id, 9, rate, {{node(6), kX, 0.4f, 0}}, false));
    }
    for (uint32_t id : {31u, 10u}) {
        Clip c = swingClip(id, 9, 4.0f, {{node(11), kX, 1.2f, 0}, {node(15), kX, -1.2f, 0}}, false);
        clips.push_back(c);
    }
    // Against a wall: the standing idle breathes, the shuffles swing the legs, pressing to the
    // wall, stepping off and standing up are one-shot bends of the chest of a second; crouching
    // down and the crouched idle, entry and step off bend the knees as the crouch does.
    clips.push_back(idleClip(359, 0.04f));
    for (uint32_t id : {20u, 21u, 23u, 24u, 81u, 82u, 83u, 84u}) {
        clips.push_back(walkClip(id, 8, 0.3f));
    }
    for (uint32_t id : {85u, 86u, 94u}) {
        clips.push_back(swingClip(id, 9, 8.0f, {{node(6), kX, -0.3f, 0}}, false));
    }
    for (uint32_t id : {25u, 91u, 92u, 93u}) {
        clips.push_back(
            swingClip(id, 9, 8.0f, {{node(11), kX, 1.2f, 0}, {node(15), kX, -1.2f, 0}}, false));
    }
    // Hit reactions and the throw back from a hot surface: short one-shot bends of the chest;
    // the deaths: a slower, deeper one, held at its end.
    for (uint32_t id : {149u, 151u, 158u, 168u, 169u, 170u, 201u, 202u, 203u, 303u}) {
        clips.push_back(swingClip(id, 9, 12.0f, {{node(6), kX, -0.5f, 0}}, false));
    }
    for (uint32_t id : {8u, 33u, 46u, 47u, 49u, 125u, 127u, 141u, 171u}) {
        clips.push_back(swingClip(id, 9, 6.0f, {{node(6), kX, 1.2f, 0}}, false));
    }
    Clip draw = overlayClip(317, 8, -1.4f, false);
    draw.events = {{3.2f, 3}}; // 40 %
    Clip holster = overlayClip(316, 8, 1.4f, false);
    holster.events = {{4.8f, 3}}; // 60 %
    // The aim sweeps the chest from below to above the horizon, level at its middle.
    Clip aim = swingClip(315, 9, 8.0f, {{node(6), kX, 0.8f, 0}}, false);
    for (ClipTrack& t : aim.tracks) {
        if (t.node == node(6)) {
            for (uint32_t f = 0; f < 9; ++f) {
                t.rotations[f] = turn(kX, 0.8f * (float(f) / 8.0f - 0.5f));
            }
        }
    }
    clips.insert(clips.end(), {draw, holster, aim, overlayClip(318, 14, 0.3f, true),
                               overlayClip(357, 13, -0.9f, true)});
    for (uint32_t id : {231u, 228u, 229u}) {
        Clip c = overlayClip(id, 8, -2.0f, false);
        c.events = {{4, 200}};
        clips.push_back(c);
    }
    // The communicator: the right hand held up at the face, standing (293) and crouched (37),
    // the knees bent as the crouched idle bends them; talking into it (292, 38) the head nods.
    for (auto [id, crouched, talking] : std::initializer_list<std::tuple<uint32_t, bool, bool>>{
             {293, false, false}, {292, false, true}, {37, true, false}, {38, true, true}}) {
        std::vector<Hold> holds = {{node(8), kX, -1.0f, 0}, {node(14), kX, -1.6f, 0}};
        if (crouched) {
            holds.insert(holds.end(), {{node(11), kX, 1.2f, 0}, {node(15), kX, -1.2f, 0}});
        }
        if (talking) {
            holds.push_back({node(5), kX, 0, 0.15f});
        }
        clips.push_back(holdClip(id, holds));
    }
    return clips;
}

std::vector<uint8_t> playerAnimPackage() {
    return clipPackage(playerClips());
}

} // namespace anmbuild

LoadedAnimPackage::LoadedAnimPackage(const std::vector<uint8_t>& file, sMEMX* pool)
    : pool_(pool), package_(nullptr) {
    // The loader gathers the morph weights in the system's scratch memory.
    std::vector<uint8_t> scratch(ps2_sys_GetGlobalMemoryPoolSize());
    void* previous = gPS2MemoryPool;
    gPS2MemoryPool = scratch.data();
    std::vector<uint8_t> bytes = file;
    sUFO ufo;
    if (ufoMemoryOpen(bytes.data(), int(bytes.size()), &ufo) == 1) {
        package_ = delmorAnimation_Load(&ufo, pool);
        ufoClose(&ufo);
    }
    gPS2MemoryPool = previous;
}

LoadedAnimPackage::~LoadedAnimPackage() {
    if (package_) {
        Gdb_FreeDelMorAnimPackage(package_, pool_);
        void* record = package_;
        memxFree(record, pool_);
    }
}
