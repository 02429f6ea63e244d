#pragma once

// The session ends a desktop app with SIGTERM when the user logs out or the
// machine shuts down, a terminal with SIGINT or SIGHUP. Left to their default
// the app would die where it stands; here each becomes a request to quit,
// delivered on the event loop, so that the app ends as after its own quit:
// windows closed, the store gone, the single-instance socket removed.

#include <QObject>

class QSocketNotifier;

namespace gorvan {

class MacQuitSignals : public QObject {
    Q_OBJECT
public:
    // Takes over SIGTERM, SIGINT and SIGHUP for the life of the object; one
    // at a time in a process.
    explicit MacQuitSignals(QObject* parent = nullptr);
    // Gives the signals back to the handlers found at construction.
    ~MacQuitSignals() override;

    MacQuitSignals(const MacQuitSignals&) = delete;
    MacQuitSignals& operator=(const MacQuitSignals&) = delete;

signals:
    // One of the signals arrived; `number` says which.
    void received(int number);

private:
    void readPending();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace gorvan
