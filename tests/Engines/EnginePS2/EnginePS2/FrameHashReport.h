#pragma once
// A run's shell services that report every so many frames of a started level the frame's hash
// ("HASH n hash"), and, with an environment variable naming a folder, write that frame's
// picture there as a PPM (prefix n .ppm) for a person to look at.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "MainRun.h"

class FrameHashReport : public cSHELLSERVICES {
public:
    // `gs` is where the run keeps its display, made after these services.
    FrameHashReport(HostGs* const& gs, long every, const char* shotsVariable, const char* prefix)
        : gs_(gs), every_(every), shotsVariable_(shotsVariable), prefix_(prefix) {}

    int BlitAndFlip() override {
        const int shown = cSHELLSERVICES::BlitAndFlip();
        if (!gbGameStarted || ++played_ % every_ != 0) {
            return shown;
        }
        HostHeapScope heap;
        const GsFrame frame = gs_->readOut();
        char line[96];
        std::snprintf(line, sizeof line, "HASH %ld %016llx", played_,
                      static_cast<unsigned long long>(gsFrameHash(frame)));
        childLine(line);
        if (const char* dir = std::getenv(shotsVariable_)) {
            const std::string path =
                std::string(dir) + "/" + prefix_ + std::to_string(played_) + ".ppm";
            if (FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fprintf(f, "P6 %d %d 255\n", frame.width, frame.height);
                for (uint32_t p : frame.pixels) {
                    const unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
                    std::fwrite(rgb, 1, 3, f);
                }
                std::fclose(f);
            }
        }
        return shown;
    }

private:
    HostGs* const& gs_;
    long every_;
    const char* shotsVariable_;
    const char* prefix_;
    long played_ = 0;
};
