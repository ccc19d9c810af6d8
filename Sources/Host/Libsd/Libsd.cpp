#include "Host/Libsd/Libsd.h"

#include "Host/Kernel/HostHeap.h"

namespace {
std::vector<HostSdCall>& sdLog() {
    static std::vector<HostSdCall>* l = new std::vector<HostSdCall>;
    return *l;
}
} // namespace

int sceSdRemoteInit() {
    return 0;
}

int sceSdRemote(int /*arg*/, int command, int a0, int a1, int a2, int a3) {
    HostHeapScope hostHeap;
    sdLog().push_back(HostSdCall{command, {a0, a1, a2, a3}});
    return 0;
}

const std::vector<HostSdCall>& hostSdRemoteLog() {
    return sdLog();
}
void hostSdReset() {
    sdLog().clear();
}
