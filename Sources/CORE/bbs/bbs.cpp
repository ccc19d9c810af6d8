/*
 * Stubs the block stream interface: creation yields a null handle, and block requests log an error
 * and return 0.
 */
#include "CORE/bbs/bbs.h"

#include "CORE/BLib/Hlp.h"

void* bbsCreate(sMEMX*, unsigned, unsigned, unsigned) {
    return nullptr;
}

// Nothing to release, since bbsCreate hands out only null.
void bbsDestroy(void*) {}

int bbsNextWriteBlock(void*) {
    hlpERROR("\"Platform does not support BBS\"");
    return 0;
}

int bbsWriteBlock(void*, unsigned, void*) {
    hlpERROR("\"Platform does not support BBS\"");
    return 0;
}

int bbsStartLoadBlock(void*, unsigned) {
    hlpERROR("\"Platform does not support BBS\"");
    return 0;
}

int bbsGetBlockAddress(void*, unsigned, int) {
    hlpERROR("\"Platform does not support BBS\"");
    return 0;
}

int bbsGetCacheMissCount() {
    return 0;
}
