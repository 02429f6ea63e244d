/*
 * Finds the brand bundle and loads the fonts and mascot pictures from it, caching each outcome in
 * a BrandResources instance. bundle() searches the candidate folders on first use.
 * brandResourceURL builds a path under the bundle's Brand folder and checks that the file exists;
 * fontRegistered and image both go through it. The YPBrand functions forward to one static
 * instance, built over defaultCandidates on first call.
 */
#include "brand/brand.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>

namespace gorvan {

namespace {

QString executableFolder()
{
    // Before an application object exists, the folder is taken from the /proc/self/exe link, which
    // points at the running executable.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

} // namespace

BrandResources::BrandResources(QStringList candidateFolders)
    : m_candidates(std::move(candidateFolders))
{
}

QStringList BrandResources::defaultCandidates()
{
    const QString folder = executableFolder();
    QStringList candidates;
    if (!folder.isEmpty()) {
        // cleanPath collapses the "..", for example /opt/app/bin becomes /opt/app/Resources.
        candidates << QDir::cleanPath(folder + QStringLiteral("/../Resources")) << folder;
    }
    // ":" is the root of the Qt resources, so the compiled-in copy is tried last.
    candidates << QStringLiteral(":");
    return candidates;
}

const std::optional<QString>& BrandResources::bundle()
{
    if (!m_searched) {
        // Set before searching, so a failed search is kept as well and is not repeated.
        m_searched = true;
        for (const QString& folder : m_candidates) {
            const QString path = folder + QLatin1Char('/') + QLatin1String(bundleName);
            // The first candidate that holds a directory of that name wins.
            if (QFileInfo(path).isDir()) {
                m_bundle = path;
                break;
            }
        }
    }
    return m_bundle;
}

std::optional<QString> BrandResources::brandResourceURL(const QString& name, const QString& extension)
{
    const auto& folder = bundle();
    if (!folder)
        return std::nullopt;
    const QString path = *folder + QLatin1Char('/') + QLatin1String(brandFolder) + QLatin1Char('/') + name
        + QLatin1Char('.') + extension;
    // isFile rejects both a missing path and a directory.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

bool BrandResources::fontRegistered()
{
    if (!m_fontRegistered) {
        bool all = true;
        for (const char* file : fontFiles) {
            const auto path = brandResourceURL(QLatin1String(file), QStringLiteral("ttf"));
            // `all` comes last, so every file is still tried after one fails.
            all = path && QFontDatabase::addApplicationFont(*path) >= 0 && all;
        }
        m_fontRegistered = all;
    }
    return *m_fontRegistered;
}

std::optional<QImage> BrandResources::image(PimoPose pose)
{
    // Only successful loads reach the cache, so a hit is always a decoded picture.
    if (auto cached = m_imageCache.find(pose); cached != m_imageCache.end())
        return cached->second;
    // Builds "pimo-" followed by the pose's name.
    const QString name = QStringLiteral("pimo-") + QLatin1String(toString(pose).data(), toString(pose).size());
    auto path = brandResourceURL(name, QStringLiteral("webp"));
    if (!path)
        path = brandResourceURL(name, QStringLiteral("png"));
    if (!path)
        return std::nullopt;
    QImageReader reader(*path);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Converted once here, so the cached image needs no conversion when drawn.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_imageCache.emplace(pose, image);
    return image;
}

namespace YPBrand {

BrandResources& resources()
{
    // A function-local static: built on first use, once per process.
    static BrandResources instance(BrandResources::defaultCandidates());
    return instance;
}

const std::optional<QString>& bundle() { return resources().bundle(); }

std::optional<QString> brandResourceURL(const QString& name, const QString& extension)
{
    return resources().brandResourceURL(name, extension);
}

bool fontRegistered() { return resources().fontRegistered(); }

std::optional<QImage> image(PimoPose pose) { return resources().image(pose); }

QFont font(double size, int weight)
{
    // Registers first, so the family below can resolve to Nunito. Without it, Qt falls back to a
    // default font.
    fontRegistered();
    QFont font(QString::fromLatin1(fontFamily));
    // Rounded to whole pixels with a floor of 1: 13.6 gives 14, and 0.4 gives 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace YPBrand

} // namespace gorvan
