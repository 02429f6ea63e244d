#include "api/api-error.h"

#include "api/api-models.h"
#include "model/policy-coding.h"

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

MacError serverError(int status, std::string_view body)
{
    // The envelope is read as a whole: a member of another type spoils it,
    // as does a body that is not a JSON object.
    MacAPIAnswers::ErrEnv::Inner inner;
    try {
        inner = PolicyCoding::decoder().decode<MacAPIAnswers::ErrEnv>(body).error.value_or(inner);
    } catch (const DecodeError&) {
    }
    std::string message = inner.message.value_or("Błąd serwera (" + std::to_string(status) + ")");
    return MacError(status, std::move(message), inner.code);
}

} // namespace gorvan
