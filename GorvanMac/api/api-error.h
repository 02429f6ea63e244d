#pragma once

// The system's error values, shared by the app and the guard: one domain,
// "GorvanMac", an integer code and a Polish message shown to the user as it is,
// plus the service's machine-readable error word when its answer carried one.
//
// Failures that are not ours to name keep their own types: a failed exchange
// throws TransportError, an answer that does not decode throws DecodeError, a
// request body that cannot be written throws EncodeError.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace gorvan {

class MacError : public std::runtime_error {
public:
    static constexpr std::string_view domain = "GorvanMac";

    // Local failures have negative codes; errors of the service carry its HTTP status.
    static constexpr int invalidAddressCode = -1;
    static constexpr int noHTTPResponseCode = -2;
    static constexpr int guardNotAnsweringCode = -20;

    MacError(int code, std::string message, std::optional<std::string> serverErrorCode = std::nullopt);

    int code() const { return m_code; }
    // The Polish text for the user (also what what() gives).
    const std::string& localizedDescription() const { return m_message; }
    // The service's error word ("device_revoked", ...), when it sent one.
    const std::optional<std::string>& serverErrorCode() const { return m_serverErrorCode; }

    static MacError invalidAddress();      // -1 "Nieprawidłowy adres API"
    static MacError noHTTPResponse();      // -2 "Brak odpowiedzi HTTP"
    static MacError guardNotAnswering();   // -20 "Usługa ochrony YoPimo nie odpowiada."

private:
    int m_code;
    std::string m_message;
    std::optional<std::string> m_serverErrorCode;
};

// A failed HTTP exchange: no connection, TLS failure, time-out, an answer too
// large to accept. The message names what went wrong, never an address,
// header or credential.
class TransportError : public std::runtime_error {
public:
    enum class Kind { timedOut, cannotConnect, tls, tooLarge, invalidRequest, other };

    TransportError(Kind kind, std::string message);

    Kind kind() const { return m_kind; }
    bool timedOut() const { return m_kind == Kind::timedOut; }

private:
    Kind m_kind;
};

// A request body that cannot be written as JSON (a number that is not
// finite). Thrown before anything is sent.
class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Turns a non-2xx answer of the service into an error value: the message of its
// error envelope, else "Błąd serwera (<status>)"; the envelope's code word goes
// to serverErrorCode. A body that is not a well-formed envelope counts as none.
MacError serverError(int status, std::string_view body);

} // namespace gorvan
