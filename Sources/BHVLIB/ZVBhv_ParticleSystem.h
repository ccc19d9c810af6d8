#pragma once
// The game's one pool of short-lived particles: smoke, sparks, shards, splashes, trails, ripples
// and particles that fly to the player. Behaviours spawn them; the game manager starts and ends
// the pool with each level, ages and moves the particles once a frame and draws them. The pool's
// blocks are shared with the particle engine, whose particles take blocks of the same size.

#include <cstddef>
#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "Host/Memory/ConsolePtr.h"

struct AUD_CAKE_SOUND;
struct sGDBSND;
struct _GDB_DELMOR_SCENE;
struct sQENHITRAY;
struct sQENOBJECT;
struct sSAT;

enum ePART_KIND : int {
    PART_SMOKE = 0, // bubbles too
    PART_SPARK = 1,
    PART_SPLASH = 2,
    PART_OBJECT = 3,
    PART_LEAF = 4,
    PART_SPARK3D = 5,
    PART_SPARK3DGLOW = 6,
    PART_BULLETRIPPLE = 7,
    PART_PLAYERFOLLOWER = 8,
    PART_TRAIL = 9,
    PART_DYNSMOKE = 10,
    PART_VAPOURTRAIL = 11,
};
constexpr int PART_KIND_COUNT = 12;

// How the size runs from the start size to the end size over the life t = age / lifetime.
enum ZVBHV_PARTSYS_SIZE_FCT : int {
    ZVBHV_PARTSYS_SIZE_LINEAR = 0,
    ZVBHV_PARTSYS_SIZE_SQUARE = 1,
    ZVBHV_PARTSYS_SIZE_POW4 = 2,
    ZVBHV_PARTSYS_SIZE_SINE = 3, // out and back to the start size
    ZVBHV_PARTSYS_SIZE_GROW = 4, // to the end size over the grow time, then held
};

enum ZVBHV_PARTSYS_SPLASH_TYPE : int {
    ZVBHV_PARTSYS_SPLASH_FLAT = 0,   // a square turned at random about its direction
    ZVBHV_PARTSYS_SPLASH_COLUMN = 1, // as wide as its start size, as high as its size
};

// A palette's number in the level script's palette tables.
enum ZVBHV_GM_PALETTE_NAME : int {};

// A node of the player's skeleton, 0 to 20.
enum ZVBHV_PLR_NODEID : int;

// Flag bits of a particle.
enum : uint32_t {
    ZVBHV_PARTSYS_FLAG_SPLASH = 0x1,   // leaves palette splashes where it lands
    ZVBHV_PARTSYS_FLAG_COLLIDE = 0x2,  // every move is tested against the world
    ZVBHV_PARTSYS_FLAG_PALETTE = 0x4,  // colour A and B name a palette range
    ZVBHV_PARTSYS_FLAG_DYNAMIC = 0x20, // on the dynamic list
    ZVBHV_PARTSYS_FLAG_SUSPENDED = 0x100,
    ZVBHV_PARTSYS_FLAG_ADDITIVE = 0x200,     // drawn with the context's additive flag
    ZVBHV_PARTSYS_FLAG_FLARE = 0x400,        // smoke drawn as a flare while the camera sees it
    ZVBHV_PARTSYS_FLAG_HIDDEN = 0x800,       // updated, found on the lists, never drawn
    ZVBHV_PARTSYS_FLAG_SHARD = 0x2000,       // bounces and breaks where it lands
    ZVBHV_PARTSYS_FLAG_SPARKIMPACT = 0x8000, // sound and splash where a spark lands
    ZVBHV_PARTSYS_FLAG_REDGLOW = 0x20000,    // a splash glowing red under it for 3 s
};

// A lifetime that never ends.
constexpr float ZVBHV_PARTSYS_OPENENDED = 3.4e37f;

