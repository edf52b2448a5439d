#pragma once

#include <cstdint>

// Cyclic redundancy checks for checksums of files and strings.

// CRC-32 as used by zip and PNG (reflected polynomial EDB88320). Pass 0 as
// `crc` to start a checksum, or an earlier answer to continue it over more data.
uint32_t crc_32(uint32_t crc, const void *data, int32_t length);

// Builds the CRC-64 table (polynomial 0060034000F0D50B). Called on demand by
// the CRC-64 functions; safe to call from any thread, any number of times.
void crc64_init();
void crc_64_init();

// The CRC-64 of the bytes before the terminating zero, as a plain number.
uint64_t crc_64(const char *string);
// The same CRC-64 with its two 32-bit halves exchanged.
uint64_t crc64(const char *string);
