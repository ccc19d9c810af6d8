// Arbitrary bytes as saved state: the first 372 as a settings record, the next 34,900 as a
// profile (and its first 84 as a header on their own), each verified, then stamped and
// verified again; whatever follows is a level part loaded into a level whose game manager
// re-creates spawned objects of a registered class that reads its own record, the size of
// which the first byte of that part chooses.
#include "FuzzEngine.h"
#include "FuzzHost.h"
#include "FuzzLowStack.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "CORE/Qen/Qen.h"
#include "support/StateRecorder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

sQENBEHAVIOURLIB gLibrary{};

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// Copies up to size bytes of the input into the record, the rest zero; answers what it took.
size_t take(const uint8_t*& data, size_t& size, uint8_t* record, size_t recordSize) {
    const size_t n = std::min(size, recordSize);
    std::memset(record, 0, recordSize);
    std::memcpy(record, data, n);
    data += n, size -= n;
    return n;
}

void records(const uint8_t*& data, size_t& size) {
    ZVBhv_IO io;
    take(data, size, ZVBhv_IO::GetGameStateBuffer(), IO_GAMESTATE_SIZE);
    const int settings = io.VerifyGAMEDATA();
    check(settings == IO_RESULT_OK || settings == IO_RESULT_CORRUPT_SETTINGS);
    io.StampGAMEDATA();
    check(io.VerifyGAMEDATA() == IO_RESULT_OK);

    take(data, size, ZVBhv_IO::GetPlayerStateBuffer(), IO_PROFILE_SIZE);
    uint8_t header[IO_PLAYERSTATE_SIZE];
    std::memcpy(header, ZVBhv_IO::GetPlayerStateBuffer(), sizeof header);
    const int profile = io.VerifyPLAYERDATA();
    check(profile == IO_RESULT_OK || profile == IO_RESULT_CORRUPT_PROFILE);
    const int head = io.VerifyPLAYERDATAHEADER(header);
    check(head == IO_RESULT_OK || head == IO_RESULT_CORRUPT_PROFILE);
    io.StampPLAYERDATA();
    check(io.VerifyPLAYERDATA() == IO_RESULT_OK);
}

void level(const uint8_t* data, size_t size) {
    if (size == 0) {
        return;
    }
    StateRecorderBhv::spawnedRecord.assign(data[0] % 64, 0);
    ++data, --size;
    take(data, size, ZVBhv_IO::GetLevelStateBuffer(), IO_LEVELSTATE_SIZE);

    sQENENGINECONFIG c{};
    c.TagCount = 64;
    c.ObjectCount = 160;
    c.BehaviourCount = 160;
    c.SharedDataCount = 4;
    c.XNodeCount = 160;
    c.DelMorMeshCount = 8;
    c.StaticDataSize = 1024;
    FuzzEngine fe(16 * 1024 * 1024, c);
    if (!fe.engine) {
        return;
    }
    using GM = ZVBhv_GameManager;
    std::fill(std::begin(GM::pSpawnedObject), std::end(GM::pSpawnedObject), nullptr);
    GM::SpawnedObjectNum = 0;
    GM::SpawnedObjectUCIDNum = 0;
    GM::RegisterSpawnedObjectUCID(&StateRecorderBhv::UCID);
    sQENOBJECT* manager = qenOB_Create(QEN_OBJECT_XNODE, 1, 0);
    check(manager && qenBH_Attach(manager, &GM::UCID) == 1);
    fe.engine->Flags |= QEN_ENFLAG_RUNNING;
    IoExLoadLevelState();
    check(IoExCursor() == nullptr && IoExBufferSizeCur() == -1);

    // Every object made by the load stands whole, with its class, and is registered once.
    uint32_t made = 0;
    for (int16_t tag = fe.engine->FirstTag; tag != -1; tag = fe.engine->pTags[tag].NextUsed) {
        for (sQENOBJECT* o = fe.engine->pTags[tag].pFirst; o; o = o->pNext) {
            if (o == manager || (o->Flags & QEN_OBFLAG_DESTROYQUEUED)) {
                continue;
            }
            ZVBehaviour* bhv = bhvInstance(o);
            check(bhv && &bhv->GetUCID() == &StateRecorderBhv::UCID);
            ++made;
        }
    }
    check(made == GM::SpawnedObjectNum);
    fe.engine->Flags &= ~QEN_ENFLAG_RUNNING;
    std::fill(std::begin(GM::pSpawnedObject), std::end(GM::pSpawnedObject), nullptr);
    GM::SpawnedObjectNum = 0;
}

int runInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        fuzzHostReady();
        bhvLib_Initialize(0, &gLibrary);
        qenBL_SetBehaviourLibrary(&gLibrary);
        qenBL_RegisterBehaviours();
        ready = true;
    }
    records(data, size);
    level(data, size);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
