/*
 * Builds map slots from small maps in memory and checks the description, texture, palette and
 * texels that come out, then frees them. Each test fills a map through the fixture, hands it to
 * ps2_sys_BuildMapSlot with a mip argument and a slot index, and reads the result from the one
 * slot the fixture owns. That slot has to be freed between builds, except where rebuilding over a
 * used slot is the point. Two global switches reach across tests and have to be put back: mip
 * creation and the shadow map packer.
 */
#include "CORE/Gfx/PS2/MapSlot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/PS2/FilePacker.h"
#include "CORE/Gfx/PS2/Texture.h"
#include "GfxPoolFixture.h"
#include "Host/Gs/GsRegs.h"
#include "support/DdsBuilder.h"
#include "support/TraceRecorder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// R, G, B, A of source palette entry i of a texture's CSM1-ordered palette.
const uint8_t* entry(const CPS2_Texture* t, int i) {
    // Only the 256-entry palette is stored in shuffled order and needs the remap table; the 16
    // entries of a 4-bit map stand in plain order.
    return t->mpPalette + 4 * (t->mpHeader->psm == GS_PSMT8 ? gc_us8BitPaletteRemap[i] : i);
}

// Holds one slot, zeroed at the start, and the buffers its maps point into. Tests free the slot
// themselves after a build and TearDown frees it once more, so freeing an empty slot has to stay
// harmless.
class MapSlotTest : public GfxPoolTest {
protected:
    void TearDown() override {
        ps2_sys_FreeMapSlot(&slot_);
        // Mip creation is a global switch that one test turns off; without this line the tests
        // after it would get single levels.
        ps2_sys_SetCreateMipMaps(1);
    }
    // A map of the format with pixels and palette of the test's own buffers.
    sGDBMAP Map(int w, int h, int16_t format, uint16_t flags, int bpp, int paletteEntry = 4) {
        // Both buffers are refilled with zeros on each call, so texels and entries have to be
        // written after Map, and a map from an earlier call must not be used any longer. A 16 x 16
        // map at 4 bits gets 16 * 16 * 4 / 8 = 128 bytes of pixels.
        pixels_.assign(size_t(w) * h * bpp / 8, 0);
        palette_.assign(256 * size_t(paletteEntry), 0);
        sGDBMAP m{};
        m.width = int16_t(w);
        m.height = int16_t(h);
        m.format = format;
        m.flags = flags;
        m.paletteEntrySize = int8_t(paletteEntry);
        m.pixels = pixels_.data();
        m.palette = palette_.data();
        m.surfaceType = 0x1207;
        m.averageColor = 0x11223344;
        return m;
    }
    // Gives -1 without a texture, which keeps that case apart from a texture that exists but holds
    // no level.
    int Levels() const { return slot_.texture ? slot_.texture->mpHeader->mipCount : -1; }

    PS2_MAPSLOT slot_{};
    Bytes pixels_;
    Bytes palette_;
};

