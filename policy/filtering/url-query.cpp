/*
 * Splits a web address text into scheme, host, path and query, and percent-decodes the parts that
 * are later compared as text. parse walks the text once from the left: it takes off the scheme,
 * then the authority after "//", then the path up to "?" or "#", then the query up to "#", and it
 * drops the fragment. Host, path and query item names and values go through percentDecodeOrKeep,
 * so a part that does not decode is kept as written and the address as a whole still parses.
 * percentDecode checks its decoded bytes with a UTF-8 check built on ICU's U8_NEXT.
 */
#include "filtering/url-query.h"

#include <algorithm>
#include <cstdint>

#include <unicode/utf8.h>

#include "model/hex-digit.h"

namespace gorvan {

namespace {

// Steps over ASCII one byte at a time and over each multi-byte sequence by the length U8_NEXT
// consumed. A negative code point from U8_NEXT marks an ill-formed or truncated sequence. An empty
// text counts as well-formed.
bool isWellFormedUtf8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int64_t>(text.size());
    int64_t i = 0;
    while (i < length) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        // U8_NEXT takes 32-bit offsets; a sequence is at most 4 bytes long.
        const auto chunk = static_cast<int32_t>(std::min<int64_t>(length - i, 4));
        int32_t k = 0;
        UChar32 c;
        U8_NEXT(bytes + i, k, chunk, c);
        if (c < 0)
            return false;
        i += k;
    }
    return true;
}

bool isSchemeCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+'
        || c == '-' || c == '.';
}

} // namespace

std::optional<std::string> percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A "%" needs two more bytes. For "%4" of size 2, i + 2 is 2, which is not below the size,
        // so the text does not decode.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // Two hex digits make one byte, e.g. "%C3" gives 12 * 16 + 3 = 195. Multi-byte characters
        // come from several escapes and are checked together after the loop.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (!isWellFormedUtf8(out))
        return std::nullopt;
    return out;
}

std::string percentDecodeOrKeep(std::string_view text)
{
    auto decoded = percentDecode(text);
    return decoded ? std::move(*decoded) : std::string(text);
}

std::optional<WebAddress> WebAddress::parse(std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F)
            return std::nullopt;
    }

    WebAddress address;
    std::string_view rest = text;

    // A scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
    if (!rest.empty() && ((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z'))) {
        std::size_t i = 1;
        while (i < rest.size() && isSchemeCharacter(rest[i]))
            ++i;
        // Without the ":" the letters were not a scheme and rest stays untouched, so
        // "example.com/a" reads as a path with no host.
        if (i < rest.size() && rest[i] == ':') {
            address.scheme = std::string(rest.substr(0, i));
            rest.remove_prefix(i + 1);
        }
    }

    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const auto end = std::min(rest.find_first_of("/?#"), rest.size());
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(end);

        // The last "@" ends the user information, so a user part that itself holds "@" is dropped
        // whole.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        std::string_view host;
        std::string_view port;
        if (!authority.empty() && authority[0] == '[') {
            const auto close = authority.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            // For "[::1]:8080" the host is "::1" and the port "8080". Anything other than ":"
            // after "]" means the text is no address.
            host = authority.substr(1, close - 1);
            const auto after = authority.substr(close + 1);
            if (!after.empty() && after[0] != ':')
                return std::nullopt;
            port = after.empty() ? after : after.substr(1);
        } else {
            const auto colon = authority.find(':');
            host = authority.substr(0, colon);
            port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
        }
        // An empty port, as in "host:", passes this check.
        for (const char c : port)
            if (c < '0' || c > '9')
                return std::nullopt;
        address.host = percentDecodeOrKeep(host);
    }

    const auto pathEnd = std::min(rest.find_first_of("?#"), rest.size());
    address.path = percentDecodeOrKeep(rest.substr(0, pathEnd));
    rest.remove_prefix(pathEnd);
    if (!rest.empty() && rest[0] == '?') {
        rest.remove_prefix(1);
        // The query keeps its percent escapes and is decoded only in queryItems, per name and
        // value after splitting. An escaped "&" or "=" therefore does not split an item.
        address.query = std::string(rest.substr(0, std::min(rest.find('#'), rest.size())));
    }
    return address;
}

std::optional<std::vector<QueryItem>> WebAddress::queryItems() const
{
    if (!query)
        return std::nullopt;
    std::vector<QueryItem> items;
    // An empty query gives no items, but a non-empty one gives at least one. For "&" the first
    // piece is empty, the rest becomes empty and is pushed too, giving two items with empty names.
    if (query->empty())
        return items;
    std::string_view rest = *query;
    while (true) {
        const auto end = std::min(rest.find('&'), rest.size());
        const auto piece = rest.substr(0, end);
        const auto equals = piece.find('=');
        QueryItem item;
        item.name = percentDecodeOrKeep(piece.substr(0, equals));
        if (equals != std::string_view::npos)
            item.value = percentDecodeOrKeep(piece.substr(equals + 1));
        items.push_back(std::move(item));
        if (end == rest.size())
            break;
        rest.remove_prefix(end + 1);
    }
    return items;
}

} // namespace gorvan
