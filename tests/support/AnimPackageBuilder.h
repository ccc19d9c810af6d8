#pragma once
// Animation packages as the loader reads them: the chunk writer of any package shape (also
// faulty ones), a clip form (rotation keyframes by node id, morph weights, events, a box), and
// the player's generated animations.
//
//   std::vector<uint8_t> file = anmbuild::clipPackage({{.id = 3, .rotations = {...}}});
//   LoadedAnimPackage pkg(file, &pool);   // delmorAnimation_Load; pkg.get() is the sGDBMBA

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "CORE/BLib/MthTypes.h"

struct sGDBMBA;
struct sMEMX;

namespace anmbuild {

// One track as the package chunks spell it.
struct TrackShape {
    uint32_t hash;
    uint16_t type;
    uint32_t frameBytes;
    std::vector<uint8_t> frame0; // payload of the frame-0 chunk; empty = none
};

// One animation as the package chunks spell it.
struct AnimShape {
    uint32_t frameCount = 2;
    float rate = 15.0f;
    std::vector<TrackShape> tracks;
    int32_t id = -1;             // -1: no id chunk
    std::vector<uint8_t> frames; // payload of the frames chunk; empty = none
    std::vector<std::pair<float, uint32_t>> events;
    uint32_t declaredTracks = ~0u; // track count of the header (default: the tracks given)
    uint32_t declaredEvents = ~0u; // event count of the list (default: the events given)
    bool eventsBeforeCount = false;
    uint32_t eventsChunk = 0x40008;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> afterFrames; // raw chunks
};

std::vector<uint8_t> words(std::initializer_list<uint32_t> w);
std::vector<uint8_t> transformFrame0(uint32_t flags, uint32_t rot, uint32_t fine, uint32_t coarse);
// Every frame filled with its file index, so kept frames can be told apart.
std::vector<uint8_t> framesOf(uint32_t count, uint32_t size);
std::vector<uint8_t> package(const std::vector<AnimShape>& anims, uint32_t version = 100,
                             int count = -1);

// Rotation word of the keyframe codec (w left out) for a unit quaternion; the sign is chosen
// so that w is not negative.
uint32_t rotationWord(sMTHQUAT q);
// A rotation by an angle about a unit axis.
sMTHQUAT turn(MTH_VECTOR3 axis, float angle);
// How far apart two rotations are, whatever their signs (the largest component difference).
float apart(const sMTHQUAT& a, const sMTHQUAT& b);

// One node's keyframes: its rotation per frame at a fixed translation (the node's rest one).
struct ClipTrack {
    uint32_t node;
    MTH_VECTOR3 at;
    std::vector<sMTHQUAT> rotations; // one per frame of the clip
    // Translations per frame (repeating); empty: the node stays at its rest translation.
    std::vector<MTH_VECTOR3> path = {};
};

// An animation by its keyframes (rate at most 25 per second, so the loader keeps every frame).
struct Clip {
    uint32_t id = 0;
    uint32_t frames = 5;
    float rate = 10.0f;
    std::vector<ClipTrack> tracks;
    uint32_t morphModel = 0;                        // the model id the morph track names
    std::vector<std::array<uint8_t, 3>> morphs;     // weights x 100 per frame; empty = none
    std::vector<std::pair<float, uint32_t>> events; // frame, event id (each toggles it)
    std::array<float, 6> box{-1, -1, 0, 1, 1, 18};  // min, max in world units
};
AnimShape clipShape(const Clip& clip);
std::vector<uint8_t> clipPackage(const std::vector<Clip>& clips);

// The player's animations, generated over the player figure's nodes: idles (3, 426, ...),
// walks and runs with events 1 and 2 at the foot contacts, the gun's overlays (draw 317 and
// holster 316 with event 3, aim 315, fire 318, reload 357), throws with event 200, and every
// id the player's states play.
std::vector<Clip> playerClips();
std::vector<uint8_t> playerAnimPackage();

} // namespace anmbuild

// A package loaded by the real loader into a pool; freed with the object.
class LoadedAnimPackage {
public:
    LoadedAnimPackage(const std::vector<uint8_t>& file, sMEMX* pool);
    ~LoadedAnimPackage();
    LoadedAnimPackage(const LoadedAnimPackage&) = delete;
    LoadedAnimPackage& operator=(const LoadedAnimPackage&) = delete;
    sGDBMBA* get() const { return package_; }

private:
    sMEMX* pool_;
    sGDBMBA* package_;
};
