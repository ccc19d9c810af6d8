// Arbitrary bytes as a level script's map data: the header's counts, the floors, segments,
// vertices and segment lists, and the records its sign function hands out (object words
// included), in a script module. The map binds to it, check points reveal it through a box
// callback, and it is drawn small and full at angles and zooms from the input, with every
// primitive, over a recording graphics context: nothing may read outside script memory, crash
// or hang, and the sign pass must end.
#include "FuzzEngine.h"
#include "FuzzHost.h"
#include "FuzzLowStack.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVLevelMap.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "support/FakeGfxContext.h"
#include "support/LevelMapData.h"
#include "support/ScriptAssembler.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

sQENBEHAVIOURLIB gLibrary{};

// Hands out the input front to back. Once the bytes run out every read gives zero, so a short
// input still drives the whole run; adding or moving a read changes what all later bytes mean.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() {
        if (!size_) {
            return 0;
        }
        --size_;
        return *data_++;
    }
    // Lowest byte first: the bytes 01 02 00 00 give 0x0201, which is 513.
    uint32_t Word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) {
            w |= uint32_t(Byte()) << (8 * i);
        }
        return w;
    }
    // Copies the bits instead of converting the number, so not-a-number, infinities and denormals
    // all reach the map.
    float Float() {
        const uint32_t w = Word();
        float f;
        std::memcpy(&f, &w, sizeof f);
        return f;
    }
    // Fills each record as raw words, so T must be trivially copyable and its size a multiple of
    // 4; with any other size the copy would read past the words array. A 12-byte record takes
    // three words.
    template <class T> void Records(std::vector<T>& out, size_t count) {
        out.resize(count);
        for (T& r : out) {
            uint32_t words[sizeof(T) / 4];
            for (uint32_t& w : words) {
                w = Word();
            }
            std::memcpy(&r, words, sizeof r);
        }
    }

private:
    const uint8_t* data_;
    size_t size_;
};

// Expects two corners behind the pointer, lowest first. Edges count as inside and z is ignored; a
// not-a-number coordinate or swapped corners make the test fail.
int insideBox(void* box, const MTH_VECTOR3& p) {
    const auto* b = static_cast<const MTH_VECTOR3*>(box);
    return p.x >= b[0].x && p.x <= b[1].x && p.y >= b[0].y && p.y <= b[1].y ? 1 : 0;
}

