/*
 * Declares the built-in domain lists as read-only spans of string views, defined in another
 * translation unit. Each span is a flat sequence of entries with no index of its own.
 * domain-tables.cpp maps each BuiltinList enumerator to one of the first twenty spans by name and
 * builds a hash index for it on first use.
 */
#pragma once

// The built-in domain lists as compiled from data/*.txt (one array per file,
// in file order). Read them through domain-tables.h, which adds the indexes.

#include <span>
#include <string_view>

namespace gorvan::DomainData {

// The position of a span here does not give it a list number. Its number comes only from its
// BuiltinList enumerator, through the switch in domain-tables.cpp.
extern const std::span<const std::string_view> alwaysAllowedDomains;
extern const std::span<const std::string_view> privateRelayHosts;
extern const std::span<const std::string_view> builtinNoiseSuffixes;
extern const std::span<const std::string_view> ipLoggerDoxxingDomains;
extern const std::span<const std::string_view> builtinBypassDomains;
extern const std::span<const std::string_view> imageThumbnailHosts;
extern const std::span<const std::string_view> explicitContentSubdomains;
extern const std::span<const std::string_view> educationalDomains;
extern const std::span<const std::string_view> blogHostingDomains;
extern const std::span<const std::string_view> adultDomains;
extern const std::span<const std::string_view> violenceDomains;
extern const std::span<const std::string_view> hateDomains;
extern const std::span<const std::string_view> drugsDomains;
extern const std::span<const std::string_view> selfharmDomains;
extern const std::span<const std::string_view> strangersDomains;
extern const std::span<const std::string_view> gamblingDomains;
extern const std::span<const std::string_view> weaponsDomains;
extern const std::span<const std::string_view> shoppingDomains;
extern const std::span<const std::string_view> uncensoredSearchEngines;
extern const std::span<const std::string_view> youtubeRewriteHosts;

// Lists of the crisis and risky-purchase classifiers.
extern const std::span<const std::string_view> helpSiteDomains;
extern const std::span<const std::string_view> trustedInfoDomains;
// The last three spans have no BuiltinList enumerator, so builtinList, builtinIndex,
// matchesBuiltin and BuiltinMatches never see them. Code that uses them reads the spans directly.
extern const std::span<const std::string_view> marketplaceHosts;

} // namespace gorvan::DomainData