// The three block pools: particles (shared with the particle engine), trail curves and splash
// matrices.
constexpr int ZVBHV_PARTSYS_PARTICLES = 2560;
constexpr int ZVBHV_PARTSYS_PARTICLE_BYTES = 132;
constexpr int ZVBHV_PARTSYS_TRAILS = 16;
constexpr int ZVBHV_PARTSYS_TRAIL_BYTES = 52;
constexpr int ZVBHV_PARTSYS_SPLASHES = 64;
constexpr int ZVBHV_PARTSYS_SPLASH_BYTES = 48;

// The eight words a particle's kind uses as its own.
struct sZVBHVPARTSYSSMOKE { // smoke, dynamic smoke and the player follower
    float Angle;
    float Spin;
    uint8_t Map;
    uint8_t Region;
    ZVBHV_PLR_NODEID Node; // the follower's
};
struct sZVBHVPARTSYSSPARK { // with ZVBHV_PARTSYS_FLAG_SPARKIMPACT only
    ConsolePtr<AUD_CAKE_SOUND> Sound;
    uint8_t SplashMap; // 255: no splash
    uint8_t SplashRegion;
    float SplashStartSize;
    float SplashEndSize;
};
struct sZVBHVPARTSYSSPLASH {
    ConsolePtr<sMTHMATRIX43> Block;
    ConsolePtr<sQENOBJECT> Follow;
    ZVBHV_PARTSYS_SPLASH_TYPE Type;
    uint8_t Map;
    uint8_t Region;
    float Turn; // radians a frame
};
struct sZVBHVPARTSYSOBJECT {
    ConsolePtr<sQENOBJECT> Mesh;
    ConsolePtr<void> Handle;
    float AngleY;
    float SpinY;
    float AngleZ;
    float SpinZ;
    float Fall;
    ConsolePtr<sGDBSND> Sound;
};
struct sZVBHVPARTSYSSPARK3D { // the glowing kind uses Bounce and FragmentSpeed alone
    uint8_t Map;
    uint8_t Region;
    uint8_t Corners; // 3 a triangle, any other a quad
    float Angle1;
    float Spin1;
    float Angle2;
    float Spin2;
    float Bounce;
    float FragmentSpeed;
    float Extent; // of the texture
};
struct sZVBHVPARTSYSGLOW {
    float Bounce;
    float FragmentSpeed;
};
struct sZVBHVPARTSYSRIPPLE {
    MTH_VECTOR3 U;
    MTH_VECTOR3 V;
    uint8_t Map;
    uint8_t Region;
};
struct sZVBHVPARTSYSTRAIL {
    ConsolePtr<sMTHBEZIER3> Block;
    float Delay;
    float Duration;
    uint8_t Map;
    uint8_t Region;
    float Jitter;
};

struct sZVBHVPARTSYSPARTICLE {
    ConsolePtr<sZVBHVPARTSYSPARTICLE> pPrev;
    ConsolePtr<sZVBHVPARTSYSPARTICLE> pNext;
    union {
        sZVBHVPARTSYSSMOKE Smoke;
        sZVBHVPARTSYSSPARK Spark;
        sZVBHVPARTSYSSPLASH Splash;
        sZVBHVPARTSYSOBJECT Object;
        sZVBHVPARTSYSSPARK3D Spark3D;
        sZVBHVPARTSYSGLOW Glow;
        sZVBHVPARTSYSRIPPLE Ripple;
        sZVBHVPARTSYSTRAIL Trail;
        uint32_t Words[8];
    };
    float GrowTime;
    float Age;
    float Lifetime;
    float StartSize;
    float EndSize;
    float Size;
    uint32_t Colour;
    uint32_t ColourA; // with the palette flag: the palette's entry count
    uint32_t ColourB; // with the palette flag: its first entry's index
    uint32_t Flags;
    ePART_KIND Kind;
    ZVBHV_PARTSYS_SIZE_FCT SizeFct;
    MTH_VECTOR3 Position;
    MTH_VECTOR3 Velocity;
    MTH_VECTOR3 Acceleration;
    uint8_t Generation;
};
static_assert(sizeof(sZVBHVPARTSYSPARTICLE) <= ZVBHV_PARTSYS_PARTICLE_BYTES);
static_assert(offsetof(sZVBHVPARTSYSPARTICLE, GrowTime) == 40);

