// The guard's DNS listeners: started once on the guard's port, answering
// through handleQuery for the life of the process.

#include "guard/guard-daemon.h"

namespace gorvan {

bool MacGuardDaemon::startDNSListeners()
{
    MacDNSListeners::Config config;
    config.port = m_settings.dnsPort;
    // The guard stops its listeners before anything of it goes.
    config.handleQuery = [this](ByteView query) { return handleQuery(query); };
    config.answerAtOnce = [this](ByteView query) { return answerQueryAtOnce(query); };
    config.streamFallbackQuery = [this](ByteView query) { return streamFallbackQuery(query); };
    config.tcpMessageTimeout = Seconds(tcpMessageTimeout);
    config.tcpConnectionTimeout = Seconds(tcpConnectionTimeout);
    config.log = [this](std::string_view line) { log(line); };

    auto listeners = MacDNSListeners::start(std::move(config));
    if (!listeners) {
        // Nothing answers on 127.0.0.1: the system must not point at it.
        onSystemQueue([this] { withdrawNetworkEnforcement(); });
        return false;
    }
    const bool includeIPv6 = listeners->servesIPv6();
    {
        std::lock_guard guard(lock);
        tcpListening = listeners->tcpListening();
        m_dnsListeners = std::move(listeners);
        dnsListening = true;
        dnsIncludeIPv6 = includeIPv6;
    }
    onSystemQueue([this, includeIPv6] { applySystemEnforcement(includeIPv6); });
    return true;
}

int MacGuardDaemon::inFlightQueries()
{
    std::lock_guard guard(lock);
    return m_dnsListeners ? m_dnsListeners->inFlightQueries() : 0;
}

int MacGuardDaemon::tcpConnections()
{
    std::lock_guard guard(lock);
    return m_dnsListeners ? m_dnsListeners->tcpConnections() : 0;
}

std::uint16_t MacGuardDaemon::dnsListenerPort()
{
    std::lock_guard guard(lock);
    return m_dnsListeners ? m_dnsListeners->port() : 0;
}

} // namespace gorvan
