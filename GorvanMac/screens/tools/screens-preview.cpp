// Renders every state of the app's scenes and overlays to PNG files so people
// can look at them: GorvanScreensPreview <output folder>. The store runs over
// stand-ins that never answer, so only the states set here show. Runs on any
// Qt platform; use QT_QPA_PLATFORM=offscreen where there is no display.
// Motion is switched off and the layout settles before each picture, so every
// picture shows the settled state. A picture whose window shows another screen
// than the one it names, or a control its state needs that is missing, ends the
// run with 1 (after writing what it could), so CTest runs it too.

#include <coroutine>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QMessageBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUrl>

#include "app-state/app-store.h"
#include "app-state/production-links.h"
#include "app-state/windows/overlay-windows.h"
#include "brand/back-toolbar-item.h"
#include "brand/field.h"
#include "brand/motion.h"
#include "brand/step-page.h"
#include "platform/user-defaults.h"
#include "brand/filled-button.h"
#include "screens/app-appearance.h"
#include "screens/child-mode-view.h"
#include "screens/main-window.h"
#include "screens/menu-bar-panel.h"
#include "screens/parent-mode-view.h"
#include "screens/pause-shield-overlay-view.h"
#include "screens/praise-popup-modal-view.h"
#include "screens/role-card.h"
#include "screens/role-chooser-view.h"
#include "screens/root-view.h"
#include "screens/window-toolbar.h"

using namespace gorvan;

