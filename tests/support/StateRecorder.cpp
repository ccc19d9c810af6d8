/*
 * Writes and reads back test records through the state handlers, logging each step in one list
 * shared by all objects. That list is static and is not cleared here, so entries stay until a test
 * empties it.
 */
#include "support/StateRecorder.h"

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_IO.h"

std::vector<std::string> StateRecorderBhv::log;
std::vector<uint8_t> StateRecorderBhv::spawnedRecord;

namespace {
sQENZVCLASS MakeClass() {
    sQENZVCLASS c{};
    c.pParent = &ZVBhv_Basic::UCID;
    c.CreateObject = [](sQENOBJECT* o) { return bhvCreate<StateRecorderBhv>(o); };
    for (int i = 0; i < 16; ++i) {
        c.ClassId[i] = uint8_t(0x51 + i);
    }
    c.pName = "TestStateRecorder";
    c.TypeMask = 0xffffffff;
    return c;
}
} // namespace

sQENZVCLASS StateRecorderBhv::UCID = MakeClass();

void StateRecorderBhv::OnStartGame() {
    ZVBhv_Basic::OnStartGame();
    log.push_back(name + ": start");
}

int StateRecorderBhv::Save(Kind kind, const char* what) {
    log.push_back(name + ": " + what);
    IoExWrite(records[kind].data(), uint32_t(records[kind].size()));
    if (during) {
        during(this, kind);
    }
    return 1;
}

int StateRecorderBhv::Load(Kind kind, const char* what) {
    log.push_back(name + ": " + what);
    // Sized from the record a save would write. Bytes the read leaves untouched stay 0xEE, which
    // tells them from loaded zeros.
    read[kind].assign(records[kind].size(), 0xEE);
    IoExRead(read[kind].data(), uint32_t(read[kind].size()));
    if (during) {
        during(this, kind);
    }
    return 1;
}
