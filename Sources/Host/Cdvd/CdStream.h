#pragma once
// The disc's streaming service. The host disc is a folder without sectors, so a file found by
// sceCdSearchFile gets a sector number of the host's own: its entry in a table of found files,
// with room for the file's sectors behind it. Streaming from that sector (or one inside the
// file) reads the file through the host file layer, a whole 2,048-byte sector at a time; the
// drive always has the sectors ready, so a non-blocking read delivers as much as a blocking one.
// Each read opens the file anew, so the file layer's fault hook reaches it and a reset of the
// file layer cannot leave the stream on a stale descriptor.

#include <cstdint>

#include "Host/Cdvd/CdRead.h"

constexpr uint32_t HOST_CD_SECTOR_SIZE = 2048;

// A found file: the sector standing for its start, its size in bytes, and its own name.
struct sceCdlFILE {
    uint32_t lsn;
    uint32_t size;
    char name[32];
};

// sceCdStRead modes: wait for the sectors, or take what is ready (on the host, the same).
constexpr uint32_t CD_ST_BLOCKING = 0;
constexpr uint32_t CD_ST_NONBLOCKING = 1;

// Records the streaming buffer: its size in sectors, its banks, and its address in I/O-processor
// memory. 1, or 0 for a buffer of no sectors.
int sceCdStInit(uint32_t sectors, uint32_t banks, uint32_t iopBuffer);
// Looks a disc name ("\DUSKVANE\MOVIES\X.PSS;1") up under the disc root, as the file layer
// does; 1 and the file's record, or 0 when no file has that name.
int sceCdSearchFile(sceCdlFILE* file, const char* name);
// Starts streaming at a sector; 1, or 0 before sceCdStInit.
int sceCdStStart(uint32_t sector, sceCdRMode* mode);
// Delivers up to `sectors` whole sectors (never more than the streaming buffer holds) into
// buffer and returns how many; the file's last sector is padded with zeros, and at the end of
// the file it returns 0 with no error. Reading before a start, at a sector of no found file,
// or a read the file layer fails, delivers what came whole with *error = SCECdErREAD.
int sceCdStRead(uint32_t sectors, uint32_t* buffer, uint32_t mode, uint32_t* error);
// Ends the stream; 1.
int sceCdStStop();

// Forgets the found files and ends the stream (for tests).
void hostCdStreamReset();