namespace {

// The folder every picture is saved into. main sets it from the first argument before any picture
// is taken.
QDir g_output;
// Every failed expectation or write adds one. The run carries on after a failure, so one run
// reports them all, and main turns any count above zero into exit code 1.
int g_failures = 0;

// A call that never comes back: the store waits at it for good.
struct Never {
    // Never ready, so every co_await on it suspends.
    bool await_ready() const noexcept { return false; }
    // The handle is neither kept nor resumed, so the coroutine that awaits stays suspended at this
    // point.
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};

template <class T>
QCoro::Task<T> never()
{
    co_await Never{};
    // Nothing resumes the wait.
    throw std::logic_error("a call that never answers answered");
}

// Every guard call answers with a task that never completes, so the store never learns the guard's
// status or the outcome of a pause or unpair.
class SilentGuard final : public GuardLink {
public:
    QCoro::Task<std::optional<MacGuardIPC::GuardStatus>> status() override
    {
        return never<std::optional<MacGuardIPC::GuardStatus>>();
    }
    QCoro::Task<MacGuardIPC::PauseResult> pause(std::string, std::optional<Timestamp>) override
    {
        return never<MacGuardIPC::PauseResult>();
    }
    QCoro::Task<MacGuardIPC::UnpairResult> unpair(std::string) override { return never<MacGuardIPC::UnpairResult>(); }
};

// Every service call answers the same way, so no policy, children, alerts or sign-in answer ever
// reaches the store. Only what the tool sets through the store's setters can show.
class SilentService final : public ServiceLink {
public:
    QCoro::Task<Policy> fetchPolicy(std::string) override { return never<Policy>(); }
    QCoro::Task<MacOfflinePride> fetchOfflinePride(std::string) override { return never<MacOfflinePride>(); }
    QCoro::Task<> ackOfflinePraise(std::string, std::string) override { return never<void>(); }
    QCoro::Task<std::vector<MacChild>> listChildren() override { return never<std::vector<MacChild>>(); }
    QCoro::Task<std::vector<MacAlert>> listAlerts() override { return never<std::vector<MacAlert>>(); }
    QCoro::Task<> logOut() override { return never<void>(); }
    QCoro::Task<std::optional<MacTolvexNotification>> fetchTolvexNotification() override
    {
        return never<std::optional<MacTolvexNotification>>();
    }
    QCoro::Task<> markTolvexNotificationSeen(std::string) override { return never<void>(); }
    QCoro::Task<MacMeResponse> login(std::string, std::string) override { return never<MacMeResponse>(); }
    QCoro::Task<MacMeResponse> registerAccount(std::string, std::string) override { return never<MacMeResponse>(); }
    QCoro::Task<MacMeResponse> me() override { return never<MacMeResponse>(); }
    QCoro::Task<> createChild(std::string) override { return never<void>(); }
    QCoro::Task<MacPairingCode> createPairingCode(std::string) override { return never<MacPairingCode>(); }
    QCoro::Task<Policy> lockNow(std::string, bool) override { return never<Policy>(); }
    QCoro::Task<> unlockTemporary(std::string, std::int64_t) override { return never<void>(); }
    QCoro::Task<> remoteUnpair(std::string) override { return never<void>(); }
    QCoro::Task<> sendOfflinePraise(std::string, std::string, std::string) override { return never<void>(); }
    QCoro::Task<> setAgeProfile(std::string, std::int64_t) override { return never<void>(); }
    QCoro::Task<MacClaimResponse> claimPairing(std::string, std::string) override { return never<MacClaimResponse>(); }
    QCoro::Task<> sendRequest(std::string, std::string) override { return never<void>(); }
    QCoro::Task<> logOfflineMission(std::string, std::string, std::int64_t) override { return never<void>(); }
    QCoro::Task<> sendLocation(std::string, double, double, double) override { return never<void>(); }
};

// Holds nothing: reads come back empty, writes report failure and removals do nothing, so no
// secret kept on this machine is read into the pictures.
class EmptySecrets final : public platform::SecretStore {
public:
    std::optional<platform::Bytes> read(std::string_view, std::string_view) override { return std::nullopt; }
    bool write(std::string_view, std::string_view, const platform::Bytes&) override { return false; }
    void remove(std::string_view, std::string_view) override {}
};

// Reports the helper as current and the app bundle as locked. The install and uninstall tasks
// never finish, so a picture can show a busy state but never its outcome.
class NoGuardSetup final : public GuardSetup {
public:
    bool installedHelperDiffers() override { return false; }
    bool isAppBundleModifiable() override { return false; }
    QCoro::Task<> installPreflight() override { return never<void>(); }
    QCoro::Task<> installGuard(std::optional<MacChildCredentials>) override { return never<void>(); }
    QCoro::Task<bool> uninstallGuard() override { return never<bool>(); }
};

class NoLocation final : public LocationCheckIn {
public:
    // Check-in requests are dropped.
    void requestCheckIn(std::string) override {}
};

class NeverWakes final : public Sleeper {
public:
    // A sleep that never ends, so nothing the store does after such a wait ever runs in this tool.
    QCoro::Task<> sleep(std::chrono::milliseconds) override { return never<void>(); }
};

void fail(const QString& what)
{
    // The message goes to stderr, so CTest's log shows why the run failed.
    std::fprintf(stderr, "GorvanScreensPreview: %s\n", qPrintable(what));
    ++g_failures;
}

void expect(bool holds, const QString& what)
{
    if (!holds)
        fail(what);
}

void save(const QImage& image, const QString& name)
{
    const QString path = g_output.filePath(name + QStringLiteral(".png"));
    // A file that cannot be written counts as a failure but does not stop the pictures after it.
    if (!image.save(path))
        fail(QStringLiteral("cannot write %1").arg(path));
}

QImage grab(QWidget& widget)
{
    // The image is twice the widget's size at a device pixel ratio of 2, so a 960 x 720 window
    // becomes a 1920 x 1440 PNG drawn at high-density sharpness.
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // Cleared to transparent first, so parts the widget does not paint stay see-through instead of
    // holding stray memory.
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

// Where every widget under `widget` stands and whether it shows.
struct Placement {
    const QWidget* widget;
    QRect geometry;
    bool visible;
    // The defaulted equality compares pointer, geometry and visibility, so settle sees any move,
    // resize, show or hide.
    bool operator==(const Placement&) const = default;
};

std::vector<Placement> layoutOf(QWidget& widget)
{
    // The widget comes first, then every descendant. A widget added or removed changes the
    // vector's length or order, so the comparison also catches widgets that come and go.
    std::vector<Placement> placements{{&widget, widget.geometry(), widget.isVisible()}};
    for (const QWidget* child : widget.findChildren<QWidget*>())
        placements.push_back({child, child->geometry(), child->isVisible()});
    return placements;
}

// Lets the event loop run until nothing under `widget` moves, comes or goes
// for several turns running. Views draw a new page at the next turn, a widget
// put into a shown layout is placed and shown at the turns after, and a
// toolbar item comes later still: one turn is not enough for any picture.
void settle(QWidget& widget, const QString& name)
{
    // Three unchanged turns in a row count as settled. After 40 turns the loop stops anyway, and
    // the expect below records that the widget never settled.
    constexpr int calmTurns = 3;
    constexpr int mostTurns = 40;
    std::vector<Placement> last = layoutOf(widget);
    int calm = 0;
    for (int turn = 0; turn < mostTurns && calm < calmTurns; ++turn) {
        QApplication::processEvents();
        // Deferred deletes are sent on their own, since processEvents does not handle them here. A
        // page torn down with deleteLater then really goes, and drops out of the next snapshot.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::vector<Placement> next = layoutOf(widget);
        // Any change starts the count again. For example, with changes after turns 0 and 1 and
        // none after turns 2, 3 and 4, calm reaches 3 at turn 4 and the loop ends.
        calm = next == last ? calm + 1 : 0;
        last = std::move(next);
    }
    expect(calm == calmTurns, QStringLiteral("%1 keeps changing").arg(name));
}

// Shows `widget` at `size` (its own when empty) and lets it settle. A
// widget whose content needs more than the size asked of it, such as a
// shield taller than its screen, would be drawn larger: that fails the run.
void showAt(QWidget& widget, QSize size = {})
{
    // An empty size means the widget's own: adjustSize sets it from the widget's hint, and the
    // size read back is then resized to again.
    const bool asked = !size.isEmpty();
    if (!asked) {
        widget.adjustSize();
        size = widget.size();
    }
    // The size is set before the widget is shown, so its first layout happens at the size of the
    // picture.
    widget.resize(size);
    widget.show();
    settle(widget, widget.objectName());
    // Only checked when a size was asked for. A layout whose minimum exceeds the request grows the
    // widget, and the picture would then be drawn at the wrong size.
    expect(!asked || widget.size() == size, QStringLiteral("%1 is %2 x %3, not the %4 x %5 asked")
                                                .arg(widget.objectName())
                                                .arg(widget.width())
                                                .arg(widget.height())
                                                .arg(size.width())
                                                .arg(size.height()));
}

// Writes `widget` out at twice its size once it has settled.
void picture(QWidget& widget, const QString& name)
{
    // It settles again, because whatever was done after the show, such as typing, hovering or
    // scrolling, can move things once more.
    settle(widget, name);
    save(grab(widget), name);
}

// Shows `widget`, does `afterShow` on the shown widget and writes it out.
void render(QWidget& widget, const QString& name, QSize size = {}, const std::function<void()>& afterShow = {})
{
    showAt(widget, size);
    // afterShow runs on the settled widget, so it acts on the final page rather than on one about
    // to be replaced.
    if (afterShow)
        afterShow();
    picture(widget, name);
    // Hidden after its picture, so the next showAt on the same widget shows it afresh.
    widget.hide();
}

// A control that a picture's state needs; its absence fails the run.
template <class T>
T* control(QWidget* within, const char* objectName, const QString& picture)
{
    // A null container counts as missing too, so callers can pass a page that may not exist and
    // get one failure instead of a crash.
    T* found = within ? within->findChild<T*>(QString::fromLatin1(objectName)) : nullptr;
    expect(found != nullptr, QStringLiteral("%1: no %2 on the page").arg(picture, QString::fromLatin1(objectName)));
    return found;
}

void hover(QWidget* widget)
{
    // An enter event is sent straight to the widget's centre with no real pointer involved, so the
    // widget takes on its hover look for the picture.
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QEnterEvent event(at, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
}

MacChildCredentials paired()
{
    // Used wherever a picture needs a child whose device is already paired.
    return MacChildCredentials{"dev-1", std::string(MacAppStore::relayMarker), "Ola"};
}

MacOfflinePraise praise(std::string message, std::optional<std::string> idea)
{
    MacOfflinePraise praise;
    // Every praise made here shares this id.
    praise.id = "praise-1";
    praise.message = std::move(message);
    praise.ritualIdea = std::move(idea);
    return praise;
}

// Puts the store back to a fresh app's state between pictures.
void reset(MacAppStore& store)
{
    // Clears the fields the sections share. Fields only one section touches are cleared by that
    // section: resetChild, the loop over child states, and the end of renderParentScreens.
    store.setMode(MacAppStore::Mode::chooser);
    store.setChildCreds(std::nullopt);
    store.setDaemonActive(false);
    store.setDnsBypassed(false);
    store.setProtectionPaused(false);
    store.setSosSending(false);
    store.setSosSent(false);
    store.setScreenLimitReached(false);
    store.setMissionCooldownRemaining(0);
    store.setActivePraisePopup(std::nullopt);
    store.setRemoteNotif(std::nullopt);
    store.setErrorMessage(std::nullopt);
    store.setBannerMessage(std::nullopt);
}

const char* childPageName(MacChildModeView::Screen screen)
{
    using Screen = MacChildModeView::Screen;
    // Every listed screen maps to the object name its page carries, which is what
    // expectChildScreen compares with.
    switch (screen) {
    case Screen::home: return "childHome";
    case Screen::ready: return "childReady";
    case Screen::pride: return "childPride";
    case Screen::help: return "childHelp";
    case Screen::parentMenu: return "childParentMenu";
    case Screen::pause: return "childPause";
    case Screen::unpair: return "childUnpair";
    case Screen::uninstall: return "childUninstall";
    }
    // Reached only for a value outside the listed cases.
    return "";
}

const char* wizardPageName(MacChildModeView::PairStep step)
{
    using PairStep = MacChildModeView::PairStep;
    switch (step) {
    case PairStep::welcome: return "wizardWelcome";
    case PairStep::code: return "wizardCode";
    case PairStep::pin: return "wizardPin";
    case PairStep::name: return "wizardName";
    }
    return "";
}

QString pageName(const MacChildModeView& child)
{
    // With no page drawn the name is empty, which no name from the switches equals, so the check
    // fails.
    return child.page() ? child.page()->objectName() : QString();
}

// The drawn page and the toolbar's back item are those of the screen named;
// the back item is there on every screen but the home.
void expectChildScreen(MacMainWindow& window, MacChildModeView& child, MacChildModeView::Screen screen,
    const QString& picture)
{
    const QString wanted = QString::fromLatin1(childPageName(screen));
    expect(child.screen() == screen && pageName(child) == wanted,
        QStringLiteral("%1 shows %2, not %3").arg(picture, pageName(child), wanted));
    // The back item belongs to the root view's toolbar, not to the child view, so it is looked up
    // through the window.
    auto* back = qobject_cast<GVBackButton*>(window.rootView()->toolbar().item());
    const bool wantsBack = screen != MacChildModeView::Screen::home;
    // Visibility is required on every screen. hasBack and isEnabled must both equal whether the
    // screen is anything but the home: the home wants a visible item that has no back and is
    // disabled.
    expect(back && back->isVisible() && back->hasBack() == wantsBack && back->isEnabled() == wantsBack,
        QStringLiteral("%1: the back item is not that of its screen").arg(picture));
}

void expectWizardStep(MacChildModeView& child, MacChildModeView::PairStep step, const QString& picture)
{
    const QString wanted = QString::fromLatin1(wizardPageName(step));
    expect(child.pairStep() == step && pageName(child) == wanted,
        QStringLiteral("%1 shows %2, not %3").arg(picture, pageName(child), wanted));
}

// Shows the paired child's `screen` in `window` as a person reaches it: the
// view opens on the home each time it appears, so the screen is chosen once
// the window shows.
MacChildModeView* openChildScreen(MacMainWindow& window, MacChildModeView::Screen screen, QSize size,
    const QString& picture)
{
    auto* child = window.findChild<MacChildModeView*>();
    if (!child) {
        fail(QStringLiteral("%1: child mode shows no child view").arg(picture));
        return nullptr;
    }
    // The URL opener is replaced by one that does nothing, so no screen can open the browser
    // during the run.
    child->setUrlOpener([](const QUrl&) {});
    showAt(window, size);
    // The screen is set only after showAt, then settled again, so the chosen page has replaced the
    // home before the picture is taken.
    child->setScreen(screen);
    settle(window, picture);
    return child;
}

// Types into a field of the page on display.
void typeInto(MacChildModeView& child, const char* field, const QString& text, const QString& picture)
{
    // A missing field is reported by control, and the typing is skipped.
    if (auto* target = control<GVField>(child.page(), field, picture))
        target->setText(text);
}

void press(MacChildModeView& child, const char* button, const QString& picture)
{
    // A missing button is reported by control, and the click is skipped.
    if (auto* found = control<GVFilledButton>(child.page(), button, picture))
        found->click();
}

// The child's pairing wizard, home and ready screens in the main window.
void renderChildScreens(MacAppStore& store, const MacSceneCommands& commands)
{
    using PairStep = MacChildModeView::PairStep;
    using Screen = MacChildModeView::Screen;
    const QSize wizardSize(960, 820);
    // Every home and ready state below is taken at this taller size.
    const QSize homeSize(960, 1240);
    // Resets the shared fields and then the ones only the child screens set. The packet filter
    // goes back to active, so the not-working look appears only in the states that switch it off.
    auto resetChild = [&store] {
        reset(store);
        store.setIsBusy(false);
        store.setPausedUntil(std::nullopt);
        store.setPacketFilterActive(true);
        store.setAccountIsAdmin(false);
        store.setAppBundleUnlocked(false);
        store.setLegacyPairingWarning(false);
        store.setHelperNeedsUpdate(false);
        store.setScreenMinutesLeft(std::nullopt);
        store.setChildPride(std::nullopt);
    };

    {
        // The mode is set before the window is built, so the window opens in child mode. The
        // credentials are still unset since the last reset.
        store.setMode(MacAppStore::Mode::child);
        MacMainWindow window(store, commands);
        auto* child = window.findChild<MacChildModeView*>();
        showAt(window, wizardSize);
        // Sets the step, settles, lets onPage act on the new page, and only then takes the
        // picture. The page check comes after the picture, so a wrong page is still written out
        // for someone to look at.
        const auto step = [&](PairStep pairStep, const char* shot, const std::function<void(const QString&)>& onPage) {
            const QString name = QString::fromLatin1(shot);
            child->setPairStep(pairStep);
            settle(window, name);
            if (onPage)
                onPage(name);
            picture(window, name);
            expectWizardStep(*child, pairStep, name);
        };
        step(PairStep::welcome, "child-wizard-welcome", {});
        step(PairStep::code, "child-wizard-code",
            [&](const QString& name) { typeInto(*child, "pairCodeField", QStringLiteral("1234 5678"), name); });
        // Set just before its step and cleared just after, so only the picture named for the error
        // carries the message. The field there gets seven digits instead of eight.
        store.setErrorMessage(std::string("Kod ma 8 cyfr."));
        step(PairStep::code, "child-wizard-code-error",
            [&](const QString& name) { typeInto(*child, "pairCodeField", QStringLiteral("1234 567"), name); });
        store.setErrorMessage(std::nullopt);
        step(PairStep::pin, "child-wizard-pin",
            [&](const QString& name) { typeInto(*child, "pairPinField", QStringLiteral("123456"), name); });
        step(PairStep::name, "child-wizard-name", {});
        // Busy stays on for the last wizard picture only; resetChild clears it.
        store.setIsBusy(true);
        step(PairStep::name, "child-wizard-name-busy", {});
        // Hidden before the reset, so the reset's changes do not make the visible window lay
        // itself out again.
        window.hide();
        resetChild();
    }

    struct State {
        const char* name;
        Screen screen;
        std::function<void()> set;
    };
    // Each set lambda adds only its own fields on top of paired credentials and child mode, which
    // the loop sets before calling it.
    const State states[] = {
        {"child-home-working", Screen::home, [&] {
             store.setDaemonActive(true);
             store.setScreenMinutesLeft(45);
             MacOfflinePride pride;
             pride.totalMinutes = 90;
             store.setChildPride(pride);
         }},
        {"child-home-paused", Screen::home, [&] {
             store.setDaemonActive(true);
             store.setProtectionPaused(true);
             // An hour from the wall clock, so the time shown in this picture depends on when the
             // run happens.
             store.setPausedUntil(nowTimestamp() + std::chrono::hours(1));
             store.setAccountIsAdmin(true);
         }},
        {"child-home-paused-indefinitely", Screen::home, [&] { store.setProtectionPaused(true); }},
        {"child-home-bypassed", Screen::home, [&] {
             store.setDnsBypassed(true);
             store.setHelperNeedsUpdate(true);
         }},
        {"child-home-not-working", Screen::home, [&] { store.setPacketFilterActive(false); }},
        {"child-home-not-working-busy", Screen::home, [&] { store.setIsBusy(true); }},
        {"child-home-update-limit", Screen::home, [&] {
             store.setDaemonActive(true);
             store.setHelperNeedsUpdate(true);
             store.setScreenMinutesLeft(0);
             store.setScreenLimitReached(true);
         }},
        {"child-home-all-warnings", Screen::home, [&] {
             store.setDaemonActive(true);
             store.setDnsBypassed(true);
             store.setPacketFilterActive(false);
             store.setAppBundleUnlocked(true);
             store.setLegacyPairingWarning(true);
         }},
        {"child-ready-waiting", Screen::ready, [&] { store.setIsBusy(true); }},
        {"child-ready-done", Screen::ready, [&] { store.setDaemonActive(true); }},
        {"child-ready-not-running", Screen::ready, [] {}},
        {"child-ready-bypassed-admin", Screen::ready, [&] {
             store.setDnsBypassed(true);
             store.setAccountIsAdmin(true);
         }},
    };
    // Each state gets a new window built after its fields are set, so the first layout already
    // reflects them. resetChild afterwards keeps one state's fields out of the next.
    for (const State& state : states) {
        const QString name = QString::fromLatin1(state.name);
        store.setMode(MacAppStore::Mode::child);
        store.setChildCreds(paired());
        state.set();
        MacMainWindow window(store, commands);
        if (MacChildModeView* child = openChildScreen(window, state.screen, homeSize, name)) {
            picture(window, name);
            expectChildScreen(window, *child, state.screen, name);
        }
        window.hide();
        resetChild();
    }
}

MacDeviceSummary parentDevice(std::string id, std::string childId, std::string name, std::string syncState)
{
    // Only the fields the parent screens read are filled; the rest keep their defaults.
    MacDeviceSummary device;
    device.id = std::move(id);
    device.childId = std::move(childId);
    device.name = std::move(name);
    device.syncState = std::move(syncState);
    return device;
}

MacAlert parentAlert(std::string id, std::string title, std::string message)
{
    MacAlert alert;
    alert.id = std::move(id);
    alert.title = std::move(title);
    alert.message = std::move(message);
    return alert;
}

// The signed-in parent's screens, each in the main window.
void renderParentScreens(MacAppStore& store, const MacSceneCommands& commands)
{
    using Screen = MacParentModeView::Screen;
    const QSize size(960, 900);
    // Times come from the store's own clock, so the code for c1 has ten minutes left and the code
    // for c2 ran out a minute ago; they give the live and the expired code pictures.
    const Timestamp now = store.dependencies().clock->now();
    store.setMode(MacAppStore::Mode::parent);
    store.setGuardian(MacGuardian{"g-1", "rodzic@example.com"});
    // Five children: c1 has two devices and c2 has one, while c3 to c5 have none. c3 gives the
    // no-devices picture, and d1 applied against d2 pending gives the device and waiting pictures.
    store.setChildren({
        MacChild{"c1", "Ola", {parentDevice("d1", "c1", "MacBook Oli", "applied"),
                                  parentDevice("d2", "c1", "iPad Oli", "pending")}},
        MacChild{"c2", "Kuba", {parentDevice("d3", "c2", "Telefon Kuby", "applied")}},
        MacChild{"c3", "Zosia", {}},
        MacChild{"c4", "Antek", {}},
        MacChild{"c5", "Maja", {}},
    });
    store.setAlerts({
        parentAlert("a1", "Próba obejścia ochrony", "Na MacBooku Oli ktoś zmienił ustawienia DNS."),
        parentAlert("a2", "Zablokowana strona", "Kuba próbował otworzyć stronę z hazardem."),
        parentAlert("a3", "Nowe urządzenie", "iPad Oli został połączony z kontem."),
    });
    store.setActiveCodes({
        {"c1", MacPairingCode{"482913", now + std::chrono::minutes(10)}},
        {"c2", MacPairingCode{"105577", now - std::chrono::minutes(1)}},
    });

    MacMainWindow window(store, commands);
    // The root view's mode screen is asked for directly. If it is not a parent view, the run fails
    // once here and every parent picture is skipped.
    auto* view = qobject_cast<MacParentModeView*>(window.rootView()->modeScreen());
    if (!view) {
        std::fprintf(stderr, "GorvanScreensPreview: parent mode shows no parent view\n");
        ++g_failures;
        return;
    }
    // The screen named is the one drawn: an id that does not resolve would
    // draw the home instead.
    const auto show = [&](Screen screen, const char* shot) {
        const QString name = QString::fromLatin1(shot);
        view->setScreen(screen);
        render(window, name, size);
        expect(view->screen() == screen
                && MacParentModeView::resolve(screen, store.children()).kind == screen.kind,
            QStringLiteral("%1 does not show the screen it names").arg(name));
    };
    show(Screen::home(), "parent-home");
    show(Screen::alerts(), "parent-alerts");
    show(Screen::addChild(), "parent-add-child");
    // Taken with render rather than show, since the screen stays on add-child and only the typed
    // name is new.
    render(window, QStringLiteral("parent-add-child-typed"), size, [&] {
        if (auto* field = control<GVField>(view->page(), "childNameField", QStringLiteral("parent-add-child-typed")))
            field->setText(QStringLiteral("Zosia"));
    });
    show(Screen::child(QStringLiteral("c1")), "parent-child");
    show(Screen::child(QStringLiteral("c3")), "parent-child-no-devices");
    show(Screen::code(QStringLiteral("c1")), "parent-code");
    show(Screen::code(QStringLiteral("c2")), "parent-code-expired");
    show(Screen::device(QStringLiteral("d1")), "parent-device");
    show(Screen::device(QStringLiteral("d2")), "parent-device-waiting");
    // The age 4 is chosen for d1, so the next picture of the same device shows that choice. It is
    // cleared at the end.
    store.setSelectedAges({{"d1", 4}});
    show(Screen::device(QStringLiteral("d1")), "parent-device-age-4");
    const QString dialogName = QStringLiteral("parent-device-unpair-dialog");
    // The window is shown without a picture, so that the link on the device page can be clicked
    // first.
    showAt(window, size);
    if (auto* link = control<QAbstractButton>(view->page(), "unpairDeviceLink", dialogName))
        link->click();
    settle(window, dialogName);
    // The dialog is looked up in the whole view rather than in its page, and is then drawn on its
    // own at its own size.
    if (auto* dialog = control<QWidget>(view, "unpairDialog", dialogName)) {
        render(*dialog, dialogName);
        dialog->close();
    }
    window.hide();

    // The lists are emptied for the two empty pictures. Afterwards every parent field set here is
    // cleared, since reset does not touch them.
    store.setAlerts({});
    store.setChildren({});
    show(Screen::home(), "parent-home-empty");
    show(Screen::alerts(), "parent-alerts-empty");
    store.setGuardian(std::nullopt);
    store.setActiveCodes({});
    store.setSelectedAges({});
}

} // namespace

int main(int argc, char** argv)
{
    // QApplication comes first because widgets need it. It also takes the Qt options it knows out
    // of argc and argv, so argv[1] is the folder even when such options are given.
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: GorvanScreensPreview <output folder>\n");
        // A usage error exits with 2, kept apart from the 1 that failed pictures give.
        return 2;
    }
    g_output = QDir(QString::fromLocal8Bit(argv[1]));
    // mkpath makes the folder and its parents and also succeeds when it already exists.
    if (!g_output.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "GorvanScreensPreview: cannot make %s\n", argv[1]);
        return 1;
    }
    applyBrandAppearance(app);
    YPMotion::setAnimationsEnabled(false);
    // A blinking text cursor would keep the pictures from settling.
    QApplication::setCursorFlashTime(0);

