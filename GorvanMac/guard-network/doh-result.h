#pragma once

// The outcome of one exchange with the service's DNS-over-HTTPS relay, and the
// rule that reads it from the HTTP status and body. Header-only, so that the
// API client that performs the exchange needs nothing else of the guard.

#include <cstdint>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace gorvan {

struct MacDoHResult {
    // The relay's reply: a whole DNS message.
    struct Answer {
        std::vector<std::uint8_t> bytes;
        bool operator==(const Answer&) const = default;
    };
    // No usable answer: no connection, time-out, transport failure, a status
    // other than 200 outside 400...499, or a 200 body that is not a DNS reply.
    struct Unavailable {
        bool operator==(const Unavailable&) const = default;
    };
    // The service refused this query (a 4xx status).
    struct Declined {
        bool operator==(const Declined&) const = default;
    };

    std::variant<Answer, Unavailable, Declined> value;

    static MacDoHResult answer(std::vector<std::uint8_t> bytes) { return {Answer{std::move(bytes)}}; }
    static MacDoHResult unavailable() { return {Unavailable{}}; }
    static MacDoHResult declined() { return {Declined{}}; }

    bool isAnswer() const { return std::holds_alternative<Answer>(value); }
    bool isUnavailable() const { return std::holds_alternative<Unavailable>(value); }
    bool isDeclined() const { return std::holds_alternative<Declined>(value); }
    // The reply bytes of an answer; nullptr for the other cases.
    const std::vector<std::uint8_t>* answerBytes() const
    {
        const Answer* answer = std::get_if<Answer>(&value);
        return answer ? &answer->bytes : nullptr;
    }
    std::vector<std::uint8_t>* answerBytes()
    {
        Answer* answer = std::get_if<Answer>(&value);
        return answer ? &answer->bytes : nullptr;
    }

    bool operator==(const MacDoHResult&) const = default;
};

// 200 with a body of at least 12 bytes whose QR bit (top bit of byte 2) is
// set: the answer, unchanged. 400...499: declined. Anything else: unavailable;
// so is a body longer than any DNS message can be.
inline MacDoHResult dohRelayResult(int status, std::span<const std::uint8_t> body)
{
    if (status != 200)
        return status >= 400 && status <= 499 ? MacDoHResult::declined() : MacDoHResult::unavailable();
    if (body.size() < 12 || body.size() > 65535 || (body[2] & 0x80) == 0)
        return MacDoHResult::unavailable();
    return MacDoHResult::answer(std::vector<std::uint8_t>(body.begin(), body.end()));
}

} // namespace gorvan
