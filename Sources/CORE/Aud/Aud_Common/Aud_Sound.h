/*
 * Declares one class tree in which each object is a list node with a handle, and sounds add
 * playback on top. A sound borrows an AudDrv_Channel while it is heard and gives it back at the
 * end. Positioned sounds and rooms change parts of this through virtual methods, and the base
 * calls those overrides itself, for instance SetAttenuation from Play. The objects refer to each
 * other by bare pointers, so whichever goes first has to clear the pointer on the other side.
 */
#pragma once
// The driver objects behind the audio context's handles: plain sounds, positioned sounds,
// rooms and junctions, and the voice channels that bind a sound to a hardware voice.

#include <cstddef>
#include <cstdint>

#include "CORE/Aud/AudContext.h"
#include "CORE/Aud/Aud_Common/Aud_CakeForm.h"

struct GDB_SNDTIMECODE;
class AudDrv_Sound;

// The tag returned by GetClassType, for telling objects apart through a base pointer.
enum AudDrv_ClassType {
    AUD_CLASS_BASIC,
    AUD_CLASS_CHANNEL,
    AUD_CLASS_SOUND,
    AUD_CLASS_SOUND3D,
    AUD_CLASS_ROOM,
    AUD_CLASS_JUNCTION
};
// A channel's status: idle, playing, a stream still waiting to start, finished.
using AudDrv_Channel_State = int32_t;
using AudDrv_Channel_Source = int32_t;

// The links are part of the object, so it can be in one list at a time, and the list does not own
// it.
class AudDrv_Basic {
public:
    explicit AudDrv_Basic(uint32_t handle = 0) : handle_(handle) {}
    // A virtual call in a destructor stays in this class: an override of DeleteClass would not run
    // here.
    virtual ~AudDrv_Basic() { DeleteClass(); }
    // Sets one side of the link. The neighbour needs the matching SetPrev, or DeleteClass will
    // later patch the wrong object.
    virtual void SetNext(AudDrv_Basic* next) { next_ = next; }
    virtual AudDrv_Basic* GetNext() { return next_; }
    virtual void SetPrev(AudDrv_Basic* prev) { prev_ = prev; }
    virtual AudDrv_Basic* GetPrev() { return prev_; }
    virtual int CheckHandle(uint32_t handle) { return handle == handle_; }
    virtual uint32_t GetHandle() { return handle_; }
    // Unlinks the object from its list.
    virtual void DeleteClass();
    virtual int GetClassType() { return AUD_CLASS_BASIC; }

protected:
    AudDrv_Basic* prev_ = nullptr;
    AudDrv_Basic* next_ = nullptr;
    uint32_t handle_;
};

// Channel flags.
enum : uint32_t {
    AUD_CH_LOADED = 0x1,
    AUD_CH_PLAYING = 0x2,
    AUD_CH_MUSIC = 0x4,
    AUD_CH_PLAIN = 0x8,
    AUD_CH_PRIMARY = 0x10,
    AUD_CH_VOICE = 0x20,
    AUD_CH_PAUSE_AT_START = 0x80,
    AUD_CH_STREAMED = 0x100,
    AUD_CH_STATIC = 0x400,
    AUD_CH_DYNAMIC = 0x800,
    AUD_CH_VOLUME_WAITING = 0x1000,
    AUD_CH_PITCH_WAITING = 0x2000,
    AUD_CH_PAN_WAITING = 0x4000,
    AUD_CH_DISTANCE_WAITING = 0x8000,
};

