#pragma once
// Remote calls to the sound processor's library on the I/O processor, served by the host's
// sound processor (Host/Spu). Every call is logged for tests.
//
// Commands and their arguments (a0 to a4), and what they return:
// - SD_REMOTE_INIT: stops every block transfer, sets both cores' master volumes to unit gain
//   (0x3FFF) and their input volumes to 0. Voices, effects and sound memory are left to the
//   audio kit's module, which shares the sound processor. 0.
// - SD_REMOTE_CLEAR_EFFECT_WORK_AREA (core, channel, ...): logged only. 0.
// - SD_REMOTE_SET_PARAM (parameter = register | core, value): the master volumes (0 to 0x3FFF)
//   and the input volumes (0 to 0x7FFF) act on the core; the mixer word is kept but routes
//   nothing (the input is always mixed dry); other parameters are logged only. 0.
// - SD_REMOTE_BLOCK_TRANS (channel, mode, I/O-processor address, size, start address): with
//   SD_BLOCK_LOOP_FROM, core `channel` plays the range as its input in a loop (whole 1,024-byte
//   units of PCM, see Spu.h) from the unit holding the start address; 0, or -1 (traced, nothing
//   played) for a bad channel, a range that leaves I/O-processor memory or holds no whole unit,
//   or a start outside its whole units. With SD_BLOCK_STOP it stops and returns the
//   I/O-processor address of the unit it was playing; started again there, it goes on with the
//   sample it stopped at.
// - SD_REMOTE_BLOCK_TRANS_STATUS (channel): the I/O-processor address of the unit playing now
//   (or where it stopped; 0 before any transfer).
// - SD_REMOTE_VOICE_TRANS (channel, mode 0, I/O-processor address, sound-memory address, size):
//   copies the range into sound memory; the size, or -1 (traced, nothing copied) for a range
//   outside either memory or another mode.

#include <vector>

constexpr int SD_REMOTE_INIT = 0x8000;
constexpr int SD_REMOTE_SET_PARAM = 0x8010;
constexpr int SD_REMOTE_BLOCK_TRANS = 0x8020;
constexpr int SD_REMOTE_BLOCK_TRANS_STATUS = 0x8030;
constexpr int SD_REMOTE_VOICE_TRANS = 0x8040;
constexpr int SD_REMOTE_CLEAR_EFFECT_WORK_AREA = 0x8150;

// Parameter registers; the core (0 or 1) is or-ed in.
constexpr int SD_PARAM_MIXER = 0x0800;
constexpr int SD_PARAM_MASTER_VOLUME_LEFT = 0x0980;
constexpr int SD_PARAM_MASTER_VOLUME_RIGHT = 0x0A80;
constexpr int SD_PARAM_INPUT_VOLUME_LEFT = 0x0F80;
constexpr int SD_PARAM_INPUT_VOLUME_RIGHT = 0x1080;

// Block-transfer modes.
constexpr int SD_BLOCK_STOP = 0x02;
constexpr int SD_BLOCK_LOOP_FROM = 0x13;
// Voice-transfer mode: I/O-processor memory to sound memory.
constexpr int SD_VOICE_WRITE = 0;

int sceSdRemoteInit();
int sceSdRemote(int arg, int command, int a0 = 0, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0);

struct HostSdCall {
    int command;
    int args[5];
};
const std::vector<HostSdCall>& hostSdRemoteLog();
// The mixer word last set for a core.
int hostSdMixer(int core);
// Clears the log and the block transfers' state (the sound processor itself is left).
void hostSdReset();