void run(Input& in, sQENOBJECT* marked) {
    LevelMapData d;
    // Each count byte is read just before its records and cut to a small range: a byte of 10 gives
    // 10 % 8 = 2 floors.
    in.Records(d.floors, in.Byte() % 8);
    in.Records(d.segments, in.Byte() % 32);
    in.Records(d.vertices, in.Byte() % 64);
    d.index.resize(in.Byte() % 64);
    for (int32_t& i : d.index) {
        i = int32_t(in.Word());
    }
    // Bits choose which counts come from the input; a clear bit leaves -1. With 5, the level count
    // is any word, the vertex count stays -1, the sign count is the next byte % 8, and the signs
    // are not endless.
    const uint8_t counts = in.Byte();
    d.levelCount = counts & 1 ? int32_t(in.Word()) : -1;
    d.vertexCount = counts & 2 ? int32_t(in.Word()) : -1;
    d.signCount = counts & 4 ? in.Byte() % 8 : -1;
    d.endlessSigns = (counts & 8) != 0;
    ScriptAssembler a;
    const LevelMapOffsets offsets = writeLevelMap(a, d);
    ScriptRig rig(a.build());
    qenVSSvc_SetLevel({rig.engine, rig.thread, nullptr, nullptr, nullptr, nullptr, nullptr});
    // The signs' records: object words from the input, or the marked object.
    if (d.signCount > 0) {
        // Written straight into the running thread's data, because a host object's address is only
        // known now. Sign s lies s record sizes after the offset that writeLevelMap returned.
        for (int s = 0; s < d.signCount; ++s) {
            LEVELMAP_SIGN sign{};
            // An odd byte names a live object; an even one lets any word stand as the object.
            sign.Object = in.Byte() & 1 ? hostAddr(marked) : in.Word();
            sign.Kind = int32_t(in.Word());
            sign.Colour = in.Word();
            sign.Size = in.Float();
            std::memcpy(rig.thread->dataBase + offsets.signs + s * sizeof sign, &sign, sizeof sign);
        }
    }
    ZVLevelMap& map = ZVBhv_GameManager::LevelMap;
    map.Initialise();
    map.Zoom = 2.0f;
    // The corners are not sorted, so a box may be inside out and hold no point.
    MTH_VECTOR3 box[2] = {{in.Float(), in.Float(), 0}, {in.Float(), in.Float(), 0}};
    map.ShowVertexsCB(insideBox, box);
    map.ShowVertexsBox(box[0], box[1]);
    for (int frame = 0; frame < 4; ++frame) {
        map.Zoom = in.Float();
        // The left and top edges range from -512 to 508 in steps of 4, and each size from 0 to
        // 510, so a clip box may be empty but never inverted. Bytes 0xF0 for left and 10 for width
        // give -64 and -44.
        map.ClipLeft = int8_t(in.Byte()) * 4;
        map.ClipTop = int8_t(in.Byte()) * 4;
        map.ClipRight = map.ClipLeft + in.Byte() * 2;
        map.ClipBottom = map.ClipTop + in.Byte() * 2;
        const MTH_VECTOR3 centre{in.Float(), in.Float(), in.Float()};
        map.Draw(centre.z, centre, in.Float(), in.Byte(), in.Float());
        const MTH_VECTOR3 p{in.Float(), in.Float(), in.Float()};
        const MTH_VECTOR3 q{in.Float(), in.Float(), in.Float()};
        const MTH_VECTOR3 r{in.Float(), in.Float(), in.Float()};
        const uint32_t c = in.Word();
        map.DrawLine(p, c, q, ~c);
        map.DrawTriangle(p, c, q, ~c, r, c);
        map.DrawClippedTriangle(p, c, q, ~c, r, c);
        ZVLevelMap::ClippedTriangleColour(q);
        map.DrawCircle(p, in.Float(), c);
        map.DrawGrappleArea(p, in.Float(), c);
        ZVBhv_GameManager::TimeElapsed = in.Float();
        map.DrawRadarPing(p, 10.0f, in.Float(), c, in.Float());
        map.DrawIcon(int(in.Byte()), p, q, in.Float(), c);
    }
    // The level refers to the rig's engine and thread, so it is cleared before the rig goes out of
    // scope. The map is global and is reset too, or its state would leak into the next input.
    qenVSSvc_SetLevel({});
    map = ZVLevelMap{};
}

int runInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        fuzzHostReady();
        mthInitializeModule();
        bhvLib_Initialize(0, &gLibrary);
        qenBL_SetBehaviourLibrary(&gLibrary);
        qenBL_RegisterBehaviours();
        ready = true;
    }
    sQENENGINECONFIG c{};
    c.TagCount = 8;
    c.ObjectCount = 8;
    c.BehaviourCount = 8;
    c.XNodeCount = 8;
    c.StaticDataSize = 1024;
    FuzzEngine fe(4 * 1024 * 1024, c);
    if (!fe.engine) {
        return 0;
    }
    sQENOBJECT* o = qenOB_Create(QEN_OBJECT_XNODE, 1, 0);
    sQENOBJECT* marked = qenOB_Create(QEN_OBJECT_XNODE, 1, 0);
    // These steps do not depend on the input, so a failure here is a broken setup and not a case
    // to skip.
    if (!o || !marked || qenBH_Attach(o, &ZVBhv_Player::UCID) != 1) {
        std::abort();
    }
    marked->UID = 7;
    auto* player = static_cast<ZVBhv_Player*>(o->pBehaviour->pInstance);
    ZVBhv_Player::pZVPlayers[0] = player;
    player->RegisterDrawInMap();
    static uint32_t colours[13 * 6] = {};
    ZVBhv_GameManager::DrawMapColor = colours;
    ZVBhv_GameManager::DrawMapSize = 13;
    ZVBhv_GameManager::DifficultySetting[13] = 1.0f;
    {
        // The inner block ends the recording context before the player is taken off the map.
        FakeGfxContext gfx;
        Input in(data, size);
        run(in, marked);
    }
    // The player belongs to this input's engine, which goes away on return, so each global that
    // could still point to it is cleared first.
    player->UnregisterDrawInMap();
    ZVBehaviour::pFirstDrawInMapBhv = nullptr;
    ZVBhv_Player::pZVPlayers[0] = nullptr;
    ZVBhv_GameManager::DrawMapColor = nullptr;
    ZVBhv_GameManager::DrawMapSize = 0;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
