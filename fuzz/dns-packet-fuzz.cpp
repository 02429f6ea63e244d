// Feeds arbitrary bytes to every reader of outside DNS and datagram bytes:
// the query parser (and the replies built from what it accepts), the readers
// of upstream answers and the IPv4/UDP unwrapper. Beyond crashes and
// sanitizer findings it traps when a result describes bytes that do not exist.

#include <cstddef>
#include <cstdint>

#include "filtering/dns-packet.h"
#include "fuzz-require.h"

using namespace gorvan::DNSPacket;
using gorvan::fuzz::require;

namespace {

void checkQuery(ByteView bytes)
{
    const auto query = parseQuery(bytes);
    if (!query)
        return;
    require(query->questionRange.lowerBound == 12);
    require(query->questionRange.upperBound <= bytes.size());
    const std::size_t question = query->questionRange.upperBound - 12;
    require(buildEmptyReply(bytes, *query, true).size() == 12 + question);
    require(buildServfailReply(bytes, *query).size() == 12 + question);
    const std::uint8_t v4[4] = {192, 0, 2, 1};
    const std::uint8_t v6[16] = {0x20, 0x01, 0x0d, 0xb8};
    const Bytes reply = buildAddressReply(bytes, *query, v4, v6);
    require(reply.size() == 12 + question || reply.size() == 12 + question + 16 || reply.size() == 12 + question + 28);
    // Our own reply must read back as an answer of the same shape.
    require(!isNXDomain(reply));
    (void)ipv4Answers(reply);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ByteView bytes(data, size);
    checkQuery(bytes);
    for (const auto& address : ipv4Answers(bytes))
        (void)address;
    (void)isUpstreamFiltered(bytes);
    (void)isNXDomain(bytes);
    if (const auto packet = unwrapIPv4UDP(bytes)) {
        require(packet->payload.size() + 28 <= size);
        checkQuery(packet->payload);
        const Bytes again = wrapIPv4UDP(packet->srcIP, packet->dstIP, packet->srcPort, packet->dstPort, packet->payload);
        const auto unwrapped = unwrapIPv4UDP(again);
        require(unwrapped && unwrapped->payload == packet->payload);
        require(internetChecksum(ByteView(again).first(20)) == 0);
    }
    return 0;
}
