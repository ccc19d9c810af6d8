/*
 * Runs the PS2 sound hardware through the SOUND_ calls: it uploads samples to sound memory, keeps
 * linked lists of sounds, rooms, junctions and channels, and advances them in Update. Create
 * allocates the driver data, starts the hardware, builds the object pools and then publishes the
 * context; Destroy goes the other way. Creating an object links it into a list and returns a
 * number, which GetFromHandle searches for in later calls. A sound's callback may destroy the
 * sound while it is running, so runSound and freeLater share the busy_ chain to put off the
 * delete. Update places the listener before the rooms and sounds that depend on it.
 */
#include "CORE/Aud/Aud_Common/AudContextHW.h"

#include <cstring>

#include "CORE/BLib/Hash.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/Stream.h"
#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"
#include "Engines/EnginePS2/EnginePS2/PS2_Levels.h"
#include "Host/Kernel/Printf.h"
#include "Host/Libgraph/Libgraph.h"
#include "Host/Sif/Sif.h"
#include "Host/SoundKit/SoundKit.h"

// Set early in Create, before the pools exist; pAudContext follows only once start-up has
// succeeded.
cAUDCONTEXT_HW* pAudCntxt = nullptr;
// Kit id the next static upload takes; it goes back to the first one whenever the driver restarts.
int g_iStaticSFXIndex = AUD_FIRST_STATIC_ID;

namespace {
constexpr const char* kTraceFile = "Sources/CORE/Aud/Aud_Common/AudContextHW";
// Marks a registry slot as free; isEmpty treats null the same way.
#define AUD_EMPTY hostPtr<sGDBSND>(0xCDCDCDCDu)

// True until InitDrvData has run once. It belongs to the process, not to a context, so a second
// context restarts the driver instead of loading the module again.
bool g_firstStart = true;
// Raised when a movie takes over the stream file; Update or ReclaimStreamFile lowers it once the
// file is registered again.
bool g_refreshStreamFile = false;
float g_refreshTimer = 0.0f;
// Counter value at the last status poll; -1 stands for no poll yet.
int g_lastCheck = -1;

// Read straight from STRVAG.HDR, so field order and sizes are the file format.
struct BankRecord {
    uint32_t offset;
    uint32_t size;
    uint32_t hash;
    uint32_t rate;
};
BankRecord* g_bank = nullptr;
uint32_t g_bankCount = 0;
// Set once the header could be opened, even if its content was refused, so that it is not read
// again on each search.
bool g_bankLoaded = false;

bool isEmpty(const sGDBSND* s) {
    return s == nullptr || s == AUD_EMPTY;
}

// Flushes the output before leaving, so the message is not lost.
void fatal(const char* text) {
    scePrintf("%s", text);
    hostPrintfFlush();
    std::exit(1);
}

const char* streamFileName() {
    return GetCurrentPath("STRVAG.DAT");
}

// Frees the id first because it may still be registered: Release calls this and then InitDrvData
// does so again.
void registerStreamFile() {
    SOUND_FreeFileID(AUD_STREAM_FILE_ID);
    SOUND_CreateFileInfo(AUD_STREAM_FILE_ID, streamFileName(), 0);
}

// Priorities index the four sound and channel lists, so a value outside 0 to 3 must be stopped
// before it gets there.
bool validPriority(AUD_PRIORITY p) {
    return p >= 0 && p <= AUD_PRIORITY_MAX;
}
} // namespace

const char* GetStreamFileName() {
    return streamFileName();
}

// Decides in Update whether voices keep their reverb. The listed presets go without it, and so
// does a value outside the table.
bool audEnvironmentHasReverb(AUD_I3DL2_ENVIRONMENT_PRESET p) {
    switch (p) {
        case 0:
        case 2:
        case 12:
        case 16:
        case 18:
        case 20:
        case 24:
            return false;
        default:
            return p > 0 && p < 24;
    }
}

// Puts the file's globals back to their state at program start, so the next InitDrvData loads the
// module again. The bank records are forgotten here, not freed.
void audResetDriverGlobals() {
    g_bankLoaded = false;
    g_bankCount = 0;
    g_bank = nullptr;
    g_firstStart = true;
    g_refreshStreamFile = false;
    g_refreshTimer = 0.0f;
    g_lastCheck = -1;
    g_iStaticSFXIndex = AUD_FIRST_STATIC_ID;
    stream_flag = 0;
    reverb_flag = 0;
    for (uint32_t& v : channel_used) {
        v = 0;
    }
}

// ----------------------------------------------------------------------------------------
// Sample registry

int AudDrv_CntxtData::RegisterStaticSamplePtr(unsigned char* sample) {
    // A full registry refuses the sample; there is no check for one registered before.
    if (staticCount >= AUD_STATIC_SLOTS) {
        return 0;
    }
    staticSamples[staticCount++] = reinterpret_cast<sGDBSND*>(sample);
    return 1;
}

// Uploading registers a static sample as it takes the next kit id, so the index follows upload
// order. It is -1 for null or a sample not found.
int AudDrv_CntxtData::UploadedStaticSampleIndex(unsigned char* sample) {
    if (!sample) {
        return -1;
    }
    for (int i = 0; i < staticCount; ++i) {
        if (staticSamples[i] == reinterpret_cast<sGDBSND*>(sample)) {
            return i;
        }
    }
    return -1;
}

// Keeps the dynamic slots as a least-recently-used cache: a sample already present is just stamped
// anew, otherwise it gets a free slot or the one with the oldest stamp. Returns the slot, or -1 if
// the upload fails.
int AudDrv_CntxtData::RegisterDynamicSamplePtr(unsigned char* sample) {
    auto* s = reinterpret_cast<sGDBSND*>(sample);
    const uint32_t stamp = ++useCounter;
    for (int k = 0; k < AUD_DYNAMIC_SLOTS; ++k) {
        if (dynamicSamples[k] == s) {
            dynamicStamps[k] = stamp;
            return k;
        }
    }
    int slot = -1;
    for (int k = 0; k < AUD_DYNAMIC_SLOTS && slot < 0; ++k) {
        if (isEmpty(dynamicSamples[k])) {
            slot = k;
        }
    }
    if (slot < 0) {
        slot = 0;
        for (int k = 1; k < AUD_DYNAMIC_SLOTS; ++k) {
            // With stamps 7, 3 and 9 slot 1 is replaced. Equal stamps go to the higher slot.
            if (dynamicStamps[k] <= dynamicStamps[slot]) {
                slot = k;
            }
        }
    }
    // The slot holds the sample only once its upload succeeded.
    if (UploadADPCMData(s, false, nullptr, static_cast<unsigned>(slot)) < 0) {
        // The previous occupant is given up too, so the slot counts as free next time.
        dynamicSamples[slot] = AUD_EMPTY;
        dynamicStamps[slot] = 0;
        return -1;
    }
    dynamicSamples[slot] = s;
    dynamicStamps[slot] = stamp;
    return slot;
}

// Frees the registry slot only; the sound memory keeps its data until another upload overwrites
// it.
int AudDrv_CntxtData::UnRegisterDynamicSamplePtr(unsigned char* sample) {
    for (int k = 0; k < AUD_DYNAMIC_SLOTS; ++k) {
        if (dynamicSamples[k] == reinterpret_cast<sGDBSND*>(sample)) {
            dynamicSamples[k] = AUD_EMPTY;
            dynamicStamps[k] = 0;
            return 1;
        }
    }
    return 0;
}

// Clears the bookkeeping without touching sound memory, so the callers also reset the write
// address and the next static id.
void AudDrv_CntxtData::ClearUploadArrays() {
    staticCount = 0;
    for (sGDBSND*& s : staticSamples) {
        s = AUD_EMPTY;
    }
    for (int k = 0; k < AUD_DYNAMIC_SLOTS; ++k) {
        dynamicSamples[k] = AUD_EMPTY;
        dynamicStamps[k] = 0;
    }
}

