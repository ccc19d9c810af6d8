#pragma once
// The platform context on the software GS with the project's HUD art in the slots the effect
// words name (slot 40 + word) and a plain map in slot 43, for frames of the HUD's elements.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/PS2/MapSlot.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "Host/Kernel/Vblank.h"
#include "ScreenFixture.h"
#include "support/HudArt.h"

class HudScreen {
public:
    static constexpr int kPlainSlot = 43;
    static int SlotOf(int word) { return 40 + word; }

    // The sheets' slots, built afresh on a screen opened for the run.
    void Open() {
        screen_.Open();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        static std::vector<std::vector<uint8_t>> pixels, palettes;
        static std::vector<std::vector<sGDBMAP_REGION>> regions;
        pixels.clear();
        palettes.clear();
        regions.clear();
        for (int word : hudArtWords()) {
            const HudSheet sheet = hudArtSheet(word);
            pixels.emplace_back(sheet.pixels.size());
            palettes.emplace_back(1024);
            regions.emplace_back(sheet.regions.size());
            sGDBMAP map = hudArtMap(sheet, pixels.back().data(), palettes.back().data(),
                                    regions.back().data());
            ASSERT_EQ(ps2_sys_BuildMapSlot(&pPS2Context->MapSlots[SlotOf(word)], &map, 1,
                                           int16_t(SlotOf(word))),
                      1);
        }
        static std::vector<uint8_t> plainPixels(256, 1), plainPalette(1024, 0xFF);
        sGDBMAP plain = palettedMap16(plainPixels.data(), plainPalette.data());
        ASSERT_EQ(ps2_sys_BuildMapSlot(&pPS2Context->MapSlots[kPlainSlot], &plain, 1,
                                       int16_t(kPlainSlot)),
                  1);
    }
    void Close() { screen_.Close(); }

    // One frame over a dark backdrop; its hash. With DV_HUD_FRAME_DUMP naming a prefix, its
    // picture is written there too.
    uint64_t Frame(const std::function<void()>& draw) {
        cGFXCONTEXT_PS2& ctx = screen_.context();
        ctx.BeginGfxTask();
        ps2_sys_SetCurrentMapSlot(0, nullptr, -5.0f, 0);
        CDMA::AddSpriteDrawTest(0, 0, 640, 448, 0, 0x20181080u, 0);
        draw();
        ctx.EndGfxTask();
        gbDoVSync = 0;
        CRenderer::FlushAll();
        ctx.BlitAndFlip();
        CRenderer::FlushAll();
        hostVblankTick();
        frame = Screen::ReadOut();
        if (const char* dump = std::getenv("DV_HUD_FRAME_DUMP")) {
            gsWriteTga((std::string(dump) + std::to_string(dumped_++) + ".tga").c_str(), frame);
        }
        return gsFrameHash(frame);
    }
    cGFXCONTEXT_PS2& context() { return screen_.context(); }

    GsFrame frame;

private:
    Screen screen_;
    int dumped_ = 0;
};