class ZVBhv_ParticleSystem {
public:
    ZVBhv_ParticleSystem();
    virtual ~ZVBhv_ParticleSystem();
    ZVBhv_ParticleSystem(const ZVBhv_ParticleSystem&) = delete;
    ZVBhv_ParticleSystem& operator=(const ZVBhv_ParticleSystem&) = delete;

    // Level start: both lists empty, every block free. A pool the level's memory cannot hold
    // stays null for the level (traced once), and nothing of its kind is made.
    void OnStartGame();
    // Level end: every particle deleted, the pools' memory given back to the level.
    void OnEndGame();
    void OnUpdate(float dt);
    void OnDraw();

    // A block of the particle pool, null when none is free.
    void* AllocateParticle();
    void FreeParticle(void* block);
    // A block linked at the head of its list (the dynamic one with ZVBHV_PARTSYS_FLAG_DYNAMIC),
    // its kind, flags and generation 0 set and nothing else cleared; null, traced, when the pool
    // is full.
    sZVBHVPARTSYSPARTICLE* AddParticle(ePART_KIND kind, uint32_t flags);
    // Unlinks and frees the particle (an object particle's mesh goes with it); answers its
    // successor. Its trail or splash block stays taken.
    sZVBHVPARTSYSPARTICLE* DeleteParticle(sZVBHVPARTSYSPARTICLE* p);
    // The dynamic particles whose flags share a bit with the mask, newest first.
    sZVBHVPARTSYSPARTICLE* GetFirstDynamic(uint32_t mask);
    sZVBHVPARTSYSPARTICLE* GetNextDynamic(sZVBHVPARTSYSPARTICLE* p, uint32_t mask);

    // Palettes: the index of a palette's first colour in the level script's colour table, and
    // the colour at t (0..1) of the run of `count` colours from `first`, each channel 0..255.
    uint32_t GetColID(uint32_t palette);
    void GetColorFromPalette(int first, int count, float t, float* r, float* g, float* b, float* a);
    void SetupPaletteParticle(sZVBHVPARTSYSPARTICLE* p, ZVBHV_GM_PALETTE_NAME palette);
    void SetupColorParticle(sZVBHVPARTSYSPARTICLE* p, uint32_t startColour, uint32_t endColour);
    // Map -1 keeps the particle's map and region.
    void SetupMapParticle(sZVBHVPARTSYSPARTICLE* p, int map, int region);

