/*
 * Exercises the map slots of the PS2 context: building, binding, lending, querying, rebuilding and
 * clearing them. Tests take a source image from Map() or a hand-made record, put it in a slot
 * through ps2_sys_BuildMapSlot, SetMapSlot or a direct assignment, and then call the context's
 * methods on that slot. Results are read at several depths: slot fields and return values, growth
 * of the display list through Here(), register writes through Regs() after a flush, and pixels of
 * a presented frame. Several tests put pointers to local objects into slots, so these must be
 * detached before the locals go out of scope.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/MapSlot.h"
#include "CORE/Gfx/PS2/NativeMaps.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Gfx/PS2/Texture.h"
#include "CORE/Gfx/PS2/TextureManager.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Gs/HostGs.h"
#include "support/GfxDevice.h"
#include "support/GfxPoolScope.h"
#include "support/TraceRecorder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A platform context on the software GS; its blocks and the map slots' in one arena pool.
class MapSlotOps : public GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        DV_Version_Type = 0;
        ASSERT_EQ(ctx_.Create(&pool_.pool_, 0, 640, 448, 0, 0, nullptr, 0, 0), 1);
        // The alias is taken after Create has succeeded, and test bodies reach the slots through
        // it.
        s_ = pPS2Context;
        setNtsc(); // the display the test presents through
        CRenderer::BeginScene();
        gbDoVSync = 0;
    }
    void TearDown() override {
        // A fatal failure in SetUp skips the test body but not TearDown, so the context is
        // destroyed only if it is the current one.
        if (pGfxContext == &ctx_) {
            ctx_.DestroyGfxContext();
        }
        GfxDeviceTest::TearDown();
    }
    // An 8-bit map: columns left of 8 take index 9 (red), the others index 17 (blue); the
    // two trade places in the GS palette arrangement.
    sGDBMAP Map(int w, int h, uint16_t flags = 0x20) {
        // The returned map points into pixels_ and palette_, so another call to Map() overwrites
        // the data of the map returned before, and may move it.
        pixels_.assign(size_t(w) * h, 0);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                pixels_[size_t(y) * w + x] = x < 8 ? 9 : 17;
            }
        }
        palette_.assign(1024, 0);
        const uint8_t red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 255};
        // Index 9 has bit 3 set and index 17 bit 4, so exchanging these bits turns one into the
        // other. A palette uploaded in plain order would therefore show red and blue swapped.
        std::memcpy(&palette_[4 * 9], red, 4);
        std::memcpy(&palette_[4 * 17], blue, 4);
        sGDBMAP m{};
        m.width = int16_t(w);
        m.height = int16_t(h);
        m.format = 1;
        m.flags = flags;
        m.paletteEntrySize = 4;
        m.pixels = pixels_.data();
        m.palette = palette_.data();
        return m;
    }
    // The difference between two readings is the number of bytes emitted in between; equal
    // readings mean that nothing was added to the list.
    uint32_t Here() const { return CDMA::mpCurrVifList->mWrite; }
    // Keeps the register writes of the log in their order. Commands still waiting in the display
    // list are absent, so a caller flushes first.
    std::vector<HostGsRecord> Regs() const {
        std::vector<HostGsRecord> out;
        for (const HostGsRecord& r : log.gs) {
            if (r.kind == HostGsKind::Reg) {
                out.push_back(r);
            }
        }
        return out;
    }

    // Declared before ctx_ and therefore destroyed after it, since members go in reverse order and
    // the context is created on this pool.
    GfxPoolScope pool_;
    cGFXCONTEXT_PS2 ctx_;
    sPS2CONTEXT* s_ = nullptr;
    Bytes pixels_, palette_;
};

TEST_F(MapSlotOps, BindingEmitsOnlyWhatChanged) {
    sGDBMAP map = Map(16, 16);
    PS2_MAPSLOT& slot = s_->MapSlots[3];
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot, &map, 1, 3), 1);
    PS2_MAPSLOT& shadow = s_->MapSlots[160];
    ASSERT_EQ(ps2_sys_BuildMapSlot(&shadow, &map, 1, -2), 1);
    s_->CamFov = 1.0f;
    // Unbinding and zeroing the remembered blend value make the first SetMap below a real change,
    // whatever was bound before.
    ps2_sys_SetCurrentMapSlot(0, nullptr, -5.0f, 0);
    uGCurrentAlpha1 = 0;

    const uint32_t before = Here();
    ctx_.SetMap(3);
    EXPECT_GT(Here(), before);
    EXPECT_EQ(uGCurrentAlpha1, 0x44u);
    EXPECT_TRUE(iG_GSPrimReg & 0x10);
    const uint32_t bound = Here();
    ctx_.SetMap(3);
    EXPECT_EQ(Here(), bound) << "the same slot and mode again emit nothing";
    ps2_sys_SetCurrentMapSlot(1, &slot, -5.0f, 0);
    // In the layout that listEvents reads, five quadwords are the DMA tag, the DIRECT code, the
    // GIF tag and two register writes.
    EXPECT_EQ(Here(), bound + 5 * 16) << "another mode writes one register block";
    EXPECT_EQ(uGCurrentAlpha1, 0x48u);
    ps2_sys_SetCurrentMapSlot(1, &shadow, -5.0f, 0);
    EXPECT_EQ(uGCurrentAlpha1, 0x81u) << "a shadow map subtracts whatever the mode";
    ctx_.SetMap(-1);
    EXPECT_EQ(uGCurrentAlpha1, 0x44u);
    EXPECT_FALSE(iG_GSPrimReg & 0x10);

    // The register writes reach the log when the list is flushed, so clearing it here loses none
    // of the binds above.
    log.clear();
    CRenderer::FlushAll();
    std::vector<uint64_t> alphas;
    for (const HostGsRecord& r : Regs()) {
        if (r.reg == GS_ALPHA_1) {
            alphas.push_back(r.value);
        }
    }
    // The flush may also carry blend writes from before the binds, so the last four are compared.
    // The repeated SetMap(3) must not appear among them.
    ASSERT_GE(alphas.size(), 4u);
    EXPECT_EQ(std::vector<uint64_t>(alphas.end() - 4, alphas.end()),
              (std::vector<uint64_t>{0x44, 0x48, 0x81, 0x44}));
    // K of the bind: -5 less (1.2 - fov) x 3, in TEX1's 12-bit form.
    bool sawK = false;
    for (const HostGsRecord& r : Regs()) {
        // With a field of view of 1.0, K is -5 - 0.2 x 3 = -5.6. Times 16 that is -89.6, cut to
        // -89, which is 0xFA7 in 12 bits; K occupies the upper word of the register.
        if (r.reg == GS_TEX1_1 && (r.value >> 32) == (uint32_t(int(-5.6f * 16.0f)) & 0xFFF)) {
            sawK = true;
        }
    }
    EXPECT_TRUE(sawK);
}

TEST_F(MapSlotOps, ATexturedSpriteShowsTheMapAndTheUploadHoldsPaletteAndLevels) {
    sGDBMAP map = Map(16, 16, 0x20 | 0x10);
    PS2_MAPSLOT& slot = s_->MapSlots[5];
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot, &map, 0, 5), 1);
    ASSERT_EQ(slot.texture->mpHeader->mipCount, 2);
    ctx_.SetMap(5);
    CDMA::EnsureRoom(6);
    CDMA::AddRegBlock(1);
    // Has to follow SetMap, whose own TEX1 write would otherwise replace this one.
    CDMA::AddReg(GS_TEX1_1, 1); // level 0 only, nearest, so the halves stay sharp
    s_ps22dlist_sprite sprite{};
    sprite.x0 = 100;
    sprite.y0 = 100;
    sprite.x1 = 164;
    sprite.y1 = 132;
    sprite.u1 = sprite.v1 = 1.0f;
    sprite.colour = 0xFFFFFFFFu;
    CDMA::Add2DListSpritesToBuffer(&sprite, 1);
    const GsFrame f = present();

    const CPS2_ManagedSlot& set = *slot.texture->mpManagedSlot;
    // The 16 texels span 64 pixels, four each: x 110 falls in texel 2, a red column, and x 150 in
    // texel 12, a blue one.
    const uint32_t left = f.at(110, 116), right = f.at(150, 116); // 0x00RRGGBB
    EXPECT_GT((left >> 16) & 0xFF, 0xC0u) << std::hex << left;
    EXPECT_LT(left & 0xFF, 0x10u) << std::hex << left;
    EXPECT_GT(right & 0xFF, 0xC0u) << std::hex << right;
    EXPECT_LT((right >> 16) & 0xFF, 0x10u) << std::hex << right;
    EXPECT_EQ(f.at(300, 300), 0u) << "nothing beside the sprite";

    // The transfer list: the palette into the set's palette page, then both levels.
    const auto* w =
        static_cast<const uint32_t*>(hostPtr(hostResolveAddr(CDMA::mGifTexList.mStart)));
    // The stride is the same whether a transfer moves 64 quadwords or 4, so the image data does
    // not lie between the tags.
    const uint32_t transfer = 9 * 4; // words
    struct Sent {
        uint32_t dbp, width, height, qwc;
    };
    // Sizes are in quadwords of 16 bytes: the palette is 256 entries of 4 bytes, or 64, and the
    // 8-bit levels are 256 and 64 bytes, or 16 and 4.
    const Sent sent[] = {{set.muPaletteBase, 16, 16, 64},
                         {set.mauLevelBase[0], 16, 16, 16},
                         {set.mauLevelBase[1], 8, 8, 4}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const uint32_t* t = w + i * transfer;
        EXPECT_EQ(t[9] & 0x3FFF, sent[i].dbp); // BITBLTBUF
        EXPECT_EQ(t[16], sent[i].width);       // TRXREG
        EXPECT_EQ(t[17], sent[i].height);
        EXPECT_EQ(t[28] & 0x7FFF, sent[i].qwc); // IMAGE tag
        // Bit 15 of the tag is the end-of-packet mark, which belongs to the last transfer alone.
        EXPECT_EQ((t[28] >> 15) & 1, i == 2 ? 1u : 0u);
    }
}

TEST_F(MapSlotOps, DatabaseMapsLendTheirTextureToTheSlot) {
    GfxPoolScope& pool = pool_;
    CPS2_Texture texture;
    ASSERT_EQ(texture.CreateEmpty(32, 16, 8, false, 1), 1);
    sGDBMAP_REGION regions[1] = {{0, 0, 15, 7}};
    sGDBMAP map{};
    map.width = 32;
    map.height = 16;
    map.flags = 0x800 | 0x01;
    // Here pixels holds a texture object instead of image bytes, and the slot borrows that same
    // object.
    map.pixels = &texture;
    map.regionCount = 1;
    map.regions = regions;
    map.surfaceType = 9;
    map.averageColor = 0x11223344;
    // Measured after the texture exists, so a return to this figure at the end shows that the
    // slots gave back what they took for themselves.
    const int used = pool.UsedBytes();
    ctx_.SetMapSlot(&map, 120);
    const PS2_MAPSLOT& slot = s_->MapSlots[120];
    EXPECT_EQ(slot.texture, &texture);
    EXPECT_EQ(slot.info->Bpp, 8);
    EXPECT_EQ(slot.info->Kind, MAPKIND_HIGH);
    EXPECT_EQ(ctx_.GetMapSlotFlags(120), MAPINFO_ALPHA | MAPINFO_MAPFLAG_800);
    EXPECT_EQ(ctx_.GetMapSlotSurfaceType(120), 9);
    EXPECT_EQ(ctx_.GetMapSlotAverageColor(120), 0x11223344u);
    int w = 0, h = 0;
    ctx_.GetMapSlotSize(120, &w, &h);
    // Packs both sizes into one number: 32 x 1000 + 16.
    EXPECT_EQ(w * 1000 + h, 32016);
    ctx_.SetMapSlot(&map, -1);
    EXPECT_EQ(s_->SpareMapSlot.texture, &texture);
    // The high kind begins at slot 97.
    ctx_.SetMapSlot(&map, 96);
    ctx_.SetMapSlot(&map, 97);
    EXPECT_EQ(s_->MapSlots[96].info->Kind, MAPKIND_NORMAL);
    EXPECT_EQ(s_->MapSlots[97].info->Kind, MAPKIND_HIGH);
    ctx_.SetMapSlot(nullptr, 96);
    ctx_.SetMapSlot(nullptr, 97);

    // A font map holds a font record where a texture would be: the slot is left empty.
    sGFXNATIVEFONT font{};
    font.pageWidth = 64;
    sGDBMAP fontMap = map;
    fontMap.flags = 0x08;
    fontMap.pixels = &font;
    TraceRecorder trace;
    ctx_.SetMapSlot(&fontMap, -1);
    // The spare slot still held the texture lent above, so empty fields show that a refused map
    // also removes the previous content.
    EXPECT_EQ(s_->SpareMapSlot.info, nullptr);
    EXPECT_EQ(s_->SpareMapSlot.texture, nullptr);
    EXPECT_EQ(ctx_.GetMapSlotFlags(-1), 0);
    EXPECT_TRUE(trace.contains("SetMapSlot: font map refused for slot -1"));

    // Both remaining borrowers are cleared before the pool is measured and before the texture is
    // destroyed.
    ctx_.SetMapSlot(nullptr, 120);
    ctx_.SetMapSlot(nullptr, -1);
    EXPECT_EQ(slot.info, nullptr);
    EXPECT_NE(texture.mpHeader, nullptr) << "the map's texture stays with the map";
    EXPECT_EQ(pool.UsedBytes(), used);
    texture.Destroy();
}

TEST_F(MapSlotOps, RegionsSizesAndFreeSlots) {
    sGDBMAP_REGION regions[2] = {{0, 0, 63, 31}, {10, 4, 30, 8}};
    sGDBMAP map = Map(128, 64);
    map.regionCount = 2;
    map.regions = regions;
    ASSERT_EQ(ps2_sys_BuildMapSlot(&s_->MapSlots[7], &map, 1, 7), 1);
    EXPECT_EQ(ctx_.GetNumRegion(7), 2);
    sGFXUV uv[2] = {{0, 0}, {1, 1}};
    // Coordinates from 0 to 1 are rewritten in place to run between the centres of the region's
    // corner texels: u goes from 0.5 / 128 to 63.5 / 128, v from 0.5 / 64 to 31.5 / 64.
    EXPECT_EQ(ctx_.Region2UV(7, 0, uv, 2), 1);
    EXPECT_FLOAT_EQ(uv[0].u, 0.00390625f);
    EXPECT_FLOAT_EQ(uv[0].v, 0.0078125f);
    EXPECT_FLOAT_EQ(uv[1].u, 0.49609375f);
    EXPECT_FLOAT_EQ(uv[1].v, 0.4921875f);
    int w = -1, h = -1;
    EXPECT_EQ(ctx_.GetRegionSize(7, 1, &w, &h), 1);
    // The size is the plain difference of the corners, 30 - 10 and 8 - 4, without counting the
    // last texel.
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(ctx_.GetRegionSize(7, 2, &w, &h), 0);
    EXPECT_EQ(w, 0) << "a region past the count has no size";
    EXPECT_EQ(h, 0);
    sGFXUV untouched = {0.5f, 0.5f};
    EXPECT_EQ(ctx_.Region2UV(7, 2, &untouched, 1), 0);
    // Unlike GetRegionSize, which zeroes its outputs, a refused Region2UV leaves the coordinates
    // as they were.
    EXPECT_EQ(untouched.u, 0.5f);

    // Indices from level data outside -1..255 answer as empty slots.
    for (int bad : {-2, 256, 100000, -100000}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ctx_.GetNumRegion(bad), 0);
        EXPECT_EQ(ctx_.GetMapSlotFlags(bad), 0);
        EXPECT_EQ(ctx_.CheckTexelVisible(bad, 0.5f, 0.5f), 1);
        ctx_.SetMapSlot(&map, bad);
        ctx_.SetMap(bad);
    }

    EXPECT_EQ(ctx_.GetFreeMapSlot(), 0);
    CPS2_Texture shared;
    for (int i = 0; i < 160; ++i) {
        // Slot 7 keeps the texture it was built with; the empty slots get a placeholder, so that 0
        // to 159 all count as taken.
        s_->MapSlots[i].texture = s_->MapSlots[i].texture ? s_->MapSlots[i].texture.get() : &shared;
    }
    // 255 is the answer when none of the first 160 slots is free; the search does not go on to
    // slot 160.
    EXPECT_EQ(ctx_.GetFreeMapSlot(), 255);
    s_->MapSlots[42].texture = nullptr;
    EXPECT_EQ(ctx_.GetFreeMapSlot(), 42);
    // Runs while shared is still alive, because the slots point to this local.
    ctx_.ResetMapSlots();
    EXPECT_EQ(s_->MapSlots[7].info, nullptr);
    EXPECT_EQ(ctx_.GetFreeMapSlot(), 0);
}

TEST_F(MapSlotOps, TexelVisibilityMask) {
    sGDBMAP map = Map(16, 8);
    PS2_MAPSLOT& slot = s_->MapSlots[9];
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot, &map, 1, 9), 1);
    EXPECT_EQ(ctx_.CheckTexelVisible(9, 0.3f, 0.3f), 1) << "no mask: visible";
    uint8_t mask[16] = {};
    // Texel 18 is 1 x 16 + 2. Bits count from the top of each byte, so it is bit 2 of byte 2: 0x80
    // >> 2 = 0x20.
    mask[2] = 0x20; // texel 18: x 2, y 1
    slot.texelMask = mask;
    // Coordinates scale by the size less one, 15 and 7. The added 0.001 keeps rounding from
    // dropping the product just below the whole texel.
    EXPECT_NE(ctx_.CheckTexelVisible(9, 2.0f / 15.0f + 0.001f, 1.0f / 7.0f + 0.001f), 0);
    EXPECT_EQ(ctx_.CheckTexelVisible(9, 3.0f / 15.0f + 0.001f, 1.0f / 7.0f + 0.001f), 0);
    // -14.015 becomes texel -14, and adding the width of 16 gives texel 2 again.
    EXPECT_NE(ctx_.CheckTexelVisible(9, -14.0f / 15.0f - 0.001f, 1.0f / 7.0f + 0.001f), 0)
        << "negative coordinates wrap";
    EXPECT_EQ(ctx_.CheckTexelVisible(255, 0.0f, 0.0f), 1);
    // The mask is a local array, so the slot must let go of it before the test returns.
    slot.texelMask = nullptr;
}

TEST_F(MapSlotOps, DynamicMapsOfTheSlotsSizeOnly) {
    Bytes pixels(8 * 8 * 4, 0);
    uint8_t* levels[2] = {pixels.data(), pixels.data()};
    CPS2_Texture* texture = static_cast<CPS2_Texture*>(gfxContextAlloc(sizeof(CPS2_Texture)));
    new (texture) CPS2_Texture();
    ASSERT_EQ(texture->Create(8, 8, 32, false, 1, levels, nullptr, nullptr, nullptr), 1);
    PS2_MAPINFO info{8, 8, 32, MAPINFO_MIPMAPPED, MAPKIND_NORMAL, 0, 0};
    PS2_MAPSLOT& slot = s_->MapSlots[11];
    slot.info = &info;
    slot.texture = texture;
    Bytes indices(64, 1), alpha(64, 77), palette(768, 0);
    // Every index is 1, so entry 1 of the three-byte palette, bytes 3 to 5, colours the whole map,
    // while its alpha of 77 comes from the separate alpha plane.
    palette[3] = 10;
    palette[4] = 20;
    palette[5] = 30;
    sGFXDYNMAP dyn{8, 8, 1, indices.data(), alpha.data(), palette.data()};
    ctx_.RebuildDynMap(11, &dyn);
    EXPECT_EQ(Bytes(texture->mapLevels[0], texture->mapLevels[0] + 4), (Bytes{10, 20, 30, 77}));
    // The flag was set in info above; rebuilding the map must take it away.
    EXPECT_FALSE(info.Flags & MAPINFO_MIPMAPPED);

    TraceRecorder trace;
    Bytes big(16 * 16, 1), bigAlpha(16 * 16, 1);
    sGFXDYNMAP larger{16, 16, 1, big.data(), bigAlpha.data(), palette.data()};
    // A marker value that would change if the refused map were copied even in part.
    texture->mapLevels[0][0] = 99;
    ctx_.RebuildDynMap(11, &larger);
    EXPECT_EQ(texture->mapLevels[0][0], 99) << "a larger map would write past the level";
    EXPECT_TRUE(trace.contains("RebuildDynMap: map of 16x16 refused"));

    // 8 bits: the indices as they stand, the palette with alpha 128 in the hardware's order
    // (bits 3 and 4 of the index exchanged).
    CPS2_Texture* paletted = static_cast<CPS2_Texture*>(gfxContextAlloc(sizeof(CPS2_Texture)));
    new (paletted) CPS2_Texture();
    Bytes zeroPalette(1024, 0);
    ASSERT_EQ(paletted->Create(8, 8, 8, false, 1, levels, zeroPalette.data(), nullptr, nullptr), 1);
    // The depth in the slot's info has to agree with the new texture.
    info.Bpp = 8;
    slot.texture = paletted;
    // Entry n becomes (n, n, n), so each colour found in the output names the entry it came from.
    // dyn points at this same array and sees the new values.
    for (int i = 0; i < 768; ++i)
        palette[i] = uint8_t(i / 3);
    indices[5] = 200;
    ctx_.RebuildDynMap(11, &dyn);
    EXPECT_EQ(Bytes(paletted->mapLevels[0], paletted->mapLevels[0] + 6),
              (Bytes{1, 1, 1, 1, 1, 200}));
    const uint8_t* out = paletted->mpPalette;
    for (int i : {0, 7, 8, 15, 16, 23, 24, 40, 255}) {
        // Index 8 moves to 16 and 16 to 8, 40 moves to 48, while 0, 7 and 24 stay, having both
        // bits equal.
        const int at = (i & ~0x18) | (i & 8) << 1 | (i & 16) >> 1;
        EXPECT_EQ(Bytes(out + 4 * at, out + 4 * at + 4),
                  (Bytes{uint8_t(i), uint8_t(i), uint8_t(i), 128}))
            << "entry " << i;
    }
    // info is a local, so the slot is emptied by hand before the fixture destroys the context.
    slot.info = nullptr;
    slot.texture = nullptr;
}

TEST_F(MapSlotOps, SlotPointersByKind) {
    void* p = nullptr;
    unsigned size = 0;
    // Kind 1 starts at slot 160 and has 48 entries: index 47 is slot 207, and 48 gives a null
    // pointer.
    EXPECT_EQ(ctx_.GetMapSlotPtr(47, 1, &p, &size), 32);
    EXPECT_EQ(p, &s_->MapSlots[160 + 47]);
    EXPECT_EQ(size, 32u);
    ctx_.GetMapSlotPtr(48, 1, &p, &size);
    EXPECT_EQ(p, nullptr);
    ctx_.GetMapSlotPtr(2, 2, &p, &size);
    EXPECT_EQ(p, &s_->Fonts[2]);
    ctx_.GetMapSlotPtr(-1, 0, &p, &size);
    EXPECT_EQ(p, &s_->SpareMapSlot);
    sGFXFXMAPID ids = {{1, 2, 3, 4}};
    ctx_.SetFxMaps(&ids);
    EXPECT_EQ(s_->FxMaps.Id[3], 4);
    TraceRecorder trace;
    EXPECT_EQ(ctx_.SetAlphaMapSlot(nullptr, nullptr, 3), 0);
    EXPECT_TRUE(trace.contains("cGFXCONTEXT_PS2::SetAlphaMapSlot"));
}

} // namespace
