#pragma once
// Layout of a skin packet: a 32-byte head, then positions, packed normals, texture
// coordinates and the bone and triangle words, each padded to 16 bytes.

#include <cstdint>

struct sMEMX;
struct SSkinPacket;

// Bytes of the whole packet from the counts in its head; 0 for counts no packet can hold.
uint32_t SkinPacketGetSize(const SSkinPacket* packet);
// Points the four arrays behind the head, from its counts.
void SkinPacketSetPointers(SSkinPacket* packet);
// A cleared packet of the pool with its counts and pointers set; null when it cannot be had.
SSkinPacket* CreateSkinPacket(uint32_t vertices, uint32_t triangles, uint32_t bones, sMEMX* pool);
