// Operations of the platform context whose subsystems are not built yet: they draw nothing
// and answer "nothing there".
#include "CORE/Gfx/Gfx_PS2.h"

void cGFXCONTEXT_PS2::textout(const char*, int, int, int) {}
int cGFXCONTEXT_PS2::GetWidth(unsigned char*, unsigned int) {
    return 0;
}
int cGFXCONTEXT_PS2::TextRectangleFormat(unsigned char*, unsigned char*, unsigned int) {
    return 0;
}
int cGFXCONTEXT_PS2::SetFontSlot(sGDBMAP*, int) {
    return 0;
}
void cGFXCONTEXT_PS2::SetFont(int) {}
int cGFXCONTEXT_PS2::SetFontHeight(int, unsigned short) {
    return 0;
}
int cGFXCONTEXT_PS2::SetTextWindow(int, int, int, int) {
    return 0;
}
int cGFXCONTEXT_PS2::TextOutG(const char*, int, int, GFX_TEXT_JUSTIF, GFX_TEXT_JUSTIF) {
    return 0;
}
int cGFXCONTEXT_PS2::TextOutJ(const char*, int, int, GFX_TEXT_JUSTIF, int) {
    return 0;
}
int cGFXCONTEXT_PS2::TextPredictHeight(const char*, int) {
    return 0;
}
int cGFXCONTEXT_PS2::TextPredictLastLineWidth(const char*, int) {
    return 0;
}
int cGFXCONTEXT_PS2::TextGetWidth(int, const char*) {
    return 0;
}
int cGFXCONTEXT_PS2::TextGetHeight(int) {
    return 0;
}
void cGFXCONTEXT_PS2::CharOut(char, int, int) {}
void cGFXCONTEXT_PS2::japtextout(const char*, int, int) {}
int cGFXCONTEXT_PS2::ResetFontParams() {
    return 0;
}
int cGFXCONTEXT_PS2::TextPredictLastLineWidth(const char*, int, int) {
    return 0;
}

// The text layout shared by every context.
int cGFXCONTEXT::comTextOutG(const char*, int, int, GFX_TEXT_JUSTIF, GFX_TEXT_JUSTIF, int, int,
                             float) {
    return 0;
}
int cGFXCONTEXT::comTextOutJ(const char*, int, int, GFX_TEXT_JUSTIF, int, int) {
    return 0;
}
int cGFXCONTEXT::comTextPredictLastLineWidth(const char*, int) {
    return 0;
}