    // Spawners. The map and region -1 of the colour forms keep the kind's default texture; a
    // null velocity or acceleration is none. The trailing short of most is not read.
    sZVBHVPARTSYSPARTICLE* AddSmoke(MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime,
                                    float startSize, float endSize, ZVBHV_PARTSYS_SIZE_FCT curve,
                                    MTH_VECTOR3* acceleration, float growTime, float angleRange,
                                    float spinRange, uint32_t flags, short);
    void AddSmoke(MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime, float startSize,
                  float endSize, ZVBHV_PARTSYS_SIZE_FCT curve, uint32_t startColour,
                  uint32_t endColour, MTH_VECTOR3* acceleration, float growTime, float angleRange,
                  float spinRange, uint32_t flags, int map, int region, short);
    void AddSmoke(MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime, float startSize,
                  float endSize, ZVBHV_PARTSYS_SIZE_FCT curve, ZVBHV_GM_PALETTE_NAME palette,
                  MTH_VECTOR3* acceleration, float growTime, float angleRange, float spinRange,
                  uint32_t flags, int map, int region, short);
    sZVBHVPARTSYSPARTICLE* AddDynSmoke(MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime,
                                       float startSize, float endSize, ZVBHV_PARTSYS_SIZE_FCT curve,
                                       MTH_VECTOR3* acceleration, float growTime, float angleRange,
                                       float spinRange, uint32_t flags, short);
    void AddDynSmoke(MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime, float startSize,
                     float endSize, ZVBHV_PARTSYS_SIZE_FCT curve, uint32_t startColour,
                     uint32_t endColour, MTH_VECTOR3* acceleration, float growTime,
                     float angleRange, float spinRange, uint32_t flags, int map, int region, short);
    void AddDynSmoke(MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime, float startSize,
                     float endSize, ZVBHV_PARTSYS_SIZE_FCT curve, ZVBHV_GM_PALETTE_NAME palette,
                     MTH_VECTOR3* acceleration, float growTime, float angleRange, float spinRange,
                     uint32_t flags, int map, int region, short);
    sZVBHVPARTSYSPARTICLE* AddBubble(MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime,
                                     float startSize, float endSize, ZVBHV_PARTSYS_SIZE_FCT curve,
                                     MTH_VECTOR3* acceleration, float growTime, float angleRange,
                                     float spinRange, uint32_t flags, short);
    // Answers the bubble only when its lifetime is the open-ended one.
    sZVBHVPARTSYSPARTICLE* AddBubble(MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime,
                                     float startSize, float endSize, ZVBHV_PARTSYS_SIZE_FCT curve,
                                     uint32_t startColour, uint32_t endColour,
                                     MTH_VECTOR3* acceleration, float growTime, float angleRange,
                                     float spinRange, uint32_t flags, int map, int region, short);
    // A streak from position + velocity x tail time to the position; with
    // ZVBHV_PARTSYS_FLAG_SPARKIMPACT it collides and keeps the sound and the splash's look.
    sZVBHVPARTSYSPARTICLE* AddSpark(MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime,
                                    float tailTime, float width, MTH_VECTOR3* acceleration,
                                    float growTime, short, uint32_t flags, AUD_CAKE_SOUND* sound,
                                    uint8_t splashMap, uint8_t splashRegion, float splashStartSize,
                                    float splashEndSize);
    sZVBHVPARTSYSPARTICLE* AddSpark(MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime,
                                    float tailTime, float width, uint32_t startColour,
                                    uint32_t endColour, MTH_VECTOR3* acceleration, float growTime,
                                    short, uint32_t flags, AUD_CAKE_SOUND* sound, uint8_t splashMap,
                                    uint8_t splashRegion, float splashStartSize,
                                    float splashEndSize);
    void AddSpark(MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime, float tailTime,
                  float width, ZVBHV_GM_PALETTE_NAME palette, MTH_VECTOR3* acceleration,
                  float growTime, short, uint32_t flags, AUD_CAKE_SOUND* sound, uint8_t splashMap,
                  uint8_t splashRegion, float splashStartSize, float splashEndSize);
    // A flat shard, a triangle with 3 corners, else a quad; map -1 is the sparks' sheet.
    sZVBHVPARTSYSPARTICLE* AddSpark3D(MTH_VECTOR3* position, MTH_VECTOR3* velocity, int corners,
                                      float lifetime, float startSize, float endSize,
                                      MTH_VECTOR3* acceleration, float growTime, float spin1,
                                      float spin2, float bounce, float fragmentSpeed,
                                      uint8_t generation, uint32_t flags, short, int map,
                                      int region);
    sZVBHVPARTSYSPARTICLE*
    AddSpark3D(MTH_VECTOR3* position, MTH_VECTOR3* velocity, int corners, float lifetime,
               float startSize, float endSize, uint32_t startColour, uint32_t endColour,
               MTH_VECTOR3* acceleration, float growTime, float spin1, float spin2, float bounce,
               float fragmentSpeed, uint8_t generation, uint32_t flags, short, int map, int region);
    sZVBHVPARTSYSPARTICLE* AddSpark3D(MTH_VECTOR3* position, MTH_VECTOR3* velocity, int corners,
                                      float lifetime, float startSize, float endSize,
                                      ZVBHV_GM_PALETTE_NAME palette, MTH_VECTOR3* acceleration,
                                      float growTime, float spin1, float spin2, float bounce,
                                      float fragmentSpeed, uint8_t generation, uint32_t flags,
                                      short, int map, int region);
    sZVBHVPARTSYSPARTICLE* AddSpark3DGlow(MTH_VECTOR3* position, MTH_VECTOR3* velocity,
                                          float lifetime, float startSize, float endSize,
                                          MTH_VECTOR3* acceleration, float growTime, float bounce,
                                          float fragmentSpeed, uint8_t generation, uint32_t flags,
                                          short);
    sZVBHVPARTSYSPARTICLE* AddSpark3DGlow(MTH_VECTOR3* position, MTH_VECTOR3* velocity,
                                          float lifetime, float startSize, float endSize,
                                          uint32_t startColour, uint32_t endColour,
                                          MTH_VECTOR3* acceleration, float growTime, float bounce,
                                          float fragmentSpeed, uint8_t generation, uint32_t flags,
                                          short);
    sZVBHVPARTSYSPARTICLE* AddSpark3DGlow(MTH_VECTOR3* position, MTH_VECTOR3* velocity,
                                          float lifetime, float startSize, float endSize,
                                          ZVBHV_GM_PALETTE_NAME palette, MTH_VECTOR3* acceleration,
                                          float growTime, float bounce, float fragmentSpeed,
                                          uint8_t generation, uint32_t flags, short);
    // A square facing along the direction, a fifth of it back from the position, moving with the
    // followed object. A flat splash's map is an entry of the effect map table (-1: the
    // splashes' regions of entry 0); a column ignores its map and region.
    sZVBHVPARTSYSPARTICLE* AddSplash(MTH_VECTOR3* position, MTH_VECTOR3* direction,
                                     sQENOBJECT* follow, float lifetime, float startSize,
                                     float endSize, ZVBHV_PARTSYS_SIZE_FCT curve, float growTime,
                                     ZVBHV_PARTSYS_SPLASH_TYPE type, int map, int region,
                                     float turn, uint32_t flags);
    // Answer the splash only when its lifetime is the open-ended one.
    sZVBHVPARTSYSPARTICLE* AddSplash(MTH_VECTOR3* position, MTH_VECTOR3* direction,
                                     sQENOBJECT* follow, float lifetime, float startSize,
                                     float endSize, ZVBHV_PARTSYS_SIZE_FCT curve,
                                     uint32_t startColour, uint32_t endColour, float growTime,
                                     ZVBHV_PARTSYS_SPLASH_TYPE type, int map, int region,
                                     float turn, uint32_t flags);
    sZVBHVPARTSYSPARTICLE* AddSplash(MTH_VECTOR3* position, MTH_VECTOR3* direction,
                                     sQENOBJECT* follow, float lifetime, float startSize,
                                     float endSize, ZVBHV_PARTSYS_SIZE_FCT curve,
                                     ZVBHV_GM_PALETTE_NAME palette, float growTime,
                                     ZVBHV_PARTSYS_SPLASH_TYPE type, int map, int region,
                                     float turn, uint32_t flags);
    // A debris mesh of the model scene, placed in the parent's space when there is one. No
    // scene makes nothing; no velocity, a mesh that lies still.
    void AddObject(_GDB_DELMOR_SCENE* scene, sQENOBJECT* parent, MTH_VECTOR3* position,
                   MTH_VECTOR3* velocity, float lifetime, float fall, sGDBSND* sound);
    // A bent streak that draws itself out over the delay and retracts over the duration.
    void AddTrail(MTH_VECTOR3* from, MTH_VECTOR3* to, float delay, float duration, float startWidth,
                  float endWidth, uint32_t startColour, uint32_t endColour, uint8_t map,
                  uint8_t region, float jitter);
    void AddVapourTrail(MTH_VECTOR3*, MTH_VECTOR3*, float, float, float, uint32_t, uint32_t,
                        uint8_t, uint8_t, sMTHMATRIX43*, uint32_t);
    // A particle that flies to a node of the player and clings to it; map -1 is kept as 255.
    sZVBHVPARTSYSPARTICLE* AddPlayerFollower(MTH_VECTOR3* position, MTH_VECTOR3* velocity,
                                             float lifetime, ZVBHV_PLR_NODEID node, float startSize,
                                             float endSize, ZVBHV_PARTSYS_SIZE_FCT curve,
                                             float growTime, float angleRange, float spinRange,
                                             uint32_t flags, int map, int region);
    // These home until they arrive.
    void AddPlayerFollower(MTH_VECTOR3* position, MTH_VECTOR3* velocity, ZVBHV_PLR_NODEID node,
                           float startSize, float endSize, ZVBHV_PARTSYS_SIZE_FCT curve,
                           uint32_t startColour, uint32_t endColour, float growTime,
                           float angleRange, float spinRange, uint32_t flags, int map, int region);
    void AddPlayerFollower(MTH_VECTOR3* position, MTH_VECTOR3* velocity, ZVBHV_PLR_NODEID node,
                           float startSize, float endSize, ZVBHV_PARTSYS_SIZE_FCT curve,
                           ZVBHV_GM_PALETTE_NAME palette, float growTime, float angleRange,
                           float spinRange, uint32_t flags, int map, int region);
    // A ring lying on the surface of the normal.
    sZVBHVPARTSYSPARTICLE* AddBulletRipple(MTH_VECTOR3* position, MTH_VECTOR3 normal,
                                           float lifetime, float startSize, float endSize,
                                           ZVBHV_PARTSYS_SIZE_FCT curve, float growTime, short,
                                           int map, int region, uint32_t flags);
    sZVBHVPARTSYSPARTICLE* AddBulletRipple(MTH_VECTOR3* position, MTH_VECTOR3 normal,
                                           float lifetime, float startSize, float endSize,
                                           ZVBHV_PARTSYS_SIZE_FCT curve, uint32_t startColour,
                                           uint32_t endColour, float growTime, short, int map,
                                           int region, uint32_t flags);
    void AddBulletRipple(MTH_VECTOR3* position, MTH_VECTOR3 normal, float lifetime, float startSize,
                         float endSize, ZVBHV_PARTSYS_SIZE_FCT curve, ZVBHV_GM_PALETTE_NAME palette,
                         float growTime, short, int map, int region, uint32_t flags);
    // Leaves are never made.
    sZVBHVPARTSYSPARTICLE* AddLeaf(sQENOBJECT*, MTH_VECTOR3*, MTH_VECTOR3*, float, float, float,
                                   float, float, float, float, int, int, int, uint32_t,
                                   sQENOBJECT*);

