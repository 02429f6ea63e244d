#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "support/stand-in-tools.h"
#include "support/temp-dir.h"

namespace gorvan::testing {

using Calls = std::vector<std::vector<std::string>>;

// A stand-in for /sbin/pfctl under a sandbox root. It remembers whether pf is
// enabled, whether the system hook and foreign rules are in the main ruleset,
// whether the guard's anchor is loaded and which enable tokens are out; the
// hook is there from the start. Tests flip the state with set().
class PfctlStandIn {
public:
    explicit PfctlStandIn(const TempDir& root)
        : m_root(root)
        , m_tools(root.path())
    {
        root.write("pfctl-state/hook", "1");
        m_tools.add("/sbin/pfctl", R"sh(state='ROOT/pfctl-state'
get() { cat "$state/$1" 2>/dev/null || echo 0; }
put() { printf '%s' "$2" > "$state/$1"; }
anchor=com.apple/250.GorvanGuard
case "$1 $2 $3 $4" in
"-s info  ")
  if [ "$(get enabled)" = 1 ]; then echo "Status: Enabled for 0 days 00:01:02           Debug: Urgent"
  else echo "Status: Disabled for 0 days 00:00:00          Debug: Urgent"; fi ;;
"-s rules  ")
  if [ "$(get hook)" = 1 ]; then
    echo 'scrub-anchor "com.apple/*" all fragment reassemble'
    echo 'anchor "com.apple/*" all'
  fi
  if [ "$(get foreign)" = 1 ]; then echo 'pass in all flags S/SA keep state'; fi ;;
"-a $anchor -s rules")
  echo "No ALTQ support in kernel"
  if [ "$(get loaded)" = 1 ]; then echo 'block drop out quick proto tcp from any to <gorvan_doh> port = 443'; fi ;;
"-a $anchor -f "*)
  if [ "$(get failLoad)" = 1 ] || ! cp "$4" "$state/anchor-rules"; then echo "pfctl: Syntax error in config file"; exit 1; fi
  put loaded 1 ;;
"-a $anchor -F all")
  put loaded 0; echo "rules cleared" ;;
"-E   ")
  n=$(( $(get next) + 1 )); put next $n; echo "$n" >> "$state/tokens"; put enabled 1
  echo "No ALTQ support in kernel"; echo "pf enabled"; echo "Token : $n" ;;
"-X "*)
  grep -vx "$2" "$state/tokens" > "$state/left"; mv "$state/left" "$state/tokens"
  if [ ! -s "$state/tokens" ] && [ "$(get others)" = 0 ]; then put enabled 0; fi
  echo "pf disabled" ;;
*) echo "pfctl: unknown arguments"; exit 1 ;;
esac)sh");
    }

    void set(const std::string& name, bool value) const { m_root.write("pfctl-state/" + name, value ? "1" : "0"); }
    bool get(const std::string& name) const { return m_root.read("pfctl-state/" + name) == "1"; }

    // The argument lists of the calls since the last time they were taken.
    Calls takeCalls()
    {
        Calls all = m_tools.callsOf("/sbin/pfctl");
        Calls fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(m_taken, all.size())), all.end());
        m_taken = all.size();
        return fresh;
    }

private:
    const TempDir& m_root;
    StandInTools m_tools;
    std::size_t m_taken = 0;
};

} // namespace gorvan::testing