TEST_F(MapSlotTest, EachFormatGivesItsDepthFlagsAndKind) {
    struct Case {
        const char* what;
        int16_t format;
        uint16_t flags;
        int bpp;
        short index;
        int16_t infoBpp;
        uint8_t infoFlags;
        uint8_t kind;
        int psm;
    };
    // The slot index decides the kind: 0, 5 and 96 are normal, 97 is high and -2 is a shadow map.
    // The font flag 0x08 goes before the index, as the last case shows with -2. The 16-bit map
    // reports no alpha because its texels are all zero, while the 24-bit one gets it from the
    // colour key flag 0x01.
    const Case cases[] = {
        {"8-bit", 1, 0x20, 8, 5, 8, MAPINFO_ALPHA, MAPKIND_NORMAL, GS_PSMT8},
        {"4-bit, high slot", 2, 0x04, 4, 97, 4, MAPINFO_ALPHA, MAPKIND_HIGH, GS_PSMT4},
        {"16-bit without alpha", 8, 0x40 | 0x800, 16, 96, 16, MAPINFO_MAPFLAG_800, MAPKIND_NORMAL,
         GS_PSMCT16},
        {"24-bit colour key", 16, 0x80 | 0x01, 24, 0, 24, MAPINFO_ALPHA, MAPKIND_NORMAL,
         GS_PSMCT24},
        {"32-bit shadow", 32, 0x100, 32, -2, 32, MAPINFO_ALPHA, MAPKIND_SHADOW, GS_PSMCT32},
        {"8-bit font", 1, 0x20 | 0x08, 8, -2, 8, MAPINFO_ALPHA, MAPKIND_FONT, GS_PSMT8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sGDBMAP map = Map(16, 16, c.format, c.flags, c.bpp);
        ASSERT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 1, c.index), 1);
        ASSERT_NE(slot_.info, nullptr);
        EXPECT_EQ(slot_.info->Bpp, c.infoBpp);
        EXPECT_EQ(slot_.info->Flags, c.infoFlags);
        EXPECT_EQ(slot_.flags, c.infoFlags);
        EXPECT_EQ(slot_.info->Kind, c.kind);
        EXPECT_EQ(slot_.info->AverageColor, 0x11223344u);
        // Only the low byte of the map's 0x1207 is kept.
        EXPECT_EQ(slot_.surfaceType, 0x07);
        EXPECT_EQ(slot_.K, -5.0f);
        EXPECT_EQ(slot_.index[0], 255);
        EXPECT_EQ(slot_.texture->mpHeader->psm, c.psm);
        ps2_sys_FreeMapSlot(&slot_);
    }
}

TEST_F(MapSlotTest, MipChainsAndHalving) {
    // Mips wanted and flag 0x10: 128, 64, 32, 16, 8.
    sGDBMAP map = Map(128, 128, 1, 0x20 | 0x10, 8);
    // The third argument is 0 when mips are wanted and 1 when they are not.
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 0, 3), 1);
    EXPECT_EQ(Levels(), 5);
    EXPECT_TRUE(slot_.info->Flags & MAPINFO_MIPMAPPED);
    ps2_sys_FreeMapSlot(&slot_);

    // Mips wanted but not flagged, small: one level.
    map = Map(64, 64, 8, 0x40, 16);
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 0, 3), 1);
    EXPECT_EQ(Levels(), 1);
    ps2_sys_FreeMapSlot(&slot_);

    // No mips requested for a 512 map: a chain cuts it to 256 with its regions halved, and
    // one level stays.
    TraceRecorder trace;
    // Region corners are halved with the remainder dropped: 511 becomes 255, 99 becomes 49 and 100
    // becomes 50. The array belongs to the test, so the slot has to work on a copy of its own.
    sGDBMAP_REGION regions[2] = {{0, 0, 511, 255}, {100, 50, 301, 99}};
    map = Map(512, 512, 32, 0x100, 32);
    map.regionCount = 2;
    map.regions = regions;
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 1, 3), 1);
    EXPECT_EQ(slot_.info->Width, 256);
    EXPECT_EQ(slot_.info->Height, 256);
    EXPECT_EQ(Levels(), 1);
    EXPECT_FALSE(slot_.info->Flags & MAPINFO_MIPMAPPED);
    ASSERT_EQ(slot_.info->RegionCount, 2);
    EXPECT_EQ(slot_.regions[0].x1, 255);
    EXPECT_EQ(slot_.regions[1].x0, 50);
    EXPECT_EQ(slot_.regions[1].y1, 49);
    EXPECT_EQ(regions[1].x0, 100) << "the map's own regions stay";
    // The forced chain is reported even though the finished texture has one level and no mipmap
    // flag.
    EXPECT_EQ(trace.count("Non mipped map >256 in size - having to mip it"), 1);
    ps2_sys_FreeMapSlot(&slot_);

    // With mip creation off every map is built without a chain.
    ps2_sys_SetCreateMipMaps(0);
    // The size, flags and mip argument are those that gave five levels above, so only the switch
    // can account for the single level.
    map = Map(128, 128, 1, 0x20 | 0x10, 8);
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 0, 3), 1);
    EXPECT_EQ(Levels(), 1);
}