    // Drawing, one routine a kind; each answers its particle.
    sZVBHVPARTSYSPARTICLE* DrawSmoke(sZVBHVPARTSYSPARTICLE* p);
    sZVBHVPARTSYSPARTICLE* DrawPlayerFollower(sZVBHVPARTSYSPARTICLE* p);
    sZVBHVPARTSYSPARTICLE* DrawSpark(sZVBHVPARTSYSPARTICLE* p);
    sZVBHVPARTSYSPARTICLE* DrawSpark3D(sZVBHVPARTSYSPARTICLE* p);
    sZVBHVPARTSYSPARTICLE* DrawSpark3DGlow(sZVBHVPARTSYSPARTICLE* p);
    sZVBHVPARTSYSPARTICLE* DrawSplash(sZVBHVPARTSYSPARTICLE* p);
    sZVBHVPARTSYSPARTICLE* DrawBulletRipple(sZVBHVPARTSYSPARTICLE* p);
    sZVBHVPARTSYSPARTICLE* DrawTrail(sZVBHVPARTSYSPARTICLE* p);
    sZVBHVPARTSYSPARTICLE* DrawLeaf(sZVBHVPARTSYSPARTICLE* p);
    sZVBHVPARTSYSPARTICLE* DrawVapourTrail(sZVBHVPARTSYSPARTICLE* p);

