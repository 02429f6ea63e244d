#include "api/api-error.h"

#include "model/json-read.h"

namespace gorvan {

MacError::MacError(int code, std::string message, std::optional<std::string> serverErrorCode)
    : std::runtime_error(message)
    , m_code(code)
    , m_message(std::move(message))
    , m_serverErrorCode(std::move(serverErrorCode))
{
}

MacError MacError::invalidAddress() { return MacError(invalidAddressCode, "Nieprawidłowy adres API"); }
MacError MacError::noHTTPResponse() { return MacError(noHTTPResponseCode, "Brak odpowiedzi HTTP"); }
MacError MacError::guardNotAnswering() { return MacError(guardNotAnsweringCode, "Usługa ochrony YoPimo nie odpowiada."); }

TransportError::TransportError(Kind kind, std::string message)
    : std::runtime_error(std::move(message))
    , m_kind(kind)
{
}

namespace {

struct Envelope {
    std::optional<std::string> message;
    std::optional<std::string> code;
};

// The envelope is read as a whole: {"error": {"message": text?, "code": text?}?}.
// Any member of another type spoils the whole envelope, as does a body that
// is not a JSON object.
std::optional<Envelope> readEnvelope(std::string_view body)
{
    const auto document = json::parse(body);
    if (!document || !document->is_object())
        return std::nullopt;
    const Json* inner = json::find(*document, "error");
    if (json::isMissingOrNull(inner))
        return Envelope{};
    if (!inner->is_object())
        return std::nullopt;
    try {
        return Envelope{json::optionalString(*inner, "message"), json::optionalString(*inner, "code")};
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

} // namespace

MacError serverError(int status, std::string_view body)
{
    const Envelope envelope = readEnvelope(body).value_or(Envelope{});
    std::string message = envelope.message.value_or("Błąd serwera (" + std::to_string(status) + ")");
    return MacError(status, std::move(message), envelope.code);
}

} // namespace gorvan