    // Defaults live in a temporary folder that is removed at exit. The user's own defaults are
    // neither read nor changed, and each run starts with no defaults file.
    QTemporaryDir defaultsDir;
    AppDependencies deps;
    deps.guard = std::make_shared<SilentGuard>();
    deps.service = std::make_shared<SilentService>();
    deps.secrets = std::make_shared<EmptySecrets>();
    deps.defaults = std::make_shared<platform::JsonFileDefaults>(
        defaultsDir.filePath(QStringLiteral("defaults.json")).toStdString());
    deps.setup = std::make_shared<NoGuardSetup>();
    // The real clock: times the store works out depend on when the tool runs.
    deps.clock = std::make_shared<SystemClock>();
    deps.sleeper = std::make_shared<NeverWakes>();
    deps.windows = std::make_shared<QtWindowHost>();
    deps.wake = std::make_shared<WakeSource>();
    deps.location = std::make_shared<NoLocation>();
    // A fixed host name, so the pictures never show this machine's name.
    deps.hostName = [] { return std::optional<std::string>("Mac Oli"); };
    MacAppStore store(deps);
    // One pass of the event loop, so whatever the store posted while being built runs before the
    // first window is made.
    QApplication::processEvents();

    // All three commands do nothing, so no picture can close the window, quit or open the browser.
    const MacSceneCommands commands{[] {}, [] {}, [] {}};

