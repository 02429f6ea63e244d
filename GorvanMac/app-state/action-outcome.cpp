#include "app-state/action-outcome.h"

#include "api/api-error.h"
#include "model/json-read.h"

namespace gorvan {

std::string errorDescription(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MacError& failure) {
        return failure.localizedDescription();
    } catch (const TransportError& failure) {
        // Already in the user's words, and never naming an address or a credential.
        return failure.what();
    } catch (const DecodeError&) {
        return "Nie można odczytać danych, ponieważ mają niepoprawny format.";
    } catch (...) {
        return "Wystąpił nieoczekiwany błąd. Spróbuj ponownie.";
    }
}

} // namespace gorvan
