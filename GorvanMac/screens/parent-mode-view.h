#pragma once

// Parent mode. Without a signed-in parent it is the two-step sign-in page;
// with one it shows one parent screen chosen by `screen`. The state below
// lives as long as this view: the root view makes a new one each time parent
// mode is entered.
//
// Every face is drawn afresh from the view's state and the store's published
// fields; typed texts are kept here, not in the fields that show them.

#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace gorvan {

class GVStepPage;
class MacAppStore;
class MacWindowToolbar;
struct MacChild;
struct MacDeviceSummary;

class MacParentModeView : public QWidget {
    Q_OBJECT
public:
    enum class LoginStep { email, password };

    // A parent screen; child, code and device carry the id they are for and
    // compare by it as plain text.
    struct Screen {
        enum class Kind { child, code, device, home, alerts, addChild };
        Kind kind = Kind::home;
        QString id;

        static Screen child(QString childId) { return {Kind::child, std::move(childId)}; }
        static Screen code(QString childId) { return {Kind::code, std::move(childId)}; }
        static Screen device(QString deviceId) { return {Kind::device, std::move(deviceId)}; }
        static Screen home() { return {Kind::home, {}}; }
        static Screen alerts() { return {Kind::alerts, {}}; }
        static Screen addChild() { return {Kind::addChild, {}}; }
        bool operator==(const Screen&) const = default;
    };

    explicit MacParentModeView(MacAppStore& store, MacWindowToolbar* toolbar = nullptr, QWidget* parent = nullptr);

    const QString& email() const { return m_email; }
    const QString& password() const { return m_password; }
    bool isRegister() const { return m_isRegister; }
    LoginStep loginStep() const { return m_loginStep; }
    const Screen& screen() const { return m_screen; }
    const QString& newChildName() const { return m_newChildName; }
    const std::optional<QString>& deviceToUnpair() const { return m_deviceToUnpair; }

    // Moves to another parent screen and draws it.
    void setScreen(Screen screen);

    // The page shown now (a sign-in step or a parent screen).
    GVStepPage* page() const { return m_page; }

    // Sign-in and navigation (parent-mode-view.cpp).
    void submitEmail();
    void toggleRegister();
    void signIn();
    void openPasswordReset();
    void signInBack();
    void goBack();
    void leaveParentMode();

    // Home, alerts and adding a child (parent-home-screens.cpp).
    void logOut();
    void markAllAlertsRead();
    void submitNewChild();

    // Child, pairing-code and device screens (parent-child-screens.cpp).
    void requestPairingCode(const MacChild& child);
    void finishPairingCode(const MacChild& child);
    void setAge(const MacDeviceSummary& device, int years);
    void confirmRemoteUnpair(const MacDeviceSummary& device);

private:
    // Draws the face for the current state at the next turn of the event
    // loop; several changes in one turn draw once.
    void scheduleRender();
    void render();

    // parent-mode-view.cpp
    void buildSignIn(GVStepPage* page);
    // parent-home-screens.cpp
    void buildHome(GVStepPage* page);
    void buildAlerts(GVStepPage* page);
    void buildAddChild(GVStepPage* page);
    // parent-child-screens.cpp
    void buildChild(GVStepPage* page, const MacChild& child);
    void buildCode(GVStepPage* page, const MacChild& child);
    void buildDevice(GVStepPage* page, const MacDeviceSummary& device);

    MacAppStore& m_store;
    QPointer<MacWindowToolbar> m_toolbar;
    QVBoxLayout* m_layout;
    GVStepPage* m_page = nullptr;
    bool m_renderScheduled = false;

    QString m_email;
    QString m_password;
    bool m_isRegister = false;
    LoginStep m_loginStep = LoginStep::email;
    Screen m_screen;
    QString m_newChildName;
    std::optional<QString> m_deviceToUnpair;
};

} // namespace gorvan