    // The main window in each mode, with and without banners.
    {
        // One window gives four pictures: the usual size, the smallest (780 x 560), a wide one
        // (1400 x 820), and the usual size with the pointer over a role card.
        MacMainWindow window(store, commands);
        render(window, QStringLiteral("main-chooser"), QSize(960, 720));
        render(window, QStringLiteral("main-chooser-minimum"), QSize(780, 560));
        render(window, QStringLiteral("main-chooser-wide"), QSize(1400, 820));
        render(window, QStringLiteral("main-chooser-hover"), QSize(960, 720), [&] {
            hover(window.findChild<MacRoleCard*>(QStringLiteral("childRoleCard")));
        });
    }
    {
        MacTolvexNotification note{"n-1", "Nowa wersja YoPimo", "Zaktualizuj aplikację, żeby korzystać z nowych funkcji.", std::nullopt};
        // The notification, the error and the banner are set together, so one picture shows how
        // the three stack. reset clears all three.
        store.setRemoteNotif(note);
        store.setErrorMessage(std::string("Nie udało się połączyć z serwerem. Sprawdź połączenie z internetem."));
        store.setBannerMessage(std::string("Zapisano 30 minut bez ekranu. Brawo!"));
        MacMainWindow window(store, commands);
        render(window, QStringLiteral("main-banners"), QSize(960, 720));
        reset(store);
    }
    // Each mode gets a window of its own, built after setMode, and reset returns the store to the
    // chooser after each picture.
    for (const auto& [mode, name] : {std::pair{MacAppStore::Mode::child, "main-child"},
             std::pair{MacAppStore::Mode::parent, "main-parent"}}) {
        store.setMode(mode);
        MacMainWindow window(store, commands);
        render(window, QString::fromLatin1(name), QSize(960, 720));
        reset(store);
    }

