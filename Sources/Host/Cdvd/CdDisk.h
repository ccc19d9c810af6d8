#pragma once
// Disc identification and drive set-up of the console's disc library.

// Disc types reported by sceCdGetDiskType.
constexpr int SCECdPS2CD = 0x12;
constexpr int SCECdPS2DVD = 0x14;
// Media modes of sceCdMmode.
constexpr int SCECdCD = 1;
constexpr int SCECdDVD = 2;

int sceCdGetDiskType();
int sceCdInit(int mode);
int sceCdMmode(int media);

// Host side: the disc type the drive reports (a DVD unless set), and the last media mode.
void hostCdSetDiskType(int type);
int hostCdMediaMode();
