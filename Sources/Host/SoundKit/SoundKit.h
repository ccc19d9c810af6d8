#pragma once
// The audio kit: its main-processor library (the SOUND_* functions) and its module on the
// I/O processor, over the sound processor model (Host/Spu). Commands queue on the main
// processor and are carried out, in order, by FlushIOPCommand; status calls answer from
// what the module reported at the last flush (and from the commands queued since). Data
// transfers complete at once.
//
// Sound memory holds sample data that ids are patched to; 8 stream slots each play a byte
// range of a registered file through a double buffer in sound memory. Ranges, ids, voices
// and slots are checked: what is out of range is refused (traced), the voice stays off.

#include <cstdint>
#include <string>
#include <vector>

// Stream information: the module's transfer buffer (an I/O-processor address) and whether a
// transfer runs (always 0 here: transfers complete at once).
struct SoundStreamInfo {
    uint32_t transferBuffer;
    uint8_t transferBusy;
    uint8_t reserved[3];
};

// Start and reset.
int SOUND_InitIOP(); // negative on failure
void SOUND_InitSPU();
void SOUND_InitCD(int mode);
void SOUND_InitStreamData(int a, int b, int c);
void SOUND_AllocateStreamBuffer(int slot, uint32_t spuAddress, uint32_t size);
void SOUND_SetMaxStreamLimit(int count);
void SOUND_EnableEffects(int core, int mode, int depthLeft, int depthRight, int delay,
                         int feedback);
void SOUND_CloseEverything();
void SOUND_CloseIOPResources();
void SOUND_FreeAllSpotFXIDs();
void SOUND_EnableSPUCallback();
void SOUND_FlushIOPCommand(int mode);
void FlushIOPCommand(int mode);

// Sound memory and uploads.
uint32_t SOUND_GetSPUAddress();
void SOUND_SetSPUWriteAddress(uint32_t spuAddress);
void SOUND_GetStreamInfo(int which, SoundStreamInfo* info);
// Copies main memory to the I/O processor now; negative (nothing copied) when the source is
// not console memory or the target is not inside one block of the I/O processor's heap.
int SOUND_TransferDataToIOP(uint32_t source, uint32_t iopAddress, uint32_t size, int mode);
void SOUND_TransIOPToSPU(uint32_t iopAddress, uint32_t spuAddress, uint32_t size);
void SOUND_FreeSpotFXID(int id);
void SOUND_PatchSFX(int id, uint32_t spuAddress);
int SOUND_CheckRPCStatus(); // 1 while busy
void SOUND_InitWaitUpdate();
void SOUND_SetWaitUpdate();
int SOUND_CheckForUpdate(); // 1 when the module reported since the last call
void SOUND_CloseWaitUpdate();
int SOUND_GetLoadRequest();
int SOUND_GetStatus(int request, int arg);
void SOUND_HandleCDErrors();
int SOUND_GetIOPCounter();

// Files.
void SOUND_CreateFileInfo(int fileId, const char* path, int arg);
void SOUND_FreeFileID(int fileId);
void SOUND_SetFileOffsetAndPlaySize(int fileId, uint32_t offset, uint32_t size);

// Voices.
int SOUND_FindFreeSPUChannel(int first, int last); // -1 when none
// Repeats: passes to play, 0 endless.
void SOUND_PlaySFXLoop(int id, int voice, int left, int right, int pitch, int a, int b,
                       int repeats);
// The file's range set by SOUND_SetFileOffsetAndPlaySize: a 48-byte header, then ADPCM.
void SOUND_PlayStream(int fileId, int slot, int voice, int left, int right, int pitch, int once,
                      int a, int b);
void SOUND_StopSound(int voice);
void SOUND_StopStream(int slot);
void SOUND_SetChannelVolume(int voice, int left, int right); // 0 to 16383 each
int SOUND_HzToSPU(uint32_t hz); // hz x 4096 / 48000, rounded, at most 0x3FFF
void SOUND_SetChannelPitch(int voice, int pitch);
void SOUND_PauseSPUChannels(int first, int last);
void SOUND_ResumeSPUChannels(int first, int last);
void SOUND_SetChannelEffectOn(int voice);
void SOUND_SetChannelEffectOff(int voice);
void SOUND_AllChannelEffectsOff(int core);

// Status.
int SOUND_GetKeyStatus(int voice);   // 0 once keyed off or ended
int SOUND_GetStreamStatus(int slot); // 1 from the start until the stream ends or is stopped
int SOUND_GetStreamActive(int slot); // 1 while its voice plays it

constexpr uint32_t SOUND_STREAM_HEADER = 48;
constexpr int SOUND_STREAM_SLOTS = 8;
constexpr int SOUND_MAX_IDS = 512;
constexpr uint32_t SOUND_TRANSFER_BUFFER_SIZE = 0x40000;

// Host side, for tests.
// Records every call as "NAME(arg,arg,...)" while on (off by default: a running program
// makes several calls a frame).
void hostSoundKitRecord(bool on);
const std::vector<std::string>& hostSoundKitLog();
void hostSoundKitClearLog();
// The next `count` SOUND_InitIOP calls fail; -1 makes every call fail.
void hostSoundKitFailInit(int count);
// The sound-memory address an id plays, or -1 when it is not patched.
int64_t hostSoundKitIdAddress(int id);
// The module unloaded: queue, ids, streams, files and status cleared, the sound processor
// reset (its memory kept), recording off and the log emptied.
void hostSoundKitReset();
