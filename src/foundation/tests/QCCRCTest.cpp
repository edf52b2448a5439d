#include "foundation/QCCRC.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(QCCRC, Crc32CheckValues)
{
    const struct {
        const char *input;
        uint32_t expected;
    } cases[] = {
        {"123456789", 0xCBF43926u},
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto &c : cases)
        EXPECT_EQ(crc_32(0, c.input, int32_t(std::strlen(c.input))), c.expected) << c.input;
}

TEST(QCCRC, Crc32ContinuesOverFurtherData)
{
    const uint32_t first = crc_32(0, "1234", 4);
    EXPECT_EQ(crc_32(first, "56789", 5), 0xCBF43926u);
    // Odd-sized chunks give the same checksum as one pass.
    std::string longer(1000, 'x');
    uint32_t running = 0;
    for (size_t i = 0; i < longer.size(); i += 37)
        running = crc_32(running, longer.data() + i, int32_t(std::min<size_t>(37, longer.size() - i)));
    EXPECT_EQ(running, crc_32(0, longer.data(), int32_t(longer.size())));
}

TEST(QCCRC, Crc32IgnoresNullOrNegativeInput)
{
    EXPECT_EQ(crc_32(0, nullptr, 10), 0u);
    EXPECT_EQ(crc_32(0, "abc", -1), 0u);
}

TEST(QCCRC, Crc64CheckValues)
{
    const struct {
        const char *input;
        uint64_t plain;
        uint64_t swapped;
    } cases[] = {
        {"123456789", 0x1B439313DCFB70C0ull, 0xDCFB70C01B439313ull},
        {"", 0xFAC432B10CD5E44Aull, 0x0CD5E44AFAC432B1ull},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(crc_64(c.input), c.plain) << c.input;
        EXPECT_EQ(crc64(c.input), c.swapped) << c.input;
    }
}

TEST(QCCRC, Crc64StopsAtAnEmbeddedZero)
{
    const char withZero[] = "123456789\0tail";
    EXPECT_EQ(crc_64(withZero), crc_64("123456789"));
    EXPECT_EQ(crc_64(nullptr), 0xFAC432B10CD5E44Aull);
    crc_64_init(); // building again changes nothing
    EXPECT_EQ(crc_64("123456789"), 0x1B439313DCFB70C0ull);
}
