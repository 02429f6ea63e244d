/*
 * Reads header fields, skips names and questions, and rebuilds whole messages while checking every
 * offset against the message size first. replyMatchesQuestion is the shared gate:
 * rewriteReplyForQuery and replyAnswersQuery both rely on it, and rewriting trusts that it
 * compared both questions at the same offsets. The file-local helpers read16, read32 and skipName
 * do no bounds checks of their own, so each caller checks sizes before reading.
 */
#include "guard-network/dns-message.h"

#include <algorithm>

namespace gorvan {

namespace dns {

std::optional<std::uint8_t> responseCode(ByteView message)
{
    if (message.size() < 4)
        return std::nullopt;
    return static_cast<std::uint8_t>(message[3] & 0x0F);
}

bool isTruncated(ByteView message)
{
    return message.size() >= 3 && (message[2] & 0x02) != 0;
}

std::uint16_t questionCount(ByteView message)
{
    return message.size() >= 6 ? static_cast<std::uint16_t>(message[4] << 8 | message[5]) : 0;
}

} // namespace dns

namespace {

using dns::ByteView;
using dns::Bytes;

// Big-endian, with no bound checked here: each caller makes sure that at + 1 lies inside bytes.
std::uint16_t read16(ByteView bytes, std::size_t at)
{
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

std::uint32_t read32(ByteView bytes, std::size_t at)
{
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8)
        | std::uint32_t{bytes[at + 3]};
}

// Only A to Z change. Label length bytes (at most 63) and non-ASCII bytes pass through untouched,
// so "WWW" compares equal to "www" but no other byte is altered.
std::uint8_t foldAscii(std::uint8_t b)
{
    return b >= 'A' && b <= 'Z' ? static_cast<std::uint8_t>(b | 0x20) : b;
}

// Skips a name: labels up to a zero byte, or up to a compression pointer that
// ends it. Absent for a label length of 64...191 or a name that runs past the
// end.
std::optional<std::size_t> skipName(ByteView message, std::size_t at)
{
    // A label length that jumps past the end leaves the loop and gives absent. For example, the
    // bytes 3 'w' 'w' 'w' 0 starting at 12 give 17.
    while (at < message.size()) {
        const std::uint8_t b = message[at];
        if (b == 0)
            return at + 1;
        // A pointer takes two bytes and ends the name; it is not followed.
        if (b >= 0xC0)
            return at + 1 < message.size() ? std::optional(at + 2) : std::nullopt;
        // Lengths 0x40 to 0xBF are not plain labels or pointers, so the name counts as malformed.
        if (b >= 0x40)
            return std::nullopt;
        at += 1 + b;
    }
    return std::nullopt;
}

// The offset after the question section; absent when it is malformed.
std::optional<std::size_t> skipQuestions(ByteView message)
{
    // The caller must have checked that the message holds the 12-byte header, since QDCOUNT is
    // read unchecked. Each question is a name followed by 4 bytes of type and class.
    std::size_t at = dns::headerBytes;
    for (std::uint16_t i = read16(message, 4); i > 0; --i) {
        const auto end = skipName(message, at);
        if (!end || *end + 4 > message.size())
            return std::nullopt;
        at = *end + 4;
    }
    return at;
}

} // namespace

bool isCleanAnswer(ByteView reply)
{
    if (reply.size() < dns::headerBytes)
        return false;
    const std::uint8_t rcode = reply[3] & 0x0F;
    return rcode == dns::rcodeNoError || rcode == dns::rcodeNXDomain;
}

bool replyMatchesQuestion(ByteView reply, ByteView query, const DNSPacket::Query& parsed)
{
    const std::size_t end = parsed.questionRange.upperBound;
    // The question must start right after the header and be at least 5 bytes long (a root name
    // byte plus type and class). Both messages must hold it, and the reply must carry exactly one
    // question.
    if (parsed.questionRange.lowerBound != dns::headerBytes || end < dns::headerBytes + 5 || reply.size() < end
        || query.size() < end || read16(reply, 4) != 1)
        return false;
    // The name is compared position by position, so a reply whose name is compressed or laid out
    // differently fails even when it spells the same name.
    for (std::size_t i = dns::headerBytes; i < end - 4; ++i)
        if (foldAscii(reply[i]) != foldAscii(query[i]))
            return false;
    return std::equal(reply.begin() + static_cast<std::ptrdiff_t>(end - 4), reply.begin() + static_cast<std::ptrdiff_t>(end),
                      query.begin() + static_cast<std::ptrdiff_t>(end - 4));
}

std::optional<Bytes> rewriteReplyForQuery(ByteView reply, ByteView query, const DNSPacket::Query& parsed)
{
    if (!replyMatchesQuestion(reply, query, parsed))
        return std::nullopt;
    Bytes out(reply.begin(), reply.end());
    out[0] = query[0];
    out[1] = query[1];
    std::copy(query.begin() + dns::headerBytes, query.begin() + static_cast<std::ptrdiff_t>(parsed.questionRange.upperBound),
              out.begin() + dns::headerBytes);
    return out;
}

bool replyAnswersQuery(ByteView reply, ByteView query, const DNSPacket::Query& parsed)
{
    // The QR bit (0x80 of byte 2) marks a response, so a query echoed back with its own id fails.
    return reply.size() >= 3 && query.size() >= 2 && reply[0] == query[0] && reply[1] == query[1] && (reply[2] & 0x80) != 0
        && replyMatchesQuestion(reply, query, parsed);
}

bool replyAnswersQuery(ByteView reply, ByteView query)
{
    const auto parsed = DNSPacket::parseQuery(query);
    return parsed && replyAnswersQuery(reply, query, *parsed);
}

std::optional<std::uint32_t> minimumAnswerTTL(ByteView reply)
{
    if (reply.size() < dns::headerBytes)
        return std::nullopt;
    const std::uint16_t answers = read16(reply, 6);
    if (answers == 0)
        return std::nullopt;
    auto at = skipQuestions(reply);
    if (!at)
        return std::nullopt;
    // The starting value is never returned: answers is above 0, and each pass either returns
    // absent or lowers smallest.
    std::uint32_t smallest = UINT32_MAX;
    for (std::uint16_t i = 0; i < answers; ++i) {
        const auto fixed = skipName(reply, *at);
        if (!fixed || *fixed + 10 > reply.size())
            return std::nullopt;
        // After the name come type (2 bytes), class (2), TTL (4) and RDLENGTH (2), so TTL sits at
        // +4 and RDLENGTH at +8. TTLs of 300 and 60 give 60, and 0x80000001 counts as 0.
        const std::uint32_t raw = read32(reply, *fixed + 4);
        const std::uint32_t ttl = (raw & 0x80000000u) != 0 ? 0 : raw;
        const std::size_t end = *fixed + 10 + read16(reply, *fixed + 8);
        if (end > reply.size())
            return std::nullopt;
        smallest = std::min(smallest, ttl);
        at = end;
    }
    return smallest;
}

std::optional<std::uint16_t> ednsPayloadSize(ByteView query)
{
    if (query.size() < dns::headerBytes)
        return std::nullopt;
    auto at = skipQuestions(query);
    if (!at)
        return std::nullopt;
    // The three counts are summed as unsigned, so even 3 × 65535 does not wrap.
    const unsigned records = unsigned{read16(query, 6)} + read16(query, 8) + read16(query, 10);
    for (unsigned i = 0; i < records; ++i) {
        const auto fixed = skipName(query, *at);
        if (!fixed || *fixed + 10 > query.size())
            return std::nullopt;
        // The OPT record's CLASS field holds the payload size. A declared 0 or 100 becomes 512,
        // while 1232 stays 1232.
        if (read16(query, *fixed) == dns::typeOPT)
            return std::max<std::uint16_t>(read16(query, *fixed + 2), 512);
        at = *fixed + 10 + read16(query, *fixed + 8);
    }
    return std::nullopt;
}

Bytes formatErrorReply(ByteView query, const DNSPacket::Query& parsed)
{
    Bytes reply = DNSPacket::buildEmptyReply(query, parsed, false);
    // Keeps the upper four bits of byte 3 and puts RCODE 1 in the lower four.
    if (reply.size() >= 4)
        reply[3] = static_cast<std::uint8_t>((reply[3] & 0xF0) | dns::rcodeFormErr);
    return reply;
}

Bytes truncatedReply(ByteView reply, ByteView query, const DNSPacket::Query& parsed)
{
    // Clamping keeps begin ≤ end ≤ query.size(), so a question range reaching past the query
    // copies only the bytes that exist.
    const std::size_t begin = std::min(parsed.questionRange.lowerBound, query.size());
    const std::size_t end = std::clamp(parsed.questionRange.upperBound, begin, query.size());
    Bytes out;
    out.reserve(dns::headerBytes + end - begin);
    out.push_back(query.size() > 0 ? query[0] : 0);
    out.push_back(query.size() > 1 ? query[1] : 0);
    // 0x82 sets QR and TC and keeps the reply's opcode, AA and RD bits; a byte the reply lacks
    // counts as 0.
    out.push_back(static_cast<std::uint8_t>((reply.size() > 2 ? reply[2] : 0) | 0x82));
    out.push_back(reply.size() > 3 ? reply[3] : 0);
    // QDCOUNT is 1 and every other count is 0, matching the single question copied below.
    const std::uint8_t counts[8] = {0, 1, 0, 0, 0, 0, 0, 0};
    out.insert(out.end(), std::begin(counts), std::end(counts));
    out.insert(out.end(), query.begin() + static_cast<std::ptrdiff_t>(begin), query.begin() + static_cast<std::ptrdiff_t>(end));
    return out;
}

} // namespace gorvan
