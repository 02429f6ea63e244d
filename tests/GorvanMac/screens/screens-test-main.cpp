// The screens' tests drive the real store on its fakes and paint on the
// offscreen platform (set by CTest), in the app's own look. Listing the tests
// needs no application at all.

#include <QApplication>
#include <gtest/gtest.h>

#include "app-state/worker.h"

#include "brand/motion.h"
#include "screens/app-appearance.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    gorvan::applyBrandAppearance(app);
    // Every change lands at once: the tests look at settled states.
    gorvan::YPMotion::setAnimationsEnabled(false);
    const int failed = RUN_ALL_TESTS();
    // Work a test left on the app's workers (a PIN record being derived) must
    // not outlive the libraries it uses, which end with the process.
    gorvan::appWorkerPool()->waitForDone();
    return failed;
}
