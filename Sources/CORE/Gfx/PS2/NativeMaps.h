#pragma once
// Native maps and fonts, read straight from the level's disc image where a database map's
// pixel chunk stands. Minimal bodies until the texture bank is built: they read past the
// native data, so the image stays in step, and make nothing.

class CPS2_Texture;

// kind: 1 always reads from the stream; the database passes the pixel chunk's payload size.
CPS2_Texture* gfxLoadNativeMap(unsigned kind, unsigned width, unsigned height);
// The font record; the arguments are not used.
void* gfxLoadNativeFont(unsigned, unsigned, unsigned);
