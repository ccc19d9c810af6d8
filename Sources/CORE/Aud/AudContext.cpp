// Minimal audio context pointer until the audio subsystem is built.

#include "CORE/Aud/AudContext.h"

cAUDCONTEXT* pAudContext = nullptr;