TEST_F(MapSlotTest, ASideOf1024KeepsTheChainInsideItsSevenLevels) {
    // The top level alone takes 1024 * 1024 * 4 bytes, which is 4 MiB, and the smaller levels are
    // allocated besides it.
    UsePool(12 * 1024 * 1024);
    sGDBMAP map = Map(1024, 1024, 32, 0x100 | 0x10, 32);
    // The seven levels are 1024, 512, 256, 128, 64, 32 and 16. Dropping the first two leaves 256
    // down to 16, so the level of 8 that a 256 map would otherwise reach is not there.
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 0, 3), 1);
    EXPECT_EQ(slot_.info->Width, 256);
    EXPECT_EQ(Levels(), 5); // 1024 .. 16 made, the two above 256 dropped
}

TEST_F(MapSlotTest, PaletteRules) {
    // Font with a white ramp: alpha rises with the index, entry 0 clear.
    sGDBMAP map = Map(16, 16, 1, 0x20 | 0x08 | 0x02, 8);
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 1, 3), 1);
    EXPECT_EQ(Bytes(entry(slot_.texture, 0), entry(slot_.texture, 0) + 4), (Bytes{0, 0, 0, 0}));
    for (int i : {1, 9, 17, 255}) {
        EXPECT_EQ(Bytes(entry(slot_.texture, i), entry(slot_.texture, i) + 4),
                  (Bytes{255, 255, 255, uint8_t(i)}))
            << i;
    }
    ps2_sys_FreeMapSlot(&slot_);

    // Same for 4 bits: 255 x i / 15.
    map = Map(16, 16, 2, 0x04 | 0x08 | 0x02, 4);
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 1, 3), 1);
    // 255 x 7 / 15 = 119 exactly.
    EXPECT_EQ(entry(slot_.texture, 7)[3], 119);
    EXPECT_EQ(entry(slot_.texture, 0)[3], 0);
    ps2_sys_FreeMapSlot(&slot_);

    // 3-byte entries: used ones as given with alpha 128, those above the highest used red.
    map = Map(16, 16, 1, 0x20, 8, 3);
    // This single texel makes 9 the highest used index, as all the others are 0.
    pixels_[40] = 9;
    for (int i = 0; i < 256; ++i) {
        palette_[3 * size_t(i)] = uint8_t(i);
        palette_[3 * size_t(i) + 1] = 1;
        palette_[3 * size_t(i) + 2] = 2;
    }
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 1, 3), 1);
    EXPECT_EQ(Bytes(entry(slot_.texture, 9), entry(slot_.texture, 9) + 4), (Bytes{9, 1, 2, 128}));
    // Entry 10 is the first unused one. Entry 16 lies in the part of the palette that the remap
    // moves, so it shows that the limit applies to source indices and not to stored places.
    for (int i : {10, 16, 255}) {
        EXPECT_EQ(Bytes(entry(slot_.texture, i), entry(slot_.texture, i) + 4),
                  (Bytes{255, 0, 0, 128}))
            << i;
    }
    // Each entry got alpha 128, which does not count as transparency.
    EXPECT_FALSE(slot_.info->Flags & MAPINFO_ALPHA);
    ps2_sys_FreeMapSlot(&slot_);

    // 4-byte entries: alpha halved, or red and blue exchanged for a shadow map; colour key.
    map = Map(16, 16, 1, 0x20 | 0x01, 8);
    const uint8_t source[4] = {10, 20, 30, 255};
    std::memcpy(&palette_[4], source, 4);
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 1, 3), 1);
    EXPECT_EQ(Bytes(entry(slot_.texture, 1), entry(slot_.texture, 1) + 4),
              (Bytes{10, 20, 30, 127}));
    EXPECT_EQ(entry(slot_.texture, 0)[3], 0);
    ps2_sys_FreeMapSlot(&slot_);
    map = Map(16, 16, 1, 0x20, 8);
    std::memcpy(&palette_[4], source, 4);
    // Index -2 makes this a shadow map: the same source entry now keeps its alpha of 255 and swaps
    // its first and third bytes.
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 1, -2), 1);
    EXPECT_EQ(Bytes(entry(slot_.texture, 1), entry(slot_.texture, 1) + 4),
              (Bytes{30, 20, 10, 255}));
    ps2_sys_FreeMapSlot(&slot_);

    // A font without a ramp: the last entry whose red and green are 0 is the transparent
    // index, and index-0 pixels take it.
    map = Map(16, 16, 1, 0x20 | 0x08, 8);
    // With every byte at 50, an entry that is kept shows alpha 50 / 2 = 25, and one taken as
    // transparent shows 0.
    std::fill(palette_.begin(), palette_.end(), 50);
    // Entries 3 and 6 both have red and green at 0 and both lose their alpha, but the later one,
    // 6, becomes the transparent index. Their blue stays at 50, so blue plays no part in the
    // choice.
    palette_[4 * 3] = palette_[4 * 3 + 1] = 0;
    palette_[4 * 6] = palette_[4 * 6 + 1] = 0;
    palette_[4 * 4] = 0;     // red alone at 0: kept
    palette_[4 * 5 + 1] = 0; // green alone at 0: kept
    // Pixel 0 keeps index 0 and is moved to 6; pixel 1 uses 4, which is an ordinary entry and has
    // to stay.
    pixels_[1] = 4;
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 1, 3), 1);
    EXPECT_EQ(Bytes(entry(slot_.texture, 6), entry(slot_.texture, 6) + 4), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(entry(slot_.texture, 3)[3], 0);
    EXPECT_EQ(entry(slot_.texture, 4)[3], 25);
    EXPECT_EQ(entry(slot_.texture, 5)[3], 25);
    EXPECT_EQ(slot_.texture->mapLevels[0][0], 6);
    EXPECT_EQ(slot_.texture->mapLevels[0][1], 4);
    ps2_sys_FreeMapSlot(&slot_);

    // A white palette: every entry white at half alpha, whatever the file gave.
    map = Map(16, 16, 1, 0x20 | 0x200, 8);
    std::fill(palette_.begin(), palette_.end(), 50);
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 1, 3), 1);
    EXPECT_TRUE(slot_.info->Flags & MAPINFO_ALPHA);
    for (int i : {0, 1, 255}) {
        EXPECT_EQ(Bytes(entry(slot_.texture, i), entry(slot_.texture, i) + 4),
                  (Bytes{255, 255, 255, 128}))
            << i;
    }
}