// Sound and channel point at each other. ReleaseChannel breaks the pair from the sound's side;
// when the channel goes first, the sound learns of it through ChannelReleased.
class AudDrv_Channel : public AudDrv_Basic {
public:
    // All channels share the handle 1, so CheckHandle cannot tell them apart.
    AudDrv_Channel() : AudDrv_Basic(1) {}
    ~AudDrv_Channel() override;
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p) noexcept;

    int GetClassType() override { return AUD_CLASS_CHANNEL; }
    int LoadSound(void* owner, AudDrv_Channel_Source source, unsigned int primary);
    int Play(float delay);
    int Stop(float);
    void Release();
    AudDrv_Channel_State GetStatus();
    void Update(float seconds);
    void SetVolume(float volume, unsigned int);
    void SetPan(float pan);
    void SetPitch(float pitch, bool force);
    void UpdatePitch();
    void SetRepeats(int n);
    void SetPosition(MTH_VECTOR3* position, MTH_VECTOR3* velocity);
    void SetMinDistance(float d);
    void SetMaxDistance(float d);
    void Pause(bool on);
    float CalculateSpeedOfSound(float x);
    float CalculateDopplerShiftedPitch(float x);
    void steal_channel();

    uint32_t flags = 0;
    int voice = -1;
    float volume = 0.0f;
    float requestedVolume = 0.0f;
    float pan = 0.0f;
    uint32_t baseRate = 0;
    uint32_t rate = 0;
    uint32_t repeats = 1;
    MTH_VECTOR3 position{};
    MTH_VECTOR3 velocity{};
    uint32_t medium = 3;
    float minDistance = 1000000.0f;
    float maxDistance = -1000000.0f;
    float timeLeft = 0.0f;
    // Not owned; the sound clears it before handing the channel back.
    AudDrv_Sound* owner = nullptr;
    uint64_t pauseCount = 0;
    float pitchRefresh = 0.0f;
    int streamSlot = -1;
};

void ConvertVolAndPan(float volume, float pan, int* left, int* right);

// The sample is not owned and is read again on each use, so it must stay valid as long as the
// sound does. A sound can outlive many channels: each start may take a new one.
class AudDrv_Sound : public AudDrv_Basic {
public:
    AudDrv_Sound(sGDBSND* sample, float volume, AUD_PRIORITY priority, uint32_t handle,
                 uint32_t flags);
    ~AudDrv_Sound() override;
    // The pool is chosen without looking at the size. AudDrv_Sound3D and AudDrv_Room inherit this
    // operator, so an entry of the sound pool has to be big enough for the largest of the three.
    // Null comes back when there is no context.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p) noexcept;

    int GetClassType() override { return AUD_CLASS_SOUND; }
    // Told to the sound when its channel has gone; ReleaseChannel is the opposite, the sound
    // giving the channel up itself.
    virtual void ChannelReleased(AudDrv_Channel_State state);
    virtual void ReleaseChannel();
    virtual void SetAttenuation(float a);
    virtual float GetAttenuation() { return attenuation; }
    virtual float GetVolume();
    virtual float GetInitialVolume() { return initialVolume; }
    virtual void SetPitch(float p);
    virtual float GetPitch() { return pitch; }
    virtual void SetFadeOffTime(float t) { fadeOffTime = t; }
    virtual float GetFadeOffTime() { return fadeOffTime; }
    virtual void SetPan(float p);
    virtual float GetPan() { return pan; }
    virtual AUD_PRIORITY GetPriority() { return priority; }
    // A negative loop count plays without end. 0 is returned when no channel is free or the
    // channel fails to start.
    virtual int Play(float delay, int loops);
    virtual int Stop(float fade);
    virtual int Pause(int on);
    virtual int PausedAtStart();
    // Play sets the voice flag from the sample, so a voice counts as an effect until its first
    // start unless it was built with the flag.
    virtual int IsFXType() { return !(flags & (AUD_FLAG_VOICE | AUD_FLAG_MUSIC)); }
    virtual int IsLoop() { return loops < 0; }
    virtual int IsChannelUsed() { return channel != nullptr; }
    virtual int IsVoiceType() { return (flags & AUD_FLAG_VOICE) != 0; }
    virtual int IsPauseAtStart() { return (flags & AUD_FLAG_PAUSE_AT_START) != 0; }
    virtual uint32_t GetStatus();
    virtual void SetCallback(AUD_CALLBACK cb, unsigned int mask, void* user);
    // Has to come before Play, which hands the flag to the channel. Update does not follow the
    // progress of such a sound once it has started.
    virtual void SetPrimaryFlags() { flags |= AUD_FLAG_PRIMARY; }
    virtual int Update(float seconds);
    virtual void UpdatePlayTime(float seconds);
    virtual void InitPlayTime();

