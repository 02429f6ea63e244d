// The store's tests run its coroutines on a real event loop and its windows
// on the offscreen platform (set by CTest). Listing the tests needs no
// application at all.

#include <QApplication>
#include <gtest/gtest.h>

#include "app-state/worker.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    const int failed = RUN_ALL_TESTS();
    // Work a test left on the app's workers (a PIN record being derived) must
    // not outlive the libraries it uses, which end with the process.
    gorvan::appWorkerPool()->waitForDone();
    return failed;
}
