/*
 * Checks that openParentPanel hands a well-formed address to the given opener once, hands nothing
 * on for malformed ones, and that the default address is the service origin's root page.
 */
#include "brand/parent-panel.h"

#include <vector>

#include <gtest/gtest.h>

using namespace gorvan;

TEST(OpenParentPanel, OpensAWellFormedAddressAndIgnoresOthersSilently)
{
    std::vector<QUrl> opened;
    // Records each address instead of opening it, so the test can count the calls.
    const UrlOpener record = [&opened](const QUrl& url) { opened.push_back(url); };
    openParentPanel(QStringLiteral("https://panel.example.test/"), record);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://panel.example.test/")));

    // An empty string, a host containing a space, and an unclosed IPv6 bracket: none of them may
    // reach the opener.
    for (const char* bad : {"", "https://exa mple.test/", "http://[::1"})
        openParentPanel(QString::fromUtf8(bad), record);
    EXPECT_EQ(opened.size(), 1u);
}

TEST(OpenParentPanel, DefaultsToTheRootPageOfTheServiceOrigin)
{
    EXPECT_EQ(defaultParentPanelAddress(), QStringLiteral(GORVAN_SERVICE_ORIGIN "/"));
}
