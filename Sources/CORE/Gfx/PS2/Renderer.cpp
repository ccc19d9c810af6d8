#include "CORE/Gfx/PS2/Renderer.h"

int32_t CRenderer::miScreenWidth = 640;
int32_t CRenderer::miScreenHeight = 448;
