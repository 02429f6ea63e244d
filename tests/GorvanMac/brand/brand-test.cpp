/*
 * Tests pose-name parsing, the fixed palette, and how BrandResources finds a bundle among
 * candidate folders, picks a picture format and caches what it loads. The first tests build a
 * temporary tree shaped "<candidate>/GorvanMac_GorvanMac.bundle/Brand" holding small solid-colour
 * pictures, so each BrandResources searches only folders the test made. The colour read back from
 * a loaded picture shows which file was served. The last two tests use the YPBrand statics
 * instead, which read the bundle installed with the program, so they depend on that bundle and not
 * on a temporary tree.
 */
#include "brand/brand.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <gtest/gtest.h>

#include "support/temp-dir.h"

using namespace gorvan;
using gorvan::testing::TempDir;

namespace {

// A picture file of the given colour, in the format the extension names.
void writePicture(const QString& path, QColor color)
{
    // Eight by eight, one colour: tests read a single pixel, at (4,4) or (0,0), to tell which file
    // was loaded.
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(color);
    // The Brand folder usually does not exist yet, and the save fails without it, so the whole
    // chain is created first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // In a void helper a failed ASSERT returns only from the helper, but gtest still marks the
    // calling test failed.
    ASSERT_TRUE(image.save(path));
}

QString brandFolder(const TempDir& dir, const std::string& candidate)
{
    // Tests that search dir.path() itself pass an empty candidate here so the bundle sits directly
    // in the search root.
    return QString::fromStdString(dir.file(candidate)) + "/GorvanMac_GorvanMac.bundle/Brand";
}

} // namespace

TEST(PimoPose, ParsesExactCaseNamesOnly)
{
    EXPECT_EQ(pimoPoseFromString("radosc"), PimoPose::radosc);
    // Parsing is exact: "Hej" fails although "hej" is a pose name, and the empty string matches no
    // pose.
    EXPECT_EQ(pimoPoseFromString("Hej"), std::nullopt);
    EXPECT_EQ(pimoPoseFromString(""), std::nullopt);
    std::vector<std::string_view> names;
    for (PimoPose pose : allPimoPoses) {
        names.push_back(toString(pose));
        // Each pose must survive the round trip through its name, so toString and
        // pimoPoseFromString stay in step.
        EXPECT_EQ(pimoPoseFromString(toString(pose)), pose);
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{"hej", "ochrona", "zagadka", "przytul", "zabawa", "radosc"}));
}

TEST(YPBrandPalette, ComponentsAreExactFractionsOf255)
{
    // Navy is compared channel by channel; the other colours by QColor::name, which spells
    // "#rrggbb" in lower case.
    EXPECT_EQ(YPBrand::navy, QColor(0x1F, 0x46, 0x77));
    EXPECT_EQ(YPBrand::teal.name(), "#2fa3ac");
    EXPECT_EQ(YPBrand::darkTeal.name(), "#1a6f76");
    EXPECT_EQ(YPBrand::sand.name(), "#e8dfd0");
    EXPECT_EQ(YPBrand::ink.alpha(), 255);
}

TEST(BrandResources, BundleBesideTheExecutableIsFoundAfterEmptyCandidates)
{
    TempDir dir;
    writePicture(brandFolder(dir, "exe") + "/pimo-hej.png", Qt::red);
    QDir().mkpath(QString::fromStdString(dir.file("resources")));
    // The candidates are tried in order: "resources" exists but holds no bundle, so the search
    // goes on to "exe".
    BrandResources resources({QString::fromStdString(dir.file("resources")), QString::fromStdString(dir.file("exe"))});
    ASSERT_TRUE(resources.bundle());
    EXPECT_EQ(*resources.bundle(), QString::fromStdString(dir.file("exe")) + "/GorvanMac_GorvanMac.bundle");
    EXPECT_TRUE(resources.image(PimoPose::hej));
    // Only a png exists, so asking for a webp URL finds nothing: the lookup does not fall back to
    // another extension.
    EXPECT_FALSE(resources.brandResourceURL("pimo-hej", "webp"));
}