// Copies a sample to sound memory and ties it to a kit id, waiting until the transfer has
// finished. Static samples are stacked one after another from the current write address; dynamic
// ones go to the fixed place of their slot. Returns the id, or -1 without transferring anything.
int AudDrv_CntxtData::UploadADPCMData(sGDBSND* s, bool isStatic, const char* name,
                                      unsigned int slot) {
    if (!s || (s->flags & GDB_SND_FLAG_STREAMED) || !s->rawData) {
        return -1;
    }
    const uint32_t size = s->rawDataSize;
    int id;
    uint32_t target;
    uint32_t remembered = 0;
    if (isStatic) {
        // Each static upload leaves the write address at its own end, so this is where the next
        // one starts.
        const uint32_t write = SOUND_GetSPUAddress();
        if (staticCount >= AUD_STATIC_SLOTS) {
            return -1;
        }
        // The room left, so that a huge size cannot wrap the sum.
        if (write > AUD_STATIC_END || size > AUD_STATIC_END - write) {
            hlpTRACE2("Busted SPU2 RAM!!! ");
            if (!name) {
                hlpTRACE2("Need 0x%08X bytes for sample\n", size);
            }
            return -1;
        }
        // Taken after the space checks, so a refused sample uses up no id.
        id = g_iStaticSFXIndex++;
        RegisterStaticSamplePtr(reinterpret_cast<unsigned char*>(s));
        target = write;
    } else {
        // A dynamic sample has to fit in one slot, or it would run into the next.
        if (size > AUD_DYNAMIC_SLOT_SIZE || slot >= AUD_DYNAMIC_SLOTS) {
            return -1;
        }
        id = AUD_FIRST_DYNAMIC_ID + static_cast<int>(slot);
        target = AUD_DYNAMIC_BASE + slot * AUD_DYNAMIC_SLOT_SIZE;
        // Kept because the static area must go on growing from here after the slot has been
        // written.
        remembered = SOUND_GetSPUAddress();
    }
    SoundStreamInfo info{};
    SOUND_GetStreamInfo(0, &info);
    FlushIOPCommand(0);
    // The samples start at the next 64-byte boundary: 0x1004 becomes 0x1040, while an aligned
    // address stays. The raw data buffer must leave room for that.
    const uint32_t source = (hostAddr(s->rawData) + 63) & ~63u;
    SOUND_TransferDataToIOP(source, info.transferBuffer, size, 1);
    SOUND_TransIOPToSPU(info.transferBuffer, target, size);
    // A dynamic slot keeps the same id for each sample it holds, so the old entry goes before the
    // new address is patched in.
    SOUND_FreeSpotFXID(id);
    SOUND_PatchSFX(id, target);
    while (SOUND_CheckRPCStatus() == 1) {
    }
    SOUND_InitWaitUpdate();
    SOUND_FlushIOPCommand(0);
    SOUND_SetWaitUpdate();
    SOUND_GetStreamInfo(0, &info);
    // info is a snapshot, so it has to be fetched again inside the loop, or the busy state would
    // never change. Status requests and queued commands are kept moving while waiting.
    while (info.transferBusy) {
        if (SOUND_CheckForUpdate() == 1) {
            SOUND_GetStatus(SOUND_GetLoadRequest(), 0);
            SOUND_FlushIOPCommand(0);
            SOUND_HandleCDErrors();
            SOUND_GetStreamInfo(0, &info);
        }
    }
    SOUND_CloseWaitUpdate();
    SOUND_FlushIOPCommand(0);
    // A static sample moves the address past itself; a dynamic one restores it.
    SOUND_SetSPUWriteAddress(isStatic ? target + size : remembered);
    return id;
}

AudDrv_CntxtData* pAudDrvData = nullptr;

int UploadADPCMData(sGDBSND* sample, bool isStatic, const char* name, unsigned int slot) {
    return pAudDrvData ? pAudDrvData->UploadADPCMData(sample, isStatic, name, slot) : -1;
}

// ----------------------------------------------------------------------------------------
// Start-up and release

cAUDCONTEXT_HW::cAUDCONTEXT_HW() {
    // A new context becomes current in Create, not by being constructed.
    pAudCntxt = nullptr;
}

cAUDCONTEXT_HW::~cAUDCONTEXT_HW() {
    Destroy();
}

// Order matters: the driver data comes first, then the current context that its objects look up,
// then the hardware, then the pools. A failure on the way goes through Destroy, which copes with a
// half-built context. The two integers are not used.
int cAUDCONTEXT_HW::Create(sMEMX* memoryPool, int, int) {
    pool = memoryPool;
    void* block = memxAllocate(static_cast<int>(sizeof(AudDrv_CntxtData)), "AudDrv_CntxtData",
                               kTraceFile, __LINE__, pool);
    if (!block) {
        Destroy();
        return 0;
    }
    data = new (block) AudDrv_CntxtData;
    // The driver's objects find their pools through the current context.
    pAudCntxt = this;
    pAudDrvData = data;
    InitDrvData();
    if (!Init(0)) {
        Destroy();
        return 0;
    }
    pAudContext = this;
    return 1;
}

// Can be called again without harm, as it skips what is already gone. Release must run first,
// while the pools that hold the sounds and channels still exist.
void cAUDCONTEXT_HW::Destroy() {
    if (data) {
        Release(0);
        for (void*& b : data->blocks) {
            if (b) {
                memxFree(b, pool);
                b = nullptr;
            }
        }
        void* block = data;
        memxFree(block, pool);
        data = nullptr;
    }
    pool = nullptr;
    // Another context may have become current since, and its globals must stay.
    if (pAudCntxt == this) {
        pAudCntxt = nullptr;
        pAudDrvData = nullptr;
    }
    if (pAudContext == this) {
        pAudContext = nullptr;
    }
}