    // The parent's sign-in: both steps, logging in and registering.
    for (const bool registering : {false, true}) {
        const QString prefix = registering ? QStringLiteral("parent-register") : QStringLiteral("parent-login");
        store.setMode(MacAppStore::Mode::parent);
        MacMainWindow window(store, commands);
        auto* view = window.findChild<MacParentModeView*>();
        // Switched to registering before the first picture, so every picture in the second pass
        // shows the register form.
        if (registering)
            view->toggleRegister();
        using LoginStep = MacParentModeView::LoginStep;
        const auto expectStep = [&](LoginStep step, const QString& name) {
            expect(view->loginStep() == step && view->isRegister() == registering,
                QStringLiteral("%1 does not show the sign-in step it names").arg(name));
        };
        // A local helper for the parent view's page. It hides the file's typeInto, which works on
        // the child view.
        const auto typeInto = [&](const char* field, const QString& text, const QString& name) {
            if (auto* target = control<GVField>(view->page(), field, name))
                target->setText(text);
        };
        const QSize size(960, 720);
        QString name = prefix + QStringLiteral("-email");
        render(window, name, size);
        expectStep(LoginStep::email, name);
        name = prefix + QStringLiteral("-email-typed");
        render(window, name, size, [&] { typeInto("emailField", QStringLiteral("rodzic@example.pl"), name); });
        expectStep(LoginStep::email, name);
        // Moves on to the password step from code, with no button pressed.
        view->submitEmail();
        name = prefix + QStringLiteral("-password");
        render(window, name, size, [&] { typeInto("passwordField", QStringLiteral("tajne-haslo"), name); });
        expectStep(LoginStep::password, name);
        // Busy is set only for the last sign-in picture and cleared before the reset.
        store.setIsBusy(true);
        name = prefix + QStringLiteral("-password-busy");
        render(window, name, size);
        expectStep(LoginStep::password, name);
        store.setIsBusy(false);
        reset(store);
    }
    renderParentScreens(store, commands);
    reset(store);