TEST_F(MapSlotTest, TrueColourTexelsAreReorderedAndWhitened) {
    sGDBMAP map = Map(8, 8, 32, 0x100, 32);
    // The source bytes are in B, G, R, A order, so the first and third change places on the way to
    // the texture; alpha 200 is halved to 100.
    const uint8_t texel[4] = {10, 20, 30, 200};
    std::memcpy(pixels_.data(), texel, 4);
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 1, 3), 1);
    EXPECT_EQ(Bytes(slot_.texture->mapLevels[0], slot_.texture->mapLevels[0] + 4),
              (Bytes{30, 20, 10, 100}));
    ps2_sys_FreeMapSlot(&slot_);
    // A shadow map keeps its alpha as given.
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 1, -2), 1);
    EXPECT_EQ(Bytes(slot_.texture->mapLevels[0], slot_.texture->mapLevels[0] + 4),
              (Bytes{30, 20, 10, 200}));
    ps2_sys_FreeMapSlot(&slot_);

    // Flag 0x02 whitens a 24-bit map directly in its texels, as there is no palette to change.
    map = Map(8, 8, 16, 0x80 | 0x02, 24);
    std::memcpy(pixels_.data(), texel, 3);
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 1, 3), 1);
    EXPECT_EQ(Bytes(slot_.texture->mapLevels[0], slot_.texture->mapLevels[0] + 3),
              (Bytes{255, 255, 255}));
    ps2_sys_FreeMapSlot(&slot_);

    // 16-bit texels: alpha shows only when a texel carries its bit.
    map = Map(8, 8, 8, 0x40, 16);
    // Byte 11 is the high byte of texel 5, so 0x80 sets that texel's bit 15. One such texel is
    // enough to flag the whole map, whereas the zeroed 16-bit map of the first test had no alpha.
    pixels_[11] = 0x80;
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 1, 3), 1);
    EXPECT_TRUE(slot_.info->Flags & MAPINFO_ALPHA);
    EXPECT_EQ(slot_.texture->mapLevels[0][11], 0x80);
}

