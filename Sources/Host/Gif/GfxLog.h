#pragma once
// Observation of the graphics pipeline for tests: DMA transfers and tags, microprogram
// uploads, VU1 input memory at each program start, the ordered GS-bound stream and the
// interrupt events. Nothing is recorded unless a log is installed.

#include <cstdint>
#include <vector>

struct HostDmaTagRecord {
    int channel;
    uint32_t tadr; // where the tag was read
    uint32_t id;   // 0 refe ... 7 end
    uint32_t qwc;
    uint32_t addr;
};

struct HostDmaTransferRecord {
    int channel;
    bool chain;     // chain mode, else normal
    uint32_t start; // TADR (chain) or MADR (normal) at start
    uint32_t qwc;   // payload quadwords moved
    uint32_t tags;  // tags read
    bool failed;    // ended by a bad tag, address or limit
};

struct HostMpgRecord {
    int unit;
    uint32_t addr;  // bytes into micro memory
    uint32_t bytes; // size of the upload
};

struct HostVuStartRecord {
    int unit;
    uint32_t entry; // in 8-byte units
    uint32_t top;   // VU1 input buffer (quadwords)
    uint32_t itop;
    std::vector<uint8_t> mem; // VU1 data memory at the start (when snapshots are on)
};

enum class HostGsKind : uint8_t { Reg, Image, ImageRead, Priv, Vsync };

struct HostGsRecord {
    HostGsKind kind;
    uint8_t path;   // 1..3 for Reg and Image
    uint8_t reg;    // Reg: general register number
    uint32_t priv;  // Priv: offset from 0x12000000
    uint64_t value; // Reg and Priv value
    uint32_t image; // Image: index into images()
};

enum class HostGfxEvent : uint8_t { VblankStart, VblankEnd, VifInterrupt, DmacInterrupt };

struct HostGfxEventRecord {
    HostGfxEvent kind;
    int value; // VIF unit, DMAC cause, or the vertical blank count
};

class HostGfxLog {
public:
    HostGfxLog() = default;
    HostGfxLog(const HostGfxLog&) = delete;
    HostGfxLog& operator=(const HostGfxLog&) = delete;

    void clear();
    void setSnapshots(bool on) { snapshots_ = on; }
    bool snapshots() const { return snapshots_; }

    std::vector<HostDmaTransferRecord> transfers;
    std::vector<HostDmaTagRecord> tags;
    std::vector<HostMpgRecord> mpgs;
    std::vector<HostVuStartRecord> vuStarts;
    std::vector<HostGsRecord> gs;
    std::vector<std::vector<uint64_t>> images; // two 64-bit words per quadword
    std::vector<HostGfxEventRecord> events;

    // General register writes only, in order (path 0 = any).
    std::vector<HostGsRecord> regWrites(int path = 0) const;
    // Vertex kicks: XYZ2 and XYZF2 writes (XYZ3/XYZF3 never draw).
    int kicks() const;

private:
    bool snapshots_ = false;
};

// Installs the log (null: nothing recorded); returns the previous one.
HostGfxLog* hostGfxSetLog(HostGfxLog* log);
HostGfxLog* hostGfxLog();

// The tee in front of the installed GsSink: every GS-bound item goes to the log and the sink.
void hostGsOutReg(int path, uint8_t reg, uint64_t value);
void hostGsOutImage(int path, const uint64_t* data, uint32_t qwc);
uint32_t hostGsInImage(uint64_t* data, uint32_t qwc);
void hostGsOutPriv(uint32_t offset, uint64_t value);
uint64_t hostGsInPriv(uint32_t offset);
void hostGsOutVsync();
void hostGfxEvent(HostGfxEvent kind, int value);