// Starts the driver the first time and restarts it later, from Create and at the end of Release.
// Just the first start loads the module and sets the default volumes, language and lists; a
// restart leaves those fields as they are.
void cAUDCONTEXT_HW::InitDrvData() {
    // Also tells apart loading the sound module from closing down the one already running.
    if (g_firstStart) {
        // Clear the driver data, keeping its pools.
        void* blocks[3] = {data->blocks[0], data->blocks[1], data->blocks[2]};
        sSAT* pools[3] = {data->pools[0], data->pools[1], data->pools[2]};
        new (data) AudDrv_CntxtData;
        std::memcpy(data->blocks, blocks, sizeof blocks);
        std::memcpy(data->pools, pools, sizeof pools);
        if (sceSifLoadModule(GetCurrentPath("MODULES\\SNIOPPS2.IRX"), 0, "") < 0) {
            fatal("Fatal Error: Loading SNIOPPS2.IRX failed\n");
        }
    } else {
        SOUND_CloseEverything();
        SOUND_CloseIOPResources();
        SOUND_FlushIOPCommand(0);
    }
    if (SOUND_InitIOP() < 0) {
        fatal("Fatal Error: SNIOPPS2.IRX failed to initialize\n");
    }
    g_lastCheck = -1;
    SOUND_InitSPU();
    SOUND_InitCD(5);
    SOUND_InitCD(3);
    SOUND_InitStreamData(0, 1, 400);
    // The stream buffers lie back to back from the base address.
    for (int k = 0; k < AUD_STREAM_BUFFERS; ++k) {
        SOUND_AllocateStreamBuffer(k, AUD_STREAM_BUFFER_BASE + k * AUD_STREAM_BUFFER_SIZE,
                                   AUD_STREAM_BUFFER_SIZE);
    }
    // The first static sample will be written here.
    SOUND_SetSPUWriteAddress(AUD_STATIC_BASE);
    SOUND_SetMaxStreamLimit(8);
    FlushIOPCommand(0);
    g_iStaticSFXIndex = AUD_FIRST_STATIC_ID;
    stream_flag = 0;
    scePrintf("\n");
    scePrintf("Audio Driver: DSP Effects enabled (top 256k of SPU RAM)\n");
    scePrintf("Audio Driver: %d buffers reserved for streams\n", AUD_STREAM_BUFFERS);
    scePrintf("Audio Driver: %d slots reserved for dynamic SFX\n", AUD_DYNAMIC_SLOTS);
    scePrintf("Audio Driver: %d slots reserved for static SFX\n", AUD_STATIC_SLOTS);
    // These byte counts are written out by hand, so a change to the slot or area constants does
    // not reach them.
    scePrintf("Audio Driver: 0x%08X (%d) Bytes reserved for dynamic SFX\n", 483296, 483296);
    scePrintf("Audio Driver: 0x%08X (%d) Bytes reserved for static SFX\n", 0xC0000, 0xC0000);
    scePrintf("\n");
    if (g_firstStart) {
        for (int p = 0; p < 4; ++p) {
            data->sounds[p] = nullptr;
            data->channels[p] = nullptr;
        }
        data->soundCount = data->channelCount = 0;
        data->junctions = data->rooms = nullptr;
        data->junctionCount = data->roomCount = 0;
        // Starts at 1 because handle 0 means no sound.
        data->nextHandle = 1;
        data->environment = 0;
        data->flags = 0;
        data->musicVolume = 0.9f;
        data->fxVolume = data->voiceVolume = 1.0f;
        data->frequency = 44100;
        // No language chosen yet; GetLanguage turns this into 0 on first use.
        data->language = -1;
        SetGlobalVolume(1.0f);
        data->ClearUploadArrays();
    }
    // Reset on a restart too, unlike the volumes.
    data->globalPitch = 1.0f;
    registerStreamFile();
    FlushIOPCommand(0);
    for (int c = 0; c < 2; ++c) {
        SOUND_EnableEffects(c, 5, 8191, 8191, 0, 0);
    }
    FlushIOPCommand(0);
    // Lowered last, since both blocks above test it.
    g_firstStart = false;
}

int cAUDCONTEXT_HW::Init(int) {
    // Rooms come from the same pool as sounds, so its slots are sized for the larger of the two
    // classes.
    const int sizes[3] = {
        satBYTES(AUD_SOUND_SLOTS, static_cast<int>(sizeof(AudDrv_Room) > sizeof(AudDrv_Sound3D)
                                                       ? sizeof(AudDrv_Room)
                                                       : sizeof(AudDrv_Sound3D))),
        satBYTES(AUD_MAX_CHANNELS, static_cast<int>(sizeof(AudDrv_Channel))),
        satBYTES(AUD_JUNCTION_SLOTS, static_cast<int>(sizeof(AudDrv_Junction)))};
    const int counts[3] = {AUD_SOUND_SLOTS, AUD_MAX_CHANNELS, AUD_JUNCTION_SLOTS};
    for (int i = 0; i < 3; ++i) {
        data->blocks[i] = memxAllocate(sizes[i], "AudDrv pool", kTraceFile, __LINE__, pool);
        if (!data->blocks[i]) {
            // Blocks already allocated are freed by Destroy, which Create calls on failure.
            return 0;
        }
        data->pools[i] = static_cast<sSAT*>(data->blocks[i]);
        // Gets the slot size back from the block size by taking off 16 bytes and dividing by the
        // slot count.
        satINIT(data->pools[i], counts[i], (sizes[i] - 16) / counts[i]);
    }
    unsigned int size, offset, rate;
    // Searched for its side effect: it loads the stream header now. The result is ignored.
    SearchInDumpFile("DUMMY.VAG", &size, &offset, &rate);
    return 1;
}

// Empties the driver and starts it afresh, so the context stays usable afterwards.
void cAUDCONTEXT_HW::Release(unsigned int) {
    if (!data) {
        return;
    }
    // Rooms go first because deleting one clears the references sounds hold to it, and sounds go
    // before channels because they give theirs back.
    ReleaseRoom();
    ReleaseSound();
    ReleaseChannel();
    registerStreamFile();
    SOUND_FreeAllSpotFXIDs();
    SOUND_SetSPUWriteAddress(AUD_STATIC_BASE);
    SOUND_EnableSPUCallback();
    FlushIOPCommand(0);
    for (int v = 0; v < AUD_MAX_CHANNELS; ++v) {
        SOUND_StopSound(v);
    }
    data->ClearUploadArrays();
    // Numbering starts over, so handles from before must be dropped: an old number may soon name a
    // new sound.
    data->nextHandle = 1;
    g_iStaticSFXIndex = AUD_FIRST_STATIC_ID;
    stream_flag = 0;
    pauseCount = 0;
    InitDrvData();
}

// Looks up a streamed sample in the STRVAG.HDR table, loading the table on the first successful
// open. An unknown name gives 0 with size and offset cleared and rate untouched; without a header
// or name none of the outputs is written.
int cAUDCONTEXT_HW::SearchInDumpFile(const char* name, unsigned int* size, unsigned int* offset,
                                     unsigned int* rate) {
    if (!g_bankLoaded) {
        // Leaves the loaded flag down, so a later call asks again.
        if (strmUseImage()) {
            return 0;
        }
        sStream st{};
        if (!strmOpenFileStream(&st, GetCurrentPath("STRVAG.HDR"), "rb")) {
            return 0;
        }
        uint32_t count = 0;
        // Raised before the content is checked, so a bad header gives an empty table and not
        // another read.
        g_bankLoaded = true;
        g_bankCount = 0;
        // The count comes from the file and is checked before it sets the length of the read into
        // the fixed-size array.
        if (st.Read(&st, &count, 4) == 4 && count <= AUD_BANK_MAX_RECORDS) {
            if (!g_bank) {
                g_bank = static_cast<BankRecord*>(
                    memxAllocate(static_cast<int>(AUD_BANK_MAX_RECORDS * sizeof(BankRecord)),
                                 "STRVAG.HDR", kTraceFile, __LINE__, pool));
            }
            if (g_bank) {
                // A short header keeps the whole records it holds.
                const int got = st.Read(&st, g_bank, static_cast<int>(count * sizeof(BankRecord)));
                // Records are 16 bytes, so 40 bytes read give 2 records; a failed read gives none.
                g_bankCount = got > 0 ? static_cast<uint32_t>(got) / sizeof(BankRecord) : 0;
            }
        } else if (count > AUD_BANK_MAX_RECORDS) {
            hlpTRACE(0, kTraceFile, __LINE__, "STRVAG.HDR holds %u records", count);
        }
        st.Close(&st);
    }
    if (!name) {
        return 0;
    }
    // Only hashes are stored, so of two names with an equal hash the first record wins.
    const uint32_t hash = static_cast<uint32_t>(hashDWordEncode(name));
    *size = *offset = 0;
    for (uint32_t i = 0; i < g_bankCount; ++i) {
        if (g_bank[i].hash == hash) {
            *offset = g_bank[i].offset;
            *size = g_bank[i].size;
            *rate = g_bank[i].rate;
            return 1;
        }
    }
    return 0;
}

// ----------------------------------------------------------------------------------------
// Channels

