#pragma once

// One location check-in of this machine, sent right after pairing: the
// helper asks for permission when none was decided yet and, once allowed, for
// a single fix, which goes to the service through the guard's relay. Failures
// of any kind end silently; the pairing does not depend on them.
//
// The helper lives on the GUI thread; its source reports there too. The
// upload runs as a task of its own that holds only the values it sends.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "app-state/app-dependencies.h"

QT_BEGIN_NAMESPACE
class QGeoPositionInfoSource;
QT_END_NAMESPACE

namespace gorvan {

struct LocationFix {
    double latitude = 0;
    double longitude = 0;
    // Metres; not a number when the source does not tell.
    double horizontalAccuracy = 0;
};

// Whether the app may locate the machine, in the system's own terms.
enum class LocationAuthorization { notDetermined, restricted, denied, authorizedAlways, authorizedWhenInUse };

// The machine's positioning as the helper uses it. Reports arrive as signals
// on the thread the source lives on.
class LocationSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual LocationAuthorization authorization() const = 0;
    // Asks the user; the answer comes through authorizationChanged().
    virtual void requestWhenInUseAuthorization() = 0;
    // Asks for one fix; it comes through updated() or failed().
    virtual void requestLocation() = 0;

Q_SIGNALS:
    void authorizationChanged();
    // The fixes of one update, the most recent last.
    void updated(const std::vector<gorvan::LocationFix>& fixes);
    void failed();
};

// Qt Positioning's default source. This platform has no permission to ask
// for: the positioning service asks the user itself when a fix is wanted, so
// the source counts as allowed until the service refuses access; a machine
// without any positioning counts as restricted. Fixes by network rather than
// satellite are preferred: a hundred metres is close enough.
class QtLocationSource final : public LocationSource {
    Q_OBJECT

public:
    explicit QtLocationSource(QObject* parent = nullptr);

    LocationAuthorization authorization() const override;
    void requestWhenInUseAuthorization() override;
    void requestLocation() override;

private:
    QGeoPositionInfoSource* m_source = nullptr;
    bool m_refused = false;
};

class MacLocationHelper final : public QObject, public LocationCheckIn {
    Q_OBJECT

public:
    // Check-ins go out through `service` (sendLocation).
    MacLocationHelper(std::shared_ptr<LocationSource> source, std::shared_ptr<ServiceLink> service,
        QObject* parent = nullptr);

    // The app's one helper, made on first use (on the GUI thread) with Qt
    // Positioning and the process-wide service client; kept for the life of
    // the process.
    static std::shared_ptr<MacLocationHelper> shared();

    // Remembers the token (replacing an earlier one) and, as the permission
    // stands, asks for it or for one fix.
    void requestCheckIn(std::string bearer) override;

    const std::optional<std::string>& activeToken() const { return m_activeToken; }

    // The accuracy a check-in reports: at least 10 metres, and 10 when the
    // source gave no number.
    static double reportedAccuracy(double meters);

private:
    void didChangeAuthorization();
    void didUpdateLocations(const std::vector<LocationFix>& fixes);
    void sendCheckIn(const std::vector<LocationFix>& fixes);

    std::shared_ptr<LocationSource> m_source;
    std::shared_ptr<ServiceLink> m_service;
    std::optional<std::string> m_activeToken;
};

} // namespace gorvan
