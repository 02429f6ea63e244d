/*
 * Builds DNS wire messages for tests, writing every field big-endian. `makeQuery` writes a header,
 * one question and an optional OPT record. `makeReply` copies a query's header and first question,
 * rewrites the flags and counts, and adds A-style answers whose owner is a pointer to the
 * question's name. `makeLargeReply` pads a reply with such records to a size. The readers give a
 * fixed fallback when a message is too short for the field.
 */
#include "support/dns-messages.h"

namespace gorvan::testing {

namespace {

void put16(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put32(Bytes& out, std::uint32_t value)
{
    put16(out, static_cast<std::uint16_t>(value >> 16));
    put16(out, static_cast<std::uint16_t>(value));
}

// Offset after the first question (the messages here are our own).
std::size_t questionEnd(ByteView message)
{
    // The question starts after the 12-byte header; each label is skipped by its length byte, and
    // compression pointers are not followed.
    std::size_t at = 12;
    while (at < message.size() && message[at] != 0)
        at += 1 + message[at];
    // Plus the zero byte and four bytes of type and class: for "a.b" the zero sits at 16, so the
    // question ends at 21.
    return at + 5;
}

} // namespace

// "a.bc" becomes 1 'a' 2 'b' 'c' 0. A trailing dot adds nothing, and the empty name is the lone
// zero byte.
Bytes encodeName(std::string_view name)
{
    Bytes out;
    while (!name.empty()) {
        const auto dot = name.find('.');
        const std::string_view label = name.substr(0, dot);
        out.push_back(static_cast<std::uint8_t>(label.size()));
        out.insert(out.end(), label.begin(), label.end());
        name.remove_prefix(dot == std::string_view::npos ? name.size() : dot + 1);
    }
    out.push_back(0);
    return out;
}

Bytes makeQuery(std::string_view name, const QueryOptions& options)
{
    Bytes out;
    put16(out, options.id);
    put16(out, 0x0100); // RD
    // One question, no answer or authority records, and one additional record only when an OPT
    // record follows.
    put16(out, 1);
    put16(out, 0);
    put16(out, 0);
    put16(out, options.ednsPayload ? 1 : 0);
    const Bytes encoded = encodeName(name);
    out.insert(out.end(), encoded.begin(), encoded.end());
    put16(out, options.type);
    put16(out, options.qclass);
    // The OPT record's class carries the payload size; its TTL of zero leaves the extended code,
    // version and flags clear, and its data length is zero.
    if (options.ednsPayload) {
        out.push_back(0); // root owner
        put16(out, 41);
        put16(out, *options.ednsPayload);
        put32(out, 0);
        put16(out, 0);
    }
    return out;
}

Bytes makeReply(ByteView query, const std::vector<Answer>& answers, std::uint8_t rcode, bool truncated)
{
    const std::size_t end = questionEnd(query);
    // The copy stops at the question's end, so an OPT record from the query is not carried into
    // the reply.
    Bytes out(query.begin(), query.begin() + static_cast<std::ptrdiff_t>(end));
    // 0x81 sets QR and keeps RD, and 0x02 adds TC. In byte 3, 0x80 is RA and the low four bits
    // carry the RCODE.
    out[2] = static_cast<std::uint8_t>(0x81 | (truncated ? 0x02 : 0));
    out[3] = static_cast<std::uint8_t>(0x80 | (rcode & 0x0F));
    out[4] = 0;
    out[5] = 1;
    out[6] = static_cast<std::uint8_t>(answers.size() >> 8);
    out[7] = static_cast<std::uint8_t>(answers.size());
    // Authority and additional counts are zero, matching the sections left out.
    out[8] = out[9] = out[10] = out[11] = 0;
    for (const Answer& answer : answers) {
        // 0xC00C points at offset 12, where the copied question's name begins; class 1 is IN.
        put16(out, 0xC00C);
        put16(out, answer.type);
        put16(out, 1);
        put32(out, answer.ttl);
        put16(out, static_cast<std::uint16_t>(answer.data.size()));
        out.insert(out.end(), answer.data.begin(), answer.data.end());
    }
    return out;
}

Bytes makeLargeReply(ByteView query, std::size_t size)
{
    const std::size_t base = questionEnd(query);
    // Each record is 16 bytes (pointer, type, class, TTL, length and four data bytes). Rounding up
    // makes the reply at least `size` long: a base of 21 and a size of 100 give 5 records and 101
    // bytes.
    const std::size_t records = size > base ? (size - base + 15) / 16 : 0;
    std::vector<Answer> answers;
    for (std::size_t i = 0; i < records; ++i)
        answers.push_back(Answer{1, 300, {10, static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
                                          static_cast<std::uint8_t>(i)}});
    return makeReply(query, answers);
}

std::uint16_t idOf(ByteView message)
{
    return countAt(message, 0);
}

std::uint8_t rcodeOf(ByteView message)
{
    // 0xFF lies outside the four-bit RCODE range, so it marks a message too short to hold one.
    return message.size() > 3 ? message[3] & 0x0F : 0xFF;
}

bool truncatedBit(ByteView message)
{
    return message.size() > 2 && (message[2] & 0x02) != 0;
}

std::uint16_t countAt(ByteView message, std::size_t offset)
{
    // A count past the end of the message reads as zero.
    if (message.size() < offset + 2)
        return 0;
    return static_cast<std::uint16_t>((message[offset] << 8) | message[offset + 1]);
}

Bytes withId(Bytes message, std::uint16_t id)
{
    // A message shorter than two bytes comes back unchanged.
    if (message.size() >= 2) {
        message[0] = static_cast<std::uint8_t>(id >> 8);
        message[1] = static_cast<std::uint8_t>(id);
    }
    return message;
}

const std::vector<MismatchedAnswer>& answersToAnotherQuestion()
{
    constexpr std::uint8_t servFail = 2;
    // Built once on first use; each entry makes its bad answer from the query at call time.
    static const std::vector<MismatchedAnswer> answers = {
        {"another name", [](const Bytes& q) { return withId(makeReply(makeQuery("elsewhere.example")), idOf(q)); }},
        {"question cut off at 15 bytes", [](const Bytes& q) {
             Bytes cut = makeReply(q);
             // Fifteen bytes keep the 12-byte header but end inside the question.
             cut.resize(15);
             return cut;
         }},
        {"a SERVFAIL for another name",
            [](const Bytes& q) { return withId(makeReply(makeQuery("elsewhere.example"), {}, servFail), idOf(q)); }},
    };
    return answers;
}

} // namespace gorvan::testing