TEST_F(MapSlotTest, DxtMaps) {
    // An 8 x 8 picture is four blocks of 4 x 4. All indices are 0, so each texel takes the first
    // colour, 0xF800: red 31, which widens to 31 << 3 = 248.
    const Bytes blocks = repeatBlock(dxt1Block(0xF800, 0x001F, allIndices(0)), 4);
    Bytes file = ddsFile("DXT1", 8, 8, 1, blocks);
    sGDBMAP map = Map(8, 8, 64, 0, 8);
    // A DXT map points at the whole file with its header, so the buffer made by Map goes unused.
    map.pixels = file.data();
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 1, 3), 1);
    EXPECT_EQ(slot_.info->Bpp, 16);
    EXPECT_FALSE(slot_.info->Flags & MAPINFO_ALPHA);
    const uint8_t* t = slot_.texture->GetTexel(0, 3, 3);
    EXPECT_EQ(t[0], 248);
    ps2_sys_FreeMapSlot(&slot_);

    // A shadow map widens DXT1 to 32 bits with opaque alpha.
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 1, -2), 1);
    EXPECT_EQ(slot_.info->Bpp, 32);
    EXPECT_EQ(Bytes(slot_.texture->mapLevels[0], slot_.texture->mapLevels[0] + 4),
              (Bytes{248, 0, 0, 128}));
    ps2_sys_FreeMapSlot(&slot_);

    // White alpha: each texel of a DXT3 map turns white and keeps its own decoded alpha.
    Bytes dxt3 =
        ddsFile("DXT3", 8, 8, 1,
                repeatBlock(dxt3Block(indexPattern({0, 15, 6}), 0xF800, 0x001F, allIndices(0)), 4));
    map = Map(8, 8, 64, 0, 8);
    map.pixels = dxt3.data();
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 1, 3), 1);
    // The ordinary build is the reference for the alphas, so the test does not depend on how DXT3
    // alpha is scaled. It has to be copied here because the levels go when the slot is freed.
    const Bytes plain(slot_.texture->mapLevels[0], slot_.texture->mapLevels[0] + 8 * 8 * 4);
    ps2_sys_FreeMapSlot(&slot_);
    map.flags = GDB_MAP_WHITE_ALPHA;
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 1, 3), 1);
    // Neighbouring texels must differ in alpha, or the loop below would also pass for one constant
    // value.
    EXPECT_NE(plain[3], plain[7]);
    for (int i = 0; i < 8 * 8; ++i) {
        const uint8_t* t = slot_.texture->mapLevels[0] + 4 * i;
        EXPECT_EQ(Bytes(t, t + 4), (Bytes{255, 255, 255, plain[4 * size_t(i) + 3]})) << i;
    }
    ps2_sys_FreeMapSlot(&slot_);

    // The levels are read with the map's rows: a smaller picture would be read past its end,
    // a larger one across its rows.
    for (int side : {4, 16}) {
        SCOPED_TRACE(side);
        TraceRecorder trace;
        // One block for the 4 x 4 picture and 16 for the 16 x 16 one, against the four that an 8 x
        // 8 map reads.
        const int blockCount = (side / 4) * (side / 4);
        Bytes other = ddsFile("DXT1", side, side, 1,
                              repeatBlock(dxt1Block(0xF800, 0x001F, allIndices(0)), blockCount));
        map = Map(8, 8, 64, 0, 8);
        // The spare bytes keep a read past the small picture inside the buffer, so the refusal has
        // to come from the sizes in the header.
        other.resize(other.size() + 256);
        map.pixels = other.data();
        EXPECT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 1, 3), 0);
        EXPECT_EQ(slot_.texture, nullptr);
        EXPECT_TRUE(trace.contains("DDS data of " + std::to_string(side) + "x" +
                                   std::to_string(side) + " for a 8x8 map"));
        ps2_sys_FreeMapSlot(&slot_);
    }
}

