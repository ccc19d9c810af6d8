/*
 * Holds each thread's scope depth, so scopes affect their own thread.
 */
#include "Host/Kernel/HostHeap.h"

thread_local int hostHeapDepth = 0;
