#pragma once

// DNS messages for tests, built byte by byte: queries with or without an OPT
// record, replies with A records of chosen TTLs, and readers of the header
// fields tests look at.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filtering/dns-packet.h"

namespace gorvan::testing {

using Bytes = DNSPacket::Bytes;
using ByteView = DNSPacket::ByteView;

struct QueryOptions {
    std::uint16_t id = 0x1234;
    std::uint16_t type = 1;
    std::uint16_t qclass = 1;
    // An OPT record with this payload size in the additional section.
    std::optional<std::uint16_t> ednsPayload;
};

// Labels of a dotted name ("" is the root), ending with the zero byte.
Bytes encodeName(std::string_view name);
Bytes makeQuery(std::string_view name, const QueryOptions& options = {});

struct Answer {
    std::uint16_t type = 1;
    std::uint32_t ttl = 300;
    Bytes data = {192, 0, 2, 1};
};

// The query's header and question with QR, RA and the RCODE set, and the
// answers owned by the question's name (a compression pointer to it).
Bytes makeReply(ByteView query, const std::vector<Answer>& answers = {Answer{}}, std::uint8_t rcode = 0,
                bool truncated = false);
// A reply padded with A records to at least `size` bytes.
Bytes makeLargeReply(ByteView query, std::size_t size);

std::uint16_t idOf(ByteView message);
std::uint8_t rcodeOf(ByteView message);
bool truncatedBit(ByteView message);
std::uint16_t countAt(ByteView message, std::size_t offset); // 4 QD, 6 AN, 8 NS, 10 AR
Bytes withId(Bytes message, std::uint16_t id);

// Answers a relay could give that do not answer the query they are given,
// each built from that query: another name's answer under the query's id,
// the query's answer cut off inside its question, and a SERVFAIL for
// another name.
struct MismatchedAnswer {
    const char* what;
    std::function<Bytes(const Bytes& query)> answer;
};
const std::vector<MismatchedAnswer>& answersToAnotherQuestion();

} // namespace gorvan::testing