AudDrv_Channel* cAUDCONTEXT_HW::GetFreeChannel(AUD_PRIORITY priority) {
    // Gives out a new channel while the limit allows. After that it replaces one of equal or lower
    // priority whose status is not 1, or returns null.
    if (!data || !validPriority(priority)) {
        return nullptr;
    }
    AudDrv_Channel* c = nullptr;
    if (data->channelCount < AUD_MAX_CHANNELS) {
        c = new AudDrv_Channel;
    } else {
        // Lowest priority first: a request with priority 1 looks through lists 0 and 1 and never
        // takes from 2 or 3.
        for (int q = 0; q <= priority && !c; ++q) {
            for (AudDrv_Basic* b = data->channels[q]; b; b = b->GetNext()) {
                auto* ch = static_cast<AudDrv_Channel*>(b);
                if (ch->GetStatus() != 1) {
                    // Also lowers the count, so the increment below brings it back to the limit.
                    DeleteChannel(ch, q);
                    c = new AudDrv_Channel;
                    break;
                }
            }
        }
    }
    if (!c) {
        // UpdateSound reads this and drops sounds that do not loop until a channel is free again.
        data->flags |= AUD_DRV_CHANNEL_REFUSED;
        return nullptr;
    }
    ++data->channelCount;
    // New channels go to the head, so the search above meets the newest of a priority first.
    c->SetNext(data->channels[priority]);
    if (data->channels[priority]) {
        data->channels[priority]->SetPrev(c);
    }
    data->channels[priority] = c;
    return c;
}

// Moves on any list head that points at the channel before freeing it. The pointer is dead
// afterwards, so a caller walking a list must have read the next one already.
void cAUDCONTEXT_HW::DeleteChannel(AudDrv_Channel* channel, AUD_PRIORITY priority) {
    if (!channel || !data) {
        return;
    }
    // The list of its priority, or any list holding it.
    for (int q = 0; q < 4; ++q) {
        if (data->channels[q] == channel) {
            data->channels[q] = static_cast<AudDrv_Channel*>(channel->GetNext());
        }
    }
    (void)priority;
    channel->Release();
    delete channel;
    --data->channelCount;
}

// Frees the channels except those flagged primary, which stay in their lists and keep playing
// their part in channelCount.
void cAUDCONTEXT_HW::ReleaseChannel() {
    if (!data) {
        return;
    }
    for (int q = 3; q >= 0; --q) {
        AudDrv_Basic* b = data->channels[q];
        AudDrv_Channel* keep = nullptr;
        while (b) {
            AudDrv_Basic* next = b->GetNext();
            auto* c = static_cast<AudDrv_Channel*>(b);
            if (c->flags & AUD_CH_PRIMARY) {
                // The first primary channel found becomes the new head of its list.
                keep = keep ? keep : c;
            } else {
                if (data->channels[q] == c) {
                    data->channels[q] = static_cast<AudDrv_Channel*>(next);
                }
                c->Release();
                delete c;
                --data->channelCount;
            }
            b = next;
        }
        data->channels[q] = keep;
    }
}

// Reads the next link before calling fn, so fn may delete the channel it is given, as the movie
// start and the stream refresh do. It must not delete the following one.
template <class Fn> void cAUDCONTEXT_HW::forEachChannel(Fn fn) {
    for (int q = 0; q < 4; ++q) {
        AudDrv_Basic* b = data->channels[q];
        while (b) {
            AudDrv_Basic* next = b->GetNext();
            fn(static_cast<AudDrv_Channel*>(b), q);
            b = next;
        }
    }
}

void cAUDCONTEXT_HW::UpdatePitch(float) {
    // A changed global pitch reaches the channels once, not on each frame.
    if (data->flags & AUD_DRV_PITCH_CHANGED) {
        forEachChannel([](AudDrv_Channel* c, int) { c->UpdatePitch(); });
        data->flags &= ~AUD_DRV_PITCH_CHANGED;
    }
}

// ----------------------------------------------------------------------------------------
// Sounds

AudDrv_Basic* cAUDCONTEXT_HW::GetFromHandle(unsigned int handle) {
    // A linear search through the sounds from the highest priority down, then the rooms, then the
    // junctions. Null for 0 or an unknown number. The result can be of any class, so callers check
    // the class type before casting.
    if (handle == 0 || !data) {
        return nullptr;
    }
    for (int p = 3; p >= 0; --p) {
        for (AudDrv_Basic* b = data->sounds[p]; b; b = b->GetNext()) {
            if (b->CheckHandle(handle)) {
                return b;
            }
        }
    }
    for (AudDrv_Basic* list : {data->rooms, data->junctions}) {
        for (AudDrv_Basic* b = list; b; b = b->GetNext()) {
            if (b->CheckHandle(handle)) {
                return b;
            }
        }
    }
    return nullptr;
}

// The priority picks the list and unlinkSound uses it again, so it must not change while the sound
// is linked.
void cAUDCONTEXT_HW::insertSound(AudDrv_Sound* s) {
    const int p = s->priority;
    s->SetNext(data->sounds[p]);
    if (data->sounds[p]) {
        data->sounds[p]->SetPrev(s);
    }
    data->sounds[p] = s;
    ++data->soundCount;
}

void cAUDCONTEXT_HW::unlinkSound(AudDrv_Sound* s) {
    const int p = s->priority;
    if (data->sounds[p] == s) {
        // The head has to move on while the sound's own link is still intact.
        data->sounds[p] = s->GetNext();
    }
    s->DeleteClass();
}

// Tells whether the sound is being run further up the call stack. If so it is marked destroyed,
// and the caller must leave the delete to runSound. Call it before unlinking, because it reads the
// sound's next link.
bool cAUDCONTEXT_HW::freeLater(AudDrv_Sound* s) {
    bool later = false;
    for (Busy* b = busy_; b; b = b->outer) {
        // A walk that was to go on at this sound goes on at the one after it.
        if (b->next == s) {
            b->next = s->GetNext();
        }
        if (b->sound == s && !b->destroyed) {
            b->destroyed = true;
            b->next = s->GetNext();
            later = true;
        }
    }
    return later;
}

// Runs fn on a sound that may destroy itself from a callback. The record on the stack lets
// destroySound see that the sound is in use: it unlinks the sound but does not free it, and the
// delete happens here after fn has returned. On true the sound is gone and next, if given,
// receives where a list walk goes on.
template <class Fn> bool cAUDCONTEXT_HW::runSound(AudDrv_Sound* s, Fn fn, AudDrv_Basic** next) {
    Busy b{s, nullptr, false, busy_};
    busy_ = &b;
    fn();
    // Taken off the chain before the sound is freed, so no later call finds a dead entry.
    busy_ = b.outer;
    if (!b.destroyed) {
        return false;
    }
    if (next) {
        *next = b.next;
    }
    delete s;
    return true;
}

// Unlinks at once, so the handle stops working right away, even when the memory is freed later.
void cAUDCONTEXT_HW::destroySound(AudDrv_Sound* s) {
    const bool later = freeLater(s);
    unlinkSound(s);
    --data->soundCount;
    if (!later) {
        s->ReleaseChannel();
        delete s;
    }
}

uint32_t cAUDCONTEXT_HW::CreateSound(AUD_BASIC_SOUND* b) {
    if (!data || !b || !validPriority(b->priority)) {
        if (b && !validPriority(b->priority)) {
            hlpTRACE(0, kTraceFile, __LINE__, "Priority %d refused", b->priority);
        }
        return 0;
    }
    // The counter moves on only at the end, so a failed creation uses up no handle.
    const uint32_t handle = data->nextHandle;
    auto* s = new AudDrv_Sound(b->sound, b->volume, b->priority, handle, b->flags);
    if (!s) {
        return 0;
    }
    s->SetPitch(b->pitch);
    s->SetPan(b->pan);
    insertSound(s);
    s->SetCallback(b->callback, b->callbackMask, b->callbackUser);
    ++data->nextHandle;
    return handle;
}

