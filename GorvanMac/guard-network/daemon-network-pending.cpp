// PENDING: the least of the guard's DNS service and system changes that lets
// the guard run. The network enforcement replaces these one by one; each
// keeps the contract its callers rely on:
// - every system change runs only as root, holds systemLock for the whole
//   change and does nothing once the guard is stopping (refreshHostsBlock and
//   applyBrowserPolicies leave that to their callers);
// - the listener start binds 127.0.0.1 on the guard's DNS port or fails,
//   withdrawing from the system, and on success runs the enforcement pass.
//
// Until then the guard binds its UDP listeners but answers no query; of its
// system changes only the system DNS is made, and the packet filter is only
// flushed when the guard withdraws.

#include "guard/guard-daemon.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include "filtering/domain-tables.h"
#include "guard-network/system-tools.h"

namespace gorvan {

// ---- DNS service ----

namespace {

// A UDP socket bound to the loopback address on `port`. No address reuse: the
// guard must not share its port with another DNS server.
int bindLoopbackUDP(int family, std::uint16_t port)
{
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int bound = -1;
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    if (bound != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool MacGuardDaemon::startDNSListeners()
{
    const int v4 = bindLoopbackUDP(AF_INET, m_settings.dnsPort);
    if (v4 < 0) {
        onSystemQueue([this] { withdrawNetworkEnforcement(); });
        return false;
    }
    const int v6 = bindLoopbackUDP(AF_INET6, m_settings.dnsPort);
    for (const auto& [fd, name] : {std::pair{v4, "GorvanDNSv4"}, std::pair{v6, "GorvanDNSv6"}}) {
        if (fd < 0)
            continue;
        startThread([this, fd, name] {
            pthread_setname_np(pthread_self(), name);
            std::vector<std::uint8_t> buffer(65535);
            for (;;) {
                pollfd watched[2] = {{fd, POLLIN, 0}, {cancelDescriptor(), POLLIN, 0}};
                if (::poll(watched, 2, -1) < 0 && errno != EINTR)
                    break;
                if (watched[1].revents != 0 || isCancelled())
                    break;
                if ((watched[0].revents & POLLIN) == 0)
                    continue;
                sockaddr_storage sender{};
                socklen_t senderSize = sizeof sender;
                const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0,
                    reinterpret_cast<sockaddr*>(&sender), &senderSize);
                if (n < 1)
                    continue;
                const auto reply = handleQuery(ByteView(buffer.data(), static_cast<size_t>(n)));
                if (reply)
                    ::sendto(fd, reply->data(), reply->size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sender),
                        senderSize);
            }
            ::close(fd);
        });
    }
    {
        std::lock_guard guard(lock);
        dnsListening = true;
    }
    {
        std::lock_guard guard(lock);
        dnsIncludeIPv6 = v6 >= 0;
    }
    const bool includeIPv6 = v6 >= 0;
    onSystemQueue([this, includeIPv6] { applySystemEnforcement(includeIPv6); });
    return true;
}

std::optional<MacGuardDaemon::Bytes> MacGuardDaemon::handleQuery(ByteView)
{
    return std::nullopt;
}

void MacGuardDaemon::recordDNSEvent(const std::string& name, const std::string& category, const std::string& action,
    const std::optional<std::string>& serviceId)
{
    const std::string domain = DNSRuleEngine::rootDisplayDomain(name);
    if (domain.empty())
        return;
    Json event = {
        {"domain", domain},
        {"category", category},
        {"action", action},
        {"count", 1},
        {"at", formatTimestamp(now())},
    };
    if (serviceId)
        event["serviceId"] = *serviceId;
    std::lock_guard guard(lock);
    if (pendingEvents.size() < maxPendingEvents)
        pendingEvents.push_back(std::move(event));
}

std::optional<MacGuardDaemon::Bytes> MacGuardDaemon::forwardCleanDNS(ByteView)
{
    return std::nullopt;
}

std::optional<MacGuardDaemon::Bytes> MacGuardDaemon::forwardCleanDNSOverTCP(ByteView)
{
    return std::nullopt;
}

std::optional<MacGuardDaemon::Bytes> MacGuardDaemon::forwardLocalDNS(ByteView, const std::vector<std::string>&)
{
    return std::nullopt;
}

// ---- System changes ----

namespace {

// The frame every system change keeps: root only, the system lock for the
// whole change, nothing once stopping.
template <class Change>
void asSystemChange(MacGuardDaemon& daemon, Change change)
{
    if (!daemon.isRoot())
        return;
    std::lock_guard system(daemon.systemLock);
    {
        std::lock_guard state(daemon.lock);
        if (daemon.stopping)
            return;
    }
    change();
}

} // namespace

void MacGuardDaemon::maintainPacketFilter()
{
    asSystemChange(*this, [] {});
}

void MacGuardDaemon::refreshHostsIfRunning()
{
    asSystemChange(*this, [this] { refreshHostsBlock(); });
}

void MacGuardDaemon::refreshHostsBlock()
{
}

void MacGuardDaemon::applyBrowserPolicies()
{
}

void MacGuardDaemon::applyPolicyToSystem(const Policy&)
{
    asSystemChange(*this, [] {});
}

} // namespace gorvan