TEST(BrandResources, NoBundleGivesNothingAndIsNotSearchedAgain)
{
    TempDir dir;
    BrandResources resources({QString::fromStdString(dir.path())});
    EXPECT_FALSE(resources.bundle());
    // A bundle that appears later is not seen: the search runs once.
    writePicture(brandFolder(dir, "") + "/pimo-hej.png", Qt::red);
    // The picture written after construction is still not found, because the search result is kept
    // from the first run.
    EXPECT_FALSE(resources.bundle());
    EXPECT_FALSE(resources.image(PimoPose::hej));
    EXPECT_FALSE(resources.fontRegistered());
}

TEST(BrandResources, WebpPictureWinsOverPngAndPngServesAlone)
{
    TempDir dir;
    const QString brand = brandFolder(dir, "");
    // Both formats for hej, only png for radosc and nothing for zagadka cover the three outcomes.
    writePicture(brand + "/pimo-hej.webp", Qt::blue);
    writePicture(brand + "/pimo-hej.png", Qt::red);
    writePicture(brand + "/pimo-radosc.png", Qt::green);
    BrandResources resources({QString::fromStdString(dir.path())});
    const auto hej = resources.image(PimoPose::hej);
    ASSERT_TRUE(hej);
    // webp may be stored lossy: blue, give or take.
    EXPECT_GT(hej->pixelColor(4, 4).blue(), 200);
    EXPECT_LT(hej->pixelColor(4, 4).red(), 50);
    const auto radosc = resources.image(PimoPose::radosc);
    ASSERT_TRUE(radosc);
    EXPECT_EQ(radosc->pixelColor(4, 4), QColor(Qt::green));
    EXPECT_FALSE(resources.image(PimoPose::zagadka));
}

TEST(BrandResources, LoadedPictureIsCachedAndAFailedOneTriedAgain)
{
    TempDir dir;
    const QString brand = brandFolder(dir, "");
    QDir().mkpath(brand);
    {
        QFile garbage(brand + "/pimo-ochrona.png");
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        // Bytes that no image decoder accepts, so the first load fails.
        garbage.write("not a picture");
    }
    BrandResources resources({QString::fromStdString(dir.path())});
    EXPECT_FALSE(resources.image(PimoPose::ochrona));

    QFile::remove(brand + "/pimo-ochrona.png");
    writePicture(brand + "/pimo-ochrona.png", Qt::red);
    // The same pose now loads, which shows the earlier failure was not cached.
    ASSERT_TRUE(resources.image(PimoPose::ochrona));

    // Served from the cache: the file is not read again.
    QFile::remove(brand + "/pimo-ochrona.png");
    const auto cached = resources.image(PimoPose::ochrona);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->pixelColor(0, 0), QColor(Qt::red));
}

TEST(YPBrandFont, EveryWeightTheScreensUseIsNunito)
{
    ASSERT_TRUE(YPBrand::bundle());
    EXPECT_TRUE(YPBrand::fontRegistered());
    // Each weight the screens use is checked for family, exact weight and a 17-pixel size; the
    // weight is streamed into a failure message to show which one failed.
    for (int weight : {YPBrand::semibold, YPBrand::bold, YPBrand::heavy, YPBrand::black}) {
        const QFont font = YPBrand::font(17, weight);
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), "Nunito") << weight;
        EXPECT_EQ(info.weight(), weight) << weight;
        EXPECT_EQ(info.pixelSize(), 17);
    }
}
TEST(YPBrandPictures, EveryPoseHasItsPicture)
{
    for (PimoPose pose : allPimoPoses) {
        const auto image = YPBrand::image(pose);
        ASSERT_TRUE(image) << toString(pose);
        EXPECT_GE(image->height(), 300);  // twice the largest mascot on screen
    }
}