    // The menu-bar panel.
    struct PanelState {
        const char* name;
        std::function<void()> set;
    };
    const PanelState panels[] = {
        {"panel-fresh", [] {}},
        {"panel-active", [&] {
             store.setChildCreds(paired());
             store.setDaemonActive(true);
         }},
        {"panel-paused", [&] {
             store.setChildCreds(paired());
             store.setDaemonActive(true);
             store.setProtectionPaused(true);
         }},
        {"panel-bypassed", [&] {
             store.setChildCreds(paired());
             store.setDnsBypassed(true);
         }},
        {"panel-inactive-sending", [&] {
             store.setChildCreds(paired());
             store.setSosSending(true);
         }},
        {"panel-active-sent", [&] {
             store.setChildCreds(paired());
             store.setDaemonActive(true);
             store.setSosSent(true);
         }},
    };
    // A new panel is built for each state after its fields are set, and is drawn at its own size,
    // since render gets no size here.
    for (const auto& state : panels) {
        state.set();
        MacMenuBarPanel panel(store, commands);
        render(panel, QString::fromLatin1(state.name));
        reset(store);
    }

    // The shield, at a small screen's size.
    const QSize screen(1280, 800);
    {
        store.setChildCreds(paired());
        MacPauseShieldOverlayView shield(store);
        // One shield, with states layered: the limit on top of the locked state, then cooldown and
        // sending on top of the limit, then sent replacing sending. Each picture keeps the fields
        // set before it.
        render(shield, QStringLiteral("shield-locked"), screen);
        store.setScreenLimitReached(true);
        render(shield, QStringLiteral("shield-limit"), screen);
        store.setMissionCooldownRemaining(1200);
        store.setSosSending(true);
        render(shield, QStringLiteral("shield-cooldown-sending"), screen);
        store.setSosSending(false);
        store.setSosSent(true);
        render(shield, QStringLiteral("shield-sos-sent"), screen);
        reset(store);
    }

