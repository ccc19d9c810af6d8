#pragma once
// The console's sound processor: 2 MB of sound memory and 48 voices on two cores (voices 0
// to 23 on core 0, 24 to 47 on core 1), each playing 4-bit ADPCM from sound memory with its
// own pitch and left and right volumes, mixed at 48 kHz into 16-bit stereo. Voices whose
// effect bit is on also feed their core's reverb. Each core also has a sound-data input, fed
// from I/O-processor memory by a block transfer, mixed dry at its input volume; a core's whole
// output (voices, reverb and input) is scaled by its master volume. Nothing runs by itself: the
// output is made by hostSpuRender (the vertical blank calls it, see AudioOut.h).

#include <cstdint>

constexpr uint32_t SPU_MEM_SIZE = 2u * 1024u * 1024u;
constexpr int SPU_VOICES = 48;
constexpr int SPU_VOICES_PER_CORE = 24;
constexpr uint32_t SPU_RATE = 48000;
// Pitch 0x1000 plays one sample per output frame; larger values are capped.
constexpr int SPU_PITCH_UNIT = 0x1000;
constexpr int SPU_PITCH_MAX = 0x3FFF;
constexpr int SPU_VOLUME_MAX = 0x3FFF;
// Frames of the fixed release after a key-off.
constexpr int SPU_RELEASE_FRAMES = 240;
// Input and master volumes; their maxima are unit gain.
constexpr int SPU_INPUT_VOLUME_MAX = 0x7FFF;
constexpr int SPU_MASTER_VOLUME_MAX = 0x3FFF;
// The input's data: 16-bit signed little-endian samples at the mixer's rate, in units of
// 256 left samples followed by 256 right samples.
constexpr uint32_t SPU_INPUT_UNIT_BYTES = 1024;
constexpr uint32_t SPU_INPUT_UNIT_FRAMES = 256;

// Everything off, volumes and pitches 0 (master volumes at unit gain), the reverbs cleared,
// the inputs stopped. Sound memory is kept.
void hostSpuReset();
void hostSpuClearMemory();

// Sound memory. Reads and writes refuse (false, nothing done) a range that leaves it.
const uint8_t* hostSpuMemory();
bool hostSpuWrite(uint32_t address, const void* source, uint32_t size);
bool hostSpuRead(uint32_t address, void* destination, uint32_t size);

// Voice registers; a voice outside 0 to 47 is ignored. Key-on starts decoding at the
// (16-byte aligned) start address, which is also the loop address until a block marks
// another. Key-off starts the release.
void hostSpuKeyOn(int voice, uint32_t startAddress);
void hostSpuKeyOff(int voice);
void hostSpuSetVolume(int voice, int left, int right);
void hostSpuSetPitch(int voice, int pitch);
// A paused voice holds its position and is silent.
void hostSpuSetPaused(int voice, bool paused);
void hostSpuSetEffect(int voice, bool on);
// A core's reverb, with its output depth per side (0 to 0x7FFF).
void hostSpuSetCoreEffect(int core, bool on, int depthLeft, int depthRight);

// Keyed on and not yet at an end block without repeat (key-off clears it at once).
bool hostSpuKeyStatus(int voice);
// Producing output (keyed on, or in its release).
bool hostSpuSounding(int voice);
bool hostSpuPaused(int voice);
bool hostSpuEffect(int voice);
// Address of the block the voice plays now.
uint32_t hostSpuCurrentAddress(int voice);

// What a voice does when it leaves a block whose end flag is set. Without a hook it follows
// the flags: with the repeat flag it goes on at its loop address, without it the voice ends.
enum class HostSpuEnd { Follow, Stop, Jump };
using HostSpuEndHook = HostSpuEnd (*)(int voice, uint32_t blockAddress, uint8_t flags,
                                      uint32_t* jumpTo, void* user);
void hostSpuSetEndHook(HostSpuEndHook hook, void* user);

// A core's input plays size bytes at data (rounded down to whole units) in a loop, from the
// unit holding startOffset; it goes back to data after the last whole unit. It advances only
// as frames are rendered. Started again at the unit where it was stopped, over the same data,
// it goes on with the sample it stopped at. False (nothing started) for a core outside 0 and
// 1, no whole unit, or a start past the last unit.
bool hostSpuInputStart(int core, const uint8_t* data, uint32_t size, uint32_t startOffset);
// An input plays each unit once for each time it is written: a unit reached before it has
// been written again since it was played plays silence, and the input goes on with the unit
// written longest ago that it has not played (the stream goes on where it broke off, with no
// sound played twice). A fresh start takes everything in the buffer as written, oldest from the
// start unit on. Writers of I/O-processor memory that an input may play tell it here.
void hostSpuInputWritten(const uint8_t* at, uint32_t size);
// Frames of written data an input has played since its fresh start or reset (its stream's
// clock), and how many times since the sound processor's reset it ran dry and came back.
uint64_t hostSpuInputStreamFrames(int core);
uint32_t hostSpuInputUnderruns(int core);
// Stops the input; returns the offset of the unit it was playing.
uint32_t hostSpuInputStop(int core);
// Stops the input and forgets where: the next start begins its unit afresh.
void hostSpuInputReset(int core);
bool hostSpuInputPlaying(int core);
// Offset in its data of the unit the input plays now (or stopped at).
uint32_t hostSpuInputOffset(int core);
// Input volumes 0 to 0x7FFF, master volumes 0 to 0x3FFF; a core outside 0 and 1 is ignored.
void hostSpuSetInputVolume(int core, int left, int right);
void hostSpuSetMasterVolume(int core, int left, int right);
// A core's volumes by side (0 left, 1 right); 0 for a core or side that does not exist.
int hostSpuInputVolume(int core, int side);
int hostSpuMasterVolume(int core, int side);

// Mixes the next frames (interleaved left, right).
void hostSpuRender(int16_t* stereo, uint32_t frames);

// Sum of the magnitudes that entered a core's reverb since the last reset (for tests: which
// voices feed it).
uint64_t hostSpuEffectInput(int core);
