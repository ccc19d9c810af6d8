// The frame's 2D list: runs of items of one type in one byte stream, emitted after the 3D.
#include "CORE/Gfx/Gfx_Ps2_DisplayList.h"

#include <cstring>

#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "Host/Gs/GsRegs.h"

namespace {
// Bytes per item, indexed by type; each entry equals the size of the matching record struct.
// StartNextItem advances by these and Emit steps over runs with them, so a changed record needs
// its entry changed too. All are multiples of 4, which keeps the run headers aligned.
constexpr uint32_t kItemSize[5] = {16, 24, 52, 56, 8};
constexpr uint32_t kEndMarker = 255;
constexpr int kSubtitleGroups = 16;
// Subtitle sprites not yet given a group, and those an earlier pass drew.
constexpr uint32_t kWaiting = 0xFFFFFFFEu;
// Both marks lie far above the group numbers 0 to 15, so one unsigned compare finds the sprites
// grouped in the current pass.
constexpr uint32_t kDrawn = 0xFFFFFFFFu;

void prmodecont(uint64_t value) {
    gfxWriteGsReg(GS_PRMODECONT, value);
}

void clipItem(const s_ps22dlist_clip& c) {
    if (!pPS2Context) {
        return;
    }
    int32_t* scissor = pPS2Context->ScissorRect;
    if (scissor[0] == c.x0 && scissor[1] == c.y0 && scissor[2] == c.x1 && scissor[3] == c.y1) {
        return;
    }
    scissor[0] = c.x0;
    scissor[1] = c.y0;
    scissor[2] = c.x1;
    scissor[3] = c.y1;
    // The register takes both x bounds before both y bounds, unlike the stored rectangle. The clip
    // from Clear (0, 0, 640, 448) packs to 0x01C0000002800000.
    gfxWriteGsReg(GS_SCISSOR_1, uint64_t(c.x0) | uint64_t(c.x1) << 16 | uint64_t(c.y0) << 32 |
                                    uint64_t(c.y1) << 48);
}

PS2_MAPSLOT* slotOf(uint32_t word) {
    return hostPtr<PS2_MAPSLOT>(word);
}

// Sprites or tri-sprites, one stretch of equal map slots at a time.
template <typename Item, typename Emit> void renderTextured(Item* items, uint32_t n, Emit emit) {
    pGMapPrevSlot = nullptr;
    prmodecont(0);
    // Only neighbours are joined, so items keep the order they were added in: slots A A B A give
    // stretches of 2, 1 and 1 with three binds.
    for (uint32_t i = 0; i < n;) {
        uint32_t j = i + 1;
        while (j < n && items[j].mapSlot == items[i].mapSlot) {
            ++j;
        }
        ps2_sys_SetCurrentMapSlot(0, slotOf(items[i].mapSlot), -5.0f, 0);
        emit(items + i, int(j - i));
        i = j;
    }
    prmodecont(1);
}

// Subtitle sprites by map group: up to 16 map slots a pass, more passes while sprites wait.
void renderSubtitleSprites(s_ps22dlist_sprite* items, uint32_t n) {
    pGMapPrevSlot = nullptr;
    prmodecont(0);
    for (uint32_t i = 0; i < n; ++i) {
        items[i].mapGroup = kWaiting;
    }
    // Each pass starts with an empty slot table, so the first waiting sprite always gets a group
    // and the loop ends. With 20 different slots the first pass draws 16 groups and the second the
    // other 4.
    for (bool waiting = n > 0; waiting;) {
        uint32_t slots[kSubtitleGroups];
        int counts[kSubtitleGroups] = {};
        int used = 0;
        waiting = false;
        for (uint32_t i = 0; i < n; ++i) {
            s_ps22dlist_sprite& s = items[i];
            if (s.mapGroup != kWaiting) {
                continue;
            }
            int g = 0;
            while (g < used && slots[g] != s.mapSlot) {
                ++g;
            }
            // A full table turns away new slots only; a later sprite whose slot is already listed
            // still joins its group.
            if (g == used && used < kSubtitleGroups) {
                slots[used++] = s.mapSlot;
            }
            if (g < used) {
                s.mapGroup = uint32_t(g);
                ++counts[g];
            } else {
                waiting = true;
            }
        }
        for (int g = 0; g < used; ++g) {
            ps2_sys_SetCurrentMapSlot(0, slotOf(slots[g]), -5.0f, 0);
            // The whole run is passed each time with the group number and its count, so mapGroup
            // may hold g only for sprites of this pass.
            CDMA::Add2DListSpritesToBufferPerMap(items, int(n), g, counts[g]);
        }
        // Drawn sprites leave the groups before the next pass numbers its own.
        for (uint32_t i = 0; i < n; ++i) {
            if (items[i].mapGroup < uint32_t(kSubtitleGroups)) {
                items[i].mapGroup = kDrawn;
            }
        }
    }
    prmodecont(1);
}
} // namespace

