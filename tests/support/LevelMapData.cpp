/*
 * Collects floors, segments and vertices in plain lists, then lays them out in a script module's
 * data and exports their offsets by name. Records refer to each other by list position, so the
 * builder calls return or store indices that stay valid as the lists grow. Writing is one pass
 * over the finished lists, followed, when a sign count is set, by a small script function
 * assembled by hand.
 */
#include "support/LevelMapData.h"

LevelMapData& LevelMapData::floor(float height, const std::vector<int32_t>& segmentList) {
    // The start must be taken before the segments are appended: after a first floor of three
    // segments, a second one gets start 3.
    floors.push_back({height, int32_t(segmentList.size()), int32_t(index.size()), 0});
    index.insert(index.end(), segmentList.begin(), segmentList.end());
    return *this;
}

int32_t LevelMapData::vertex(float x, float y, float z, bool revealed) {
    vertices.push_back({x, y, z, revealed ? 1 : 0});
    return int32_t(vertices.size() - 1);
}

int32_t LevelMapData::segment(int32_t v0, int32_t v1) {
    segments.push_back({v0, v1, 0, 0});
    return int32_t(segments.size() - 1);
}

namespace {

template <class T> uint32_t block(ScriptAssembler& a, const std::vector<T>& records) {
    a.dataAlign(4);
    // An empty block still has an address of its own.
    return records.empty() ? a.dataWord(0)
                           : a.dataBytes(records.data(), records.size() * sizeof(T));
}

} // namespace

LevelMapOffsets writeLevelMap(ScriptAssembler& a, const LevelMapData& map) {
    LevelMapOffsets o;
    // A count set by hand replaces only the header's number; the records written below still
    // follow the lists.
    const LEVELMAP_HEADER header{map.levelCount < 0 ? int32_t(map.floors.size()) : map.levelCount,
                                 0,
                                 map.vertexCount < 0 ? int32_t(map.vertices.size())
                                                     : map.vertexCount,
                                 0,
                                 0,
                                 0,
                                 0};
    a.dataAlign(4);
    o.header = a.dataBytes(&header, sizeof header);
    o.floors = block(a, map.floors);
    o.segments = block(a, map.segments);
    o.vertices = block(a, map.vertices);
    o.index = block(a, map.index);
    const std::pair<const char*, uint32_t> exports[] = {{"LEVELMAP_MAP", o.header},
                                                        {"LEVELMAP_LEVEL", o.floors},
                                                        {"LEVELMAP_SEGMENT", o.segments},
                                                        {"LEVELMAP_VERTEX", o.vertices},
                                                        {"LEVELMAP_SEGMENTIDX", o.index}};
    for (const auto& [name, offset] : exports) {
        // Leaving out an export drops only its name; the data is still written and its offset
        // returned.
        if (map.leftOut != name) {
            a.exportData(name, offset);
        }
    }
    if (map.signCount < 0) {
        return o;
    }
    // At least one record, so that the endless function has a table[0] to read even with a count
    // of 0.
    const std::vector<LEVELMAP_SIGN> table(size_t(std::max(map.signCount, 1)), LEVELMAP_SIGN{});
    o.signs = block(a, table);
    // (index, record): the record at +8, the index at +12. Copies table[index] (the endless one
    // table[0]) word by word and answers 1; past the table answers 0.
    const std::string end = "ManageLEVELMAPSIGNS.end";
    a.label("ManageLEVELMAPSIGNS").enter();
    if (!map.endlessSigns) {
        a.op16(vsm::PUSHFRAME, 12).op(vsm::LDI).pushi(map.signCount).op(vsm::LTI);
        a.jump(vsm::JZ, end);
    }
    // Each pass pushes the destination address first, then the source address, which the load
    // replaces with the word to store.
    for (uint32_t k = 0; k < sizeof(LEVELMAP_SIGN) / 4; ++k) {
        a.op16(vsm::PUSHFRAME, 8).op(vsm::LDI).pushi(int32_t(4 * k)).op(vsm::ADDPI);
        a.pushData(o.signs + 4 * k);
        if (!map.endlessSigns) {
            // The index is scaled by the record size, so index 2 reads two whole records past the
            // table's start.
            a.op16(vsm::PUSHFRAME, 12).op(vsm::LDI).pushi(int32_t(sizeof(LEVELMAP_SIGN)));
            a.op(vsm::MULI).op(vsm::ADDPI);
        }
        a.op(vsm::LDI).op(vsm::STIV);
    }
    a.pushi(1).op(vsm::SETRET).leave();
    a.label(end).pushi(0).op(vsm::SETRET).leave();
    a.exportCode("ManageLEVELMAPSIGNS", "ManageLEVELMAPSIGNS");
    return o;
}
