#pragma once
// The cache of extruded-polygon display caches in one memory area. It is created without a
// data area and so never admits a volume: volumes draw from their own display caches.

#include "Host/Memory/ConsolePtr.h"
#include <cstddef>
#include <cstdint>

struct sMEMX;
struct sQENOBJ_XGONE;

class cXGC {
public:
    struct Entry {
        ConsolePtr<sQENOBJ_XGONE> pVolume;
        int32_t Offset;
        uint32_t Size;
        int32_t Frame;
    };

    // The pool given is not kept.
    explicit cXGC(sMEMX* pool);
    ~cXGC();

    // The instance lives in the pool given; null when it has no room.
    static cXGC* Create(sMEMX* pool);
    static void Destroy(cXGC* cache);

    sMEMX* pPool;
    Entry* pEntries;
    uint16_t NextEntry;
    uint8_t* pData;
    uint32_t Capacity;
    int32_t WriteOffset;
    int32_t Frame;
};
