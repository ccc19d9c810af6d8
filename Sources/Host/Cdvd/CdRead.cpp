#include "Host/Cdvd/CdRead.h"

namespace {
// The host disc is a folder: ready, idle, and without raw sectors to read.
HostCdDrive g_hostDrive;
HostCdDrive* g_drive = &g_hostDrive;
} // namespace

HostCdDrive* hostCdSetDrive(HostCdDrive* drive) {
    HostCdDrive* old = g_drive == &g_hostDrive ? nullptr : g_drive;
    g_drive = drive ? drive : &g_hostDrive;
    return old;
}

int sceCdDiskReady(int mode) {
    return g_drive->diskReady(mode);
}
int sceCdStatus() {
    return g_drive->status();
}
int sceCdRead(uint32_t sector, uint32_t count, void* buffer, sceCdRMode* mode) {
    return g_drive->read(sector, count, buffer, mode);
}
int sceCdSync(int mode) {
    return g_drive->sync(mode);
}
int sceCdGetError() {
    return g_drive->error();
}
