/*
 * Turns the store's state into what the child's home screen shows. This is one status (symbol,
 * color, Pimo pose, texts and a final flag), a list of warnings keyed by name, the install
 * button's title, a screen-time line, offline minutes, the ready flag and the service check. Every
 * function only reads the store and decides by a fixed order of checks, so the first case that
 * matches wins.
 */
#include "screens/child-home-status.h"

#include "app-state/app-store.h"
#include "app-state/app-texts.h"
#include "brand/theme.h"

namespace gorvan {

namespace {

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

constexpr const char* notFiltering = "Strony nie są teraz blokowane.";

} // namespace

MacChildHomeStatus childHomeStatus(MacAppStore& store)
{
    // The order is pause, then a running daemon, then a bypass; the last field is true only in the
    // final fallback.
    if (store.protectionPaused()) {
        AppClock& clock = *store.dependencies().clock;
        // The pause's end is written against the store's own clock and calendar, so tests can fix
        // the time.
        const std::string until = pauseUntilText(store.pausedUntil(), clock.now(), clock.calendar());
        return {text("pause.circle.fill"), GVTheme::amber, PimoPose::przytul,
            text("Rodzic wstrzymał ochronę na chwilę."), text("Ochrona wstrzymana"),
            text("Wstrzymanie trwa ") + QString::fromStdString(until) + text("."), false};
    }
    if (store.daemonActive())
        return {text("checkmark.shield.fill"), GVTheme::green, PimoPose::ochrona, text("Pimo czuwa. Miłego dnia!"),
            text("Ochrona działa"), text("Ten Mac jest pod opieką YoPimo."), false};
    // Reached only while the daemon is not active; a running daemon with a bypass still reports
    // working, and childHomeWarnings carries the bypass.
    if (store.dnsBypassed())
        return {text("exclamationmark.triangle.fill"), GVTheme::amber, PimoPose::zagadka,
            text("Coś omija ochronę. Daj znać rodzicowi."), text("Ochrona jest omijana"), text(notFiltering), false};
    return {text("exclamationmark.triangle.fill"), GVTheme::amber, PimoPose::zagadka,
        text("Coś mi nie działa. Zawołaj rodzica."), text("Ochrona nie działa"), text(notFiltering), true};
}

std::vector<MacChildWarning> childHomeWarnings(const MacAppStore& store)
{
    std::vector<MacChildWarning> warnings;
    // A pause withdraws the filter on purpose: what it leaves open is no news.
    if (!store.protectionPaused()) {
        if (store.dnsBypassed())
            warnings.push_back({QStringLiteral("dnsBypassWarning"),
                text("Inny program (np. VPN) albo zmienione ustawienia sieci omijają ochronę YoPimo. Wyłącz ten "
                     "program, a ochrona wróci sama.")});
        // Given only while the daemon runs, since a stopped daemon already shows as not working.
        if (store.daemonActive() && !store.packetFilterActive())
            warnings.push_back({QStringLiteral("packetFilterWarning"),
                text("Dodatkowe zabezpieczenie przed obchodzeniem ochrony jest wyłączone, bo zaporą systemową "
                     "zarządza inny program (np. VPN) albo nie udało się go włączyć. Blokowanie stron działa "
                     "dalej.")});
    }
    // The admin warning is outside the pause check, so it shows even during a pause.
    if (store.accountIsAdmin())
        warnings.push_back({QStringLiteral("adminWarning"),
            text("Rodzicu: konto macOS, na którym działa teraz YoPimo, ma uprawnienia administratora. Jeśli "
                 "korzysta z niego dziecko, może samo wyłączyć ochronę. Dziecku załóż zwykłe konto bez uprawnień "
                 "administratora (Ustawienia systemowe > Użytkownicy i grupy).")});
    // An administrator can change the app anyway; the warning above says more.
    if (store.appBundleUnlocked() && !store.accountIsAdmin())
        warnings.push_back({QStringLiteral("appFolderWarning"),
            text("Rodzicu: z tego konta macOS można zmienić samą aplikację YoPimo w folderze Aplikacje, więc "
                 "dziecko mogłoby podmienić ją na starszą wersję. Zaloguj się na konto administratora i skopiuj "
                 "YoPimo do folderu Aplikacje jeszcze raz, zastępując obecną.")});
    if (store.legacyPairingWarning())
        warnings.push_back({QStringLiteral("legacyWarning"),
            text("Rodzicu: ten Mac połączono starszą wersją YoPimo. Odłącz go PIN-em i połącz ponownie nowym "
                 "kodem z Panelu Rodzica.")});
    return warnings;
}

std::optional<QString> childInstallButtonTitle(const MacAppStore& store, bool notWorking)
{
    // Not working gives "Włącz ochronę", even when an update is also due; working with an update
    // due gives "Zaktualizuj ochronę"; working and current gives no button.
    if (!notWorking && !store.helperNeedsUpdate())
        return std::nullopt;
    // Switching protection on says more than updating it.
    return store.helperNeedsUpdate() && !notWorking ? text("Zaktualizuj ochronę") : text("Włącz ochronę");
}

std::optional<QString> childScreenTimeLine(const MacAppStore& store)
{
    if (store.protectionPaused())
        return std::nullopt;
    // screenTimeText decides whether there is a line at all; none means no line here.
    const auto line = screenTimeText(store.screenMinutesLeft(), store.screenLimitReached());
    if (!line)
        return std::nullopt;
    return QString::fromStdString(*line);
}

qint64 childOfflineMinutes(const MacAppStore& store)
{
    // Only the minutes of prideProgress are used.
    return prideProgress(store.childPride()).minutes;
}

bool childReadyFlag(const MacAppStore& store)
{
    // A busy store is not ready even while the daemon runs.
    return store.daemonActive() && !store.isBusy();
}

MacServiceCheck childServiceCheck(const MacAppStore& store)
{
    // Busy outranks everything, so the check waits for the password even when the daemon already
    // runs.
    if (store.isBusy())
        return {YPCheckState::waiting, text("Wpisz hasło administratora w okienku macOS."), false};
    if (store.daemonActive())
        return {YPCheckState::done, text("Filtr działa na tym Macu."), false};
    // Installing again does not stop another program going round the filter.
    if (store.dnsBypassed())
        return {YPCheckState::problem, text("Inny program (np. VPN) omija ochronę."), false};
    // Only this case sets the last flag to true.
    return {YPCheckState::problem, text("Ochrona jeszcze nie działa."), true};
}

} // namespace gorvan
