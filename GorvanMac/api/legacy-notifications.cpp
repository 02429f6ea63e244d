/*
 * Runs the two calls of MacAPIClient to the legacy notification service and the helpers they
 * share: pingBody builds the ping payload, readAnnouncement picks the announcement out of an
 * answer body, and legacyRequest wraps a JSON body as a bare POST. fetchTolvexNotification asks
 * the hooks for the machine hash and the computer's name, sends the ping and drops an announcement
 * the hooks report as seen. markTolvexNotificationSeen reports an id and, only on a 2xx answer,
 * lets the hooks remember it. Both send nothing unless legacyOrigin joins into an address and the
 * machineHash hook is set.
 */
#include "api/legacy-notifications.h"

#include "GorvanMacVersion.h"
#include "api/api-client.h"
#include "platform/machine-identity.h"

namespace gorvan {

namespace LegacyNotifications {

Json pingBody(const std::string& machineHash, const std::optional<std::string>& computerName,
              std::string_view operatingSystemVersion)
{
    return Json{
        {"machine_hash", machineHash},
        {"app_version", appVersion},
        {"model", computerName.value_or("Mac")},
        {"os_version", "macOS " + std::string(operatingSystemVersion)},
    };
}

std::optional<MacTolvexNotification> readAnnouncement(std::string_view body)
{
    const auto document = json::parse(body);
    // An unreadable body, or one whose top level is an array, number or string, gives no
    // announcement.
    if (!document || !document->is_object())
        return std::nullopt;
    const Json* notice = json::find(*document, "notification");
    if (!notice || !notice->is_object())
        return std::nullopt;
    auto id = json::stringMember(*notice, "id");
    auto title = json::stringMember(*notice, "title");
    auto text = json::stringMember(*notice, "body");
    // A notification lacking any one of the three texts is dropped whole, never returned
    // half-filled.
    if (!id || !title || !text)
        return std::nullopt;
    // The url goes in as stringMember gives it, so a missing or non-text "url" leaves it absent.
    return MacTolvexNotification{std::move(*id), std::move(*title), std::move(*text), json::stringMember(*notice, "url")};
}

} // namespace LegacyNotifications

namespace {

MacAPIClient::RawRequest legacyRequest(std::string url, const Json& body)
{
    // Exactly one header: the service takes no credentials of any kind.
    return MacAPIClient::RawRequest{"POST", std::move(url), {{"Content-Type", "application/json"}}, json::dump(body),
                                    std::nullopt};
}

} // namespace

// Neither call may fail, whatever goes wrong: every exception ends in
// "nothing", including any from the hooks.
std::optional<MacTolvexNotification> MacAPIClient::fetchTolvexNotification() const
{
    try {
        const auto address = joinAddress(m_settings.legacyOrigin, LegacyNotifications::pingPath);
        if (!address || !m_hooks.machineHash)
            return std::nullopt;
        // The same name that pairing gives the service for this Mac.
        const auto name = m_hooks.computerName ? m_hooks.computerName() : platform::computerName(platform::RootPath());
        const Json body =
            LegacyNotifications::pingBody(m_hooks.machineHash(), name, platform::operatingSystemVersion());
        const APIAnswer answer = exchange(SessionKind::general, legacyRequest(*address, body));
        // The answer's status is not looked at: readAnnouncement decides from the body alone.
        auto notification = LegacyNotifications::readAnnouncement(answer.body);
        // Without a notificationSeen hook every announcement read is returned; with one, an id it
        // reports as seen gives nothing.
        if (!notification || (m_hooks.notificationSeen && m_hooks.notificationSeen(notification->id)))
            return std::nullopt;
        return notification;
    } catch (...) {
        return std::nullopt;
    }
}

void MacAPIClient::markTolvexNotificationSeen(const std::string& notificationId) const
{
    try {
        const auto address = joinAddress(m_settings.legacyOrigin, LegacyNotifications::seenPath);
        if (!address || !m_hooks.machineHash)
            return;
        const Json body{{"machine_hash", m_hooks.machineHash()}, {"notif_id", notificationId}};
        const int status = exchange(SessionKind::general, legacyRequest(*address, body)).response.statusCode;
        // Any status outside 200 to 299 stores nothing, so the id is remembered only once the
        // service accepted the report.
        if (status >= 200 && status <= 299 && m_hooks.rememberNotificationSeen)
            m_hooks.rememberNotificationSeen(notificationId);
    } catch (...) {
    }
}

} // namespace gorvan
