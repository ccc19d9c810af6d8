#pragma once
// The renderer's screen size, which the screen-space packet builders centre on. The rest of
// the renderer is not built yet.
#include <cstdint>

class CRenderer {
public:
    static int32_t miScreenWidth;
    static int32_t miScreenHeight;
};
