// Renders the mascot drawings from their SVG sources to the PNG pictures that
// ship in the brand bundle: GorvanMascotRender <svg folder> <output folder>
// [height]. Every "pimo-*.svg" of the folder becomes "pimo-*.png", `height`
// pixels high (twice the largest size the screens show the mascot at).

#include <cstdio>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: GorvanMascotRender <svg folder> <output folder> [height]\n");
        return 2;
    }
    const QDir source(QString::fromLocal8Bit(argv[1]));
    const QDir output(QString::fromLocal8Bit(argv[2]));
    const int height = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 320;
    if (height <= 0) {
        std::fprintf(stderr, "GorvanMascotRender: the height must be a positive number\n");
        return 2;
    }
    int failures = 0;
    const auto files = source.entryList({QStringLiteral("pimo-*.svg")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        QSvgRenderer renderer(source.filePath(file));
        if (!renderer.isValid()) {
            std::fprintf(stderr, "GorvanMascotRender: cannot read %s\n", qPrintable(file));
            ++failures;
            continue;
        }
        const QSizeF box = renderer.viewBoxF().size();
        const int width = qRound(box.width() * height / box.height());
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        const QString target = output.filePath(QString(file).replace(QStringLiteral(".svg"), QStringLiteral(".png")));
        if (!image.save(target, "PNG")) {
            std::fprintf(stderr, "GorvanMascotRender: cannot write %s\n", qPrintable(target));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
