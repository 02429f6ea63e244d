#include "guard/guard-installer.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "guard/guard-ipc.h"
#include "guard/ipc-transport.h"
#include "model/json-read.h"
#include "platform/crypto.h"
#include "support/stand-in-tools.h"
#include "support/temp-dir.h"

using namespace gorvan;
using namespace std::chrono_literals;
using gorvan::testing::StandInTools;
using gorvan::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Absolute on the sandboxed machine; tests turn it into a real path with root.resolve or
// sandbox.path.
constexpr std::string_view appExecutable = "/Applications/Gorvan.app/Contents/MacOS/GorvanMac";
// The tail of the executable path inside the temporary app copy, matched after "$T" in the
// uninstall test.
constexpr std::string_view copiedApp = "/Gorvan.app/Contents/MacOS/GorvanMac";

// The administrator prompt: runs the text of `do shell script "..." with
// administrator privileges` with /bin/sh and reports a failure as the system
// does, "execution error: <error output> (<status>)".
constexpr std::string_view osascriptBody = R"~(
env > 'ROOT/.osascript-env'
if [ -e 'ROOT/.prompt-cancelled' ]; then echo '0:0: execution error: User canceled. (-128)' >&2; exit 1; fi
[ "$1" = -e ] || exit 2
case $2 in 'do shell script "'*'" with administrator privileges') ;; *) exit 2;; esac
s=${2#'do shell script "'}
s=${s%'" with administrator privileges'}
s=$(printf '%s' "$s" | sed 's/\\\(.\)/\1/g')
{ err=$(/bin/sh -c "$s" 2>&1 >&3); st=$?; } 3>&1
[ "$st" -eq 0 ] && exit 0
printf '0:0: execution error: %s (%d)\n' "$err" "$st" >&2
exit 1
)~";

