#pragma once

// A small reader of web addresses for the classifiers that look at the
// addresses a child opens: it splits an address into its parts as written
// (the generic syntax of RFC 3986), never resolves it against a base and never
// touches the network. Query items are split at "&" and then at the first
// "="; names and values are percent-decoded, and "+" is kept as it is (what
// it means is the caller's business).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gorvan {

struct QueryItem {
    std::string name;
    std::optional<std::string> value; // absent when the item has no "="

    bool operator==(const QueryItem&) const = default;
};

struct WebAddress {
    std::optional<std::string> scheme;
    // Absent without an authority ("//"); percent-decoded, an IPv6 literal
    // without its brackets, never with user information or port.
    std::optional<std::string> host;
    std::string path;                 // percent-decoded, or as written when it does not decode
    std::optional<std::string> query; // as written, between "?" and "#"

    bool operator==(const WebAddress&) const = default;

    // Absent for a text that is no address: spaces or control characters, an
    // unclosed IPv6 literal, a port that is not a number.
    static std::optional<WebAddress> parse(std::string_view text);

    // The query's items in address order; absent when there is no query.
    std::optional<std::vector<QueryItem>> queryItems() const;
};

// Absent when a "%" is not followed by two hexadecimal digits or the decoded
// bytes are not well-formed UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

// The decoded text, or the text itself when it does not decode.
std::string percentDecodeOrKeep(std::string_view text);

} // namespace gorvan
