#pragma once

// The brand kit's style table: the palette, the brand spring, the brand font
// "Nunito" and the mascot pictures. Every view of the app takes its colours,
// fonts and motion from here, so a change of the brand is one edit.
//
// The font files and the pictures live in the resource bundle
// "GorvanMac_GorvanMac.bundle", folder "Brand". It is looked for once, in this
// order:
//   1. the app bundle's resource folder: "../Resources" from the folder of
//      the running executable ("Gorvan.app/Contents/MacOS/GorvanMac" beside
//      "Gorvan.app/Contents/Resources");
//   2. the folder of the running executable;
//   3. the copy compiled into the program (Qt resources), so that a program
//      run from the build tree finds it too.
// When a file is missing the app still works: texts fall back to the
// platform's default font and the mascot to a drawn symbol.

#include <array>
#include <map>
#include <optional>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>

#include "brand/motion.h"
#include "brand/pimo-pose.h"

namespace gorvan {

// Looks for the brand bundle among candidate folders and loads what it holds.
// The app uses one process-wide instance through YPBrand; tests build their
// own over temporary folders.
class BrandResources {
public:
    static constexpr const char* bundleName = "GorvanMac_GorvanMac.bundle";
    static constexpr const char* brandFolder = "Brand";
    // One static font file gives one weight: these are the weights the
    // screens use, semibold to black.
    static constexpr std::array<const char*, 4> fontFiles = {
        "Nunito-SemiBold", "Nunito-Bold", "Nunito-ExtraBold", "Nunito-Black",
    };

    explicit BrandResources(QStringList candidateFolders);

    // The candidates of the app, in the order described above.
    static QStringList defaultCandidates();

    // The bundle folder, or absent; searched on first use and kept.
    const std::optional<QString>& bundle();
    // The file `name`.`extension` in the Brand folder of the bundle, when it
    // exists.
    std::optional<QString> brandResourceURL(const QString& name, const QString& extension);
    // The outcome of the one-time font registration: true when every weight
    // was registered.
    bool fontRegistered();
    // The pose's picture, webp before png; only successful loads are kept,
    // so a missing or undecodable picture is looked for again next time.
    std::optional<QImage> image(PimoPose pose);

private:
    QStringList m_candidates;
    bool m_searched = false;
    std::optional<QString> m_bundle;
    std::optional<bool> m_fontRegistered;
    std::map<PimoPose, QImage> m_imageCache;
};

namespace YPBrand {

// The palette: opaque sRGB colours.
inline constexpr QColor navy{31, 70, 119};        // #1F4677
inline constexpr QColor teal{47, 163, 172};       // #2FA3AC
inline constexpr QColor darkTeal{26, 111, 118};   // #1A6F76
inline constexpr QColor amber{232, 163, 61};      // #E8A33D
inline constexpr QColor coral{224, 93, 85};       // #E05D55
inline constexpr QColor green{76, 176, 110};      // #4CB06E
inline constexpr QColor violet{139, 124, 232};    // #8B7CE8
inline constexpr QColor cream{251, 246, 238};     // #FBF6EE
inline constexpr QColor ink{22, 49, 79};          // #16314F
inline constexpr QColor slate{77, 100, 128};      // #4D6480
inline constexpr QColor sand{232, 223, 208};      // #E8DFD0

// The brand spring.
inline constexpr YPSpring spring{0.45, 0.7, 0};

// The brand font's weights, as the screens name them.
enum Weight : int { semibold = 600, bold = 700, heavy = 800, black = 900 };

inline constexpr const char* fontFamily = "Nunito";

// Nunito at `size` points (pixels of the 72-dpi logical screen) and `weight`;
// registers the font files on first use.
QFont font(double size, int weight);

// The process-wide resources over the default candidates.
BrandResources& resources();
const std::optional<QString>& bundle();
std::optional<QString> brandResourceURL(const QString& name, const QString& extension);
bool fontRegistered();
std::optional<QImage> image(PimoPose pose);

} // namespace YPBrand

} // namespace gorvan
