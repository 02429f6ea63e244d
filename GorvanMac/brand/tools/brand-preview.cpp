// Renders the brand kit's views and controls to PNG files so people can look
// at them: GorvanBrandPreview <output folder>. Runs on any Qt platform; use
// QT_QPA_PLATFORM=offscreen where there is no display. Motion is switched off
// so every picture shows the settled state.

#include <cstdio>
#include <functional>

#include <QApplication>
#include <QDir>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "brand/back-toolbar-item.h"
#include "brand/background.h"
#include "brand/banner.h"
#include "brand/brand.h"
#include "brand/card.h"
#include "brand/check-row.h"
#include "brand/choice-row.h"
#include "brand/field.h"
#include "brand/filled-button.h"
#include "brand/link-button.h"
#include "brand/logo.h"
#include "brand/pimo-view.h"
#include "brand/primary-button.h"
#include "brand/speech-bubble.h"
#include "brand/status-pill.h"
#include "brand/step-header.h"
#include "brand/step-page.h"
#include "brand/step-tile.h"
#include "brand/symbols.h"
#include "brand/theme.h"

using namespace gorvan;

namespace {

// The folder every picture goes into; main sets it once, before the first render call, and render
// only reads it.
QDir g_output;
// Counts pictures that could not be saved; a failed save does not stop the run, and main turns any
// nonzero count into exit status 1 at the end.
int g_failures = 0;

// Lays `content` on the brand background at `width` and writes it out at
// twice the size.
void render(const QString& name, int width, const std::function<void(QVBoxLayout*)>& content,
    const std::function<void()>& afterShow = {})
{
    // The page lives on the stack, so it and every widget that content added under it are
    // destroyed when render returns, and each picture starts from fresh widgets.
    YPBackground page;
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(14);
    // content fills the layout first, so the stretch added next always sits below everything it
    // placed and soaks up any extra height.
    content(layout);
    layout->addStretch(1);
    page.setFixedWidth(width);
    page.adjustSize();
    // heightForWidth returns a negative value when the page has no height-for-width layout, and
    // then the size hint's height is used instead; either way the width stays fixed at `width`.
    page.resize(width, page.heightForWidth(width) > 0 ? page.heightForWidth(width) : page.sizeHint().height());
    page.show();
    // Showing the page and processing events lets the layouts settle before afterShow sends its
    // simulated input; the second processEvents below lets the widgets react to that input before
    // painting.
    QApplication::processEvents();
    if (afterShow)
        afterShow();
    QApplication::processEvents();
    // The image is twice the page size and carries a device pixel ratio of 2, so painting in
    // logical units fills every physical pixel: a 420 by 300 page becomes an 840 by 600 PNG.
    QImage image(page.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // Starting from transparent means any area the page leaves unpainted stays transparent in the
    // file rather than holding leftover memory.
    image.fill(Qt::transparent);
    page.render(&image);
    const QString path = g_output.filePath(name + QStringLiteral(".png"));
    if (!image.save(path)) {
        std::fprintf(stderr, "GorvanBrandPreview: cannot write %s\n", qPrintable(path));
        ++g_failures;
    }
}

// Adds a horizontal line to `layout`, which takes ownership of it, and returns the line so the
// caller can place widgets side by side in it.
QHBoxLayout* row(QVBoxLayout* layout, int spacing = 14)
{
    auto* line = new QHBoxLayout;
    line->setSpacing(spacing);
    layout->addLayout(line);
    return line;
}

// Sends only a left-button press at the widget's centre, straight to the widget and never followed
// by a release, so the picture is taken between the two.
void press(QWidget* widget)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent event(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
        Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Delivers an enter event at the centre with no matching leave, so the widget remains in its
// entered state while the page is rendered.
void hover(QWidget* widget)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QEnterEvent event(at, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
}

// The focus-in event goes to the field's inner line edit rather than to the field itself; it does
// not move the application's real keyboard focus.
void focus(GVField* field)
{
    QFocusEvent event(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(field->lineEdit(), &event);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // QApplication takes argc by reference and strips the Qt options it recognises, so this check
    // sees only the arguments that remain after them.
    if (argc < 2) {
        std::fprintf(stderr, "usage: GorvanBrandPreview <output folder>\n");
        return 2;
    }
    g_output = QDir(QString::fromLocal8Bit(argv[1]));
    // mkpath creates the folder together with any missing parents, and also succeeds when the
    // folder already exists.
    if (!g_output.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "GorvanBrandPreview: cannot make %s\n", argv[1]);
        return 1;
    }
    // With motion off, every widget paints its settled state at once, so the single processEvents
    // pass before rendering is enough.
    YPMotion::setAnimationsEnabled(false);

    render(QStringLiteral("logo"), 420, [](QVBoxLayout* l) {
        l->addWidget(new YPLogo(44, YPBrand::navy), 0, Qt::AlignHCenter);
        l->addWidget(new YPLogo(22, YPBrand::amber), 0, Qt::AlignHCenter);
    });
    // Only a spacer goes on this page, so the picture shows the bare background, about 380 units
    // of content plus 24-unit margins top and bottom.
    render(QStringLiteral("background"), 640, [](QVBoxLayout* l) { l->addSpacing(380); });

    render(QStringLiteral("pimo-poses"), 760, [](QVBoxLayout* l) {
        auto* line = row(l, 4);
        // Bottom alignment puts poses of different heights on one baseline, so they can be
        // compared side by side.
        for (PimoPose pose : allPimoPoses)
            line->addWidget(new PimoView(pose, 110), 0, Qt::AlignBottom);
    });
    render(QStringLiteral("pimo-bubble"), 420, [](QVBoxLayout* l) {
        l->addWidget(new PimoView(PimoPose::hej, 150, QStringLiteral("Cześć! Jestem Pimo i pilnuję, żeby w sieci było bezpiecznie.")));
    });
    render(QStringLiteral("pimo-fallback"), 320, [](QVBoxLayout* l) {
        auto* view = new PimoView(PimoPose::zagadka, 140, QStringLiteral("Hmm?"));
        // The picture source returns no picture for any pose, so this page shows how the view
        // draws when it has nothing to load.
        view->setPictureSource([](PimoPose) { return std::nullopt; });
        l->addWidget(view);
    });
    render(QStringLiteral("speech-bubble"), 360, [](QVBoxLayout* l) {
        l->addWidget(new YPSpeechBubble(QStringLiteral("Krótko")), 0, Qt::AlignHCenter);
        l->addWidget(new YPSpeechBubble(QStringLiteral("Długi tekst dymka zawija się na kolejne linie i nigdy nie jest ucinany.")));
    });
    render(QStringLiteral("status-pills"), 560, [](QVBoxLayout* l) {
        auto* line = row(l, 8);
        line->addWidget(new YPStatusPill(QStringLiteral("checkmark.shield.fill"), QStringLiteral("Ochrona działa"), GVTheme::green));
        line->addWidget(new YPStatusPill(QStringLiteral("pause.circle.fill"), QStringLiteral("Pauza"), GVTheme::amber));
        line->addWidget(new YPStatusPill(QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("Błąd"), GVTheme::red));
        line->addStretch(1);
    });
    render(QStringLiteral("step-tiles"), 560, [](QVBoxLayout* l) {
        auto* line = row(l, 10);
        line->addWidget(new YPStepTile(1, QStringLiteral("laptopcomputer"), QStringLiteral("Pobierz aplikację"), YPBrand::teal));
        line->addWidget(new YPStepTile(2, QStringLiteral("lock.shield.fill"), QStringLiteral("Wpisz kod parowania od rodzica"), YPBrand::violet));
        line->addWidget(new YPStepTile(3, QStringLiteral("checkmark.shield.fill"), QStringLiteral("Gotowe"), YPBrand::green));
    });
    render(QStringLiteral("card-and-fields"), 520, [](QVBoxLayout* l) {
        auto* card = new GVCard(14);
        card->addWidget(new GVField(QStringLiteral("Adres e-mail")));
        auto* filled = new GVField(QStringLiteral("Hasło"), true);
        filled->setText(QStringLiteral("tajne"));
        card->addWidget(filled);
        auto* focused = new GVField(QStringLiteral("Kod"), false, true);
        // The object name is how the afterShow step below finds this field again after the page
        // has been shown.
        focused->setObjectName(QStringLiteral("focusedField"));
        focused->setText(QStringLiteral("123 456"));
        card->addWidget(focused);
        card->addWidget(new GVPrimaryButton(QStringLiteral("Zaloguj się"), false, YPBrand::teal));
        l->addWidget(card);
    }, [] {
        // allWidgets lists every widget in the application, but earlier pages were destroyed when
        // their render calls returned, so only this page's field can match the name.
        for (QWidget* w : QApplication::allWidgets()) {
            if (w->objectName() == QStringLiteral("focusedField"))
                focus(static_cast<GVField*>(w));
        }
    });
    render(QStringLiteral("filled-buttons"), 640, [](QVBoxLayout* l) {
        // Two lines of six colours each: the first with compact off and the second with compact
        // on, so both button sizes appear for every colour.
        for (bool compact : {false, true}) {
            auto* line = row(l, 10);
            for (QColor color : {YPBrand::teal, YPBrand::amber, YPBrand::green, YPBrand::coral, YPBrand::navy, GVTheme::red})
                line->addWidget(new GVFilledButton(QStringLiteral("Dalej"), GVFilledStyle{color, false, compact}));
            line->addStretch(1);
        }
        auto* states = row(l, 10);
        auto* pressed = new GVFilledButton(QStringLiteral("Wciśnięty"), GVFilledStyle{YPBrand::coral, false, false});
        pressed->setObjectName(QStringLiteral("pressedButton"));
        states->addWidget(pressed);
        auto* disabled = new GVFilledButton(QStringLiteral("Wyłączony"), GVFilledStyle{YPBrand::teal, false, false});
        // Turning the action off is the only difference from the teal buttons above, which
        // isolates the disabled look.
        disabled->setActionEnabled(false);
        states->addWidget(disabled);
        auto* icon = new GVFilledButton(QStringLiteral("Poproś o pomoc"), GVFilledStyle{YPBrand::coral, false, true});
        icon->setIcon(QStringLiteral("heart.fill"));
        states->addWidget(icon);
        states->addStretch(1);
        l->addWidget(new GVPrimaryButton(QStringLiteral("Łączę…"), true, YPBrand::teal));
        l->addWidget(new GVFilledButton(QStringLiteral("Pełna szerokość"), GVFilledStyle{YPBrand::amber, true, false}));
        auto* links = row(l, 18);
        links->addWidget(new GVLinkButton(QStringLiteral("Otwórz Panel Rodzica"), QStringLiteral("safari.fill"), YPBrand::darkTeal));
        links->addWidget(new GVLinkButton(QStringLiteral("Nie pamiętam hasła"), std::nullopt, YPBrand::slate));
        links->addStretch(1);
    }, [] {
        for (QWidget* w : QApplication::allWidgets()) {
            // The press happens after showing, because the button needs its final size for the
            // centre point that press computes.
            if (w->objectName() == QStringLiteral("pressedButton"))
                press(w);
        }
    });
    render(QStringLiteral("banners"), 600, [](QVBoxLayout* l) {
        l->addWidget(new GVBanner(QStringLiteral("checkmark.circle.fill"), GVTheme::green, QStringLiteral("Gotowe"),
            QStringLiteral("Ochrona została włączona na tym Macu."), QStringLiteral("OK")));
        l->addWidget(new GVBanner(QStringLiteral("exclamationmark.triangle.fill"), GVTheme::red, std::nullopt,
            QStringLiteral("Nie udało się połączyć z serwerem. Sprawdź połączenie z internetem i spróbuj ponownie."),
            QStringLiteral("Zamknij")));
    });
    render(QStringLiteral("step-header-and-page"), 600, [](QVBoxLayout* l) {
        auto* page = new GVStepPage;
        page->addWidget(new GVStepHeader(2, 4, QStringLiteral("Połącz z rodzicem"),
            QStringLiteral("Wpisz kod, który rodzic widzi w swoim panelu.")));
        page->addWidget(new GVField(QStringLiteral("Kod parowania"), false, true));
        page->addWidget(new GVPrimaryButton(QStringLiteral("Dalej"), false, YPBrand::teal));
        l->addWidget(page);
        // The current step, 5, is deliberately larger than the count of 4, so the picture shows
        // how the header draws an out-of-range step.
        l->addWidget(new GVStepHeader(5, 4, QStringLiteral("Wszystkie kroki")));
        // Without a current step, this header is shown with only its title and subtitle.
        l->addWidget(new GVStepHeader(std::nullopt, 4, QStringLiteral("Bez kropek"), QStringLiteral("Tylko tytuł i podtytuł")));
    });
    render(QStringLiteral("choice-rows"), 560, [](QVBoxLayout* l) {
        l->addWidget(new GVChoiceRow(QStringLiteral("person.fill"), QStringLiteral("Ola"),
            QStringLiteral("2 urządzenia"), YPBrand::violet));
        auto* hovered = new GVChoiceRow(QStringLiteral("bell.fill"), QStringLiteral("Alarmy: 3"), std::nullopt, YPBrand::coral);
        hovered->setObjectName(QStringLiteral("hoveredRow"));
        l->addWidget(hovered);
    }, [] {
        for (QWidget* w : QApplication::allWidgets()) {
            if (w->objectName() == QStringLiteral("hoveredRow"))
                hover(w);
        }
    });
    render(QStringLiteral("check-rows"), 600, [](QVBoxLayout* l) {
        l->addWidget(new YPCheckRow(QStringLiteral("Strażnik działa"), QStringLiteral("Filtr DNS jest aktywny."), YPCheckState::done));
        l->addWidget(new YPCheckRow(QStringLiteral("Łączenie"), QStringLiteral("Czekam na odpowiedź strażnika…"), YPCheckState::waiting));
        l->addWidget(new YPCheckRow(QStringLiteral("Filtr wyłączony"),
            QStringLiteral("Ustawienia DNS zostały zmienione. Włącz ochronę ponownie, żeby wszystko działało."),
            YPCheckState::problem, QStringLiteral("Napraw"), [] {}));
    });
    render(QStringLiteral("back-item"), 300, [](QVBoxLayout* l) {
        auto* line = row(l, 10);
        line->addWidget(backToolbarItem([] {}));
        // The second item is given an empty action; the label placed next to it marks the spot in
        // the picture for comparison.
        line->addWidget(backToolbarItem({}));
        line->addWidget(new QLabel(QStringLiteral("← niewidoczny")));
        line->addStretch(1);
    });
    render(QStringLiteral("symbols"), 640, [](QVBoxLayout* l) {
        const QStringList names = {"pawprint.fill", "pawprint", "checkmark", "xmark", "plus", "exclamationmark",
            "chevron.left", "chevron.right", "arrow.right", "heart.fill", "star.fill", "sparkles", "hourglass",
            "checkmark.circle.fill", "pause.circle.fill", "pause.circle", "pause", "plus.circle.fill",
            "minus.circle.fill", "minus.circle", "exclamationmark.triangle.fill", "lock.fill", "lock.open.fill",
            "lock.shield.fill", "checkmark.shield.fill", "clock.fill", "bell.fill", "bell.badge.fill", "person.fill",
            "trash.fill", "phone.fill", "book.fill", "birthday.cake.fill", "paintpalette.fill", "figure.run",
            "safari.fill", "rectangle.portrait.and.arrow.right", "laptopcomputer", "questionmark", "info",
            "unknown.symbol"};
        auto* grid = new QGridLayout;
        grid->setSpacing(6);
        int i = 0;
        for (const QString& name : names) {
            // Six pills per grid row: name i goes to row i / 6 and column i % 6, so the 14th name
            // (i = 13) lands in row 2, column 1; the pill's number, i + 1, ties each picture back
            // to its place in the list.
            grid->addWidget(new YPStatusPill(name, QString::number(i + 1), YPBrand::navy), i / 6, i % 6);
            ++i;
        }
        l->addLayout(grid);
    });
    // Every page is attempted before this point is reached, and the status is 1 if at least one
    // PNG failed to save.
    return g_failures == 0 ? 0 : 1;
}