    // The steps the kinds' updates are made of.
    void SetVelocityParticle(sZVBHVPARTSYSPARTICLE* p, float dt);
    // Moves the particle; one that collides stops where the world is in its way.
    void SetPositionParticle(sZVBHVPARTSYSPARTICLE* p, float dt);
    void SetAngleParticle(sZVBHVPARTSYSPARTICLE* p, float dt);
    void SetColorParticle(sZVBHVPARTSYSPARTICLE* p);
    void SetSizeParticle(sZVBHVPARTSYSPARTICLE* p);
    sZVBHVPARTSYSPARTICLE* DeleteLeaf(sZVBHVPARTSYSPARTICLE* p);

    // The kinds' updates; each answers its particle.
    sZVBHVPARTSYSPARTICLE* UpdateSmoke(sZVBHVPARTSYSPARTICLE* p, float dt);
    sZVBHVPARTSYSPARTICLE* UpdateDynSmoke(sZVBHVPARTSYSPARTICLE* p, float dt);
    sZVBHVPARTSYSPARTICLE* UpdateSpark(sZVBHVPARTSYSPARTICLE* p, float dt);
    sZVBHVPARTSYSPARTICLE* UpdateSpark3D(sZVBHVPARTSYSPARTICLE* p, float dt);
    sZVBHVPARTSYSPARTICLE* UpdateSpark3DGlow(sZVBHVPARTSYSPARTICLE* p, float dt);
    sZVBHVPARTSYSPARTICLE* UpdateSplash(sZVBHVPARTSYSPARTICLE* p, float dt);
    sZVBHVPARTSYSPARTICLE* UpdateObject(sZVBHVPARTSYSPARTICLE* p, float dt);
    sZVBHVPARTSYSPARTICLE* UpdateBulletRipple(sZVBHVPARTSYSPARTICLE* p, float dt);
    sZVBHVPARTSYSPARTICLE* UpdatePlayerFollower(sZVBHVPARTSYSPARTICLE* p, float dt);
    sZVBHVPARTSYSPARTICLE* UpdateTrail(sZVBHVPARTSYSPARTICLE* p, float dt);
    sZVBHVPARTSYSPARTICLE* UpdateVapourTrail(sZVBHVPARTSYSPARTICLE* p, float dt);
    sZVBHVPARTSYSPARTICLE* UpdateLeaf(sZVBHVPARTSYSPARTICLE* p, float dt);