TEST_F(MapSlotTest, MapsThatBuildNoTexture) {
    TraceRecorder trace;
    struct Case {
        const char* what;
        int w, h;
        int16_t format;
        uint16_t flags;
        const char* trace;
    };
    // The format and its flag have to agree: format 1 needs 0x20 and is refused with 0x10, and
    // format 3 is refused even with all flag bits set.
    const Case cases[] = {
        {"4/4 palette", 16, 16, 4, 0x04, "un-supported GDB_MAP_FMT_4_4_PAL format"},
        {"format without its flag", 16, 16, 1, 0x10, "un-supported UNKNOWN format"},
        {"unknown format", 16, 16, 3, 0xFFFF, "un-supported UNKNOWN format"},
        {"no width", 0, 16, 1, 0x20, "no picture of 0x16"},
        {"negative height", 16, -4, 1, 0x20, "no picture of 16x-4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trace.clear();
        // The buffers are made for a valid 16 x 16 map and the sizes are replaced afterwards,
        // because Map would work out a buffer size from a negative height.
        sGDBMAP map = Map(16, 16, c.format, c.flags, 32);
        map.width = int16_t(c.w);
        map.height = int16_t(c.h);
        EXPECT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 1, 3), 0);
        EXPECT_NE(slot_.info, nullptr) << "the description stays";
        EXPECT_EQ(slot_.texture, nullptr);
        EXPECT_TRUE(trace.contains(c.trace));
        ps2_sys_FreeMapSlot(&slot_);
    }
    // A map without pixels builds nothing and says so.
    sGDBMAP empty = Map(16, 16, 8, 0x40, 16);
    empty.pixels = nullptr;
    EXPECT_EQ(ps2_sys_BuildMapSlot(&slot_, &empty, 1, 3), 0);
    // Here not even the description is made, unlike the refused formats and sizes above.
    EXPECT_EQ(slot_.info, nullptr);
    EXPECT_EQ(slot_.texture, nullptr);

    // A 4-pixel map is built with the trace, and its texture keeps no level.
    sGDBMAP map = Map(4, 16, 8, 0x40, 16);
    // The build counts as a success although the texture is unusable; the caller only learns of it
    // when SetTexture returns 0.
    EXPECT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 1, 3), 1);
    EXPECT_TRUE(trace.contains("Width or Height < 8!!!"));
    EXPECT_EQ(Levels(), 0);
    EXPECT_EQ(slot_.texture->SetTexture(-5.0f, 0), 0);
}

TEST_F(MapSlotTest, FreeingAndRebuildingGiveMemoryBack) {
    // Taken before the first build. Two builds and a single free have to come back to this number,
    // which works only if the second build releases what the first one took.
    const int before = scope_.UsedBytes();
    sGDBMAP_REGION region = {0, 0, 7, 7};
    sGDBMAP map = Map(64, 64, 1, 0x20 | 0x10, 8);
    map.regionCount = 1;
    map.regions = &region;
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 0, 3), 1);
    TraceRecorder trace;
    ASSERT_EQ(ps2_sys_BuildMapSlot(&slot_, &map, 0, 3), 1);
    EXPECT_TRUE(trace.contains("ERROR - TEXTURE ALREADY BEING USED"));
    ps2_sys_FreeMapSlot(&slot_);
    EXPECT_EQ(scope_.UsedBytes(), before) << "the rebuild gave the first texture back";
    EXPECT_EQ(slot_.info, nullptr);
    EXPECT_EQ(slot_.regions, nullptr);
    EXPECT_EQ(slot_.index[1], 255);
}

