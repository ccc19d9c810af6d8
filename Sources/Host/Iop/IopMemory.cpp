/*
 * Backs the I/O processor's addresses with one static array, range-checked by subtraction to avoid
 * overflow.
 */
#include "Host/Iop/IopMemory.h"

#include "Host/Iop/IopHeap.h"

namespace {
uint8_t g_iopMemory[IOP_MEM_SIZE];
} // namespace

uint8_t* hostIopMemory(uint32_t address, uint32_t size) {
    if (address > IOP_MEM_SIZE || size > IOP_MEM_SIZE - address) {
        return nullptr;
    }
    return g_iopMemory + address;
}