    // A destroyed object stops being followed: its splashes stay where it last was, and a debris
    // particle whose mesh it was dies with it.
    void ForgetObject(sQENOBJECT* object);

    sZVBHVPARTSYSPARTICLE* pStaticHead = nullptr;
    sZVBHVPARTSYSPARTICLE* pDynamicHead = nullptr;
    // The player's position raised by 8, that of the update before, and how far it moved
    // between them times the frame time.
    MTH_VECTOR3 PlayerPos{};
    MTH_VECTOR3 PrevPlayerPos{};
    float PlayerMoveFactor = 0.0f;
    sSAT* pPool = nullptr;
    sSAT* pTrailPool = nullptr;
    sSAT* pSplashPool = nullptr;

private:
    // The common start of every spawner: a block linked with the flags (the spark, trail, object
    // and ripple spawners link on the static list and set their flags afterwards), its kind,
    // generation 0 and age 0.
    sZVBHVPARTSYSPARTICLE* Spawn(ePART_KIND kind, uint32_t linkFlags);
    void Unlink(sZVBHVPARTSYSPARTICLE* p);
    void ReleaseObject(sZVBHVPARTSYSPARTICLE* p);
    sZVBHVPARTSYSPARTICLE* SpawnSmoke(ePART_KIND kind, MTH_VECTOR3* position, MTH_VECTOR3* velocity,
                                      float lifetime, float startSize, float endSize,
                                      ZVBHV_PARTSYS_SIZE_FCT curve, MTH_VECTOR3* acceleration,
                                      float growTime, float angleRange, float spinRange,
                                      uint32_t flags, int fxEntry, int region);
    sZVBHVPARTSYSPARTICLE* UpdateKind(sZVBHVPARTSYSPARTICLE* p, float dt);
    sZVBHVPARTSYSPARTICLE* DrawKind(sZVBHVPARTSYSPARTICLE* p);
    void UpdateList(sZVBHVPARTSYSPARTICLE* head, float dt);
};

// The hit-ray filter of object particles: no stairs sprites, none of the groups a debris mesh
// passes through.
int ExludeHitRayCB(sQENOBJECT* candidate, sQENHITRAY* ray);

extern ZVBhv_ParticleSystem ParticleSystem;