uint32_t cAUDCONTEXT_HW::CreateSound(AUD_CAKE_SOUND* b) {
    if (!data || !b || !validPriority(b->priority)) {
        if (b && !validPriority(b->priority)) {
            hlpTRACE(0, kTraceFile, __LINE__, "Priority %d refused", b->priority);
        }
        return 0;
    }
    // A negative inner radius asks for a tenth of the outer one, so 20 gives 2. The value is
    // written back to the caller's block.
    if (b->innerRadius < 0.0f) {
        b->innerRadius = b->outerRadius * 0.1f;
    }
    const uint32_t handle = data->nextHandle;
    auto* s = new AudDrv_Sound3D(b->sound, b->volume, &b->effects, b->priority, handle, b->flags);
    if (!s) {
        return 0;
    }
    // The bounds object counts only if the bounded flag is set too.
    s->cake.Set(&b->position, &b->direction, b->innerRadius, b->innerVolume, b->outerRadius,
                b->outerVolume, (b->flags & AUD_FLAG_BOUNDED) ? b->bounds : nullptr, &b->param);
    s->SetPitch(b->pitch);
    s->SetObject(b->follow);
    insertSound(s);
    s->SetCallback(b->callback, b->callbackMask, b->callbackUser);
    ++data->nextHandle;
    return handle;
}

// Rooms live in a list of their own and are not part of soundCount.
uint32_t cAUDCONTEXT_HW::CreateSound(AUD_ROOM* b) {
    if (!data || !b || !validPriority(b->priority)) {
        return 0;
    }
    const uint32_t handle = data->nextHandle;
    auto* r = new AudDrv_Room(b->roomId, b->volumeObject, b->sound, b->volume, b->priority,
                              b->environment, handle);
    if (!r) {
        return 0;
    }
    r->SetPitch(b->pitch);
    AddRoom(r);
    r->SetCallback(b->callback, b->callbackMask, b->callbackUser);
    ++data->nextHandle;
    return handle;
}

uint32_t cAUDCONTEXT_HW::CreateJunction(AUD_JUNCTION* b) {
    if (!data || !b) {
        return 0;
    }
    const uint32_t handle = data->nextHandle;
    // A handle that is 0, unknown or not a room gives a null room; the junction is created all the
    // same.
    auto room = [&](uint32_t h) -> AudDrv_Room* {
        AudDrv_Basic* o = GetFromHandle(h);
        return o && o->GetClassType() == AUD_CLASS_ROOM ? static_cast<AudDrv_Room*>(o) : nullptr;
    };
    auto* j = new AudDrv_Junction(room(b->room1), room(b->room2), handle, b->flags);
    if (!j) {
        return 0;
    }
    j->cake.Set(&b->position, &b->direction, b->innerRadius, b->innerVolume, b->outerRadius,
                b->outerVolume, nullptr, &b->param);
    // The top bit of junctionFlags means closed; SetOpenedJunction flips the same bit.
    if (b->flags & AUD_JUNCTION_CLOSED_AT_START) {
        j->junctionFlags |= 0x80000000u;
    }
    j->opening = b->opening;
    j->SetNext(data->junctions);
    if (data->junctions) {
        data->junctions->SetPrev(j);
    }
    data->junctions = j;
    ++data->junctionCount;
    ++data->nextHandle;
    return handle;
}

uint32_t cAUDCONTEXT_HW::SetOpenedJunction(unsigned int handle, unsigned int opened) {
    AudDrv_Basic* o = GetFromHandle(handle);
    if (!o || o->GetClassType() != AUD_CLASS_JUNCTION) {
        return AUD_BAD_HANDLE;
    }
    auto* j = static_cast<AudDrv_Junction*>(o);
    if (opened) {
        j->junctionFlags &= ~0x80000000u;
    } else {
        j->junctionFlags |= 0x80000000u;
    }
    return AUD_OK;
}

// Translates a room id into the handle the other calls expect; 0 if there is no such room.
uint32_t cAUDCONTEXT_HW::GetRoom(unsigned int roomId) {
    for (AudDrv_Basic* b = data ? data->rooms : nullptr; b; b = b->GetNext()) {
        if (static_cast<AudDrv_Room*>(b)->IsRoom(roomId)) {
            return b->GetHandle();
        }
    }
    return 0;
}

void cAUDCONTEXT_HW::AddRoom(AudDrv_Room* room) {
    room->SetNext(data->rooms);
    if (data->rooms) {
        data->rooms->SetPrev(room);
    }
    data->rooms = room;
    ++data->roomCount;
    // Positioned sounds that already exist are shown the new room here.
    for (int p = 0; p < 4; ++p) {
        for (AudDrv_Basic* b = data->sounds[p]; b; b = b->GetNext()) {
            if (b->GetClassType() == AUD_CLASS_SOUND3D) {
                static_cast<AudDrv_Sound3D*>(b)->CheckRoom(room);
            }
        }
    }
}

// Positioned sounds may point at the room, so their references are cleared before it is freed. The
// room can be running its own callback, in which case the delete is left to runSound.
void cAUDCONTEXT_HW::DeleteRoom(AudDrv_Room* room) {
    const bool later = freeLater(room);
    if (data->rooms == room) {
        data->rooms = room->GetNext();
    }
    room->DeleteClass();
    for (int p = 0; p < 4; ++p) {
        for (AudDrv_Basic* b = data->sounds[p]; b; b = b->GetNext()) {
            if (b->GetClassType() == AUD_CLASS_SOUND3D) {
                auto* s = static_cast<AudDrv_Sound3D*>(b);
                s->InvalidateRoom(room);
                if (s->room == room) {
                    s->room = nullptr;
                }
            }
        }
    }
    --data->roomCount;
    if (!later) {
        delete room;
    }
}

void cAUDCONTEXT_HW::ReleaseRoom() {
    // Ends because DeleteRoom moves the head on each time.
    while (data->rooms) {
        DeleteRoom(static_cast<AudDrv_Room*>(data->rooms));
    }
    data->roomCount = 0;
}

void cAUDCONTEXT_HW::ReleaseJunction() {
    while (data->junctions) {
        AudDrv_Basic* j = data->junctions;
        // The link is read before the junction is freed.
        data->junctions = j->GetNext();
        j->DeleteClass();
        delete static_cast<AudDrv_Junction*>(j);
    }
    data->junctionCount = 0;
}

void cAUDCONTEXT_HW::ReleaseSound() {
    for (int p = 3; p >= 0; --p) {
        while (data->sounds[p]) {
            destroySound(static_cast<AudDrv_Sound*>(data->sounds[p]));
        }
    }
    data->soundCount = 0;
}

// Silences the game without restarting the driver, so uploaded samples stay. Junctions go first,
// as they are built on rooms. Handles start again from 1, and earlier ones must be dropped.
int cAUDCONTEXT_HW::KillAllSounds() {
    if (!data) {
        return 1;
    }
    ReleaseJunction();
    ReleaseRoom();
    ReleaseSound();
    ReleaseChannel();
    data->nextHandle = 1;
    return 1;
}

// Destroys the sounds in the priority lists that use this sample.
void cAUDCONTEXT_HW::KillSoundsByGDB(sGDBSND* sample) {
    if (!data) {
        return;
    }
    for (int p = 0; p < 4; ++p) {
        AudDrv_Basic* b = data->sounds[p];
        while (b) {
            // Read first because the sound may be freed below.
            AudDrv_Basic* next = b->GetNext();
            auto* s = static_cast<AudDrv_Sound*>(b);
            if (s->sample == sample) {
                destroySound(s);
            }
            b = next;
        }
    }
}

// Creates and starts a sound in one go. A sound that does not start is destroyed again, so no
// unused handle remains; if its callback already did so, the second destroy finds nothing and is
// harmless.
template <class Block> uint32_t cAUDCONTEXT_HW::quickPlay(Block* block, int loops) {
    const uint32_t h = CreateSound(block);
    if (!h) {
        return 0;
    }
    if (PlaySound(h, 0.0f, loops) == 1) {
        return h;
    }
    DestroySound(h);
    return 0;
}

uint32_t cAUDCONTEXT_HW::QuickPlaySound(AUD_BASIC_SOUND* block, int loops) {
    return quickPlay(block, loops);
}

