#pragma once
// A graphics context that keeps the shapes the level map hands over, and a map view that draws
// world points where they are, for behaviours drawing themselves on the map.

#include <cstdint>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVLevelMap.h"
#include "support/FakeGfxContext.h"

// Keeps the lines, triangles and turned sprites the map draws.
class MapGfx : public FakeGfxContext {
public:
    struct Line {
        MTH_VECTOR3 a;
        uint32_t ca;
        MTH_VECTOR3 b;
        uint32_t cb;
    };
    struct Sprite {
        int slot, region, x, y;
        bool turned;
        sMTHMATRIX32 rotation;
        float scale;
        signed char flags;
    };
    int MapCacheAdd(const MTH_VECTOR3& a, unsigned ca, const MTH_VECTOR3& b, unsigned cb, float w,
                    unsigned char slot) override {
        lines.push_back({a, ca, b, cb});
        return FakeGfxContext::MapCacheAdd(a, ca, b, cb, w, slot);
    }
    int Draw2DTriangle(int slot, sGFXVECTORex* v) override {
        triangles.push_back({v[0], v[1], v[2]});
        return FakeGfxContext::Draw2DTriangle(slot, v);
    }
    int Draw2DTextRectReg(int slot, int region, int x, int y, sMTHMATRIX32* m, MTH_VECTOR2* u,
                          MTH_VECTOR2* v, float scale, signed char flags) override {
        sprites.push_back(
            {slot, region, x, y, m != nullptr, m ? *m : sMTHMATRIX32{}, scale, flags});
        return FakeGfxContext::Draw2DTextRectReg(slot, region, x, y, m, u, v, scale, flags);
    }
    using FakeGfxContext::Draw2DTextRectReg;
    void ResetClipRect() override { calls_reset.push_back(calls().size()); }
    void Clear() {
        clear();
        lines.clear();
        triangles.clear();
        sprites.clear();
        calls_reset.clear();
    }
    std::vector<Line> lines;
    std::vector<std::vector<sGFXVECTORex>> triangles;
    std::vector<Sprite> sprites;
    std::vector<size_t> calls_reset;
};

// The map's shapes drawn while alive: the view is the identity at full opacity and zoom 1, the
// clip rectangle wide, and the difficulty shows map shapes.
class WorldMapView {
public:
    explicit WorldMapView(ZVLevelMap& map) : previous_(ZVBhv_GameManager::DifficultySetting[13]) {
        map.Matrix = sMTHMATRIX43{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
        map.ClipLeft = map.ClipTop = -10000;
        map.ClipRight = map.ClipBottom = 10000;
        map.Alpha = 255;
        map.Zoom = 1.0f;
        ZVBhv_GameManager::DifficultySetting[13] = 1.0f;
    }
    ~WorldMapView() { ZVBhv_GameManager::DifficultySetting[13] = previous_; }
    WorldMapView(const WorldMapView&) = delete;
    WorldMapView& operator=(const WorldMapView&) = delete;

private:
    float previous_;
};
