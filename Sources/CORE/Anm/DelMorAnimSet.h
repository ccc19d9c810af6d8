#pragma once
// Animation packages: a set of animations for the skeletons of model scenes, their tracks and
// packed keyframes, as the graphics database loads them, and the keyframe codec.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "Host/Memory/ConsolePtr.h"

struct sUFO;
struct sMEMX;
struct sGDBENTRIE;

enum : uint16_t {
    DELMORANIM_TRACK_TRANSFORM = 1,
    DELMORANIM_TRACK_EVENTS = 2,
    DELMORANIM_TRACK_MORPH = 3,
    DELMORANIM_TRACK_RELATIVE = 4,
};

// One track. Transform tracks: rotation word; fine translation word (bit 31 rotation
// animated, bit 30 fine animated); coarse translation word (bit 31 coarse animated). Morph
// tracks: channel mask; address of the 32 frame-0 weight bytes.
struct sMBR_DELMORANIMNODE {
    uint32_t NodeHash;
    uint16_t Type;
    uint16_t Offset; // of the track's data within a packed frame
    uint32_t Frame0[3];
};
static_assert(sizeof(sMBR_DELMORANIMNODE) == 20);

// Frame numbers are floats: a count past this has frames no float names exactly.
constexpr uint32_t DELMORANIM_MAX_FRAMES = 1u << 24;

// Bytes a track's values take in every packed frame, from what its frame 0 says is animated.
uint32_t DelMorTrackFrameBytes(const sMBR_DELMORANIMNODE& track);

struct sDELMORANIMEVENT {
    float Time; // in frames
    uint32_t Id;
};
static_assert(sizeof(sDELMORANIMEVENT) == 8);

class CMbr_DelMorAnim {
public:
    int32_t NodeIndexFromNodeHash(uint32_t hash) const;
    sMBR_DELMORANIMNODE* pNodeFromNodeHash(uint32_t hash) const;
    // The track's data in packed frame f (clamped to 1..N-1); null when there are no frames
    // or the track's values do not lie inside one.
    const uint8_t* GetFrame(const sMBR_DELMORANIMNODE* track, int frame) const;
    bool LoadFrames(sUFO* ufo, sMEMX* pool, uint32_t chunkId);
    bool LoadFrames_Old(sUFO* ufo, sMEMX* pool, uint32_t chunkId);

    uint32_t HeaderWord;
    uint32_t Id;
    uint32_t FrameCount;
    float FrameRate;
    uint32_t TrackCount;
    uint32_t FrameSize;
    uint32_t EventCount;
    ConsolePtr<sMBR_DELMORANIMNODE> pTracks; // sorted by node hash
    ConsolePtr<uint8_t> pFrames;             // frames 1..N-1; frame 0 lives in the tracks
    ConsolePtr<sMBR_DELMORANIMNODE> pEventTrack;
    ConsolePtr<sDELMORANIMEVENT> pEvents;
    float BBox[6];
    uint32_t EventTrackFrame0[9]; // the id, then the event ids of bits 0..7
    uint8_t Frame0EventBits;
    ConsolePtr<void> pBlockStore;
    uint32_t FramesPerBlock;
    uint32_t FirstBlock;
};
static_assert(sizeof(CMbr_DelMorAnim) == 120);

class CMbr_DelMorAnimSet {
public:
    int32_t GetAnimIndex(uint32_t id) const;
    CMbr_DelMorAnim* GetAnim(uint32_t id) const;

    uint32_t AnimCount;
    ConsolePtr<CMbr_DelMorAnim> pAnims; // sorted by id
};
static_assert(sizeof(CMbr_DelMorAnimSet) == 8);

// A database record: its first word points back to its entry.
struct sGDBMBA {
    ConsolePtr<sGDBENTRIE> pEntry;
    CMbr_DelMorAnimSet AnimSet;
    ConsolePtr<uint8_t> pMorphFrame0; // frame-0 weight bytes of every morph track, or null
};
static_assert(sizeof(sGDBMBA) == 16);

sGDBMBA* delmorAnimation_Load(sUFO* ufo, sMEMX* pool);
bool Gdb_DelMorAnimLoadPackage(sUFO* ufo, sMEMX* pool, sGDBMBA* package);
void Gdb_FreeDelMorAnimPackage(sGDBMBA* package, sMEMX* pool);

int DelMorAnimIDCompare(const void* a, const void* b);
int NodeHashCompare(const void* a, const void* b);

// Keyframe codec.
sMTHQUAT DecompQuaternion(uint32_t word);
MTH_VECTOR3 DecompFullTranslation(uint32_t fine, uint32_t coarse);
