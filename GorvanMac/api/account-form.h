#pragma once

// The parent's log-in and registration form, checked on this machine before
// anything is sent: the first problem comes back as the Polish message to
// show, nothing when the form may go to the service (with the trimmed e-mail).

#include <optional>
#include <string>
#include <string_view>

namespace gorvan {

// The e-mail, trimmed of white space and line breaks, must hold "@" and "."
// (wherever they stand). A new account's password needs at least 10
// user-perceived characters (a letter with its combining marks, or an emoji,
// counts once); a log-in's password only must not be empty. The password is
// never trimmed.
std::optional<std::string> validateParentForm(std::string_view email, std::string_view password, bool registering);

// The e-mail as it is sent: without white space or line breaks at either end.
std::string_view trimmedEmail(std::string_view email);

} // namespace gorvan