    // The sample's fields (0, type 1, -1 for the loop values, time codes and duration without
    // a sample).
    uint8_t* GetBufferPtr();
    uint32_t GetBufferSize();
    uint32_t GetBufferType();
    int GetBufferUseADPCM();
    int GetBufferStream();
    int GetBufferWave();
    int32_t GetBufferLoopStart();
    int32_t GetBufferLoopEnd();
    int32_t GetBufferLoopNum();
    uint32_t GetBufferBitsPerSample();
    float GetBufferDuration();
    int32_t GetBufferTCCount();
    GDB_SNDTIMECODE* GetBufferTCData();

    // The end callback, when due.
    void EndCallback();
    // Takes and loads a channel unless it holds one; false when none is free.
    bool TakeChannel(unsigned int primary);
    // The sound ends now: channel stopped and given back, end callback, marked finished when
    // it destroys itself. True when the context must destroy it.
    bool EndNow();

    uint32_t state = 0; // 0 stopped, 1 fading out, 2 waiting, 3 playing, 4 paused
    // Used twice: seconds of delay left in state 2, seconds of fade left in state 1.
    float timer = 0.0f;
    float startGrace = 0.0f;
    // Seconds before the end at which the closing fade begins; it is used up once and then set
    // back to -1.
    float fadeOffTime = -1.0f;
    // Covers all loops together, not the current pass.
    float playTimeLeft = 0.0f;
    // The next time code to fire, counting down; -1 when none is left.
    int32_t timeCodeIndex = -1;
    GDB_SNDTIMECODE* timeCodes = nullptr;
    float initialVolume = 1.0f;
    // Kept apart from attenuation, so a fade and a change of attenuation can run at the same time
    // without overwriting each other.
    float fadeFactor = 1.0f;
    float fadeRate = 0.0f;
    float attenuation = 1.0f;
    float pitch = 1.0f;
    float pan = 0.0f;
    int32_t loops = 0;
    int32_t kitId = -1;
    sGDBSND* sample = nullptr;
    AudDrv_Channel* channel = nullptr;
    AUD_PRIORITY priority = AUD_PRIORITY_DEFAULT;
    // Mixes what the creator asked for with running marks such as AUD_FLAG_FINISHED and
    // AUD_FLAG_END_CALLBACK_DUE, so change single bits and do not assign the whole value.
    uint32_t flags = 0;
    AUD_CALLBACK callback = nullptr;
    void* callbackUser = nullptr;
    uint32_t callbackMask = 0;
};

class AudDrv_Room;

enum : uint32_t { AUD_3D_ROOM_PENDING = 1, AUD_3D_ROOM_DUE = 2, AUD_3D_FINISHED = 4 };

// A sound with a place: its cake holds the position and the ranges from which the attenuation is
// worked out.
class AudDrv_Sound3D : public AudDrv_Sound {
public:
    AudDrv_Sound3D(sGDBSND* sample, float volume, const AUD_CAKE_SOUND_EFFECTS* effects,
                   AUD_PRIORITY priority, uint32_t handle, uint32_t flags);

    int GetClassType() override { return AUD_CLASS_SOUND3D; }
    void SetAttenuation(float a) override;
    float GetAttenuation() override { return attenuation; }
    // A pan set from outside is dropped, and GetPan answers 0.
    void SetPan(float) override {}
    float GetPan() override { return 0.0f; }
    int Play(float delay, int loops) override;
    int Stop(float fade) override;
    // Unlike in the base, a voice counts as an effect here; just music is left out.
    int IsFXType() override { return !(flags & AUD_FLAG_MUSIC); }
    int Update(float seconds) override;
    virtual void Set3DAttenuation();
    virtual AUD_CAKE_SOUND_EFFECTS* GetEffect() { return &effects; }
    virtual int GetHeadRelative() { return (flags & AUD_FLAG_HEAD_RELATIVE) != 0; }
    virtual void SetPosition(MTH_VECTOR3* position, MTH_VECTOR3* velocity, short zone);
    // Points into the sound itself: writing through it moves the sound, and it must not be kept
    // longer than the sound.
    virtual MTH_VECTOR3* GetPosition() { return &cake.position; }
    virtual void SetObject(sQENOBJECT* object) { follow = object; }

