#pragma once

// The process entry's side of the guard: which role the command line asks
// for, the root checks, and the guard start with its credentials.

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "guard/clean-up.h"
#include "guard/guard-daemon.h"
#include "platform/root-path.h"

namespace gorvan {

enum class ProcessRole { app, guard, uninstallCleanup };

// "--uninstall-cleanup" first, then "--daemon", else the app; a switch counts
// only as a whole argument, anywhere on the line.
ProcessRole chooseProcessRole(const std::vector<std::string>& arguments);

// What each role runs; the defaults are the product's.
struct ProcessRoles {
    std::function<uid_t()> effectiveUserId;
    std::function<void()> uninstallCleanup;
    // Never comes back while the guard runs.
    std::function<int()> guard;
    std::function<int()> app;
};

// Runs exactly one role and gives the process's exit status: 1 when a
// privileged role is asked for without root.
int runProcessRole(const std::vector<std::string>& arguments, ProcessRoles roles = {});

// The guard start: SIGPIPE ignored, root checked (1 and a log line without
// it), "credentials.json" read under the root; without usable credentials the
// provisioning wait, otherwise the daemon's main routine. Ends the process
// itself except when refusing to run.
int runGuardRole(MacGuardDaemon::Settings settings);

} // namespace gorvan
