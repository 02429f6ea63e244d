/*
 * Tests MacLocationHelper, which answers a check-in request in steps: it obtains "always" location
 * permission, asks for one fix and uploads it through the service link with the token it was
 * given. FakeLocationSource lets a test set the permission state and answer a permission request
 * through authorizationChanged. It also pushes batches of fixes through updated, while
 * FakeServiceLink records the uploads. Only an undecided permission leads to a request; any other
 * state short of "always" ends the check-in silently.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "api/api-error.h"
#include "app-state/location-helper.h"
#include "store-fakes.h"

using namespace gorvan;
using namespace gorvan::testing;

namespace {

// A positioning source whose permission the test decides and whose fixes it delivers.
class FakeLocationSource final : public LocationSource {
public:
    LocationAuthorization authorization() const override { return status; }
    void requestWhenInUseAuthorization() override { ++permissionRequests; }
    void requestLocation() override { ++fixRequests; }

    // The user answers the permission request.
    void decide(LocationAuthorization answer)
    {
        status = answer;
        Q_EMIT authorizationChanged();
    }
    void deliver(std::vector<LocationFix> fixes) { Q_EMIT updated(fixes); }

    LocationAuthorization status = LocationAuthorization::notDetermined;
    int permissionRequests = 0;
    int fixRequests = 0;
};

struct Helper {
    std::shared_ptr<FakeLocationSource> source = std::make_shared<FakeLocationSource>();
    std::shared_ptr<FakeServiceLink> service = std::make_shared<FakeServiceLink>();
    // Declared after source and service, so member initialisation hands the helper both.
    MacLocationHelper helper{source, service};
};

} // namespace

TEST(LocationHelper, AskingForPermissionFirstThenOneFixThenOneCheckInThroughTheRelay)
{
    Helper h;
    // The permission starts undetermined, so the helper asks for it and waits, without asking for
    // a fix yet.
    h.helper.requestCheckIn("via-root-guard");
    EXPECT_EQ(h.source->permissionRequests, 1);
    EXPECT_EQ(h.source->fixRequests, 0);

    // The answer emits authorizationChanged, on which the helper asks for its fix.
    h.source->decide(LocationAuthorization::authorizedAlways);
    EXPECT_EQ(h.source->fixRequests, 1);
    h.source->deliver({{52.23, 21.01, 65}});
    ASSERT_EQ(h.service->location.count(), 1u);
    EXPECT_EQ(h.service->location.calls[0], (std::vector<std::string>{"via-root-guard"}));
    EXPECT_DOUBLE_EQ(h.service->locations[0].latitude, 52.23);
    EXPECT_DOUBLE_EQ(h.service->locations[0].longitude, 21.01);
    EXPECT_DOUBLE_EQ(h.service->locations[0].accuracy, 65);
}

TEST(LocationHelper, WithoutPermissionNothingIsAskedOrSent)
{
    for (const auto status : {LocationAuthorization::denied, LocationAuthorization::restricted,
             LocationAuthorization::authorizedWhenInUse}) {
        Helper h;
        h.source->status = status;
        h.helper.requestCheckIn("via-root-guard");
        EXPECT_EQ(h.source->permissionRequests, 0);
        EXPECT_EQ(h.source->fixRequests, 0);
    }
}

TEST(LocationHelper, SendsOnlyTheLastFixOfAnUpdateAndNothingBeforeARequest)
{
    Helper h;
    h.source->status = LocationAuthorization::authorizedAlways;
    // Fixes with no pending request, and an empty batch, upload nothing.
    h.source->deliver({{1, 1, 20}});
    h.source->deliver({});
    EXPECT_EQ(h.service->location.count(), 0u);

    h.helper.requestCheckIn("via-root-guard");
    EXPECT_EQ(h.source->fixRequests, 1);
    // Only the last fix of the batch, {3, 3, 3}, is sent, and its 3 m accuracy is raised to 10.
    h.source->deliver({{1, 1, 20}, {2, 2, 30}, {3, 3, 3}});
    ASSERT_EQ(h.service->locations.size(), 1u);
    EXPECT_DOUBLE_EQ(h.service->locations[0].latitude, 3);
    EXPECT_DOUBLE_EQ(h.service->locations[0].accuracy, 10);

    // A failed upload is nobody's concern.
    h.service->location.throws(MacError(-20, "Usługa ochrony YoPimo nie odpowiada."));
    // This later update is still uploaded, and the error its upload throws does not escape
    // deliver.
    h.source->deliver({{4, 4, 40}});
    EXPECT_EQ(h.service->location.count(), 2u);
}

TEST(LocationHelper, TheReportedAccuracyIsAtLeastTenMetres)
{
    // Negative and NaN accuracies also become 10, while values of 10 or more pass unchanged.
    EXPECT_EQ(MacLocationHelper::reportedAccuracy(3), 10);
    EXPECT_EQ(MacLocationHelper::reportedAccuracy(-1), 10);
    EXPECT_EQ(MacLocationHelper::reportedAccuracy(std::nan("")), 10);
    EXPECT_EQ(MacLocationHelper::reportedAccuracy(10), 10);
    EXPECT_EQ(MacLocationHelper::reportedAccuracy(65), 65);
}
