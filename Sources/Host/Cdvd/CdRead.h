#pragma once
// The console's disc-drive calls. The host disc is a folder (see FileIo.h), so the drive is
// always ready and has no raw sectors; tests can put a fake drive in its place.

#include <cstdint>

struct sceCdRMode {
    uint8_t trycount;
    uint8_t spindlctrl;
    uint8_t datapattern;
    uint8_t pad;
};

// sceCdDiskReady results.
constexpr int SCECdComplete = 0x02;
constexpr int SCECdNotReady = 0x06;

// sceCdStatus results.
constexpr int SCECdStatShellOpen = 0x01;
constexpr int SCECdStatPause = 0x0A;
constexpr int SCECdStatEmg = 0x20;

// sceCdGetError results.
constexpr int SCECdErNO = 0x00;
constexpr int SCECdErREAD = 0x30;

int sceCdDiskReady(int mode);
int sceCdStatus();
// Starts a read of count sectors; 1 when the drive accepted it, 0 when it refused.
int sceCdRead(uint32_t sector, uint32_t count, void* buffer, sceCdRMode* mode);
// Waits for (mode 0) or polls (mode 1) the last command; 0 when it has ended.
int sceCdSync(int mode);
int sceCdGetError();

// A drive for tests. Every call of the console interface goes to the installed drive.
class HostCdDrive {
public:
    virtual ~HostCdDrive() = default;
    virtual int diskReady(int /*mode*/) { return SCECdComplete; }
    virtual int status() { return SCECdStatPause; }
    virtual int read(uint32_t, uint32_t, void*, sceCdRMode*) { return 0; }
    virtual int sync(int /*mode*/) { return 0; }
    virtual int error() { return SCECdErNO; }
};

// Installs a drive (null restores the host's own); returns the previous one.
HostCdDrive* hostCdSetDrive(HostCdDrive* drive);
