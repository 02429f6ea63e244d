/*
 * Checks how dohRelayResult sorts an HTTP status and body into answer, declined or unavailable.
 * Only status 200 with a body of 12 to 65535 bytes whose byte 2 has its top bit set is an answer.
 * Any 4xx is declined whatever the body. Every other status shown, including other 2xx, 3xx and
 * 5xx, is unavailable.
 */
#include "guard-network/doh-result.h"

#include <gtest/gtest.h>

using namespace gorvan;

namespace {

// Builds a zero-filled message of the given size with flags in byte 2, the byte whose top bit
// decides whether a 200 body is taken; sizes of 2 or less get no flags at all.
std::vector<std::uint8_t> message(size_t size, std::uint8_t flags)
{
    std::vector<std::uint8_t> bytes(size, 0);
    if (size > 2)
        bytes[2] = flags;
    return bytes;
}

TEST(DoHRelayResult, ReadsStatusAndBody)
{
    const std::vector<std::uint8_t> reply = message(12, 0x80);
    const struct {
        int status;
        std::vector<std::uint8_t> body;
        MacDoHResult expected;
    } cases[] = {
        {200, reply, MacDoHResult::answer(reply)},
        {200, message(40, 0x81), MacDoHResult::answer(message(40, 0x81))},
        {200, message(11, 0x80), MacDoHResult::unavailable()},
        {200, message(12, 0x7f), MacDoHResult::unavailable()},
        {200, {}, MacDoHResult::unavailable()},
        {200, message(65535, 0x80), MacDoHResult::answer(message(65535, 0x80))},
        {200, message(65536, 0x80), MacDoHResult::unavailable()},
        {204, reply, MacDoHResult::unavailable()},
        {302, reply, MacDoHResult::unavailable()},
        {399, reply, MacDoHResult::unavailable()},
        {400, reply, MacDoHResult::declined()},
        {403, {}, MacDoHResult::declined()},
        {499, reply, MacDoHResult::declined()},
        {500, reply, MacDoHResult::unavailable()},
        {503, reply, MacDoHResult::unavailable()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(dohRelayResult(c.status, c.body), c.expected);
    }
    // Answers compare by their bytes, so two bodies that differ only in byte 2 are unequal.
    EXPECT_NE(MacDoHResult::answer(message(12, 0x80)), MacDoHResult::answer(message(12, 0x81)));
}

} // namespace
