/*
 * Checks the parent sign-in form rules through a table of e-mail, password and mode rows, each
 * naming the message validateParentForm should return, or none. It then checks that trimmedEmail
 * strips only the surrounding white space.
 */
#include "api/account-form.h"

#include <gtest/gtest.h>

using namespace gorvan;

namespace {

constexpr const char* badEmail = "Wpisz poprawny adres e-mail opiekuna.";
constexpr const char* shortPassword = "Hasło rodzica musi mieć co najmniej 10 znaków.";
constexpr const char* noPassword = "Wpisz hasło do konta rodzica.";

TEST(ParentFormCheck, ReportsTheFirstFailedRule)
{
    struct Case {
        const char* name;
        std::string email;
        std::string password;
        bool registering;
        std::optional<std::string> message;
    };
    // The rows show the order of checks: the e-mail is judged first, so an empty form reports
    // badEmail. Only registration demands ten characters, while log-in refuses only an empty
    // password. The e-mail test is loose: "@." passes, and an inner space is kept.
    const Case cases[] = {
        {"valid log-in", "rodzic@example.pl", "x", false, std::nullopt},
        {"spaces and a line break around", " \t rodzic@example.pl\n", "x", false, std::nullopt},
        {"no-break space around", "\u00A0rodzic@example.pl\u3000", "x", false, std::nullopt},
        {"space inside", "ro dzic@example.pl", "x", false, std::nullopt},
        {"only an at sign and a dot", "@.", "x", false, std::nullopt},
        {"no dot", "rodzic@example", "0123456789", true, badEmail},
        {"no at sign", "rodzic.example.pl", "x", false, badEmail},
        {"empty e-mail, empty password", "", "", false, badEmail},
        {"only white space", "  \n ", "", true, badEmail},
        {"9 characters", "a@b.pl", "123456789", true, shortPassword},
        {"10 characters", "a@b.pl", "1234567890", true, std::nullopt},
        {"ten spaces", "a@b.pl", "          ", true, std::nullopt},
        {"ten Polish letters", "a@b.pl", "zażółćęśąń", true, std::nullopt},
        {"nine Polish letters", "a@b.pl", "zażółćęśą", true, shortPassword},
        {"letters with combining marks count once", "a@b.pl", "e\u0301e\u0301e\u0301e\u0301e\u0301a\u0328a\u0328a\u0328a\u0328", true, shortPassword},
        {"emoji count once", "a@b.pl", "👨‍👩‍👧👍🏽🇵🇱😀😀😀😀😀", true, shortPassword},
        {"empty log-in password", "a@b.pl", "", false, noPassword},
        {"empty registration password", "a@b.pl", "", true, shortPassword},
        {"one-character log-in password", "a@b.pl", " ", false, std::nullopt},
    };
    // Length counts what a reader sees as one character: nine letters built from a base and a
    // mark, or eight emoji including joined and flag sequences, both fall short of ten.
    for (const Case& c : cases)
        EXPECT_EQ(validateParentForm(c.email, c.password, c.registering), c.message) << c.name;
}

TEST(ParentFormCheck, SendsTheEmailTrimmed)
{
    // Trimming works in the Unicode sense too, so no-break, ideographic and line-separator
    // characters go along with tabs and line breaks.
    EXPECT_EQ(trimmedEmail(" \r\nrodzic@example.pl \u2028"), "rodzic@example.pl");
    EXPECT_EQ(trimmedEmail("ro dzic@example.pl"), "ro dzic@example.pl");
}

} // namespace
