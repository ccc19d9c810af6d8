/*
 * Keeps the disc type and media mode as plain values; the set-up calls always report success.
 */
#include "Host/Cdvd/CdDisk.h"

namespace {
int g_diskType = SCECdPS2DVD;
int g_media = 0;
} // namespace

int sceCdGetDiskType() {
    return g_diskType;
}
int sceCdInit(int /*mode*/) {
    return 1;
}

int sceCdMmode(int media) {
    g_media = media;
    return 1;
}

void hostCdSetDiskType(int type) {
    g_diskType = type;
}
int hostCdMediaMode() {
    return g_media;
}