    // The praise pop-up, at its window's size.
    const QSize popup(540, 460);
    {
        MacPraisePopupModalView view(store);
        // Taken first, with no praise set since the reset before.
        render(view, QStringLiteral("praise-empty"), popup);
        store.setActivePraisePopup(praise("\u201EBrawo za czas bez ekranu.\u201D", "Upieczmy razem ciasto"));
        render(view, QStringLiteral("praise-idea"), popup);
        store.setActivePraisePopup(praise("Brawo za czas bez ekranu.", std::nullopt));
        render(view, QStringLiteral("praise-plain"), popup);
        // A praise far longer than the pop-up's height, so its scroll view has somewhere to
        // scroll.
        store.setActivePraisePopup(praise(
            "Jestem z Ciebie bardzo dumna! Cały wieczór grałeś z Zosią w planszówki, pomogłeś przy kolacji, a potem "
            "jeszcze czytałeś książkę o kosmosie. Tak trzymaj, to był naprawdę wspaniały dzień bez ekranu i widać, "
            "że świetnie się przy tym bawiłeś. Jutro opowiesz mi, czego się dowiedziałeś o planetach?",
            "Wieczorem obejrzyjmy razem gwiazdy przez lornetkę"));
        render(view, QStringLiteral("praise-long"), popup);
        // The bar is moved to its maximum after the view has settled, so the second picture shows
        // the end of the same long praise.
        render(view, QStringLiteral("praise-long-scrolled"), popup, [&] {
            QScrollBar* bar = view.scrollArea()->verticalScrollBar();
            bar->setValue(bar->maximum());
        });
        reset(store);
    }

