#pragma once
// Block buffer streams: fixed-size blocks streamed for animation data. This platform has
// none, so the engine reads animation data whole.

struct sMEMX;

void* bbsCreate(sMEMX* pool, unsigned blockSize, unsigned blockCount, unsigned cacheCount);
void bbsDestroy(void* handle);
int bbsNextWriteBlock(void* handle);
int bbsWriteBlock(void* handle, unsigned block, void* data);
int bbsStartLoadBlock(void* handle, unsigned block);
int bbsGetBlockAddress(void* handle, unsigned block, int wait);
int bbsGetCacheMissCount();
