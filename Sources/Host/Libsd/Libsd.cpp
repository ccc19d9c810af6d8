/*
 * Answers remote sound calls by logging each one and then passing it by command to the host's
 * sound processor. One shared object keeps the log, the mixer words and the range each channel
 * plays. The sound processor works with offsets into a range, so the kept start address is what
 * turns its progress back into an I/O-processor address. Commands with no case of their own are
 * only logged and return 0.
 */
#include "Host/Libsd/Libsd.h"

#include <cstdint>

#include "Host/Console/HostTrace.h"
#include "Host/Iop/IopMemory.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Spu/Spu.h"

namespace {

// A channel's block transfer: the I/O-processor address of the range it plays.
struct Channel {
    // Stays true after a stop, so that the place where playing stopped can still be asked for.
    bool started = false;
    uint32_t range = 0;
};

struct Sd {
    std::vector<HostSdCall> log;
    Channel channels[2];
    int mixer[2] = {};
};

// Made on first use and never deleted, so references to it hold until the program ends.
Sd& D() {
    static Sd* d = [] {
        HostHeapScope hostHeap;
        return new Sd;
    }();
    return *d;
}

bool validChannel(int channel) {
    return channel == 0 || channel == 1;
}

int setParam(int param, int value) {
    // The lowest bit picks the core and the rest the register: 0x0981 is the left master volume of
    // core 1.
    const int core = param & 1;
    switch (param & ~1) {
        case SD_PARAM_MIXER:
            D().mixer[core] = value;
            break;
        case SD_PARAM_MASTER_VOLUME_LEFT:
            // The setter takes both sides at once, so the side that is not being changed is read
            // back and passed in again (0 is left, 1 is right).
            hostSpuSetMasterVolume(core, value, hostSpuMasterVolume(core, 1));
            break;
        case SD_PARAM_MASTER_VOLUME_RIGHT:
            hostSpuSetMasterVolume(core, hostSpuMasterVolume(core, 0), value);
            break;
        case SD_PARAM_INPUT_VOLUME_LEFT:
            hostSpuSetInputVolume(core, value, hostSpuInputVolume(core, 1));
            break;
        case SD_PARAM_INPUT_VOLUME_RIGHT:
            hostSpuSetInputVolume(core, hostSpuInputVolume(core, 0), value);
            break;
        default:
            break;
    }
    return 0;
}

uint32_t position(int channel) {
    const Channel& c = D().channels[channel];
    // The channel must have been checked by the caller, as it indexes the array. A range at
    // 0x10000 with an input offset of 0x400 gives 0x10400.
    return c.started ? c.range + hostSpuInputOffset(channel) : 0;
}

int blockTrans(int channel, int mode, uint32_t range, uint32_t size, uint32_t start) {
    if (!validChannel(channel)) {
        hostERROR("Sd: block transfer on channel %d refused", channel);
        return -1;
    }
    if (mode == SD_BLOCK_STOP) {
        // Stopping comes before the position is read, so the address returned is where the input
        // came to rest. The range, size and start arguments play no part here.
        hostSpuInputStop(channel);
        return static_cast<int>(position(channel));
    }
    if (mode != SD_BLOCK_LOOP_FROM) {
        hostERROR("Sd: block transfer mode 0x%X refused", mode);
        return -1;
    }
    const uint8_t* data = hostIopMemory(range, size);
    // The order matters: start is compared with range before the subtraction, which would
    // otherwise wrap to a huge offset.
    if (!data || start < range || !hostSpuInputStart(channel, data, size, start - range)) {
        hostERROR("Sd: block transfer of 0x%X bytes at 0x%X from 0x%X refused", size, range, start);
        return -1;
    }
    // Recorded only after a successful start, so a refused call leaves the kept range as it was.
    D().channels[channel] = Channel{true, range};
    return 0;
}

int voiceTrans(int channel, int mode, uint32_t from, uint32_t to, uint32_t size) {
    const uint8_t* data = hostIopMemory(from, size);
    // The write stands last in the chain, so sound memory is touched only when the other checks
    // have passed.
    if (!validChannel(channel) || mode != SD_VOICE_WRITE || !data ||
        !hostSpuWrite(to, data, size)) {
        hostERROR("Sd: voice transfer of 0x%X bytes from 0x%X to 0x%X (channel %d, mode %d) "
                  "refused",
                  size, from, to, channel, mode);
        return -1;
    }
    return static_cast<int>(size);
}

// Acts on the sound processor alone; the log, mixer words and kept ranges are left for hostSdReset
// to clear.
void init() {
    for (int core = 0; core < 2; ++core) {
        hostSpuInputReset(core);
        hostSpuSetMasterVolume(core, SPU_MASTER_VOLUME_MAX, SPU_MASTER_VOLUME_MAX);
        hostSpuSetInputVolume(core, 0, 0);
    }
}

} // namespace

int sceSdRemoteInit() {
    return 0;
}

int sceSdRemote(int /*arg*/, int command, int a0, int a1, int a2, int a3, int a4) {
    {
        HostHeapScope hostHeap;
        // Logging precedes the dispatch, so refused and unknown commands appear in the log too.
        D().log.push_back(HostSdCall{command, {a0, a1, a2, a3, a4}});
    }
    const auto u = [](int v) { return static_cast<uint32_t>(v); };
    switch (command) {
        case SD_REMOTE_INIT:
            init();
            return 0;
        case SD_REMOTE_SET_PARAM:
            return setParam(a0, a1);
        case SD_REMOTE_BLOCK_TRANS:
            return blockTrans(a0, a1, u(a2), u(a3), u(a4));
        case SD_REMOTE_BLOCK_TRANS_STATUS:
            if (!validChannel(a0)) {
                hostERROR("Sd: status of channel %d refused", a0);
                return -1;
            }
            return static_cast<int>(position(a0));
        case SD_REMOTE_VOICE_TRANS:
            return voiceTrans(a0, a1, u(a2), u(a3), u(a4));
        default:
            return 0;
    }
}

// This is the live log, not a copy: later calls add to it and may move its entries.
const std::vector<HostSdCall>& hostSdRemoteLog() {
    return D().log;
}

int hostSdMixer(int core) {
    return (core == 0 || core == 1) ? D().mixer[core] : 0;
}

void hostSdReset() {
    HostHeapScope hostHeap;
    Sd& d = D();
    d.log.clear();
    for (Channel& c : d.channels) {
        c = Channel{};
    }
    d.mixer[0] = d.mixer[1] = 0;
}