// Checks a bundle as the signing tool would for the installer: our
// requirement, and for a pinned hash the first 20 bytes of the SHA-256 of
// the bundle's executable.
constexpr std::string_view codesignBody = R"~(
for bundle; do :; done
while [ $# -gt 0 ] && [ "$1" != -R ]; do shift; done
req=$2
ours='=identifier "pl.velocode.gorvan.mac" and anchor apple generic and certificate leaf[subject.OU] = "QX7MV3TR9K"'
case $req in
"$ours") exit 0;;
"$ours and cdhash H\""*'"') pinned=${req#"$ours and cdhash H\""}; pinned=${pinned%\"};;
*) exit 3;;
esac
actual=$(sha256sum "$bundle"/Contents/MacOS/* | cut -c1-40)
[ "$actual" = "$pinned" ] || { echo "$bundle: code has no resources but signature indicates they must be present" >&2; exit 1; }
)~";

// Answers only `-c 'Print :CFBundleVersion' <plist>`. It joins the file's lines and takes the
// string after the CFBundleVersion key; without one it prints the tool's error and exits 1.
constexpr std::string_view plistBuddyBody = R"~(
[ "$1" = -c ] && [ "$2" = 'Print :CFBundleVersion' ] || exit 1
v=$(tr -d '\n' < "$3" | sed -n 's:.*<key>CFBundleVersion</key>[[:space:]]*<string>\([^<]*\)</string>.*:\1:p')
[ -n "$v" ] || { echo 'Print: Entry, ":CFBundleVersion", Does Not Exist' >&2; exit 1; }
echo "$v"
)~";

// Handles `install -d -m mode dir` and `install -m mode src dst` with real mkdir, cp and chmod,
// dropping -o and -g with their values, so modes can be checked afterwards.
constexpr std::string_view installBody = R"~(
d=; m=
while :; do case $1 in -d) d=1; shift;; -o|-g) shift 2;; -m) m=$2; shift 2;; *) break;; esac; done
if [ -n "$d" ]; then /bin/mkdir -p "$1" && /bin/chmod "$m" "$1"; else /bin/cp "$1" "$2" && /bin/chmod "$m" "$2"; fi
)~";

// A minimal Info.plist. The version is inserted as given, so cases such as "+7", "" or " 18" reach
// the version parser unchanged.
std::string infoPlist(std::string_view version)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "  <key>CFBundleIdentifier</key>\n  <string>pl.velocode.gorvan.mac</string>\n"
           "  <key>CFBundleVersion</key>\n  <string>"
        + std::string(version) + "</string>\n</dict>\n</plist>\n";
}

std::string codeDirectoryHashOf(const std::string& path)
{
    const auto digest = platform::sha256OfFile(path);
    return digest ? platform::toHex(digest->data(), 20) : std::string();
}

// lstat, so a symlink counts as present even when its target is not.
bool exists(const std::string& path)
{
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0;
}

// A machine in a directory: the app in the Applications folder and stand-ins
// for every tool the scripts and the prompt run.
struct Sandbox {
    TempDir dir;
    // Maps absolute machine paths into the temporary directory.
    platform::RootPath root{dir.path()};
    StandInTools tools{dir.path()};
    // Hash of the sandbox app's executable at construction; the installer is told this is the
    // running app's hash, so a later change to that file no longer matches.
    std::string appHash;

    Sandbox()
    {
        // Root's home takes the temporary app copy, and LaunchDaemons takes the launchd job.
        for (const char* directory : {"/private/var/root", "/Library/LaunchDaemons", "/var/run"})
            fs::create_directories(root.resolve(directory));
        tools.add(appExecutable);
        dir.write("/Applications/Gorvan.app/Contents/Info.plist", infoPlist("18"));
        appHash = codeDirectoryHashOf(root.resolve(appExecutable));

        tools.add("/usr/bin/osascript", osascriptBody);
        tools.add("/usr/bin/codesign", codesignBody);
        tools.add("/usr/libexec/PlistBuddy", plistBuddyBody);
        tools.add("/usr/bin/install", installBody);
        tools.add("/usr/bin/mktemp", "exec /bin/mktemp \"$@\"");
        tools.add("/bin/cp", "exec /bin/cp \"$@\"");
        tools.add("/bin/mkdir", "exec /bin/mkdir \"$@\"");
        tools.add("/usr/bin/find", "exec /usr/bin/find \"$@\"");
        // Fails like a protected file while the .rm-fails marker exists, and removes normally
        // otherwise.
        tools.add("/bin/rm", "[ -e 'ROOT/.rm-fails' ] && { echo 'rm: Operation not permitted' >&2; exit 1; }\n"
                             "exec /bin/rm \"$@\"");
        // Access lists are not this machine's: removing them is a no-op.
        tools.add("/bin/chmod", "case \" $* \" in *' -N '*) exit 0;; esac\nexec /bin/chmod \"$@\"");
        // Added without a body; their calls are only recorded, which callsOf reads.
        tools.add("/usr/sbin/chown");
        tools.add("/usr/bin/chflags");
        tools.add("/bin/launchctl");
    }

    // Builds an installer that sees `runningExecutable` (by default the sandbox app) as the
    // running program and appHash as its code-directory hash. It polls provisioning every 20 ms
    // for up to 10 s.
    GuardInstaller installer(std::string runningExecutable = {}) const
    {
        GuardInstaller::Config config;
        config.root = root;
        const std::string executable = runningExecutable.empty() ? root.resolve(appExecutable) : runningExecutable;
        config.runningExecutable = [executable] { return std::optional(executable); };
        config.codeDirectoryHash = [hash = appHash] { return std::optional(hash); };
        config.provisioningInterval = 20ms;
        config.provisioningTimeout = 10s;
        return GuardInstaller(config);
    }

    // The path each tool call ran, with the temporary copy's directory
    // reduced to "$T".
    std::vector<std::string> programs() const
    {
        std::vector<std::string> out;
        for (auto program : tools.programs()) {
            // "/private/var/root/" is 18 characters, so the search from index 18 finds the slash
            // ending the temporary directory's name: "/private/var/root/gorvan-app.X/rest" becomes
            // "$T/rest".
            if (program.starts_with("/private/var/root/gorvan-app."))
                program = "$T" + program.substr(program.find('/', 18));
            out.push_back(program);
        }
        return out;
    }

    std::string path(std::string_view absolute) const { return root.resolve(absolute); }
};

// A guard waiting for its credentials on the socket under the sandbox root:
// it accepts them on the `acceptOn`-th offer whose bytes match the digest
// that the install script left.
class ProvisioningGuard {
public:
    // Listens on the guard socket path inside the sandbox, and every request goes through
    // answer().
    ProvisioningGuard(const Sandbox& sandbox, int acceptOn)
        : m_digestPath(sandbox.path(install::credentialsDigestPath))
        , m_acceptOn(acceptOn)
    {
        const auto listener = openUnixListener(sandbox.path(ipc::guardSocketPath));
        EXPECT_TRUE(listener);
        if (listener)
            m_server = std::make_unique<IPCServer>(*listener, IPCServer::provisioningConfig([this](const std::string& r) {
                return IPCReply{answer(r), nullptr};
            }));
    }

    // Counts every provision request, accepted or refused.
    int offers() const { return m_offers; }
    std::optional<MacChildCredentials> received() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    // Refuses anything but op "provision" without counting it. It counts the offer, then accepts
    // only from the acceptOn-th offer on, and only if the base64 credentials hash to the digest
    // file's first line. Accepted bytes are decoded and kept as the received credentials.
    std::string answer(const std::string& request)
    {
        const auto object = json::parse(request);
        if (!object || json::stringMember(*object, "op") != "provision")
            return R"({"ok":false,"error":"unknown_op"})";
        // Counted before any check, so refused offers also move the count toward acceptOn: with 3,
        // offers 1 and 2 are refused even with a matching digest.
        const int offer = ++m_offers;
        const auto creds = json::stringMember(*object, "creds");
        const auto bytes = creds ? platform::base64Decode(*creds) : std::nullopt;
        // Read on every offer, so a digest the script wrote after the listener started is seen.
        std::ifstream digestFile(m_digestPath);
        std::string digest;
        std::getline(digestFile, digest);
        if (!bytes || offer < m_acceptOn
            || platform::toHex(platform::sha256(std::string(bytes->begin(), bytes->end()))) != digest)
            return R"({"ok":false,"error":"rejected"})";
        std::lock_guard lock(m_mutex);
        m_received = PolicyCoding::decoder().decode<MacChildCredentials>(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        return R"({"ok":true})";
    }

    std::string m_digestPath;
    int m_acceptOn;
    std::atomic<int> m_offers{0};
    mutable std::mutex m_mutex;
    std::optional<MacChildCredentials> m_received;
    std::unique_ptr<IPCServer> m_server;
};

// The token carries a single quote, `$(id)` and a double quote, so a quoting slip anywhere along
// prompt, script and IPC would change the bytes the guard receives.
const MacChildCredentials credentials{
    .deviceId = "dev-1",
    .deviceToken = "tok-'$(id)\"",
    .childLabel = "Zosia",
    .pinSaltHex = "00ff",
    .pinHashHex = "abcd",
    .pinKdf = "pbkdf2-sha256",
};

// Returns the MacError that `call` throws. If none is thrown it records a test failure and returns
// a placeholder; other exception types pass through to the test.
template <class F>
MacError macErrorOf(F&& call)
{
    try {
        call();
    } catch (const MacError& error) {
        return error;
    }
    ADD_FAILURE() << "no MacError";
    return MacError(0, "");
}

// ---------------------------------------------------------------------------

TEST(AdministratorErrorNumber, TakesTheNumberInTheLastParentheses)
{
    // The number is the signed decimal in the last parentheses, which must end the output apart
    // from trailing whitespace. "(43) done" has text after it, "(4 3)", "()" and "(-)" are not
    // integers, and 99999999999 does not fit an int.
    const struct {
        std::string output;
        std::optional<int> number;
    } cases[] = {
        {"0:87: execution error: User canceled. (-128)\n", -128},
        {"execution error: rm: x (y) (42)", 42},
        {"execution error: (+7)  \n\t", 7},
        {"execution error: a(b(43)", 43},
        {"execution error: (43) done", std::nullopt},
        {"execution error: (4 3)", std::nullopt},
        {"execution error: ()", std::nullopt},
        {"execution error: (-)", std::nullopt},
        {"execution error: (99999999999)", std::nullopt},
        {"43)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(administratorErrorNumber(c.output), c.number) << c.output;
}

TEST(AdministratorScript, RunsTheScriptVerbatimThroughThePromptWithOnlyItsPath)
{
    Sandbox sandbox;
    const std::string out = sandbox.path("/out");
    // Backslashes and both kinds of quote must reach /bin/sh unchanged through the AppleScript
    // string, giving a\b "q"|c\d in the file.
    runAdministratorScript(R"~(printf '%s|%s' "a\\b \"q\"" 'c\d' > )~" + shellQuote(out), "x", sandbox.root);
    EXPECT_EQ(sandbox.dir.read("/out"), R"~(a\b "q"|c\d)~");

    std::string environment = sandbox.dir.read("/.osascript-env");
    std::vector<std::string> variables;
    // Splits the environment the prompt saw into lines; the last line may lack a newline, which
    // the npos branch handles.
    for (size_t at = 0; at < environment.size();) {
        const size_t end = environment.find('\n', at);
        const std::string line = environment.substr(at, end - at);
        if (!line.starts_with("PWD=")) // the shell's own
            variables.push_back(line);
        at = end == std::string::npos ? environment.size() : end + 1;
    }
    // The prompt runs with nothing from the test's environment but a fixed PATH.
    EXPECT_EQ(variables, std::vector<std::string>{"PATH=/usr/bin:/bin:/usr/sbin:/sbin"});
}

TEST(AdministratorScript, AFailureCarriesTheScriptStatusOrTheCancellation)
{
    Sandbox sandbox;
    MacError failed = macErrorOf([&] { runAdministratorScript("echo 'no (space)' >&2; exit 5", "nie", sandbox.root); });
    EXPECT_EQ(failed.code(), 5);
    EXPECT_EQ(failed.localizedDescription(), "nie");

    sandbox.dir.write("/.prompt-cancelled", "");
    MacError cancelled = macErrorOf([&] { runAdministratorScript("true", "nie", sandbox.root); });
    EXPECT_EQ(cancelled.code(), -128);
    EXPECT_EQ(cancelled.localizedDescription(), "Anulowano potwierdzenie administratora systemu macOS.");

    // No number in the output: the prompt's own exit status; "(-128)"
    // anywhere still means the user cancelled.
    sandbox.tools.add("/usr/bin/osascript", "echo 'cancelled (-128) by user' >&2; exit 3");
    // No trailing number: the code is osascript's own exit status, 3, while "(-128)" anywhere in
    // the output still picks the cancellation message.
    MacError noNumber = macErrorOf([&] { runAdministratorScript("true", "nie", sandbox.root); });
    EXPECT_EQ(noNumber.code(), 3);
    EXPECT_EQ(noNumber.localizedDescription(), "Anulowano potwierdzenie administratora systemu macOS.");

    sandbox.tools.add("/usr/bin/osascript", "printf 'execution error: \\377 (12)' >&2; exit 1");
    // Output that is not valid UTF-8 is not searched for a number, so the code is the prompt's
    // status 1, not 12.
    MacError notUtf8 = macErrorOf([&] { runAdministratorScript("true", "nie", sandbox.root); });
    EXPECT_EQ(notUtf8.code(), 1);

    fs::remove(sandbox.path("/usr/bin/osascript"));
    // With no osascript to start, the failure is a std::system_error rather than a MacError.
    EXPECT_THROW(runAdministratorScript("true", "nie", sandbox.root), std::system_error);
}

// ---------------------------------------------------------------------------

TEST(ApplicationsExecutable, OnlyTheCopyInTheApplicationsFolderQualifies)
{
    Sandbox sandbox;
    EXPECT_EQ(sandbox.installer().applicationsExecutablePath(), sandbox.path(appExecutable));

    sandbox.tools.add("/Users/kid/Gorvan.app/Contents/MacOS/GorvanMac");
    // A copy of the executable outside the Applications folder does not qualify.
    EXPECT_FALSE(sandbox.installer(sandbox.path("/Users/kid/Gorvan.app/Contents/MacOS/GorvanMac"))
                     .applicationsExecutablePath());

    // Launched through a link that resolves elsewhere.
    fs::create_directories(sandbox.path("/Applications/Other"));
    // The bundle is moved and linked back under its old name, so the executable path still exists
    // but resolves outside it.
    fs::rename(sandbox.path("/Applications/Gorvan.app"), sandbox.path("/Applications/Other/Gorvan.app"));
    fs::create_directory_symlink(sandbox.path("/Applications/Other/Gorvan.app"), sandbox.path("/Applications/Gorvan.app"));
    EXPECT_FALSE(sandbox.installer().applicationsExecutablePath());
}

TEST(AppBundleVersion, IsTheDecimalBundleVersionElseZero)
{
    Sandbox sandbox;
    const struct {
        std::string version;
        std::int64_t expected;
    } cases[] = {{"18", 18}, {"+7", 7}, {"-3", -3}, {"", 0}, {"1.0.18", 0}, {" 18", 0}, {"99999999999999999999", 0}};
    for (const auto& c : cases) {
        sandbox.dir.write("/Applications/Gorvan.app/Contents/Info.plist", infoPlist(c.version));
        EXPECT_EQ(sandbox.installer().appBundleVersion(), c.expected) << c.version;
    }
    sandbox.dir.write("/Applications/Gorvan.app/Contents/Info.plist", "<plist><dict></dict></plist>");
    EXPECT_EQ(sandbox.installer().appBundleVersion(), 0);
    // Running from an executable that is not in the Applications bundle also gives 0.
    EXPECT_EQ(sandbox.installer(sandbox.path("/usr/bin/osascript")).appBundleVersion(), 0);
}

TEST(OwnCodeDirectoryHash, IsFortyLowerCaseHexDigits)
{
    GuardInstaller::Config config;
    // Only exactly 40 lowercase hex digits pass: upper case, 39 characters or no hash give
    // nullopt.
    for (const auto& [given, expected] : std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>{
             {std::string(40, 'a'), std::string(40, 'a')},
             {std::string(40, 'A'), std::nullopt},
             {std::string(39, 'a'), std::nullopt},
             {std::nullopt, std::nullopt}}) {
        config.codeDirectoryHash = [given] { return given; };
        EXPECT_EQ(GuardInstaller(config).ownCodeDirectoryHash(), expected);
    }
    // This very test program, as the platform layer hashes it.
    const auto own = GuardInstaller().ownCodeDirectoryHash();
    ASSERT_TRUE(own);
    EXPECT_EQ(*own, codeDirectoryHashOf(*platform::ownExecutablePath()));
}

TEST(AppBundleModifiable, AnyItemTheUserOwnsOrMayWriteCounts)
{
    Sandbox sandbox;
    // A bundle that does not exist is not counted as modifiable.
    EXPECT_FALSE(sandbox.installer().isAppBundleModifiable("/Applications/Nothing.app"));
    // In the sandbox the bundle belongs to the test's own account, so it counts as modifiable.
    EXPECT_TRUE(sandbox.installer().isAppBundleModifiable(install::appBundlePath));
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can hand the bundle to another account";

    // Seen from another account: a bundle of root's is safe until one
    // executable of that account lies in Contents/MacOS.
    const std::string bundle = sandbox.path(install::appBundlePath);
    // Forks and drops the child to user and group 65534 before asking. The exit status is 1 when
    // the bundle is modifiable by that account, 0 when not, and 2 when the drop failed.
    const auto modifiableAsNobody = [&] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                _exit(2);
            _exit(isAppBundleModifiable(bundle) ? 1 : 0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // The sandbox directory itself must let the other account look in.
    ::chmod(sandbox.dir.path().c_str(), 0755);
    EXPECT_EQ(modifiableAsNobody(), 0);
    sandbox.tools.add("/Applications/Gorvan.app/Contents/MacOS/helper");
    // One executable owned by the other account in Contents/MacOS makes the whole bundle
    // modifiable.
    EXPECT_EQ(::chown(sandbox.path("/Applications/Gorvan.app/Contents/MacOS/helper").c_str(), 65534, 65534), 0);
    EXPECT_EQ(modifiableAsNobody(), 1);
    ::chmod(sandbox.path("/Applications/Gorvan.app/Contents/MacOS/helper").c_str(), 0755);
    ::chown(sandbox.path("/Applications/Gorvan.app/Contents/MacOS/helper").c_str(), 0, 0);
    ::chmod(sandbox.path("/Applications/Gorvan.app/Contents/Info.plist").c_str(), 0666);
    // With the helper back with root, a world-writable Info.plist is enough on its own.
    EXPECT_EQ(modifiableAsNobody(), 1);
}

// ---------------------------------------------------------------------------

std::string noLineBreaks(std::string text)
{
    // The job file is compared with the generated plist minus its newlines.
    std::erase(text, '\n');
    return text;
}

// Permission bits only, or 0 when the path cannot be stat'ed.
unsigned modeOf(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A fresh install removes the old credentials file and writes the digest of the exact JSON the
// installer later offers, in 0600. The guard here accepts only its third offer, so the installer
// must retry and stop once accepted.
TEST(InstallGuard, AFreshInstallHandsTheGuardExactlyTheCredentialsTheScriptDigested)
{
    Sandbox sandbox;
    sandbox.dir.write(std::string(install::credentialsPath), R"({"deviceId":"old"})");
    ProvisioningGuard guard(sandbox, 3);

    sandbox.installer().installGuard(credentials);

    EXPECT_EQ(guard.offers(), 3);
    EXPECT_EQ(guard.received(), credentials);
    const std::string sent = json::dump(JsonCoding<MacChildCredentials>::write(credentials));
    EXPECT_EQ(sandbox.dir.read(std::string(install::credentialsDigestPath)), digestHex(platform::sha256(sent)) + "\n");
    EXPECT_EQ(modeOf(sandbox.path(install::credentialsDigestPath)), 0600u);
    EXPECT_FALSE(exists(sandbox.path(install::credentialsPath)));
    EXPECT_EQ(modeOf(sandbox.path(install::guardStateDirectory)), 0700u);

    EXPECT_EQ(sandbox.dir.read(std::string(install::helperToolPath)), sandbox.dir.read(std::string(appExecutable)));
    EXPECT_EQ(modeOf(sandbox.path(install::helperToolPath)), 0755u);
    EXPECT_EQ(sandbox.dir.read(std::string(install::launchdJobPath)),
        noLineBreaks(guardLaunchdPlist(sandbox.path(install::helperToolPath), sandbox.path(install::guardLogPath))));
    EXPECT_EQ(modeOf(sandbox.path(install::launchdJobPath)), 0644u);
    EXPECT_TRUE(fs::is_empty(sandbox.path("/private/var/root"))) << "the temporary copy stays";

    // The full order of tool calls the install script makes; any change to the script's steps
    // shows up here first.
    EXPECT_EQ(sandbox.programs(),
        (std::vector<std::string>{"/usr/bin/osascript", "/usr/bin/mktemp", "/bin/chmod", "/bin/cp", "/usr/bin/codesign",
            "/usr/bin/codesign", "/usr/libexec/PlistBuddy", "/bin/mkdir", "/usr/sbin/chown", "/bin/chmod", "/bin/rm",
            "/usr/bin/install", "/bin/launchctl", "/usr/bin/install", "/usr/bin/install", "/bin/launchctl",
            "/usr/bin/find", "/usr/bin/chflags", "/usr/sbin/chown", "/bin/chmod", "/bin/chmod", "/bin/rm"}));
    // The old job is booted out before the new one is bootstrapped from the installed plist.
    EXPECT_EQ(sandbox.tools.callsOf("/bin/launchctl"),
        (std::vector<std::vector<std::string>>{{"bootout", "system/pl.velocode.gorvan.guard"},
            {"bootstrap", "system", sandbox.path(install::launchdJobPath)}}));
    EXPECT_EQ(sandbox.tools.callsOf("/usr/bin/chflags"),
        (std::vector<std::vector<std::string>>{{"-R", "nouchg", sandbox.path(install::appBundlePath)}}));
}

TEST(InstallGuard, AnUpdateKeepsTheGuardsCredentialsAndLeavesAHardLinkedBundleAlone)
{
    Sandbox sandbox;
    sandbox.dir.write(std::string(install::credentialsPath), R"({"deviceId":"kept"})");
    // A second hard link to a file in the bundle; the update must then skip chflags on the bundle.
    fs::create_hard_link(sandbox.path("/Applications/Gorvan.app/Contents/Info.plist"), sandbox.path("/linked"));

    // No guard listens: an update offers nothing.
    sandbox.installer().installGuard(std::nullopt);

    EXPECT_EQ(sandbox.dir.read(std::string(install::credentialsPath)), R"({"deviceId":"kept"})");
    EXPECT_FALSE(exists(sandbox.path(install::credentialsDigestPath)));
    EXPECT_TRUE(exists(sandbox.path(install::helperToolPath)));
    // The job is still replaced with bootout and bootstrap.
    EXPECT_EQ(sandbox.tools.callsOf("/bin/launchctl").size(), 2u);
    EXPECT_TRUE(sandbox.tools.callsOf("/usr/bin/chflags").empty());
}

TEST(InstallGuard, AnUpdateWithoutCredentialsOnTheMacFailsBeforeTheGuardIsTouched)
{
    Sandbox sandbox;
    // With no credentials given and none on the Mac, the script ends with status 1 before copying
    // the helper or touching launchd, and removes its temporary copy.
    const MacError error = macErrorOf([&] { sandbox.installer().installGuard(std::nullopt); });
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.localizedDescription(), "Nie udało się włączyć ochrony na tym Macu.");
    EXPECT_FALSE(exists(sandbox.path(install::helperToolPath)));
    EXPECT_TRUE(sandbox.tools.callsOf("/bin/launchctl").empty());
    EXPECT_TRUE(fs::is_empty(sandbox.path("/private/var/root")));
}

TEST(InstallGuard, AnAppReplacedInTheApplicationsFolderStopsTheScriptAtItsCopy)
{
    Sandbox sandbox;
    // Replaced after appHash was taken, so the pinned-hash codesign check fails and the script
    // exits 43 before reading the version.
    sandbox.tools.add(appExecutable, "echo another build"); // after the app started
    ProvisioningGuard guard(sandbox, 1);

    const MacError error = macErrorOf([&] { sandbox.installer().installGuard(credentials); });
    EXPECT_EQ(error.code(), 43);
    EXPECT_EQ(error.localizedDescription(), changedAppCopyError().localizedDescription());
    // Signed by us, but not the build whose hash the running app has.
    EXPECT_EQ(sandbox.tools.callsOf("/usr/bin/codesign").size(), 2u);
    EXPECT_TRUE(sandbox.tools.callsOf("/usr/libexec/PlistBuddy").empty());
    EXPECT_FALSE(exists(sandbox.path(install::guardStateDirectory)));
    EXPECT_TRUE(sandbox.tools.callsOf("/bin/launchctl").empty());
    EXPECT_TRUE(fs::is_empty(sandbox.path("/private/var/root")));
    EXPECT_EQ(guard.offers(), 0);
}

TEST(InstallGuard, ACancelledPromptRunsNothing)
{
    Sandbox sandbox;
    sandbox.dir.write("/.prompt-cancelled", "");
    // A cancelled prompt gives -128, and osascript is the only program logged.
    const MacError error = macErrorOf([&] { sandbox.installer().installGuard(credentials); });
    EXPECT_EQ(error.code(), -128);
    EXPECT_EQ(error.localizedDescription(), "Anulowano potwierdzenie administratora systemu macOS.");
    EXPECT_EQ(sandbox.programs(), std::vector<std::string>{"/usr/bin/osascript"});
}

// Each installer must fail before any prompt, both with and without credentials. Running from
// elsewhere and an executable name containing `$(id)` give -11; a missing code-directory hash
// gives 43.
TEST(InstallGuard, AnAppThatCannotBeInstalledFromIsRefusedBeforeAnyPrompt)
{
    Sandbox sandbox;
    sandbox.tools.add("/Users/kid/Gorvan.app/Contents/MacOS/GorvanMac");
    sandbox.tools.add("/Applications/Gorvan.app/Contents/MacOS/Gorvan$(id)");
    const struct {
        std::string name;
        GuardInstaller installer;
        int code;
    } cases[] = {
        {"elsewhere", sandbox.installer(sandbox.path("/Users/kid/Gorvan.app/Contents/MacOS/GorvanMac")), -11},
        {"a name the script cannot hold", sandbox.installer(sandbox.path("/Applications/Gorvan.app/Contents/MacOS/Gorvan$(id)")), -11},
        {"no code-directory hash", [&] {
             GuardInstaller::Config config;
             config.root = sandbox.root;
             config.runningExecutable = [&] { return std::optional(sandbox.path(appExecutable)); };
             config.codeDirectoryHash = [] { return std::optional<std::string>(); };
             return GuardInstaller(config);
         }(), 43},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(macErrorOf([&] { c.installer.installGuard(credentials); }).code(), c.code) << c.name;
        EXPECT_EQ(macErrorOf([&] { c.installer.installGuard(std::nullopt); }).code(), c.code) << c.name;
    }
    EXPECT_TRUE(sandbox.programs().empty());
}

TEST(InstallGuard, AGuardThatNeverTakesTheCredentialsTimesOut)
{
    // Runs once with a guard that would accept only its 1000th offer and once with no listener;
    // both must end with -12 after the 200 ms provisioning timeout.
    for (const bool listening : {true, false}) {
        Sandbox sandbox;
        std::optional<ProvisioningGuard> guard;
        if (listening)
            guard.emplace(sandbox, 1000);
        GuardInstaller::Config config;
        config.root = sandbox.root;
        config.runningExecutable = [&] { return std::optional(sandbox.path(appExecutable)); };
        config.codeDirectoryHash = [&] { return std::optional(sandbox.appHash); };
        config.provisioningInterval = 10ms;
        config.provisioningTimeout = 200ms;

        const MacError error = macErrorOf([&] { GuardInstaller(config).installGuard(credentials); });
        EXPECT_EQ(error.code(), -12);
        EXPECT_EQ(error.localizedDescription(),
            "Usługa ochrony nie odebrała danych połączenia w ciągu 45 sekund. Kliknij „Włącz usługę ochrony”, aby "
            "spróbować ponownie.");
        // Offered and refused (retries are shown where the guard accepts the third offer).
        if (guard) {
            EXPECT_GE(guard->offers(), 1);
        }
    }
}

// launchctl bootstrap starts the development guard against the sandbox root in the background. The
// test then expects that guard to write the received credentials as the exact JSON sent and to
// remove the digest file.
TEST(InstallGuard, TheGuardThatLaunchdStartsTakesTheCredentialsTheScriptDigested)
{
    Sandbox sandbox;
    // launchd starts the installed job: here the developer's guard under the
    // sandbox root, which lets the test's own process through its peer check.
    sandbox.tools.add("/bin/launchctl",
        "[ \"$1\" = bootstrap ] || exit 0\n"
        "'" GORVAN_GUARD_DEV_BINARY "' --root ROOT --service-origin http://127.0.0.1:9 --euid 0 "
        "--ipc-peer-check any --provisioning-seconds 30 </dev/null >ROOT/guard.log 2>&1 3>&- &");

    sandbox.installer().installGuard(credentials);

    EXPECT_EQ(sandbox.dir.read(std::string(install::credentialsPath)),
        json::dump(JsonCoding<MacChildCredentials>::write(credentials)));
    EXPECT_FALSE(exists(sandbox.path(install::credentialsDigestPath)));
    // Its reply sent, the guard ends for launchd to start it again, paired.
    const std::string socket = sandbox.path(ipc::guardSocketPath);
    // Polls every 20 ms for up to 30 s until the socket stops answering, which happens once the
    // guard process has ended.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (MacGuardIPC::exchange(R"({"op":"provision"})", socket) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    // On failure, the guard's log is printed with the assertion.
    EXPECT_FALSE(MacGuardIPC::exchange(R"({"op":"provision"})", socket)) << sandbox.dir.read("/guard.log");
    EXPECT_EQ(sandbox.dir.read("/guard.log"),
        "Gorvan guard: brak danych parowania - czekam na nowe parowanie albo przywracam DNS i wyłączam usługę.\n");
}

TEST(InstallGuard, AStopRequestEndsTheWaitForTheGuard)
{
    Sandbox sandbox;
    std::stop_source stop;
    stop.request_stop();
    // A stop already requested ends the wait for the guard with CancellationError, after the
    // helper was installed.
    EXPECT_THROW(sandbox.installer().installGuard(credentials, stop.get_token()), CancellationError);
    EXPECT_TRUE(exists(sandbox.path(install::helperToolPath)));
}

// ---------------------------------------------------------------------------

TEST(UninstallGuard, TheInstalledGuardCleansUpThenTheBundleGoes)
{
    Sandbox sandbox;
    sandbox.tools.add(install::helperToolPath);
    // With the helper installed, uninstall runs it once with --uninstall-cleanup, deletes the
    // bundle and returns true.
    EXPECT_TRUE(sandbox.installer().uninstallGuard());
    EXPECT_EQ(sandbox.tools.callsOf(install::helperToolPath),
        std::vector<std::vector<std::string>>{{"--uninstall-cleanup"}});
    EXPECT_FALSE(exists(sandbox.path(install::appBundlePath)));
}

TEST(UninstallGuard, ABundleThatCannotBeDeletedStaysWithoutAnError)
{
    Sandbox sandbox;
    sandbox.tools.add(install::helperToolPath);
    sandbox.dir.write("/.rm-fails", "");
    // A failed delete of the bundle is reported as false, not thrown, after the cleanup already
    // ran.
    EXPECT_FALSE(sandbox.installer().uninstallGuard());
    EXPECT_EQ(sandbox.tools.callsOf(install::helperToolPath).size(), 1u);
    EXPECT_TRUE(exists(sandbox.path(appExecutable)));
}

TEST(UninstallGuard, FromAnotherFolderOnlyTheCleanUpRuns)
{
    Sandbox sandbox;
    sandbox.tools.add(install::helperToolPath);
    sandbox.tools.add("/Users/kid/Gorvan.app/Contents/MacOS/GorvanMac");
    const auto elsewhere = sandbox.installer(sandbox.path("/Users/kid/Gorvan.app/Contents/MacOS/GorvanMac"));
    // Run from outside the Applications folder, only the prompt and the installed helper's cleanup
    // run, the bundle stays, and the result is false.
    EXPECT_FALSE(elsewhere.uninstallGuard());
    EXPECT_EQ(sandbox.programs(), (std::vector<std::string>{"/usr/bin/osascript", std::string(install::helperToolPath)}));
    EXPECT_TRUE(exists(sandbox.path(appExecutable)));

    fs::remove(sandbox.path(install::helperToolPath));
    // From elsewhere and with no helper installed there is nothing to clean up with, and the call
    // fails with -11.
    EXPECT_EQ(macErrorOf([&] { elsewhere.uninstallGuard(); }).code(), -11);
}

TEST(UninstallGuard, WithoutAHelperTheCleanUpRunsFromAVerifiedCopyOfTheApp)
{
    Sandbox sandbox;
    // With no helper, the cleanup runs from a temporary copy of the app that codesign checks once.
    // The bundle and the temporary copy are both gone afterwards.
    EXPECT_TRUE(sandbox.installer().uninstallGuard());
    const auto programs = sandbox.programs();
    EXPECT_NE(std::find(programs.begin(), programs.end(), "$T" + std::string(copiedApp)), programs.end());
    EXPECT_EQ(sandbox.tools.callsOf("/usr/bin/codesign").size(), 1u);
    EXPECT_FALSE(exists(sandbox.path(install::appBundlePath)));
    EXPECT_TRUE(fs::is_empty(sandbox.path("/private/var/root")));
}

TEST(UninstallGuard, AFailedCleanUpOrACancelledPromptKeepsEverything)
{
    Sandbox sandbox;
    sandbox.tools.add(install::helperToolPath, "exit 1");
    // A cleanup that exits 1 throws with code 1 and leaves the app; a cancelled prompt throws -128
    // and also leaves it.
    const MacError failed = macErrorOf([&] { sandbox.installer().uninstallGuard(); });
    EXPECT_EQ(failed.code(), 1);
    EXPECT_EQ(failed.localizedDescription(),
        "Nie udało się odinstalować YoPimo. Aplikacja zostaje na tym Macu - spróbuj ponownie.");
    EXPECT_TRUE(exists(sandbox.path(appExecutable)));

    sandbox.dir.write("/.prompt-cancelled", "");
    EXPECT_EQ(macErrorOf([&] { sandbox.installer().uninstallGuard(); }).code(), -128);
    EXPECT_TRUE(exists(sandbox.path(appExecutable)));
}

} // namespace
