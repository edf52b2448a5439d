/*
 * Computes table-driven CRC-32 and CRC-64 checksums. The CRC-32 table is made at compile time, the
 * CRC-64 one at run time under a once flag that the checksum passes through before it touches the
 * table. CRC-32 shifts right and CRC-64 shifts left, so their tables and loops are not
 * interchangeable.
 */
#include "foundation/QCCRC.h"

#include <array>
#include <mutex>

namespace {
constexpr std::array<uint32_t, 256> makeCrc32Table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrc32Table = makeCrc32Table();
static_assert(kCrc32Table[1] == 0x77073096u);

constexpr uint64_t kCrc64Polynomial = (uint64_t(0x00600340u) << 32) | 0x00F0D50Bu;
constexpr uint64_t kCrc64Start = 0xFAC432B10CD5E44Aull;

std::array<uint64_t, 256> crc64Table;
std::once_flag crc64TableBuilt;

void buildCrc64Table()
{
    for (unsigned v = 0; v < 256; ++v) {
        uint64_t c = 0;
        unsigned bits = v;
        for (int k = 0; k < 8; ++k) {
            c <<= 1;
            // The bits of v go in from the highest down, so v = 1 meets the polynomial only in the
            // last round and its entry is the polynomial itself; v = 2 gives it shifted left by
            // one.
            if (bits & 0x80)
                c ^= kCrc64Polynomial;
            bits <<= 1;
        }
        crc64Table[v] = c;
    }
}

uint64_t swapHalves(uint64_t value) { return (value << 32) | (value >> 32); }
} // namespace

uint32_t crc_32(uint32_t crc, const void *data, int32_t length)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    // This complement undoes the one at the end of an earlier call, which lets a checksum be
    // continued. Null data or a length of zero or less returns `crc` unchanged.
    uint32_t c = ~crc;
    for (int32_t i = 0; bytes && i < length; ++i)
        c = (c >> 8) ^ kCrc32Table[(c ^ bytes[i]) & 0xFF];
    return ~c;
}

void crc64_init()
{
    std::call_once(crc64TableBuilt, buildCrc64Table);
}

void crc_64_init()
{
    crc64_init();
}

uint64_t crc_64(const char *string)
{
    crc64_init();
    uint64_t c = kCrc64Start;
    for (const char *p = string; p && *p; ++p) {
        const uint64_t top = c >> 56;
        // The new byte enters at the low end while the byte pushed out at the top picks the table
        // entry.
        c = ((c << 8) | static_cast<unsigned char>(*p)) ^ crc64Table[top];
    }
    return c;
}

uint64_t crc64(const char *string)
{
    return swapHalves(crc_64(string));
}