uint32_t cAUDCONTEXT_HW::QuickPlaySound(AUD_CAKE_SOUND* block, int loops) {
    return quickPlay(block, loops);
}

namespace {
// Rooms are sounds too and can be cast to AudDrv_Sound; junctions cannot. Null is accepted and
// gives false.
bool isSoundLike(AudDrv_Basic* o) {
    const int c = o ? o->GetClassType() : -1;
    return c == AUD_CLASS_SOUND || c == AUD_CLASS_SOUND3D || c == AUD_CLASS_ROOM;
}
} // namespace

// Returns 1 if the sound started, else 0. A loop count of 0 is taken as 1.
uint32_t cAUDCONTEXT_HW::PlaySound(unsigned int handle, float delay, int loops) {
    AudDrv_Basic* o = GetFromHandle(handle);
    if (!isSoundLike(o)) {
        return 0;
    }
    auto* s = static_cast<AudDrv_Sound*>(o);
    int played = 0;
    // A sound its own callback destroyed did not play.
    const bool gone = runSound(s, [&] { played = s->Play(delay, loops == 0 ? 1 : loops); });
    return !gone && played ? 1 : 0;
}

// Goes through runSound because the sound may be destroyed by its callback while stopping. Success
// is reported as 0 here, not as AUD_OK.
uint32_t cAUDCONTEXT_HW::StopSound(unsigned int handle, float fade) {
    AudDrv_Basic* o = GetFromHandle(handle);
    if (!isSoundLike(o)) {
        return AUD_BAD_HANDLE;
    }
    auto* s = static_cast<AudDrv_Sound*>(o);
    runSound(s, [&] { s->Stop(fade); });
    return 0;
}

// An unknown handle also gives AUD_OK, so destroying a sound that has already ended is no error.
uint32_t cAUDCONTEXT_HW::DestroySound(unsigned int handle) {
    AudDrv_Basic* o = GetFromHandle(handle);
    if (!o) {
        return AUD_OK;
    }
    switch (o->GetClassType()) {
        // Rooms need their own path because sounds refer to them and they are not in the priority
        // lists.
        case AUD_CLASS_ROOM:
            DeleteRoom(static_cast<AudDrv_Room*>(o));
            break;
        case AUD_CLASS_SOUND:
        case AUD_CLASS_SOUND3D:
            destroySound(static_cast<AudDrv_Sound*>(o));
            break;
        case AUD_CLASS_JUNCTION:
            if (data->junctions == o) {
                data->junctions = o->GetNext();
            }
            o->DeleteClass();
            delete static_cast<AudDrv_Junction*>(o);
            --data->junctionCount;
            break;
        default:
            break;
    }
    return AUD_OK;
}

// Rooms cannot be paused on their own. Returns 2 on success and AUD_BAD_ARGUMENT if the sound
// declines.
uint32_t cAUDCONTEXT_HW::PauseSound(unsigned int handle, int pause) {
    AudDrv_Basic* o = GetFromHandle(handle);
    const int c = o ? o->GetClassType() : -1;
    if (c != AUD_CLASS_SOUND && c != AUD_CLASS_SOUND3D) {
        return AUD_BAD_HANDLE;
    }
    return static_cast<AudDrv_Sound*>(o)->Pause(pause) ? 2u : uint32_t(AUD_BAD_ARGUMENT);
}

uint32_t cAUDCONTEXT_HW::SetSoundVolume(unsigned int handle, float volume) {
    // The negated range also refuses NaN. The value is checked before the handle, so a bad volume
    // wins over a bad handle.
    if (!(volume >= 0.0f && volume <= 1.0f)) {
        return AUD_BAD_ARGUMENT;
    }
    AudDrv_Basic* o = GetFromHandle(handle);
    if (!isSoundLike(o)) {
        return AUD_BAD_HANDLE;
    }
    static_cast<AudDrv_Sound*>(o)->SetAttenuation(volume);
    return AUD_OK;
}

float cAUDCONTEXT_HW::GetSoundVolume(unsigned int handle) {
    AudDrv_Basic* o = GetFromHandle(handle);
    // The setter accepts 0 to 1, so -1 cannot be mistaken for a volume set there.
    return isSoundLike(o) ? static_cast<AudDrv_Sound*>(o)->GetAttenuation() : -1.0f;
}

uint32_t cAUDCONTEXT_HW::SetSoundPitch(unsigned int handle, float pitch) {
    // Has no upper limit; negative values and NaN are refused.
    if (!(pitch >= 0.0f)) {
        return AUD_BAD_ARGUMENT;
    }
    AudDrv_Basic* o = GetFromHandle(handle);
    if (!isSoundLike(o)) {
        return AUD_BAD_HANDLE;
    }
    static_cast<AudDrv_Sound*>(o)->SetPitch(pitch);
    return AUD_OK;
}

float cAUDCONTEXT_HW::GetSoundPitch(unsigned int handle) {
    AudDrv_Basic* o = GetFromHandle(handle);
    return isSoundLike(o) ? static_cast<AudDrv_Sound*>(o)->GetPitch() : -1.0f;
}

uint32_t cAUDCONTEXT_HW::SetSoundPan(unsigned int handle, float pan) {
    if (!(pan >= -1.0f && pan <= 1.0f)) {
        return AUD_BAD_ARGUMENT;
    }
    AudDrv_Basic* o = GetFromHandle(handle);
    const int c = o ? o->GetClassType() : -1;
    // Positioned sounds are refused here, while plain sounds and rooms are accepted.
    if (c != AUD_CLASS_SOUND && c != AUD_CLASS_ROOM) {
        return AUD_BAD_HANDLE;
    }
    static_cast<AudDrv_Sound*>(o)->SetPan(pan);
    return AUD_OK;
}

float cAUDCONTEXT_HW::GetSoundPan(unsigned int handle) {
    AudDrv_Basic* o = GetFromHandle(handle);
    const int c = o ? o->GetClassType() : -1;
    return (c == AUD_CLASS_SOUND || c == AUD_CLASS_ROOM) ? static_cast<AudDrv_Sound*>(o)->GetPan()
                                                         : -2.0f;
}

// For plain sounds alone; positioned sounds and rooms get AUD_BAD_HANDLE.
uint32_t cAUDCONTEXT_HW::SetSoundFadeOffTime(unsigned int handle, float seconds) {
    AudDrv_Basic* o = GetFromHandle(handle);
    if (!o || o->GetClassType() != AUD_CLASS_SOUND) {
        return AUD_BAD_HANDLE;
    }
    static_cast<AudDrv_Sound*>(o)->SetFadeOffTime(seconds);
    return AUD_OK;
}

// The result is the sound's flags after the change, 0 for an unknown handle, or 5 for a junction,
// which has no such flags to set.
uint32_t cAUDCONTEXT_HW::SetPrimarySound(unsigned int handle) {
    AudDrv_Basic* o = GetFromHandle(handle);
    if (!o) {
        return 0;
    }
    if (o->GetClassType() == AUD_CLASS_JUNCTION) {
        return 5;
    }
    auto* s = static_cast<AudDrv_Sound*>(o);
    s->SetPrimaryFlags();
    return s->flags;
}

namespace {
// Positioned sounds and junctions both carry an attenuation shape, so the calls below serve
// either. Null for other classes and for null itself, which lets a result of GetFromHandle go
// straight in.
CakeForm* cakeOf(AudDrv_Basic* o) {
    if (!o) {
        return nullptr;
    }
    if (o->GetClassType() == AUD_CLASS_SOUND3D) {
        return &static_cast<AudDrv_Sound3D*>(o)->cake;
    }
    if (o->GetClassType() == AUD_CLASS_JUNCTION) {
        return &static_cast<AudDrv_Junction*>(o)->cake;
    }
    return nullptr;
}
} // namespace