    renderChildScreens(store, commands);
    // The child's pride, help and parent screens, in the main window.
    {
        const QSize size(960, 900);
        struct ChildState {
            const char* name;
            MacChildModeView::Screen screen;
            std::function<void()> set;
            // Done on the drawn page, before the picture.
            std::function<void(MacChildModeView&, const QString&)> onPage;
        };
        // Two praises, one with an idea and one without; plainPride keeps the minutes but carries
        // a single praise.
        MacOfflinePride pride;
        pride.totalMinutes = 120;
        pride.praises = {praise("Brawo za rower i pomoc przy obiedzie!", "Upieczmy razem ciasto"),
            praise("Super spacer!", std::nullopt)};
        MacOfflinePride plainPride = pride;
        plainPride.praises = {praise("Brawo za czas bez ekranu.", std::nullopt)};
        const auto typePin = [](MacChildModeView& view, const QString& name) {
            typeInto(view, "unpairPinField", QStringLiteral("123456"), name);
        };
        // The PIN checks never come back here: each of those gets a window of its own.
        using Screen = MacChildModeView::Screen;
        const ChildState states[] = {
            {"child-pride-empty", Screen::pride, [] {}, {}},
            {"child-pride-praise", Screen::pride, [&] { store.setChildPride(pride); }, {}},
            {"child-pride-cooldown", Screen::pride, [&] {
                 store.setChildPride(plainPride);
                 store.setMissionCooldownRemaining(1200);
             }, {}},
            {"child-help", Screen::help, [] {}, {}},
            {"child-help-sending", Screen::help, [&] { store.setSosSending(true); }, {}},
            {"child-help-sent", Screen::help, [&] { store.setSosSent(true); }, {}},
            {"child-parent-menu", Screen::parentMenu, [] {}, {}},
            {"child-pause", Screen::pause, [] {}, {}},
            {"child-pause-busy", Screen::pause, [&] { store.setIsBusy(true); }, {}},
            {"child-pause-checking", Screen::pause, [] {}, [](MacChildModeView& view, const QString& name) {
                 typeInto(view, "pausePinField", QStringLiteral("123456"), name);
                 press(view, "pauseButton", name);
             }},
            {"child-unpair-empty", Screen::unpair, [] {}, {}},
            {"child-unpair-typed", Screen::unpair, [] {}, typePin},
            {"child-unpair-checking", Screen::unpair, [] {}, [&](MacChildModeView& view, const QString& name) {
                 typePin(view, name);
                 press(view, "unpairButton", name);
                 // The click brings up the confirmation, and its confirm button is clicked, so the
                 // picture shows the check after confirming.
                 QMessageBox* box = view.unpairDialog();
                 expect(box != nullptr, QStringLiteral("%1: no unpair confirmation").arg(name));
                 if (auto* confirm = control<QAbstractButton>(box, "unpairConfirmButton", name))
                     confirm->click();
             }},
            {"child-uninstall", Screen::uninstall, [] {}, {}},
            {"child-uninstall-busy", Screen::uninstall, [&] { store.setIsBusy(true); }, {}},
        };
        for (const auto& state : states) {
            const QString name = QString::fromLatin1(state.name);
            store.setMode(MacAppStore::Mode::child);
            store.setChildCreds(paired());
            state.set();
            MacMainWindow window(store, commands);
            if (MacChildModeView* child = openChildScreen(window, state.screen, size, name)) {
                if (state.onPage)
                    state.onPage(*child, name);
                picture(window, name);
                expectChildScreen(window, *child, state.screen, name);
            }
            window.hide();
            // Pride and busy are cleared here, since reset does not touch them.
            store.setChildPride(std::nullopt);
            store.setIsBusy(false);
            reset(store);
        }

        // The unpair confirmation on its own.
        const QString name = QStringLiteral("child-unpair-dialog");
        store.setMode(MacAppStore::Mode::child);
        store.setChildCreds(paired());
        MacMainWindow window(store, commands);
        // The confirmation is drawn on its own at its own size, then rejected, so no check starts
        // from this window.
        if (MacChildModeView* child = openChildScreen(window, Screen::unpair, size, name)) {
            typePin(*child, name);
            press(*child, "unpairButton", name);
            QMessageBox* box = child->unpairDialog();
            expect(box != nullptr, QStringLiteral("%1: no unpair confirmation").arg(name));
            if (box) {
                render(*box, name);
                box->reject();
            }
        }
        window.hide();
        reset(store);
    }
    // Any failure counted during the run gives 1 at the very end, after every picture has been
    // attempted.
    return g_failures == 0 ? 0 : 1;
}
