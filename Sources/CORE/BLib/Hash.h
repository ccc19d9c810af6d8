#pragma once
// Name hashes (Pearson's byte hash, one run per output byte) and the record checksum.

#include <cstdint>

extern const uint8_t HashBase[256];

uint8_t ByteHash(const char* bytes, int length, int offset);
uint8_t ByteHashUppercase(const char* bytes, int length, int offset);
uint8_t hashByteEncode(const char* text);
uint16_t hashWordEncode(const char* text);
int hashDWordEncode(const char* text);
uint8_t hashByteEncodeUppercase(const char* text);
uint16_t hashWordEncodeUppercase(const char* text);
int hashDWordEncodeUppercase(const char* text);
int CreateCRC(const void* data, unsigned length);