uint32_t cAUDCONTEXT_HW::SetSoundPosition(unsigned int handle, MTH_VECTOR3* position,
                                          MTH_VECTOR3* velocity, short zone) {
    if (!position) {
        return AUD_BAD_ARGUMENT;
    }
    AudDrv_Basic* o = GetFromHandle(handle);
    if (!cakeOf(o)) {
        return AUD_BAD_HANDLE;
    }
    if (o->GetClassType() == AUD_CLASS_SOUND3D) {
        static_cast<AudDrv_Sound3D*>(o)->SetPosition(position, velocity, zone);
    } else {
        // A junction takes just the position; velocity and zone are ignored.
        cakeOf(o)->SetPosition(position, -1);
    }
    return AUD_OK;
}

uint32_t cAUDCONTEXT_HW::GetSoundPosition(unsigned int handle, MTH_VECTOR3* out) {
    if (!out) {
        return AUD_BAD_ARGUMENT;
    }
    CakeForm* c = cakeOf(GetFromHandle(handle));
    if (!c) {
        return AUD_BAD_HANDLE;
    }
    *out = c->position;
    return AUD_OK;
}

uint32_t cAUDCONTEXT_HW::SetSoundCake(unsigned int handle, float ir, float iv, float orad, float ov,
                                      AUD_CAKE_PARAM* param, MTH_VECTOR3* position,
                                      MTH_VECTOR3* direction, sQENOBJECT* bounds) {
    CakeForm* c = cakeOf(GetFromHandle(handle));
    if (!c) {
        return AUD_BAD_HANDLE;
    }
    // The bounds are handed on as given, without the flag test CreateSound makes.
    c->Set(position, direction, ir, iv, orad, ov, bounds, param);
    return AUD_OK;
}

uint32_t cAUDCONTEXT_HW::GetSoundCake(unsigned int handle, float* ir, float* iv, float* orad,
                                      float* ov, AUD_CAKE_PARAM* param, MTH_VECTOR3* position,
                                      MTH_VECTOR3* direction, sQENOBJECT** bounds) {
    CakeForm* c = cakeOf(GetFromHandle(handle));
    if (!c) {
        return AUD_BAD_HANDLE;
    }
    c->Get(position, direction, ir, iv, orad, ov, bounds, param);
    return AUD_OK;
}

uint32_t cAUDCONTEXT_HW::SetSoundCakeCurve(unsigned int handle, AUD_CAKE_CURVE_TYPE kind, float a,
                                           float b) {
    CakeForm* c = cakeOf(GetFromHandle(handle));
    if (!c) {
        return AUD_BAD_HANDLE;
    }
    c->SetCurve(kind, a, b);
    return AUD_OK;
}

uint32_t cAUDCONTEXT_HW::GetStatus(unsigned int handle) {
    AudDrv_Basic* o = GetFromHandle(handle);
    // Junctions do not play, so they report a bad handle.
    return isSoundLike(o) ? static_cast<AudDrv_Sound*>(o)->GetStatus() : AUD_BAD_HANDLE;
}

int cAUDCONTEXT_HW::SetLanguage(AUD_SPOKEN_LANGUAGE language) {
    // A refused language leaves the earlier choice in place.
    if (!data || language < 0 || language > 2) {
        return 0;
    }
    data->language = language;
    return 1;
}

AUD_SPOKEN_LANGUAGE cAUDCONTEXT_HW::GetLanguage() {
    if (!data) {
        return -1;
    }
    // The default is stored, so from here on the language counts as chosen.
    if (data->language == -1) {
        data->language = 0;
    }
    return data->language;
}

// Pauses nest and the return value is the depth. After two pauses the first resume gives 1 and the
// channels stay silent; the second gives 0 and restarts them. A resume too many is ignored.
uint64_t cAUDCONTEXT_HW::Pause(unsigned int pause) {
    if (!data) {
        return 0;
    }
    if (pause) {
        if (pauseCount++ == 0) {
            forEachChannel([](AudDrv_Channel* c, int) { c->Pause(true); });
        }
    } else if (pauseCount > 0 && --pauseCount == 0) {
        forEachChannel([](AudDrv_Channel* c, int) { c->Pause(false); });
    }
    return pauseCount;
}

void cAUDCONTEXT_HW::GetListener(MTH_VECTOR3* position, MTH_VECTOR3* front, MTH_VECTOR3* top) {
    if (!data) {
        return;
    }
    if (position) {
        *position = data->listener;
    }
    if (front) {
        *front = data->listenerFront;
    }
    if (top) {
        *top = data->listenerTop;
    }
}

// Null front keeps the former direction. Null top is worked out from the front, on the basis that
// z points up.
void cAUDCONTEXT_HW::SetListener(MTH_VECTOR3 const& position, MTH_VECTOR3* front,
                                 MTH_VECTOR3* top) {
    if (!data) {
        return;
    }
    data->previousListener = data->listener;
    data->listener = position;
    if (front) {
        data->listenerFront = *front;
    }
    if (top) {
        data->listenerTop = *top;
    } else {
        // For a front of (0, 1, 0) the side is (-1, 0, 0) and the top (0, 0, 1). A front straight
        // along z has no side, so the top becomes zero.
        const MTH_VECTOR3 f = data->listenerFront;
        // (0, 0, 1) x front, then front x that.
        const MTH_VECTOR3 side{-f.y, f.x, 0.0f};
        data->listenerTop = {f.y * side.z - f.z * side.y, f.z * side.x - f.x * side.z,
                             f.x * side.y - f.y * side.x};
    }
    // Keeps UpdateListener from replacing this placement with the camera in the next update.
    data->flags |= AUD_DRV_LISTENER_PLACED;
}

void cAUDCONTEXT_HW::SetGlobalVolume(float v) {
    if (data) {
        data->globalVolume = v;
    }
}
void cAUDCONTEXT_HW::SetGlobalPitch(float p) {
    if (data) {
        // Negative pitch becomes 0. The flag makes the next unpaused Update pass the change on to
        // the channels, and the same value scales the time that sounds see.
        data->globalPitch = p < 0.0f ? 0.0f : p;
        data->flags |= AUD_DRV_PITCH_CHANGED;
    }
}
void cAUDCONTEXT_HW::SetFXVolume(float v) {
    if (data) {
        data->fxVolume = v;
    }
}
void cAUDCONTEXT_HW::SetMusicVolume(float v) {
    if (data) {
        data->musicVolume = v;
    }
}
void cAUDCONTEXT_HW::SetVoiceVolume(float v) {
    if (data) {
        data->voiceVolume = v;
    }
}
// Without driver data this and the getters below give 0.
float cAUDCONTEXT_HW::GetGlobalVolume() {
    return data ? data->globalVolume : 0.0f;
}
float cAUDCONTEXT_HW::GetGlobalPitch() {
    return data ? data->globalPitch : 0.0f;
}
float cAUDCONTEXT_HW::GetFXVolume() {
    return data ? data->fxVolume : 0.0f;
}
float cAUDCONTEXT_HW::GetVoiceVolume() {
    return data ? data->voiceVolume : 0.0f;
}
float cAUDCONTEXT_HW::GetMusicVolume() {
    return data ? data->musicVolume : 0.0f;
}
float cAUDCONTEXT_HW::GetInternalGlobalVolume() {
    return data ? data->globalVolume : 0.0f;
}
// Stored only; the next unpaused Update switches the reverb to match.
void cAUDCONTEXT_HW::SetListenerEffect(AUD_I3DL2_ENVIRONMENT_PRESET preset) {
    if (data) {
        data->environment = preset;
    }
}

