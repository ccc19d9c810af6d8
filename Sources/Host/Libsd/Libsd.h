#pragma once
// Remote calls to the sound processor's library on the I/O processor. The host has no
// sound processor: calls are logged for tests and succeed.

#include <vector>

int sceSdRemoteInit();
int sceSdRemote(int arg, int command, int a0 = 0, int a1 = 0, int a2 = 0, int a3 = 0);

struct HostSdCall {
    int command;
    int args[4];
};
const std::vector<HostSdCall>& hostSdRemoteLog();
void hostSdReset();
