/*
 * Reduces entered PINs to their numeric characters and derives the hashes that a PIN record stores
 * and that the lockout check compares against. New records use PBKDF2 over a fresh 16-byte salt.
 * The iterated SHA-256 form is only reached for records that carry no key-derivation name.
 */
#include "guard/pin.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "platform/crypto.h"

namespace gorvan {

namespace {

constexpr unsigned pbkdf2Rounds = 200000;
constexpr int legacyRounds = 20000;

} // namespace

std::string pinDigits(std::string_view entered)
{
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(entered.data(), static_cast<int32_t>(entered.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::string out;
    // If the root-locale character iterator cannot be created, the result is empty, so every
    // entered PIN reduces to the same empty text.
    if (U_FAILURE(status) || !characters)
        return out;
    characters->setText(text);
    // A character counts as numeric by its first code point, marks that
    // follow it in the same character included.
    for (int32_t start = characters->first(), end = characters->next(); end != icu::BreakIterator::DONE;
         start = end, end = characters->next()) {
        // Example: "1" followed by a combining acute accent is one character starting with a
        // digit, so both code points are copied; a lone accent or a letter is dropped.
        if (u_getIntPropertyValue(text.char32At(start), UCHAR_NUMERIC_TYPE) != U_NT_NONE)
            text.tempSubStringBetween(start, end).toUTF8String(out);
    }
    return out;
}

std::optional<MacPINRecord> makePINRecord(std::string_view pin)
{
    const auto salt = platform::secureRandomBytes(16);
    // 16 bytes give exactly the 32 hex digits that saltHex holds.
    if (!salt || salt->size() != 16)
        return std::nullopt;
    MacPINRecord record{platform::toHex(*salt), {}};
    record.hashHex = pinHashPBKDF2(pin, record.saltHex);
    if (record.hashHex.empty())
        return std::nullopt;
    return record;
}

std::string pinHashPBKDF2(std::string_view pin, std::string_view saltHex)
{
    // The salt is the hex text's own characters, not the bytes they encode, so records hash the
    // same wherever the salt text is reused.
    const platform::Bytes salt(saltHex.begin(), saltHex.end());
    const auto key = platform::pbkdf2Sha256(pin, salt, pbkdf2Rounds, 32);
    if (!key || key->size() != 32)
        return {};
    return platform::toHex(*key);
}

std::string pinHashLegacy(std::string_view pin, std::string_view saltHex)
{
    std::string seed(saltHex);
    seed += ':';
    seed.append(pin);
    platform::Sha256Digest digest = platform::sha256(seed);
    // Starts at 1 because the seed digest counts as the first round, giving 20,000 rounds in all.
    for (int round = 1; round < legacyRounds; ++round)
        digest = platform::sha256(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    return platform::toHex(digest);
}

} // namespace gorvan
