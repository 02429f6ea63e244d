#pragma once

// Texts around the store's actions: the line the parent home shows under a
// child, and the trimming of what the user typed.

#include <string>
#include <string_view>
#include <vector>

#include "api/api-models.h"

namespace gorvan {

// "Brak urządzeń", or the number of devices and how many still wait for
// their settings (any syncState but exactly "applied").
std::string deviceSummaryText(const std::vector<MacDeviceSummary>& devices);

// Without spaces and tabs at either end; line breaks stay. Spaces are every
// space separator (no-break and ideographic spaces too).
std::string_view trimSpacesAndTabs(std::string_view text);

} // namespace gorvan