// Hands the stream file over to a movie: channels are deleted, primary ones included, and the file
// id is freed. Update takes the file back after a short delay, or ReclaimStreamFile does so at
// once.
void cAUDCONTEXT_HW::HandleMovieStart() {
    if (!data) {
        return;
    }
    forEachChannel([this](AudDrv_Channel* c, int q) { DeleteChannel(c, q); });
    SOUND_FreeFileID(AUD_STREAM_FILE_ID);
    SOUND_FlushIOPCommand(0);
    // Waits for 25 vertical blanks, half a second at 50 Hz, before returning.
    for (int i = 0; i < 25; ++i) {
        sceGsSyncV(0);
    }
    g_refreshTimer = 0.0f;
    g_refreshStreamFile = true;
}

void cAUDCONTEXT_HW::ReclaimStreamFile() {
    if (!g_refreshStreamFile) {
        return;
    }
    // No stream can have started since the movie took the file: the refresh has nothing left
    // to release.
    SOUND_CreateFileInfo(AUD_STREAM_FILE_ID, streamFileName(), 0);
    g_refreshStreamFile = false;
}

// ----------------------------------------------------------------------------------------
// The frame update

void cAUDCONTEXT_HW::UpdateListener() {
    // A listener set by the game since the last update wins; otherwise it follows the current
    // camera.
    if (!(data->flags & AUD_DRV_LISTENER_PLACED)) {
        sQENOBJECT* camera = qenGL_GetCurrentCamera();
        if (camera && camera->pTypeData) {
            const auto* cam = static_cast<const sQENOBJ_CAMERA*>(camera->pTypeData);
            const MTH_VECTOR3 up{0.0f, 0.0f, 1.0f};
            sMTHMATRIX44 view;
            mthMat44_ComputeView(&view, &cam->From, &cam->At, &up, cam->Roll);
            // The columns of the view matrix are the camera's axes in world space: the third is
            // the front and the second the top.
            MTH_VECTOR3 front{view.m[0][2], view.m[1][2], view.m[2][2]};
            MTH_VECTOR3 top{view.m[0][1], view.m[1][1], view.m[2][1]};
            SetListener(cam->From, &front, &top);
        }
    }
    // SetListener above raises the flag as well, so it is cleared on both paths. A game that
    // places the listener itself has to do so for each update.
    data->flags &= ~AUD_DRV_LISTENER_PLACED;
}

void cAUDCONTEXT_HW::UpdateRoom(float seconds) {
    // Rooms are sorted into those holding the listener and those still playing without it. Rooms
    // beyond 12 and 20 are passed over in this update.
    AudDrv_Room* inside[12] = {};
    AudDrv_Room* outside[20] = {};
    int nIn = 0, nOut = 0;
    for (AudDrv_Basic* b = data->rooms; b; b = b->GetNext()) {
        auto* r = static_cast<AudDrv_Room*>(b);
        if (r->IsInRoom(&data->listener)) {
            if (nIn < 12) {
                inside[nIn++] = r;
            }
        } else if (r->IsPlaying() && nOut < 20) {
            outside[nOut++] = r;
        }
    }
    // A room its own callback deletes leaves the lists before it is freed.
    auto update = [&](AudDrv_Room* r) {
        // The arrays hold plain pointers, so a freed room is blanked in both before the loops go
        // on.
        if (runSound(r, [&] { r->Update(seconds); })) {
            for (AudDrv_Room*& e : inside) {
                e = e == r ? nullptr : e;
            }
            for (AudDrv_Room*& e : outside) {
                e = e == r ? nullptr : e;
            }
        }
    };
    for (int i = nIn - 1; i >= 0; --i) {
        AudDrv_Room* other = nullptr;
        AudDrv_Junction* junction = nullptr;
        // A junction can make a neighbouring room audible. That room is updated as well and taken
        // off the outside list, so it is not told that the listener has left.
        if (inside[i] && inside[i]->CheckJunction(&data->listener, &other, &junction) && other) {
            update(other);
            for (int k = nOut - 1; k >= 0; --k) {
                if (outside[k] == other) {
                    outside[k] = nullptr;
                    break;
                }
            }
        }
        // Tested again because updating the neighbour may have destroyed this room.
        if (inside[i]) {
            update(inside[i]);
        }
    }
    for (int k = 0; k < nOut; ++k) {
        if (outside[k]) {
            outside[k]->NotInRoom();
        }
    }
}

void cAUDCONTEXT_HW::UpdateSound(float seconds) {
    // The highest priority is updated first.
    for (int p = 3; p >= 0; --p) {
        AudDrv_Basic* b = data->sounds[p];
        while (b) {
            auto* s = static_cast<AudDrv_Sound*>(b);
            int keep = 0;
            AudDrv_Basic* next = nullptr;
            // Read afresh for each sound, because an update earlier in this walk may have been
            // refused a channel.
            const bool refused = data->flags & AUD_DRV_CHANNEL_REFUSED;
            // After a refusal, sounds that do not loop are not updated and end up destroyed;
            // looping ones go on. If the sound was destroyed inside, runSound has already set next
            // and s must not be touched.
            if (!runSound(
                    s, [&] { keep = refused && !s->IsLoop() ? 0 : s->Update(seconds); }, &next)) {
                // Taken after the update: a callback may have created or destroyed sounds.
                next = b->GetNext();
                if (!keep) {
                    destroySound(s);
                }
            }
            b = next;
        }
    }
    // Lowered only when a channel is free again, so the dropping can last several frames.
    if ((data->flags & AUD_DRV_CHANNEL_REFUSED) && data->channelCount < AUD_MAX_CHANNELS) {
        data->flags &= ~AUD_DRV_CHANNEL_REFUSED;
    }
}

// The per-frame entry point. It looks after the stream file and the driver first, then the
// listener, the rooms and the sounds, and last the pitch, so channels opened in this frame get a
// pitch change too.
void cAUDCONTEXT_HW::Update(float seconds) {
    if (!data) {
        return;
    }
    SOUND_HandleCDErrors();
    if (g_refreshStreamFile) {
        g_refreshTimer += seconds;
        // Counts real seconds and runs even while paused. Streaming channels are deleted along
        // with the renewed registration.
        if (g_refreshTimer >= 0.2f) {
            SOUND_CreateFileInfo(AUD_STREAM_FILE_ID, streamFileName(), 0);
            forEachChannel([this](AudDrv_Channel* c, int q) {
                if (c->flags & AUD_CH_STREAMED) {
                    DeleteChannel(c, q);
                }
            });
            SOUND_FlushIOPCommand(0);
            g_refreshStreamFile = false;
        }
    }
    // While paused just the channels are updated, with unscaled time; listener, rooms and sounds
    // stand still.
    if (pauseCount > 0) {
        FlushIOPCommand(0);
        forEachChannel([seconds](AudDrv_Channel* c, int) { c->Update(seconds); });
        return;
    }
    // Sound timing follows the global pitch: 0.02 s at pitch 0.5 counts as 0.01 s.
    data->scaledFrameTime = seconds * data->globalPitch;
    const int counter = SOUND_GetIOPCounter();
    // Asks for status only when the counter has moved since the last poll.
    if (counter != g_lastCheck) {
        SOUND_GetStatus(SOUND_GetLoadRequest(), 0);
        g_lastCheck = counter;
    }
    if (audEnvironmentHasReverb(data->environment)) {
        for (int v = 0; v < AUD_MAX_CHANNELS; ++v) {
            // One bit per voice; the 64-bit one keeps the shift valid for voices above 31.
            if (reverb_flag & (uint64_t(1) << v)) {
                SOUND_SetChannelEffectOn(v);
            }
        }
    } else {
        SOUND_AllChannelEffectsOff(0);
        SOUND_AllChannelEffectsOff(1);
    }
    FlushIOPCommand(1);
    UpdateListener();
    UpdateRoom(data->scaledFrameTime);
    UpdateSound(data->scaledFrameTime);
    UpdatePitch(data->scaledFrameTime);
}
