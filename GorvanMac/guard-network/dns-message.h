#pragma once

// Checks and small rewrites of whole DNS messages that the guard's server
// makes on its way between a client and an upstream resolver: does a reply
// answer a query, re-addressing a stored reply to a new query, the smallest
// answer TTL, the client's EDNS payload size, and the header-and-question
// replies the guard builds itself (format error, truncated).
//
// Every input here is outside bytes: nothing throws, nothing reads past the
// end; a malformed message gives false or an absent result.

#include <cstdint>
#include <optional>

#include "filtering/dns-packet.h"

namespace gorvan {

namespace dns {

using Bytes = DNSPacket::Bytes;
using ByteView = DNSPacket::ByteView;

inline constexpr std::size_t headerBytes = 12;
inline constexpr std::uint8_t rcodeNoError = 0;
inline constexpr std::uint8_t rcodeFormErr = 1;
inline constexpr std::uint8_t rcodeServFail = 2;
inline constexpr std::uint8_t rcodeNXDomain = 3;
inline constexpr std::uint16_t typeOPT = 41;

// The low four bits of byte 3; absent for a message shorter than 4 bytes.
std::optional<std::uint8_t> responseCode(ByteView message);
// The TC bit (bit 1 of byte 2); false for a message shorter than 3 bytes.
bool isTruncated(ByteView message);
// QDCOUNT (bytes 4-5); 0 for a message shorter than 6 bytes.
std::uint16_t questionCount(ByteView message);

} // namespace dns

// A message of at least 12 bytes whose RCODE is NOERROR or NXDOMAIN: the
// resolver could answer the question, whatever the answer was.
bool isCleanAnswer(dns::ByteView reply);

// Whether reply carries the parsed question of query (name compared with
// ASCII letters folded, type and class byte for byte) as its only question.
// `parsed` must be what DNSPacket::parseQuery gave for `query`.
bool replyMatchesQuestion(dns::ByteView reply, dns::ByteView query, const DNSPacket::Query& parsed);

// The reply with the query's transaction id and question bytes in place of
// its own (the client sees its own id and letter case); absent when the reply
// does not match the question. Everything after the question is unchanged,
// so compression pointers into the question stay valid.
std::optional<dns::Bytes> rewriteReplyForQuery(dns::ByteView reply, dns::ByteView query, const DNSPacket::Query& parsed);

// An upstream reply is believed only when it answers what was sent: the
// query parses, the reply has its transaction id and the QR bit, and it
// matches the question.
bool replyAnswersQuery(dns::ByteView reply, dns::ByteView query);
// The same for a query parsed already.
bool replyAnswersQuery(dns::ByteView reply, dns::ByteView query, const DNSPacket::Query& parsed);

// The smallest TTL of the answer records (a TTL with the top bit set counts
// as 0); absent when there is no answer record or the message up to the last
// answer is malformed. Authority and additional records are not read.
std::optional<std::uint32_t> minimumAnswerTTL(dns::ByteView reply);

// The client's UDP payload size from the first OPT record, raised to 512;
// absent without one, or when the message is malformed before it.
std::optional<std::uint16_t> ednsPayloadSize(dns::ByteView query);

// The answer-less reply of the query with RCODE FORMERR.
dns::Bytes formatErrorReply(dns::ByteView query, const DNSPacket::Query& parsed);

// Header and question only, QR and TC set, the reply's other flags and RCODE,
// the query's id and question; no records at all (not even OPT), so that the
// client asks again over TCP.
dns::Bytes truncatedReply(dns::ByteView reply, dns::ByteView query, const DNSPacket::Query& parsed);

} // namespace gorvan
