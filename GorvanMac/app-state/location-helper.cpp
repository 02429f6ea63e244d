/*
 * Sends one location check-in for the paired machine. MacLocationHelper stores the bearer token
 * and checks the source's authorization, then asks either for permission or for one fix. An
 * authorizationChanged signal leads back to a fix request once the state is authorizedAlways. An
 * updated signal hands the fixes to sendCheckIn, which starts a detached upload of the last fix.
 * QtLocationSource wraps Qt Positioning's default source: it turns position updates into
 * LocationFix values, and an access error into a one-way switch to denied.
 */
#include "app-state/location-helper.h"

#include <cmath>

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QMetaObject>

#include "app-state/production-links.h"

namespace gorvan {

namespace {

// Floor in metres for the reported accuracy; reportedAccuracy turns NaN or any smaller value into
// this number.
constexpr double leastReportedAccuracy = 10;

// Holds only what it sends; its outcome is of no interest to anyone.
QCoro::Task<> uploadCheckIn(std::shared_ptr<ServiceLink> service, std::string bearer, LocationFix fix)
{
    // Any exception from the call is swallowed here, so the detached task never ends with an error
    // that nobody awaits.
    try {
        auto call = service->sendLocation(
            bearer, fix.latitude, fix.longitude, MacLocationHelper::reportedAccuracy(fix.horizontalAccuracy));
        co_await call;
    } catch (...) {
    }
}

} // namespace

QtLocationSource::QtLocationSource(QObject* parent)
    : LocationSource(parent)
    , m_source(QGeoPositionInfoSource::createDefaultSource(this))
{
    // With no positioning backend the source stays inert: nothing is connected, authorization
    // reports restricted and requestLocation does nothing.
    if (!m_source)
        return;
    m_source->setPreferredPositioningMethods(QGeoPositionInfoSource::NonSatellitePositioningMethods);
    connect(m_source, &QGeoPositionInfoSource::positionUpdated, this, [this](const QGeoPositionInfo& info) {
        if (!info.isValid())
            return;
        // Accuracy starts as NaN, so a fix without the attribute is told apart from a real zero;
        // reportedAccuracy later maps NaN to 10.
        LocationFix fix{info.coordinate().latitude(), info.coordinate().longitude(), std::nan("")};
        if (info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy))
            fix.horizontalAccuracy = info.attribute(QGeoPositionInfo::HorizontalAccuracy);
        Q_EMIT updated({fix});
    });
    connect(m_source, &QGeoPositionInfoSource::errorOccurred, this, [this](QGeoPositionInfoSource::Error error) {
        // m_refused only ever turns true, so authorizationChanged fires on the first access error
        // alone, while failed is emitted for every error.
        if (error == QGeoPositionInfoSource::AccessError && !m_refused) {
            m_refused = true;
            Q_EMIT authorizationChanged();
        }
        Q_EMIT failed();
    });
}

LocationAuthorization QtLocationSource::authorization() const
{
    if (!m_source)
        return LocationAuthorization::restricted;
    // Until an access error is seen the source reports authorizedAlways, the one state in which
    // MacLocationHelper asks for a fix.
    return m_refused ? LocationAuthorization::denied : LocationAuthorization::authorizedAlways;
}

void QtLocationSource::requestWhenInUseAuthorization()
{
    // Nothing to ask here; the answer is the state as it stands, delivered
    // later as a system's answer would be.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT authorizationChanged(); }, Qt::QueuedConnection);
}

void QtLocationSource::requestLocation()
{
    if (m_source)
        m_source->requestUpdate();
}

MacLocationHelper::MacLocationHelper(
    std::shared_ptr<LocationSource> source, std::shared_ptr<ServiceLink> service, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_service(std::move(service))
{
    connect(m_source.get(), &LocationSource::authorizationChanged, this, &MacLocationHelper::didChangeAuthorization);
    connect(m_source.get(), &LocationSource::updated, this, &MacLocationHelper::didUpdateLocations);
    // A failed fix is neither retried nor reported.
}

std::shared_ptr<MacLocationHelper> MacLocationHelper::shared()
{
    static const std::shared_ptr<MacLocationHelper> helper = [] {
        // Aliasing constructor with an empty owner: the pointer refers to the process-wide client
        // without owning or deleting it.
        std::shared_ptr<const MacAPIClient> client(std::shared_ptr<void>(), &MacAPIClient::shared());
        return std::make_shared<MacLocationHelper>(
            std::make_shared<QtLocationSource>(), std::make_shared<ApiServiceLink>(std::move(client)));
    }();
    return helper;
}

void MacLocationHelper::requestCheckIn(std::string bearer)
{
    // The token is stored before the permission check, so a fix that arrives after a queued
    // authorizationChanged still finds it.
    m_activeToken = std::move(bearer);
    switch (m_source->authorization()) {
    case LocationAuthorization::notDetermined:
        m_source->requestWhenInUseAuthorization();
        break;
    case LocationAuthorization::authorizedAlways:
        m_source->requestLocation();
        break;
    case LocationAuthorization::restricted:
    case LocationAuthorization::denied:
    // authorizedWhenInUse is handled like a refusal: neither this method nor
    // didChangeAuthorization asks for a fix in that state.
    case LocationAuthorization::authorizedWhenInUse:
        break;
    }
}

void MacLocationHelper::didChangeAuthorization()
{
    if (m_source->authorization() == LocationAuthorization::authorizedAlways)
        m_source->requestLocation();
}

void MacLocationHelper::didUpdateLocations(const std::vector<LocationFix>& fixes)
{
    sendCheckIn(fixes);
}

void MacLocationHelper::sendCheckIn(const std::vector<LocationFix>& fixes)
{
    // Only the last fix, the most recent, is sent. The token is never cleared, so each later
    // update uploads again.
    if (fixes.empty() || !m_activeToken)
        return;
    (void)uploadCheckIn(m_service, *m_activeToken, fixes.back());
}

double MacLocationHelper::reportedAccuracy(double meters)
{
    // Example: NaN gives 10, 4.5 gives 10, and 35 stays 35.
    return std::isnan(meters) || meters < leastReportedAccuracy ? leastReportedAccuracy : meters;
}

} // namespace gorvan
