#pragma once

// Host folding: a queried host name turned into a plain lower-case, mostly
// ASCII form, so that internationalised labels, accented letters and
// look-alike letters of other scripts cannot hide a keyword from the
// obfuscated-keyword detector.

#include <string>
#include <string_view>

namespace gorvan::ObfuscationDetector {

// One label in: a label beginning with "xn--" (after lower-casing) comes back
// Punycode-decoded, any other label lower-cased. A label that cannot be
// decoded comes back lower-cased and otherwise unchanged. Never fails.
std::string decodePunycodeLabel(std::string_view label);

// A host name in, its folded form out: lower-cased, split into labels at each
// "." byte, labels decoded, empty labels dropped, accented and look-alike
// letters replaced by plain ones. Never fails; the result never holds two
// dots in a row nor a dot at either end.
std::string foldHost(std::string_view host);

} // namespace gorvan::ObfuscationDetector
