#pragma once
// A started console audio context on a built disc (the audio kit's module and a streamed-sound
// bank), and sample records made in console memory.
//
//   SoundFixture f;             // in a test: f.start() builds the disc and creates the context
//   sGDBSND* s = f.sample({adpcmRamp(4, SPU_FLAG_END)});

#include <string>
#include <vector>

#include "CORE/Aud/Aud_Common/AudContextHW.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gdb/Gdb.h"
#include "support/AdpcmBuilder.h"
#include "support/DiscBuilder.h"

struct StreamEntry {
    std::string name;
    std::vector<uint8_t> bytes; // the 48-byte header and the blocks
    uint32_t rate = 48000;
};

class SoundFixture {
public:
    SoundFixture();
    ~SoundFixture();
    // Builds the disc (the bank from the entries; no bank files when withBank is false) and
    // creates the context. False when the context could not be created.
    bool start(const std::vector<StreamEntry>& streams = {}, bool withBank = true);
    // A sample record with the blocks as data (64-byte aligned), 16-bit mono at the rate.
    sGDBSND* sample(const std::vector<AdpcmBlock>& blocks, uint32_t rate = 48000,
                    uint32_t flags = 0);
    // A sample record of a given size (the bytes are a pattern).
    sGDBSND* sampleOfSize(uint32_t size, uint32_t rate = 48000);
    // A streamed sample naming its bank entry.
    sGDBSND* streamed(const std::string& name);
    // Runs the context's update and one vertical blank of sound, n times.
    void frames(int n, float seconds = 1.0f / 60.0f);

    DiscBuilder disc;
    sMEMX pool{};
    cAUDCONTEXT_HW context;

private:
    uint8_t* alloc(uint32_t size);
    uint32_t next_ = 0;
};