    void InvalidateRoom(AudDrv_Room* r);
    void CheckRoom(AudDrv_Room* r);
    void SetChannelValues();
    MTH_VECTOR3* GetPlayerPositionPtr();

    CakeForm cake;
    AUD_CAKE_SOUND_EFFECTS effects{};
    MTH_VECTOR3 velocity{};
    float volumeAttenuation = 0.0f;
    AudDrv_Room* room = nullptr;
    sQENOBJECT* follow = nullptr;
    uint32_t flags3d = AUD_3D_ROOM_PENDING;

private:
    float attenuationFor();
    bool startChannel();
    int endSound();
};

class AudDrv_Junction;

// Keeps its own flags beside the base state, because a room can be activated while its sound is
// silent and holds no channel.
class AudDrv_Room : public AudDrv_Sound {
public:
    AudDrv_Room(uint32_t roomId, sQENOBJECT* volumeObject, sGDBSND* sample, float volume,
                AUD_PRIORITY priority, AUD_I3DL2_ENVIRONMENT_PRESET environment, uint32_t handle);
    ~AudDrv_Room() override;

    int GetClassType() override { return AUD_CLASS_ROOM; }
    void ChannelReleased(AudDrv_Channel_State state) override;
    void SetAttenuation(float a) override;
    float GetAttenuation() override;
    int Play(float delay, int loops) override;
    // Sends a Stop through a base pointer to the room's own version, dropping the fade. Without it
    // the base would stop the sound but leave the room activated.
    int Stop(float) override { return Stop(); }
    // An activated room answers 1 even while nothing is heard, any other answers 2; the base's 0
    // for stopped does not occur.
    uint32_t GetStatus() override { return (roomFlags & 1) ? 1 : 2; }
    int Update(float seconds) override;
    virtual int Stop();
    virtual AUD_I3DL2_ENVIRONMENT_PRESET GetListenerEffect() { return environment; }

    int IsInRoom(MTH_VECTOR3* position);
    void NotInRoom();
    AudDrv_Room* GetRoom(MTH_VECTOR3* position);
    void AddRoom();
    void DeleteRoom();
    int CheckJunction(MTH_VECTOR3* listener, AudDrv_Room** other, AudDrv_Junction** junction);
    int AddJunction(AudDrv_Junction* junction);
    void InvalidateJunction(AudDrv_Junction* junction);
    // Compares the room's id, which is separate from the handle that CheckHandle tests.
    int IsRoom(uint32_t id) { return id == roomId; }
    int IsPlaying() { return (roomFlags & 2) != 0; }

    uint32_t roomId;
    sQENOBJECT* volumeObject;
    // May have gaps, since removed junctions leave null entries behind.
    AudDrv_Junction* junctions[16] = {};
    // The number of filled entries, not the end of the used part: loops must scan all 16 and skip
    // nulls.
    int junctionCount = 0;
    float roomAttenuation = 0.0f;
    float playFactor = 1.0f;
    AUD_I3DL2_ENVIRONMENT_PRESET environment;
    uint32_t roomFlags = 0; // bit 0 activated, bit 1 sounding
};

// Connects up to two rooms through a volume of its own, in which one room fades into the other. It
// makes no sound and owns neither room.
class AudDrv_Junction : public AudDrv_Basic {
public:
    AudDrv_Junction(AudDrv_Room* room1, AudDrv_Room* room2, uint32_t handle, uint32_t flags);
    ~AudDrv_Junction() override;
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p) noexcept;

    int GetClassType() override { return AUD_CLASS_JUNCTION; }
    // Gives the room on the other side, or null when that side is empty. A room that does not
    // belong to the junction gets the first entry.
    AudDrv_Room* GetRoom(AudDrv_Room* room) { return rooms[0] == room ? rooms[1] : rooms[0]; }
    void InvalidateRoom(AudDrv_Room* room);
    void SetPossibleRoomAttenuation(AudDrv_Room* room, float a);

    CakeForm cake;
    AudDrv_Room* rooms[2] = {};
    // Filled in by the constructor and not lowered by InvalidateRoom, so test the pointers to see
    // which rooms remain.
    int roomCount = 0;
    float opening = 1.0f;
    uint32_t junctionFlags = 0; // bit 31 closed
};
