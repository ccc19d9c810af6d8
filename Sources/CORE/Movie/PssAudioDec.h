#pragma once
// The movie's sound: the audio stream's packets gathered in a ring in main memory, sent on into a
// buffer in I/O-processor memory that the sound processor plays in a loop as core 1's input.

#include <cstdint>

#include "Host/Memory/ConsolePtr.h"

constexpr int kAudioDecHeaderSize = 40;
// The unit the sound processor plays and the ring is sent in.
constexpr int kAudioDecUnit = 1024;
// Sound memory that the zero buffer silences at a pause.
constexpr int kAudioDecZeroAddress = 0x4000;
constexpr int kAudioDecMasterVolume = 0x3FFF;
constexpr int kAudioDecInputVolumeMax = 32767;

enum AudioDecState : int32_t {
    AU_STATE_INIT = 0,    // reading the header
    AU_STATE_PRESET = 1,  // header complete
    AU_STATE_PLAYING = 2, // the I/O-processor buffer was filled once and plays
    AU_STATE_PAUSE = 3,
};

struct AudioDec {
    int32_t state;
    uint8_t hdr[kAudioDecHeaderSize];
    int32_t hdrCount;
    // The ring in main memory.
    ConsolePtr<uint8_t> data;
    int32_t put;
    int32_t count;
    int32_t size;
    int32_t totalPut;
    // The buffer in I/O-processor memory (an I/O-processor address).
    uint32_t iopBuff;
    int32_t iopBuffSize;
    int32_t iopLastPos; // write position
    int32_t iopPausePos;
    int32_t totalPutIop;
    uint32_t iopZero;
    int32_t zeroSize;
};
static_assert(sizeof(AudioDec) == 96);

int audioDecCreate(AudioDec* ad, uint8_t* buff, int buffSize, uint32_t iopBuff, int iopBuffSize,
                   uint8_t* zero, uint32_t iopZero, int zeroSize);
int audioDecDelete(AudioDec* ad);
void audioDecPause(AudioDec* ad);
void audioDecResume(AudioDec* ad);
void audioDecStart(AudioDec* ad);
void audioDecReset(AudioDec* ad);
// Up to two areas the next bytes go into (the second may be empty).
void audioDecBeginPut(AudioDec* ad, uint8_t** ptr0, int* len0, uint8_t** ptr1, int* len1);
void audioDecEndPut(AudioDec* ad, int size);
bool audioDecIsPreset(const AudioDec* ad);
void audioDecSendToIOP(AudioDec* ad);

// The sound processor's master volume of both cores, and core 1's input volume.
void changeMasterVolume(int volume);
void changeInputVolume(int volume);
// One SIF DMA transfer into I/O-processor memory, waited for.
void sendToIOP(uint32_t dst, const uint8_t* src, int size);
