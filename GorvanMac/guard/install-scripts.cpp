/*
 * Builds the shell command lines that install, update or remove the guard as root. Each script is
 * a chain of steps joined with &&, so the first failing step stops the rest. Both scripts copy the
 * bundle into a root-only temporary directory and verify the copy's signature before running
 * anything from it. Paths from callers go through shellQuote or are refused, and a root prefix is
 * allowed only when it is made of characters that need no quoting. A builder returns absent when
 * an input breaks these rules.
 */
#include "guard/install-scripts.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "guard/ipc-transport.h"

namespace gorvan {

namespace {

// What the temporary copy of the bundle is called inside the scripts.
constexpr std::string_view copiedBundle = "\"$T/Gorvan.app\"";

// Accepts hex digits of either case, and only at exactly `length`, so a 39-digit hash is refused.
bool isHexText(std::string_view text, size_t length)
{
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// The tools and fixed paths stand unquoted in the scripts, as the system
// writes them; a root prefix is only accepted when that stays true.
bool isPlainRoot(const platform::RootPath& root)
{
    // Only letters, digits and / . _ - + pass; none is special to the shell, so resolved tool
    // paths can stand unquoted.
    return std::all_of(root.root().begin(), root.root().end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.'
            || c == '_' || c == '-' || c == '+';
    });
}

// Escapes only &, < and >; the values go into element text, not attributes, so quotes are left as
// they are.
std::string xmlEscaped(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// The separator is added only once out is non-empty, so a leading empty entry adds no separator.
std::string joined(const std::vector<std::string>& lines, std::string_view separator)
{
    std::string out;
    for (const auto& line : lines) {
        if (!out.empty())
            out += separator;
        out += line;
    }
    return out;
}

// The leading = tells codesign -R that an inline requirement text follows rather than a file path.
std::string signingRequirement() { return "=" + std::string(ipc::ipcPeerRequirement); }

// The copy of the bundle in a root-only temporary directory that the script
// removes however it ends.
std::vector<std::string> bundleCopyLines(std::string_view bundlePath, const platform::RootPath& root)
{
    // mktemp -d makes a fresh directory and the trap deletes it on every exit. chmod 700 keeps
    // other accounts out, and cp -RP copies links as links instead of following them.
    return {
        "T=$(" + root.resolve("/usr/bin/mktemp") + " -d " + root.resolve(install::temporaryCopyTemplate) + ")",
        "trap '" + root.resolve("/bin/rm") + " -rf \"$T\"' EXIT",
        root.resolve("/bin/chmod") + " 700 \"$T\"",
        root.resolve("/bin/cp") + " -RP " + shellQuote(bundlePath) + " " + std::string(copiedBundle),
    };
}

// A real directory signed by us: the copy is not a link planted in place of
// the bundle.
std::vector<std::string> copyVerificationLines(const platform::RootPath& root)
{
    return {
        "test ! -L " + std::string(copiedBundle),
        "test -d " + std::string(copiedBundle),
        root.resolve("/usr/bin/codesign") + " --verify --deep --strict -R " + shellQuote(signingRequirement()) + " "
            + std::string(copiedBundle),
    };
}

std::string pinnedSignatureTestLine(std::string_view architecture, std::string_view codeDirectoryHash,
    const platform::RootPath& root)
{
    // Adds the expected code-directory hash to the same signing requirement, so only that exact
    // build passes; --arch checks the slice for the given architecture.
    const std::string requirement = signingRequirement() + " and cdhash H\"" + std::string(codeDirectoryHash) + "\"";
    return root.resolve("/usr/bin/codesign") + " --verify --deep --strict --arch " + std::string(architecture)
        + " -R " + shellQuote(requirement) + " " + std::string(copiedBundle);
}

std::string bundleVersionTestLine(std::int64_t minimumBundleVersion, const platform::RootPath& root)
{
    // A numeric comparison: the copy's CFBundleVersion must be at least minimumBundleVersion, and
    // a non-numeric version makes test fail.
    return "test \"$(" + root.resolve("/usr/libexec/PlistBuddy") + " -c 'Print :CFBundleVersion' "
        + std::string(copiedBundle) + "/Contents/Info.plist)\" -ge " + std::to_string(minimumBundleVersion);
}

std::string withoutLineBreaks(std::string text)
{
    // Drops newlines and carriage returns so the plist text fits on the one-line script; the XML
    // stays valid without them.
    std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
    return text;
}

std::string parentDirectory(std::string_view path)
{
    const size_t slash = path.rfind('/');
    // "/usr/bin/x" gives "/usr/bin"; "/x" gives "/" and "x" gives "x", since both keep only the
    // first character.
    return std::string(slash == std::string_view::npos || slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
}

} // namespace

std::string shellQuote(std::string_view text)
{
    // Wraps the text in single quotes and turns each ' into '\'' (close, escaped quote, reopen),
    // so it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

std::string guardLaunchdPlist(std::string_view helperPath, std::string_view logPath)
{
    const std::string log = xmlEscaped(logPath);
    // RunAtLoad and KeepAlive start the guard when the job is bootstrapped and restart it whenever
    // it exits, with a ThrottleInterval of 1 second.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
           "<dict>\n"
           "  <key>Label</key>\n"
           "  <string>"
        + std::string(install::launchdLabel)
        + "</string>\n"
          "  <key>ProgramArguments</key>\n"
          "  <array>\n"
          "    <string>"
        + xmlEscaped(helperPath)
        + "</string>\n"
          "    <string>--daemon</string>\n"
          "  </array>\n"
          "  <key>RunAtLoad</key>\n"
          "  <true/>\n"
          "  <key>KeepAlive</key>\n"
          "  <true/>\n"
          "  <key>ThrottleInterval</key>\n"
          "  <integer>1</integer>\n"
          "  <key>StandardOutPath</key>\n"
          "  <string>"
        + log
        + "</string>\n"
          "  <key>StandardErrorPath</key>\n"
          "  <string>"
        + log
        + "</string>\n"
          "</dict>\n"
          "</plist>\n";
}

std::optional<std::string> copiedExecutablePath(std::string_view bundlePath, std::string_view executablePath)
{
    // The executable must lie under Contents/MacOS/ of this bundle; the prefix alone, with no file
    // after it, is refused.
    const std::string prefix = std::string(bundlePath) + "/Contents/MacOS/";
    if (!executablePath.starts_with(prefix) || executablePath.size() == prefix.size())
        return std::nullopt;
    const std::string_view rest = executablePath.substr(bundlePath.size());
    // Inside double quotes the shell still expands $, ` and \, and a " would end the quote, so any
    // of these refuses the path; e.g. "/Applications/Gorvan.app/Contents/MacOS/Gorvan" gives
    // "\"$T/Gorvan.app/Contents/MacOS/Gorvan\"".
    if (rest.find_first_of("'\"$`\\") != std::string_view::npos)
        return std::nullopt;
    return "\"$T/Gorvan.app" + std::string(rest) + "\"";
}

std::optional<std::string> guardInstallScript(std::string_view bundlePath, std::string_view executablePath,
    const std::optional<std::string>& credentialsDigest, std::string_view codeDirectoryHash,
    std::string_view architecture, std::int64_t minimumBundleVersion, const platform::RootPath& root)
{
    // Refuses anything but 40 hex digits and arm64 or x86_64 before either is written into the
    // signing requirement.
    if (!isHexText(codeDirectoryHash, 40) || (architecture != "arm64" && architecture != "x86_64"))
        return std::nullopt;
    // The guard accepts only a digest file of exactly 64 hex digits: any
    // other text would install a guard that removes itself.
    if (credentialsDigest && !isHexText(*credentialsDigest, 64))
        return std::nullopt;
    const auto copiedExecutable = copiedExecutablePath(bundlePath, executablePath);
    if (!copiedExecutable || !isPlainRoot(root))
        return std::nullopt;

    const std::string stateDirectory = shellQuote(root.resolve(install::guardStateDirectory));
    const std::string credentials = shellQuote(root.resolve(install::credentialsPath));
    const std::string helperPath = root.resolve(install::helperToolPath);
    const std::string helperDirectory = shellQuote(parentDirectory(helperPath));
    const std::string jobPath = shellQuote(root.resolve(install::launchdJobPath));
    const std::string bundle = shellQuote(bundlePath);
    const std::string chmod = root.resolve("/bin/chmod");
    const std::string chown = root.resolve("/usr/sbin/chown");
    const std::string installTool = root.resolve("/usr/bin/install");
    const std::string launchctl = root.resolve("/bin/launchctl");

    std::vector<std::string> lines = bundleCopyLines(bundlePath, root);

    std::vector<std::string> checks = copyVerificationLines(root);
    checks.push_back(pinnedSignatureTestLine(architecture, codeDirectoryHash, root));
    checks.push_back(bundleVersionTestLine(minimumBundleVersion, root));
    // Any failed check ends the script with status 43, the app's changedAppCopyCode, instead of
    // the failing command's own status.
    lines.push_back("{ { " + joined(checks, " && ") + "; } || exit 43; }");

    lines.push_back(root.resolve("/bin/mkdir") + " -p " + stateDirectory);
    lines.push_back(chown + " root:wheel " + stateDirectory);
    lines.push_back(chmod + " 700 " + stateDirectory);
    // A fresh install deletes the old credentials and writes the new digest in a subshell with
    // umask 077, so the file is created private to root without changing the umask of the steps
    // after it.
    if (credentialsDigest) {
        lines.push_back(root.resolve("/bin/rm") + " -f " + credentials);
        lines.push_back("( umask 077 && printf '%s\\n' " + shellQuote(*credentialsDigest) + " > "
            + shellQuote(root.resolve(install::credentialsDigestPath)) + " )");
    } else {
        // An update keeps the guard's credentials: it needs a guard that has some.
        lines.push_back("test -f " + credentials);
    }
    // Creates the helper directory only when it is missing, so an existing directory keeps its
    // owner and mode.
    lines.push_back("{ test -d " + helperDirectory + " || " + installTool + " -d -o root -g wheel -m 755 "
        + helperDirectory + "; }");
    // Unloads any loaded guard job first, ignoring the failure when none is loaded, before the
    // helper binary is replaced and the job is bootstrapped again.
    lines.push_back("{ " + launchctl + " bootout system/" + std::string(install::launchdLabel)
        + " >/dev/null 2>&1 || true; }");
    // The helper is installed from the verified copy, never from the bundle path itself.
    lines.push_back(installTool + " -o root -g wheel -m 755 " + *copiedExecutable + " " + shellQuote(helperPath));
    // The plist is written into $T first and then installed with a fixed owner and mode, rather
    // than created in place.
    lines.push_back("( umask 022 && printf '%s' "
        + shellQuote(withoutLineBreaks(guardLaunchdPlist(helperPath, root.resolve(install::guardLogPath))))
        + " > \"$T/guard.plist\" )");
    lines.push_back(installTool + " -o root -g wheel -m 644 \"$T/guard.plist\" " + jobPath);
    lines.push_back(launchctl + " bootstrap system " + jobPath);
    // The child's account must not be able to swap the bundle the guard was
    // verified from; a link or a hard-linked file is left alone rather than
    // changing what it points to elsewhere.
    lines.push_back("{ test -L " + bundle + " || test -n \"$(" + root.resolve("/usr/bin/find") + " " + bundle
        + " -type f -links +1 -print -quit)\" || { " + root.resolve("/usr/bin/chflags") + " -R nouchg " + bundle
        + "; " + chown + " -R root:wheel " + bundle + "; " + chmod + " -R -N " + bundle + "; " + chmod
        + " -R go-w " + bundle + "; }; true; }");
    return joined(lines, " && ");
}

std::optional<std::string> guardRemovalScript(bool helperExists, const std::optional<std::string>& executablePath,
    std::string_view bundlePath, std::string_view helperPath, const platform::RootPath& root)
{
    if (!isPlainRoot(root))
        return std::nullopt;
    std::vector<std::string> lines;
    // With a helper already installed, its own clean-up runs; otherwise the clean-up runs from a
    // copied and verified bundle.
    if (helperExists) {
        lines.push_back(shellQuote(helperPath) + " --uninstall-cleanup");
    } else {
        // No helper and no executable leaves nothing to run the clean-up from, so no script is
        // built.
        if (!executablePath)
            return std::nullopt;
        const auto copiedExecutable = copiedExecutablePath(bundlePath, *executablePath);
        if (!copiedExecutable)
            return std::nullopt;
        // The clean-up runs as root from a verified copy, never from the
        // bundle that the user's account may change.
        lines = bundleCopyLines(bundlePath, root);
        const auto checks = copyVerificationLines(root);
        lines.insert(lines.end(), checks.begin(), checks.end());
        lines.push_back(*copiedExecutable + " --uninstall-cleanup");
    }
    // The bundle is deleted only when an executable path was given; if that deletion fails the
    // script exits 42, which the app reads as bundleKeptCode (guard removed, bundle kept).
    if (executablePath)
        lines.push_back("{ " + root.resolve("/bin/rm") + " -rf " + shellQuote(bundlePath) + " || exit 42; }");
    return joined(lines, " && ");
}

} // namespace gorvan
