#pragma once

// Tells whether a web address is a search or listing on an online marketplace
// for a risky product: painkillers and other medicines, sleeping pills,
// knives and other weapons. Pure and thread-safe.

#include <span>
#include <string_view>

namespace gorvan::RiskyPurchaseMatcher {

// False for a text that is no address and for an address without a host.
bool isRiskyPurchase(std::string_view address);

// Hosts of marketplaces, matched as themselves or as a parent domain.
std::span<const std::string_view> marketplaceHosts();
// Whole words (one two-word phrase) in normalised form, in order.
std::span<const std::string_view> riskyProductWords();

} // namespace gorvan::RiskyPurchaseMatcher
