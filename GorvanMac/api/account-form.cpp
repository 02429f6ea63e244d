/*
 * Checks the parent's log-in or registration form locally and returns the first problem as a
 * Polish message, or nothing when the form may be sent.
 */
#include "api/account-form.h"

#include "filtering/unicode-text.h"

namespace gorvan {

namespace {

// Compared with unicode::characterCount, not with the byte length, so ten letters such as "ą"
// count as 10 even though they take 20 bytes.
constexpr std::size_t minimumNewPasswordCharacters = 10;

} // namespace

std::string_view trimmedEmail(std::string_view email)
{
    return unicode::trimWhiteSpace(email);
}

std::optional<std::string> validateParentForm(std::string_view email, std::string_view password, bool registering)
{
    const std::string_view trimmed = trimmedEmail(email);
    if (trimmed.find('@') == std::string_view::npos || trimmed.find('.') == std::string_view::npos)
        return "Wpisz poprawny adres e-mail opiekuna.";
    if (registering) {
        if (unicode::characterCount(password) < minimumNewPasswordCharacters)
            return "Hasło rodzica musi mieć co najmniej 10 znaków.";
        return std::nullopt;
    }
    if (password.empty())
        return "Wpisz hasło do konta rodzica.";
    return std::nullopt;
}

} // namespace gorvan
