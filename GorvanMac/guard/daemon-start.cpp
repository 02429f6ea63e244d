/*
 * Picks the process's role from its command line and runs it: the uninstall cleanup, the guard
 * daemon or the app. Each hook set in ProcessRoles replaces that role's built-in behaviour.
 * runGuardRole refuses to run without root and hands over to the provisioning wait when
 * credentials are missing. It blocks stop signals and sets up the HTTP transport before any thread
 * exists, runs the daemon on one thread and then ends the process itself.
 */
#include "guard/daemon-start.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <thread>

#include <unistd.h>

#include "guard-network/system-tools.h"

namespace gorvan {

namespace {

void writeLine(const MacGuardDaemon::Settings& settings, std::string_view line)
{
    // A configured log sink takes the line; otherwise it goes to stderr, flushed at once.
    if (settings.log) {
        settings.log(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

bool hasArgument(const std::vector<std::string>& arguments, std::string_view wanted)
{
    // Only an exact whole-argument match counts, so "--daemon=x" does not.
    return std::find(arguments.begin(), arguments.end(), wanted) != arguments.end();
}

} // namespace

ProcessRole chooseProcessRole(const std::vector<std::string>& arguments)
{
    // Checked first, so a line with both switches runs the cleanup.
    if (hasArgument(arguments, "--uninstall-cleanup"))
        return ProcessRole::uninstallCleanup;
    if (hasArgument(arguments, "--daemon"))
        return ProcessRole::guard;
    return ProcessRole::app;
}

int runProcessRole(const std::vector<std::string>& arguments, ProcessRoles roles)
{
    // Filled in here so the cleanup check and the guard's settings share one lookup.
    if (!roles.effectiveUserId)
        roles.effectiveUserId = [] { return ::geteuid(); };
    switch (chooseProcessRole(arguments)) {
    case ProcessRole::uninstallCleanup:
        if (roles.effectiveUserId() != 0) {
            // The refusal goes to stderr, not through any log hook.
            std::fputs("Gorvan guard: --uninstall-cleanup wymaga uprawnień administratora.\n", stderr);
            return 1;
        }
        if (roles.uninstallCleanup)
            roles.uninstallCleanup();
        else
            uninstallCleanup(platform::RootPath("/"));
        return 0;
    case ProcessRole::guard:
        if (roles.guard)
            return roles.guard();
        {
            MacGuardDaemon::Settings settings;
            settings.effectiveUserId = roles.effectiveUserId;
            return runGuardRole(std::move(settings));
        }
    case ProcessRole::app:
        // Without an app hook the app role does nothing and exits with 0.
        return roles.app ? roles.app() : 0;
    }
    return 0;
}

int runGuardRole(MacGuardDaemon::Settings settings)
{
    // A write to a closed pipe or socket then fails with an error instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    const uid_t euid = settings.effectiveUserId ? settings.effectiveUserId() : ::geteuid();
    if (euid != 0) {
        writeLine(settings, "Gorvan guard: usługa działa tylko jako root (launchd).\n");
        return 1;
    }

    const auto credentials = readGuardCredentials(settings.root);
    if (!credentials) {
        writeLine(settings,
            "Gorvan guard: brak danych parowania - czekam na nowe parowanie albo przywracam DNS i wyłączam usługę.\n");
        MacGuardDaemon::waitForProvisioning(settings);
    }

    // Before the first thread: every thread inherits the blocked stop signals
    // and the HTTP transport is set up once.
    if (settings.handleStopSignals)
        MacGuardDaemon::blockStopSignals();
    initializeHTTPTransport();

    // The thread's copy of the shared pointer keeps the daemon alive while run() executes.
    const auto daemon = MacGuardDaemon::create(*credentials, std::move(settings));
    std::thread main([daemon] { daemon->run(); });
    main.join();
    endGuardProcess(0);
}

} // namespace gorvan
