/*
 * Parses the first question of a DNS query, builds the replies the filter answers itself, inspects
 * upstream answers, and wraps or unwraps raw IPv4/UDP datagrams. Replies copy the question bytes
 * from the query using the Query's questionRange, so a Query should be passed with the message it
 * was parsed from; questionOf clamps a mismatched range rather than reading past the end. Upstream
 * answers are walked in two ways: strictly to collect A records and loosely to spot zeroed address
 * records. Both checksums share one word-summing helper, and the UDP checksum adds a pseudo-header
 * built from the addresses.
 */
#include "filtering/dns-packet.h"

#include <algorithm>

namespace gorvan::DNSPacket {

namespace {

// DNS header: ID, flags and four 16-bit counts.
constexpr std::size_t headerSize = 12;
// 65,535 is the largest IPv4 total length; take away the 20-byte IPv4 header and the 8-byte UDP
// header.
constexpr std::size_t maxUdpPayload = 65507;

// Big-endian with no bounds check, so the caller must make sure at + 1 is inside bytes; 0x12 0x34
// gives 0x1234.
std::uint16_t read16(ByteView bytes, std::size_t at)
{
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

void put16(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// U+FFFD, the replacement character, in UTF-8.
void putReplacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// Appends label as UTF-8, replacing each maximal ill-formed subpart with one
// U+FFFD, so that every byte string decodes the same way on every platform.
void appendUtf8Label(std::string& out, ByteView label)
{
    std::size_t i = 0;
    while (i < label.size()) {
        const std::uint8_t b = label[i];
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        std::size_t length = 0;
        // Lead bytes E0 and F0 raise the lower bound to reject overlong forms, ED lowers the upper
        // bound to reject surrogates, and F4 lowers it to stay within U+10FFFF.
        std::uint8_t low = 0x80, high = 0xBF; // allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0)
                low = 0xA0;
            else if (b == 0xED)
                high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                high = 0x8F;
        } else {
            // C0, C1, F5 to FF and stray continuation bytes cannot start a sequence, so each one
            // becomes its own U+FFFD.
            putReplacement(out);
            ++i;
            continue;
        }
        // j stops at the first byte that does not fit, or at the end of the label.
        std::size_t j = i + 1;
        for (; j < i + length && j < label.size(); ++j) {
            const std::uint8_t c = label[j];
            const bool ok = j == i + 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
            if (!ok)
                break;
        }
        // Only a complete sequence is copied. Otherwise the bytes read so far become one U+FFFD,
        // and scanning resumes at j, so the byte that broke the sequence is read again. For
        // example, E2 82 41 gives U+FFFD followed by "A".
        if (j == i + length)
            out.append(reinterpret_cast<const char*>(label.data() + i), length);
        else
            putReplacement(out);
        i = j;
    }
}

// Skips a name in an upstream answer strictly: labels and a final
// compression pointer only. Absent when the name is malformed or overruns.
std::optional<std::size_t> skipNameStrict(ByteView message, std::size_t at)
{
    while (at < message.size()) {
        const std::uint8_t b = message[at];
        if (b == 0)
            return at + 1;
        // The top two bits select the kind of entry: 00 is a label and 11 is a compression
        // pointer.
        switch (b >> 6) {
        case 0:
            at += 1 + b;
            break;
        // A pointer ends the name and takes two bytes. Its target is neither followed nor checked.
        case 3:
            if (at + 1 >= message.size())
                return std::nullopt;
            return at + 2;
        // Top bits 01 and 10 are not accepted, so the whole message is rejected.
        default:
            return std::nullopt;
        }
    }
    // A label length ran past the end before a terminating zero was found.
    return std::nullopt;
}

// Skips a name loosely: a zero byte or a pointer ends it, every other byte is
// a label length. May step past the end; the caller checks.
std::size_t skipNameLoose(ByteView message, std::size_t at)
{
    while (at < message.size()) {
        const std::uint8_t b = message[at];
        if (b == 0)
            return at + 1;
        // The pointer's second byte is skipped without checking that it exists.
        if (b >= 0xC0)
            return at + 2;
        at += 1 + b;
    }
    return at;
}

// The question bytes of query; a range that does not lie inside the query
// (a Query parsed from another message) is cut at its end.
ByteView questionOf(ByteView query, const Query& parsed)
{
    // A range of {12, 40} on a 30-byte query becomes bytes 12 to 30. An upper bound below begin
    // gives an empty view.
    const std::size_t begin = std::min(parsed.questionRange.lowerBound, query.size());
    const std::size_t end = std::clamp(parsed.questionRange.upperBound, begin, query.size());
    return query.subspan(begin, end - begin);
}

bool allZero(ByteView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::uint64_t sumWords(ByteView bytes, bool padOddByte)
{
    // The 64-bit accumulator cannot overflow before foldAndComplement folds the carries.
    std::uint64_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2)
        sum += read16(bytes, i);
    // In UDP mode an odd trailing byte counts as the high half of a word padded with zero.
    // Otherwise it is ignored.
    if (padOddByte && i < bytes.size())
        sum += static_cast<std::uint64_t>(bytes[i]) << 8;
    return sum;
}

std::uint16_t foldAndComplement(std::uint64_t sum)
{
    // Carries are folded back into the low 16 bits: 0x1FFFE becomes 0xFFFF, whose complement is 0.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

void putAddress(Bytes& out, ByteView address)
{
    // Shorter addresses are padded with zeros, and only the first 4 bytes of longer ones are used.
    for (std::size_t i = 0; i < 4; ++i)
        out.push_back(i < address.size() ? address[i] : 0);
}

} // namespace

std::optional<Query> parseQuery(ByteView message)
{
    // 17 is the 12-byte header, a single root zero byte and 4 bytes of type and class. A set QR
    // bit marks a response, and a QDCOUNT of zero means there is no question. The other counts are
    // ignored.
    if (message.size() < 17)
        return std::nullopt;
    if (message[2] & 0x80)
        return std::nullopt;
    if (read16(message, 4) == 0)
        return std::nullopt;

    Query query;
    query.txid = read16(message, 0);
    std::size_t at = headerSize;
    bool first = true;
    for (;;) {
        if (at >= message.size())
            return std::nullopt;
        const std::uint8_t length = message[at];
        if (length == 0) {
            ++at;
            break;
        }
        // This also rejects compression pointers (0xC0 and above), so the question name must be
        // written out in full.
        if (length > 63)
            return std::nullopt;
        const std::size_t end = at + 1 + length;
        // At least one byte must remain after the label, for the next length or the terminating
        // zero.
        if (end >= message.size()) // beyond the end, or nothing after it
            return std::nullopt;
        if (!first)
            query.qname += '.';
        appendUtf8Label(query.qname, message.subspan(at + 1, length));
        first = false;
        at = end;
    }
    if (at + 4 > message.size())
        return std::nullopt;
    query.qtype = read16(message, at);
    query.qclass = read16(message, at + 2);
    // Always starts at 12. buildAddressReply relies on this for its pointer to offset 12.
    query.questionRange = {headerSize, at + 4};
    return query;
}

Bytes buildEmptyReply(ByteView query, const Query& parsed, bool nxdomain)
{
    const ByteView question = questionOf(query, parsed);
    Bytes out;
    out.reserve(headerSize + question.size());
    put16(out, parsed.txid);
    // 0x81 is QR plus RD. Byte 3 is RA with RCODE 0, or RCODE 3 (NXDOMAIN) for 0x83. The counts
    // are QDCOUNT 1 and all others 0.
    out.push_back(0x81);
    out.push_back(nxdomain ? 0x83 : 0x80);
    out.insert(out.end(), {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    out.insert(out.end(), question.begin(), question.end());
    return out;
}

Bytes buildServfailReply(ByteView query, const Query& parsed)
{
    Bytes out = buildEmptyReply(query, parsed, false);
    // RA with RCODE 2 (SERVFAIL). Everything else matches the empty NOERROR reply.
    out[3] = 0x82;
    return out;
}

Bytes buildAddressReply(ByteView query, const Query& parsed, ByteView ipv4, ByteView ipv6)
{
    ByteView address;
    // A type or length mismatch, such as an A query with only an IPv6 address, falls back to the
    // answer-less NOERROR reply.
    if (parsed.qtype == typeAAAA && ipv6.size() == 16)
        address = ipv6;
    else if (parsed.qtype == typeA && ipv4.size() == 4)
        address = ipv4;
    else
        return buildEmptyReply(query, parsed, false);

    const ByteView question = questionOf(query, parsed);
    Bytes out;
    out.reserve(headerSize + question.size() + 12 + address.size());
    put16(out, parsed.txid);
    out.insert(out.end(), {0x81, 0x80, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00});
    out.insert(out.end(), question.begin(), question.end());
    // Compression pointer to offset 12, the question name, which the copied question puts right
    // after the 12-byte header.
    out.insert(out.end(), {0xC0, 0x0C});
    put16(out, parsed.qtype);
    // Class IN, then a TTL of 60 seconds.
    out.insert(out.end(), {0x00, 0x01, 0x00, 0x00, 0x00, 0x3C});
    put16(out, static_cast<std::uint16_t>(address.size()));
    out.insert(out.end(), address.begin(), address.end());
    return out;
}

bool isNXDomain(ByteView message)
{
    // The low 4 bits of byte 3 are the RCODE.
    return message.size() >= headerSize && (message[3] & 0x0F) == 3;
}

std::vector<std::array<std::uint8_t, 4>> ipv4Answers(ByteView message)
{
    if (message.size() < headerSize)
        return {};
    const std::uint16_t questions = read16(message, 4);
    const std::uint16_t answers = read16(message, 6);
    std::size_t at = headerSize;
    // Each question is a name followed by 4 bytes of type and class.
    for (std::uint16_t i = 0; i < questions; ++i) {
        const auto next = skipNameStrict(message, at);
        if (!next || *next + 4 > message.size())
            return {};
        at = *next + 4;
    }
    std::vector<std::array<std::uint8_t, 4>> out;
    for (std::uint16_t i = 0; i < answers; ++i) {
        const auto next = skipNameStrict(message, at);
        // Each record's fixed part is type (2 bytes), class (2), TTL (4) and RDLENGTH (2).
        if (!next || *next + 10 > message.size())
            return {};
        at = *next;
        const std::uint16_t type = read16(message, at);
        const std::uint16_t rdlength = read16(message, at + 8);
        const std::size_t rdata = at + 10;
        if (rdata + rdlength > message.size())
            return {};
        // The class is not checked. CNAME, AAAA and other records are only stepped over.
        if (type == typeA && rdlength == 4)
            out.push_back({message[rdata], message[rdata + 1], message[rdata + 2], message[rdata + 3]});
        at = rdata + rdlength;
    }
    return out;
}

bool isUpstreamFiltered(ByteView message)
{
    if (message.size() < 16)
        return false;
    const std::uint16_t questions = read16(message, 4);
    const std::uint16_t answers = read16(message, 6);
    if (answers == 0)
        return false;
    std::size_t at = headerSize;
    // The loose skip may land past the end; the check at the start of the answer loop catches it.
    for (std::uint16_t i = 0; i < questions && at < message.size(); ++i)
        at = skipNameLoose(message, at) + 4;
    for (std::uint16_t i = 0; i < answers; ++i) {
        if (at >= message.size())
            return false;
        at = skipNameLoose(message, at);
        if (at + 10 > message.size())
            return false;
        const std::uint16_t type = read16(message, at);
        const std::uint16_t rdlength = read16(message, at + 8);
        const std::size_t rdata = at + 10;
        if (rdata + rdlength > message.size())
            return false;
        const ByteView data = message.subspan(rdata, rdlength);
        // The first zeroed A or AAAA record decides the result, even if other answers carry real
        // addresses.
        if ((type == typeAAAA && rdlength == 16 && allZero(data)) || (type == typeA && rdlength == 4 && allZero(data)))
            return true;
        at = rdata + rdlength;
    }
    return false;
}

std::optional<IPv4UDPPacket> unwrapIPv4UDP(ByteView datagram)
{
    // A minimal 20-byte IPv4 header plus the 8-byte UDP header.
    if (datagram.size() < 28)
        return std::nullopt;
    // IHL counts 32-bit words, so a first byte of 0x45 gives h = 20.
    const std::size_t h = static_cast<std::size_t>(datagram[0] & 0x0F) * 4;
    if ((datagram[0] >> 4) != 4 || datagram[9] != 17 || h < 20)
        return std::nullopt;
    if (datagram.size() < h + 8)
        return std::nullopt;
    IPv4UDPPacket packet;
    std::copy_n(datagram.begin() + 12, 4, packet.srcIP.begin());
    std::copy_n(datagram.begin() + 16, 4, packet.dstIP.begin());
    packet.srcPort = read16(datagram, h);
    packet.dstPort = read16(datagram, h + 2);
    // A UDP length below 8 yields an empty payload, and a length past the datagram is cut to the
    // bytes present. The IPv4 total length, fragmentation and checksums are not checked.
    const std::size_t udpLength = std::max<std::size_t>(read16(datagram, h + 4), 8);
    const std::size_t end = std::min(h + udpLength, datagram.size());
    packet.payload.assign(datagram.begin() + static_cast<std::ptrdiff_t>(h + 8),
                          datagram.begin() + static_cast<std::ptrdiff_t>(end));
    return packet;
}

std::uint16_t internetChecksum(ByteView header)
{
    return foldAndComplement(sumWords(header, false));
}

std::uint16_t udpChecksum(ByteView srcIP, ByteView dstIP, ByteView udpSegment)
{
    Bytes pseudo;
    pseudo.reserve(12);
    putAddress(pseudo, srcIP);
    putAddress(pseudo, dstIP);
    pseudo.insert(pseudo.end(), {0x00, 17});
    put16(pseudo, static_cast<std::uint16_t>(udpSegment.size()));
    const std::uint16_t checksum = foldAndComplement(sumWords(pseudo, false) + sumWords(udpSegment, true));
    // In UDP a zero checksum means no checksum, so a computed 0 is sent as 0xFFFF.
    return checksum == 0 ? 0xFFFF : checksum;
}

Bytes wrapIPv4UDP(ByteView srcIP, ByteView dstIP, std::uint16_t srcPort, std::uint16_t dstPort, ByteView payload)
{
    if (payload.size() > maxUdpPayload)
        return {};
    const auto udpLength = static_cast<std::uint16_t>(payload.size() + 8);
    Bytes out;
    out.reserve(payload.size() + 28);
    out.insert(out.end(), {0x45, 0x00});
    put16(out, static_cast<std::uint16_t>(payload.size() + 28));
    // Identification 0, DF flag, fragment offset 0, TTL 64, protocol 17 (UDP), and a zero checksum
    // field that must stay zero while the header is summed.
    out.insert(out.end(), {0x00, 0x00, 0x40, 0x00, 64, 17, 0x00, 0x00});
    putAddress(out, srcIP);
    putAddress(out, dstIP);
    const std::uint16_t headerChecksum = internetChecksum(ByteView(out).first(20));
    out[10] = static_cast<std::uint8_t>(headerChecksum >> 8);
    out[11] = static_cast<std::uint8_t>(headerChecksum & 0xFF);

    put16(out, srcPort);
    put16(out, dstPort);
    put16(out, udpLength);
    // The checksum field stays zero until the whole segment, payload included, has been summed.
    put16(out, 0);
    out.insert(out.end(), payload.begin(), payload.end());
    // The UDP segment is everything after the 20-byte IPv4 header.
    const std::uint16_t checksum = udpChecksum(srcIP, dstIP, ByteView(out).subspan(20));
    out[26] = static_cast<std::uint8_t>(checksum >> 8);
    out[27] = static_cast<std::uint8_t>(checksum & 0xFF);
    return out;
}

} // namespace gorvan::DNSPacket