TEST_F(MapSlotTest, ModelMapsChooseTheirFormatByFlags) {
    struct Case {
        uint32_t flags;
        int16_t bpp;
    };
    // Flag 4 means a palette and wins over 8. Without it, 8 gives 24 bits, and neither of the two
    // gives 32.
    const Case cases[] = {{4 | 8, 8}, {8 | 1, 24}, {1, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Bytes pixels(16 * 16 * 4, 0), palette(256 * 3, 0);
        _GDB_DELMOR_MAP model{};
        model.Width = model.Height = 16;
        model.Flags = c.flags;
        model.pPixels = pixels.data();
        model.pPalette = palette.data();
        // With index 1 unused, entry 1 would lie above the highest used index and come out red.
        pixels[0] = 1; // a used entry of 3 bytes
        palette[3] = 10;
        palette[4] = 20;
        palette[5] = 30;
        model.AverageColour[0] = 1;
        model.AverageColour[1] = 2;
        model.AverageColour[2] = 3;
        ASSERT_EQ(ps2_sys_BuildMapSlot(&slot_, &model, 1, 3), 1);
        EXPECT_EQ(slot_.info->Bpp, c.bpp);
        // The first colour byte goes to the lowest byte and 0x80 is put on top: 1, 2, 3 become
        // 0x80030201.
        EXPECT_EQ(slot_.info->AverageColor, 0x80030201u);
        if (c.flags & 4) {
            EXPECT_EQ(Bytes(entry(slot_.texture, 1), entry(slot_.texture, 1) + 4),
                      (Bytes{10, 20, 30, 128}));
        }
        ps2_sys_FreeMapSlot(&slot_);
    }
    _GDB_DELMOR_MAP huge{};
    // 40000 does not fit the signed 16-bit width of a map, whose limit is 32767; cut to 16 bits it
    // would turn negative.
    huge.Width = 40000;
    huge.Height = 16;
    Bytes pixels(64);
    huge.pPixels = pixels.data();
    huge.Flags = 1;
    EXPECT_EQ(ps2_sys_BuildMapSlot(&slot_, &huge, 1, 3), 0);
}

TEST_F(MapSlotTest, PackedSlotsShareTheirRecords) {
    Bytes image;
    // A packed map is laid out as 16 bytes of description, the regions padded to 16, a 16-byte
    // texture header, 1024 bytes of palette and 256 texels. The palette therefore starts at byte
    // 48.
    const PS2_MAPINFO info = {16, 16, 8, MAPINFO_ALPHA | MAPINFO_LOD_SET, MAPKIND_SHADOW, 7, 1};
    image.insert(image.end(), reinterpret_cast<const uint8_t*>(&info),
                 reinterpret_cast<const uint8_t*>(&info) + 16);
    image.resize(image.size() + 16, 9); // one region, padded to two
    const STexHeader header = {16, 16, 4, 4, 256, GS_PSMT8, GS_PSMCT32, 1, 0};
    image.insert(image.end(), reinterpret_cast<const uint8_t*>(&header),
                 reinterpret_cast<const uint8_t*>(&header) + 16);
    image.resize(image.size() + 1024 + 256, 3);
    ShMapPacker.mpBase = ShMapPacker.mpDataStart = ShMapPacker.mpCurrent = image.data();
    ShMapPacker.miSize = int(image.size());
    ShMapPacker.miActive = 1;
    const int before = scope_.UsedBytes();
    sGDBMAP map = Map(16, 16, 1, 0x20, 8);
    const int built = ps2_sys_BuildMapSlot(&slot_, &map, 1, -2);
    // The packer is global and points into a local buffer, so it is reset before the first check
    // that could leave the test.
    ShMapPacker = CFilePacker();
    ASSERT_EQ(built, 1);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(slot_.info.get()), image.data());
    EXPECT_EQ(reinterpret_cast<uint8_t*>(slot_.regions.get()), image.data() + 16);
    EXPECT_EQ(slot_.texture->mpPalette, image.data() + 48);
    // The slot keeps MAPINFO_LOD_SET, while the record inside the image loses it; both gain the
    // shared flag.
    EXPECT_EQ(slot_.flags, MAPINFO_ALPHA | MAPINFO_LOD_SET | MAPINFO_SHARED);
    EXPECT_EQ(slot_.info->Flags, MAPINFO_ALPHA | MAPINFO_SHARED);
    ps2_sys_FreeMapSlot(&slot_);
    // The slot's records lie in the image, so freeing has to return only what the build itself
    // took from the pool.
    EXPECT_EQ(scope_.UsedBytes(), before);
    EXPECT_EQ(image[0], 16) << "the packer's records stay";

    // A packer that ends inside the map's regions refuses the map, says so and keeps nothing.
    TraceRecorder trace;
    ShMapPacker.mpBase = ShMapPacker.mpDataStart = ShMapPacker.mpCurrent = image.data();
    // 24 bytes hold the 16-byte description and only half of the padded regions.
    ShMapPacker.miSize = 24;
    ShMapPacker.miActive = 1;
    const int refused = ps2_sys_BuildMapSlot(&slot_, &map, 1, -2);
    ShMapPacker = CFilePacker();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(slot_.texture, nullptr);
    EXPECT_TRUE(trace.contains("packed map refused"));
    EXPECT_EQ(scope_.UsedBytes(), before);
}

} // namespace
