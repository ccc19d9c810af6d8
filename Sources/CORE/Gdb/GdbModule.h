#pragma once
// What the graphics database's index and its entry loaders share inside the module.

struct sMEMX;
struct sUFO;

// The pool of the open database: the table and every loaded record.
sMEMX* gdbPool();
// Forgets the map entry that missing map names fall back to.
void gdbForgetFallbackMap();
// Reads the innermost chunk's payload into a destination of capacity bytes, reads and drops
// what does not fit (traced), and closes the chunk; the bytes stored.
unsigned gdbReadBounded(sUFO* ufo, void* destination, unsigned capacity);