void PS22DLISTHANDLER::Clear() {
    pWrite = Buffer;
    // With no open run the clip below writes its own header, so the stream starts with a 640 by
    // 448 scissor and 12 bytes used.
    pRun = nullptr;
    AddClip(0, 0, 640, 448);
}

void* PS22DLISTHANDLER::StartNextItem(int type) {
    if (type < 0 || type > 4 || !pWrite) {
        return nullptr;
    }
    const uint32_t size = kItemSize[type];
    const uint8_t* last = Buffer + sizeof Buffer - 4;
    // Asks for a header, the item and 4 bytes more, even when the run continues, so the end marker
    // that Emit writes at pWrite still fits. A sprite needs 60 bytes before the buffer's last
    // word.
    if (uint32_t(last - pWrite) < size + 8) {
        return nullptr;
    }
    if (pRun && (*pRun & 0xFF) == uint32_t(type)) {
        if (type == 4) {
            // Hands back the clip just written for the caller to overwrite, so a clip run stays at
            // one item.
            return pWrite - size;
        }
        *pRun += 0x100;
    } else {
        // The header holds count - 1 above the type byte: three sprites in a row make it 0x2,
        // 0x102, then 0x202, and Emit reads back (0x202 >> 8) + 1 = 3.
        pRun = reinterpret_cast<uint32_t*>(pWrite);
        *pRun = uint32_t(type);
        pWrite += 4;
    }
    void* item = pWrite;
    pWrite += size;
    return item;
}

void* PS22DLISTHANDLER::AddClip(int x0, int y0, int x1, int y1) {
    auto* c = static_cast<s_ps22dlist_clip*>(StartNextItem(4));
    if (c) {
        c->x0 = uint16_t(x0);
        c->y0 = uint16_t(y0);
        c->x1 = uint16_t(x1);
        c->y1 = uint16_t(y1);
    }
    return c;
}

void PS22DLISTHANDLER::AddLine(const MTH_VECTOR3& a, unsigned int ca, const MTH_VECTOR3& b,
                               unsigned int cb) {
    auto* l = static_cast<s_ps22dlist_line*>(StartNextItem(0));
    if (l) {
        // The cast to int drops the fraction toward zero, so 10.9 becomes 10 and -0.5 becomes 0; z
        // is not used.
        l->x0 = int16_t(int(a.x));
        l->y0 = int16_t(int(a.y));
        l->x1 = int16_t(int(b.x));
        l->y1 = int16_t(int(b.y));
        l->colour0 = ca;
        l->colour1 = cb;
    }
}

void PS22DLISTHANDLER::Emit(bool subtitles) {
    if (!pWrite) {
        return;
    }
    // The marker goes in at pWrite without moving it, so Render and SubtitleRender can walk the
    // same stream, and an item added later overwrites it.
    std::memcpy(pWrite, &kEndMarker, 4);
    prmodecont(1);
    for (uint8_t* p = Buffer;;) {
        uint32_t header;
        std::memcpy(&header, p, 4);
        const uint32_t type = header & 0xFF;
        if (type > 4) {
            break;
        }
        const uint32_t n = (header >> 8) + 1;
        uint8_t* items = p + 4;
        switch (type) {
            case 0:
                if (!subtitles) {
                    CDMA::AddDrawForegroundLineList(reinterpret_cast<s_ps22dlist_line*>(items),
                                                    int(n));
                }
                break;
            case 1:
                if (!subtitles) {
                    CDMA::AddTriDrawAAWithAlphaList(reinterpret_cast<s_ps22dlist_triangle*>(items),
                                                    int(n));
                }
                break;
            case 2:
                if (subtitles) {
                    renderSubtitleSprites(reinterpret_cast<s_ps22dlist_sprite*>(items), n);
                } else {
                    renderTextured(
                        reinterpret_cast<s_ps22dlist_sprite*>(items), n,
                        [](s_ps22dlist_sprite* s, int k) { CDMA::Add2DListSpritesToBuffer(s, k); });
                }
                break;
            case 3:
                if (!subtitles) {
                    renderTextured(reinterpret_cast<s_ps22dlist_trisprite*>(items), n,
                                   [](s_ps22dlist_trisprite* t, int k) {
                                       CDMA::Add2DListTrispritesToBuffer(t, k);
                                   });
                }
                break;
            default:
                // Clips are applied in both passes, since they bound the subtitle sprites as well.
                for (uint32_t i = 0; i < n; ++i) {
                    clipItem(reinterpret_cast<s_ps22dlist_clip*>(items)[i]);
                }
                break;
        }
        // Runs this pass does not draw are stepped over too; three sprites move p by 4 + 3 * 52 =
        // 160 bytes.
        p = items + n * kItemSize[type];
    }
    prmodecont(0);
}

void PS22DLISTHANDLER::Render() {
    Emit(false);
}

void PS22DLISTHANDLER::SubtitleRender() {
    Emit(true);
}
