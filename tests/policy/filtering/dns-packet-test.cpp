/*
 * Tests the DNS packet helpers: reading the first question of a query, building NXDOMAIN, NOERROR,
 * SERVFAIL and address replies, reading upstream answers, and wrapping and unwrapping IPv4 UDP
 * datagrams with their checksums. Messages built by hand fix exact wire bytes. When
 * /usr/bin/python3 with dnspython is present, that library builds queries and parses the replies
 * to show the two sides agree. A seeded run of random damage then checks that every reader of
 * outside bytes stays inside the bytes it is given.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include <nlohmann/json.hpp>

#include "filtering/dns-packet.h"

using namespace gorvan;
using namespace gorvan::DNSPacket;

namespace {

// Reads two hex digits per byte; an odd final digit is dropped, and a non-hex pair makes std::stoi
// throw.
Bytes hex(std::string_view text)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

// Lowercase and two digits per byte, the form the Python tool reads back with bytes.fromhex.
std::string toHex(ByteView bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

Bytes concat(std::initializer_list<ByteView> parts)
{
    Bytes out;
    for (ByteView part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A query for name built by hand: id, flags 01 00, one question.
Bytes query(std::uint16_t id, const Bytes& name, std::uint16_t type, std::uint16_t cls = 1)
{
    // Header bytes: the id big-endian, flags 01 00 (recursion desired), one question and zero
    // answer, authority and additional counts; type and class follow the name big-endian, with
    // class 1 (IN) by default.
    Bytes out{static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type),
                           static_cast<std::uint8_t>(cls >> 8), static_cast<std::uint8_t>(cls)});
    return out;
}

// The name in wire form: length-prefixed labels ending in a zero byte, 13 bytes in all.
const Bytes exampleCom = hex("076578616d706c6503636f6d00");

// A real DNS library, used to build queries and to read our replies.
const char* const dnsTool = R"(
import json, sys
import dns.message, dns.rdataclass, dns.rdatatype, dns.flags, dns.rcode
if sys.argv[1] == "query":
    q = dns.message.make_query(sys.argv[2], sys.argv[3], sys.argv[4], use_edns=(sys.argv[6] == "edns"))
    q.id = int(sys.argv[5])
    sys.stdout.write(q.to_wire().hex())
else:
    out = []
    for wire in sys.argv[2:]:
        m = dns.message.from_wire(bytes.fromhex(wire))
        out.append({"id": m.id, "flags": dns.flags.to_text(m.flags), "rcode": dns.rcode.to_text(m.rcode()),
            "question": [[q.name.to_text(), dns.rdatatype.to_text(q.rdtype), dns.rdataclass.to_text(q.rdclass)] for q in m.question],
            "answer": [[r.name.to_text(), dns.rdatatype.to_text(r.rdtype), dns.rdataclass.to_text(r.rdclass), r.ttl,
                        [x.to_text() for x in r]] for r in m.answer]})
    sys.stdout.write(json.dumps(out))
)";

// Runs the tool with Debian's interpreter (not whatever python3 is first on
// PATH); absent when it cannot run or fails.
std::optional<std::string> runDnsTool(std::vector<std::string> args)
{
    // The child's stdout goes to the pipe; the parent closes its write end before reading so the
    // read loop sees end-of-file once the child exits.
    int out[2];
    if (pipe(out) != 0)
        return std::nullopt;
    // The script and its arguments are passed on the command line, so no files are needed.
    args.insert(args.begin(), {"/usr/bin/python3", "-c", dnsTool});
    const pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // _exit with 127 when execv fails makes the parent see a failure and return empty.
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    // All output is read before waitpid, so a child writing more than the pipe holds is not left
    // blocked.
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A signal death or any non-zero exit, including a missing dnspython import, means the tool is
    // absent.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

bool dnsToolAvailable()
{
    // Probed once and cached in a function-local static; the probe builds a plain query for a
    // one-label name.
    static const bool available = runDnsTool({"query", "a.", "A", "IN", "1", "plain"}).has_value();
    return available;
}

} // namespace

TEST(DNSPacket, ParseQueryRefusals)
{
    // Each row breaks one rule: under 17 bytes, the response bit (0x80 of byte 2), a question
    // count of zero in byte 5, a label of 64 bytes, a compression pointer in the question, a label
    // longer than what is left, a name with no terminating zero, no room for type and class, and a
    // name that runs off the end.
    const std::pair<const char*, Bytes> refused[] = {
        {"16 bytes", Bytes(16, 0)},
        {"response bit", [] { auto q = query(1, exampleCom, 1); q[2] |= 0x80; return q; }()},
        {"no question", [] { auto q = query(1, exampleCom, 1); q[5] = 0; return q; }()},
        {"label over 63", query(1, concat({hex("40"), Bytes(64, 'a'), hex("00")}), 1)},
        {"compression pointer", query(1, hex("c00c"), 1)},
        {"label beyond end", hex("000100000001000000000000" "05616263")},
        {"label ends at end", hex("000100000001000000000000" "0361626363")},
        {"no type and class", hex("000100000001000000000000" "036162630000")},
        {"name runs off", hex("000100000001000000000000" "01610162")},
    };
    for (const auto& [what, message] : refused)
        EXPECT_FALSE(parseQuery(message)) << what;
}

TEST(DNSPacket, ParseQueryReadsTheFirstQuestionAsBytes)
{
    // 12 header bytes, the root name's single zero byte and four of type and class make 17; the
    // root name reads as an empty qname.
    const Bytes root = hex("abcd01000001000000000000" "00" "00010001");
    ASSERT_EQ(root.size(), 17u);
    EXPECT_EQ(parseQuery(root), (Query{.txid = 0xabcd, .qname = "", .qtype = 1, .qclass = 1, .questionRange = {12, 17}}));

    struct Case {
        const char* what;
        Bytes name;
        std::string qname;
    };
    // Labels are joined with dots as raw bytes, so case, dots and NULs inside a label are kept;
    // ill-formed UTF-8 becomes U+FFFD (EF BF BD), one replacement per bad byte as in the surrogate
    // and overlong rows, and a sequence is never read across a label boundary.
    const Case cases[] = {
        {"case kept", hex("03577777074578616d706c6503434f4d00"), "Www.Example.COM"},
        {"dot and NUL inside a label", hex("03612e6203630064" "00"), std::string("a.b.c\0d", 7)},
        {"valid UTF-8", hex("04c5bc6f6e00"), "\xC5\xBCon"},
        {"lone continuation", hex("0261800162" "00"), "a\xEF\xBF\xBD.b"},
        {"truncated 3-byte sequence", hex("03e282" "41" "00"), "\xEF\xBF\xBD" "A"},
        {"surrogate", hex("03eda080" "00"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong", hex("02c0af" "00"), "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"sequence cut by label end", hex("02e282" "0182" "00"), "\xEF\xBF\xBD.\xEF\xBF\xBD"},
        {"above U+10FFFF", hex("04f4908080" "00"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        Bytes message = query(0x0102, c.name, 28, 3);
        message.insert(message.end(), {0xde, 0xad}); // trailing sections are ignored
        const auto parsed = parseQuery(message);
        ASSERT_TRUE(parsed) << c.what;
        EXPECT_EQ(parsed->qname, c.qname) << c.what;
        EXPECT_EQ(parsed->qtype, 28);
        EXPECT_EQ(parsed->qclass, 3);
        EXPECT_EQ(parsed->txid, 0x0102);
        // The range covers header end to the end of type and class, leaving the two trailing bytes
        // out.
        EXPECT_EQ(parsed->questionRange, (ByteRange{12, 12 + c.name.size() + 4})) << c.what;
    }
}

TEST(DNSPacket, RepliesByteExact)
{
    const Bytes q = query(0x1234, exampleCom, 1);
    const Query parsed = *parseQuery(q);
    const Bytes question(q.begin() + 12, q.end());

    // Flags 81 83: QR and RD set in the first byte, RA and rcode 3 (NXDOMAIN) in the second; 81 80
    // is NOERROR and 81 82 is SERVFAIL. The question is copied byte for byte.
    EXPECT_EQ(buildEmptyReply(q, parsed, true), concat({hex("123481830001000000000000"), question}));
    EXPECT_EQ(buildEmptyReply(q, parsed, false), concat({hex("123481800001000000000000"), question}));
    EXPECT_EQ(buildServfailReply(q, parsed), concat({hex("123481820001000000000000"), question}));

    const Bytes v4{1, 2, 3, 4};
    // The answer's owner is the pointer C0 0C back to offset 12, the question's name, followed by
    // type A, class IN, a TTL of 0x3c (60 seconds) and four bytes of data.
    EXPECT_EQ(buildAddressReply(q, parsed, v4),
              concat({hex("123481800001000100000000"), question, hex("c00c00010001""0000003c""0004""01020304")}));

    Bytes v6(16, 0);
    v6[0] = 0x20;
    v6[1] = 0x01;
    v6[15] = 0x01;
    const Bytes q6 = query(0xbeef, exampleCom, 28, 3);
    const Query parsed6 = *parseQuery(q6);
    const Bytes question6(q6.begin() + 12, q6.end());
    // The query's class is 3 and is echoed in the question, but the answer's class is written as 1
    // (IN).
    EXPECT_EQ(buildAddressReply(q6, parsed6, v4, v6),
              concat({hex("beef81800001000100000000"), question6, hex("c00c001c0001""0000003c""0010"), v6}));

    // With no IPv6 address, an IPv6 address of the wrong length, an IPv4 address of the wrong
    // length, or a type other than A and AAAA (MX here), the address reply is the plain empty
    // NOERROR reply.
    const Bytes emptyAAAA = buildEmptyReply(q6, parsed6, false);
    EXPECT_EQ(buildAddressReply(q6, parsed6, v4), emptyAAAA);
    EXPECT_EQ(buildAddressReply(q6, parsed6, v4, Bytes(4, 1)), emptyAAAA);
    EXPECT_EQ(buildAddressReply(q, parsed, Bytes{1, 2, 3}), buildEmptyReply(q, parsed, false));
    const Bytes mx = query(7, exampleCom, 15);
    EXPECT_EQ(buildAddressReply(mx, *parseQuery(mx), v4, v6), buildEmptyReply(mx, *parseQuery(mx), false));

    // The query's own RD flag, counts and additional records are not copied.
    Bytes withExtra = query(0x1234, exampleCom, 1);
    // Byte 2 set to zero clears RD, byte 11 counts one additional record, and the 11 bytes
    // appended are an OPT (type 41) record on the root name; the reply still sets RD and carries
    // no additional record.
    withExtra[2] = 0x00;
    withExtra[11] = 1;
    withExtra.insert(withExtra.end(), {0, 0, 41, 4, 208, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(buildEmptyReply(withExtra, *parseQuery(withExtra), true), buildEmptyReply(q, parsed, true));

    // A parsed question that does not fit the message is cut, never read past.
    const Query foreign{.txid = 1, .qname = "x", .qtype = 1, .qclass = 1, .questionRange = {12, 400}};
    // The question is copied only as far as the message goes: all 17 bytes after the header here,
    // and just a 12-byte header for a 3-byte message.
    EXPECT_EQ(buildEmptyReply(q, foreign, false).size(), q.size());
    EXPECT_EQ(buildEmptyReply(Bytes(3, 0), foreign, false).size(), 12u);
}

TEST(DNSPacket, ARealDNSLibraryAgrees)
{
    if (!dnsToolAvailable())
        GTEST_SKIP() << "/usr/bin/python3 with dnspython is not available";

    struct Case {
        const char* name;
        const char* type;
        const char* cls;
        int id;
        const char* edns;
        std::string qname;
    };
    // The rows cover mixed case, class CH with the largest id, EDNS, id 0, a six-label name and
    // the root name; qname drops the trailing dot the library adds.
    const Case cases[] = {
        {"Www.Example.COM.", "A", "IN", 4660, "plain", "Www.Example.COM"},
        {"mail.example.org.", "AAAA", "CH", 65535, "edns", "mail.example.org"},
        {"a.b.c.d.e.f.example.", "MX", "IN", 0, "edns", "a.b.c.d.e.f.example"},
        {".", "A", "IN", 7, "plain", ""},
    };
    for (const Case& c : cases) {
        const auto wire = runDnsTool({"query", c.name, c.type, c.cls, std::to_string(c.id), c.edns});
        ASSERT_TRUE(wire) << c.name;
        const Bytes q = hex(*wire);
        const auto parsed = parseQuery(q);
        ASSERT_TRUE(parsed) << c.name;
        EXPECT_EQ(parsed->qname, c.qname);
        EXPECT_EQ(parsed->txid, c.id);

        const std::vector<std::pair<Bytes, std::string>> replies = {
            {buildEmptyReply(q, *parsed, true), "NXDOMAIN"},
            {buildEmptyReply(q, *parsed, false), "NOERROR"},
            {buildServfailReply(q, *parsed), "SERVFAIL"},
            {buildAddressReply(q, *parsed, Bytes{10, 0, 0, 1}, hex("20010db8000000000000000000000001")), "NOERROR"},
        };
        std::vector<std::string> args{"parse"};
        for (const auto& [reply, rcode] : replies)
            args.push_back(toHex(reply));
        const auto text = runDnsTool(args);
        ASSERT_TRUE(text) << "the library refused one of our replies to " << c.name;
        const auto read = nlohmann::json::parse(*text);
        ASSERT_EQ(read.size(), replies.size());
        for (std::size_t i = 0; i < replies.size(); ++i) {
            EXPECT_EQ(read[i]["id"], c.id);
            // RD is expected in every reply because the library's queries ask for recursion and
            // the replies always set it.
            EXPECT_EQ(read[i]["flags"], "QR RD RA");
            EXPECT_EQ(read[i]["rcode"], replies[i].second);
            EXPECT_EQ(read[i]["question"], nlohmann::json::array({{std::string(c.name), c.type, c.cls}}));
            EXPECT_EQ(isNXDomain(replies[i].first), replies[i].second == "NXDOMAIN");
        }
        const auto& answered = read[3];
        const std::string type(c.type);
        if (type == "A")
            EXPECT_EQ(answered["answer"], nlohmann::json::parse(R"([[")" + std::string(c.name) + R"(", "A", "IN", 60, ["10.0.0.1"]]])"));
        else if (type == "AAAA")
            EXPECT_EQ(answered["answer"],
                      nlohmann::json::parse(R"([[")" + std::string(c.name) + R"(", "AAAA", "IN", 60, ["2001:db8::1"]]])"));
        else
            EXPECT_EQ(answered["answer"], nlohmann::json::array());
    }
}

namespace {

// An upstream answer to example.com with the given records (owner C0 0C).
Bytes answer(std::initializer_list<Bytes> records, std::uint16_t ancount = 0xFFFF)
{
    // 81 80 flags and one question; the answer count is the number of records unless ancount is
    // given, with 0xFFFF meaning "count them".
    Bytes out = hex("abcd81800001");
    const std::uint16_t count = ancount == 0xFFFF ? static_cast<std::uint16_t>(records.size()) : ancount;
    out.insert(out.end(), {static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count), 0, 0, 0, 0});
    out.insert(out.end(), exampleCom.begin(), exampleCom.end());
    out.insert(out.end(), {0, 1, 0, 1});
    for (const Bytes& r : records)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}

// A CNAME on the question's name with TTL 60 and six bytes of data: a three-byte label and a
// pointer back to the question name.
const Bytes cname = hex("c00c000500010000003c0006" "03777777c00c");
Bytes aRecord(std::initializer_list<std::uint8_t> ip)
{
    // An A record on the question's name, class IN, TTL 60, four data bytes.
    return concat({hex("c00c000100010000003c0004"), Bytes(ip)});
}
Bytes aaaaRecord(std::uint8_t last)
{
    // All zero bytes except the last, so 0 gives :: and 1 gives ::1.
    Bytes ip(16, 0);
    ip[15] = last;
    return concat({hex("c00c001c00010000003c0010"), ip});
}

} // namespace

TEST(DNSPacket, UpstreamAnswers)
{
    using V4 = std::array<std::uint8_t, 4>;
    struct Case {
        const char* what;
        Bytes message;
        std::vector<V4> addresses;
        bool filtered;
    };
    const Bytes full = answer({cname, aRecord({1, 2, 3, 4}), aRecord({5, 6, 7, 8})});
    const Case cases[] = {
        {"cname then two A", full, {{1, 2, 3, 4}, {5, 6, 7, 8}}, false},
        {"last record cut", Bytes(full.begin(), full.end() - 1), {}, false},
        {"cname then 0.0.0.0", answer({cname, aRecord({0, 0, 0, 0})}), {{0, 0, 0, 0}}, true},
        {"0.0.0.1", answer({aRecord({0, 0, 0, 1})}), {{0, 0, 0, 1}}, false},
        {"::", answer({aaaaRecord(0)}), {}, true},
        {"::1", answer({aaaaRecord(1)}), {}, false},
        {"no answers", answer({}), {}, false},
        {"count above records", answer({aRecord({9, 9, 9, 9})}, 2), {}, false},
        {"filtered before a cut record", answer({aRecord({0, 0, 0, 0})}, 2), {}, true},
        {"label byte 0x40 in owner", answer({hex("40")}), {}, false},
        {"header only", hex("abcd81800000000100000000"), {}, false},
        {"short", hex("abcd8180"), {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ipv4Answers(c.message), c.addresses) << c.what;
        EXPECT_EQ(isUpstreamFiltered(c.message), c.filtered) << c.what;
    }
    // A message shorter than the 12-byte header is never NXDOMAIN; otherwise only the low four
    // bits of byte 3 count, so 0x83 and 0xF3 both give rcode 3.
    EXPECT_FALSE(isNXDomain(hex("abcd8183000000000000")));
    EXPECT_TRUE(isNXDomain(hex("abcd81830000000000000000")));
    EXPECT_TRUE(isNXDomain(hex("abcd81f30000000000000000")));
}

TEST(DNSPacket, WrapAndUnwrapIPv4UDP)
{
    const Bytes src{10, 0, 0, 1}, dst{10, 0, 0, 2};
    const Bytes empty = wrapIPv4UDP(src, dst, 5353, 53, {});
    // 20 bytes of IPv4 header and 8 of UDP; the first ten bytes are version 4 with a 5-word
    // header, total length 28, id 0, don't-fragment, TTL 64 and protocol 17. The UDP length at
    // bytes 24 and 25 is 8.
    ASSERT_EQ(empty.size(), 28u);
    EXPECT_EQ(Bytes(empty.begin(), empty.begin() + 10), hex("4500001c000040004011"));
    EXPECT_EQ(Bytes(empty.begin() + 24, empty.begin() + 26), hex("0008"));
    // Summed with its own checksum field, a correct header sums to zero.
    EXPECT_EQ(internetChecksum(ByteView(empty).first(20)), 0);

    for (const Bytes& payload : {Bytes{}, Bytes{1}, Bytes{1, 2, 3}, hex("abcd01000001000000000000")}) {
        const Bytes datagram = wrapIPv4UDP(src, dst, 40000, 53, payload);
        ASSERT_EQ(datagram.size(), payload.size() + 28);
        EXPECT_EQ(internetChecksum(ByteView(datagram).first(20)), 0);
        const auto unwrapped = unwrapIPv4UDP(datagram);
        ASSERT_TRUE(unwrapped);
        EXPECT_EQ(unwrapped->payload, payload);
        EXPECT_EQ(unwrapped->srcPort, 40000);
        EXPECT_EQ(unwrapped->dstPort, 53);
        EXPECT_EQ(unwrapped->srcIP, (std::array<std::uint8_t, 4>{10, 0, 0, 1}));
        EXPECT_EQ(unwrapped->dstIP, (std::array<std::uint8_t, 4>{10, 0, 0, 2}));
    }

    // Pick a payload word that makes the one's-complement sum 0xFFFF: the
    // checksum computes to 0 and must be sent as FF FF.
    const Bytes zeroPayload{0, 0};
    const Bytes base = wrapIPv4UDP(src, dst, 1, 2, zeroPayload);
    // With a zero payload the sum S gives checksum C = ~S; using C as the payload adds it to the
    // sum, S + ~S = 0xFFFF, whose complement is 0, which UDP must send as FF FF.
    const std::uint16_t baseChecksum = static_cast<std::uint16_t>((base[26] << 8) | base[27]);
    const Bytes tuned{static_cast<std::uint8_t>(baseChecksum >> 8), static_cast<std::uint8_t>(baseChecksum)};
    const Bytes wrapped = wrapIPv4UDP(src, dst, 1, 2, tuned);
    EXPECT_EQ(Bytes(wrapped.begin() + 26, wrapped.begin() + 28), hex("ffff"));

    // 65507 + 28 = 65535, the largest total length; one byte more gives an empty result.
    EXPECT_TRUE(wrapIPv4UDP(src, dst, 1, 2, Bytes(65508, 0)).empty());
    EXPECT_EQ(wrapIPv4UDP(src, dst, 1, 2, Bytes(65507, 0)).size(), 65535u);
}

TEST(DNSPacket, UnwrapEdgeCases)
{
    const Bytes payload{1, 2, 3, 4, 5, 6};
    const Bytes datagram = wrapIPv4UDP(Bytes{1, 1, 1, 1}, Bytes{2, 2, 2, 2}, 1, 2, payload);
    auto withUdpLength = [&](std::uint16_t length) {
        Bytes d = datagram;
        d[24] = static_cast<std::uint8_t>(length >> 8);
        d[25] = static_cast<std::uint8_t>(length);
        return d;
    };
    // The UDP length field limits the payload: 4, under the 8-byte header, gives none, 10 gives
    // two bytes, and 9000 is cut to the bytes actually present.
    EXPECT_EQ(unwrapIPv4UDP(withUdpLength(4))->payload, Bytes{});
    EXPECT_EQ(unwrapIPv4UDP(withUdpLength(10))->payload, (Bytes{1, 2}));
    EXPECT_EQ(unwrapIPv4UDP(withUdpLength(9000))->payload, payload);

    // Refused: version 6, protocol 6 (TCP), a header length under 20 bytes, a 60-byte header in a
    // 34-byte datagram, and 27 bytes, one short of both headers.
    Bytes ipv6 = datagram;
    ipv6[0] = 0x65;
    Bytes tcp = datagram;
    tcp[9] = 6;
    Bytes shortHeader = datagram;
    shortHeader[0] = 0x44;
    Bytes longHeader = datagram; // 60-byte header claimed in a 34-byte datagram
    longHeader[0] = 0x4F;
    for (const Bytes& refused : {ipv6, tcp, shortHeader, longHeader, Bytes(datagram.begin(), datagram.begin() + 27)})
        EXPECT_FALSE(unwrapIPv4UDP(refused));

    // Options in the header move the UDP header.
    Bytes withOptions(datagram.begin(), datagram.begin() + 20);
    // Header length 6 words makes 24 bytes, so the four inserted bytes push UDP to offset 24; the
    // header checksum and total length are left as they were, and the test still expects the
    // datagram to unwrap.
    withOptions[0] = 0x46;
    withOptions.insert(withOptions.end(), {1, 1, 1, 0});
    withOptions.insert(withOptions.end(), datagram.begin() + 20, datagram.end());
    const auto unwrapped = unwrapIPv4UDP(withOptions);
    ASSERT_TRUE(unwrapped);
    EXPECT_EQ(unwrapped->payload, payload);
    EXPECT_EQ(unwrapped->dstPort, 2);
}

// Thousands of damaged messages through every reader of outside bytes: none
// may crash, and what parses must describe bytes that exist.
TEST(DNSPacket, SurvivesMutatedMessages)
{
    // The seeds are a query, a query for the root name, a three-record answer and a query wrapped
    // as a datagram, one for each reader.
    const std::vector<Bytes> seeds = {
        query(0x1234, exampleCom, 1),
        query(1, hex("00"), 28),
        answer({cname, aRecord({1, 2, 3, 4}), aaaaRecord(0)}),
        wrapIPv4UDP(Bytes{127, 0, 0, 1}, Bytes{127, 0, 0, 1}, 5353, 53, query(9, exampleCom, 1)),
    };
    // A fixed seed makes every run apply the same damage, so a failure can be repeated.
    std::mt19937 random(4242);
    std::size_t parsedCount = 0;
    for (int round = 0; round < 6000; ++round) {
        Bytes m = seeds[random() % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // Each round applies one to four edits: flip a bit, overwrite a byte, truncate, insert
            // a byte, or overwrite a byte of the question or answer count (bytes 4 to 7) when
            // there is a header.
            switch (random() % 5) {
            case 0:
                if (!m.empty())
                    m[random() % m.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                break;
            case 1:
                if (!m.empty())
                    m[random() % m.size()] = static_cast<std::uint8_t>(random());
                break;
            case 2:
                m.resize(random() % (m.size() + 1));
                break;
            case 3:
                m.insert(m.begin() + static_cast<std::ptrdiff_t>(random() % (m.size() + 1)), static_cast<std::uint8_t>(random()));
                break;
            default:
                if (m.size() > 12)
                    m[4 + random() % 4] = static_cast<std::uint8_t>(random()); // counts
                break;
            }
        }
        if (const auto q = parseQuery(m)) {
            ++parsedCount;
            // What parses must lie inside the message, and each reply is exactly header plus
            // question.
            ASSERT_EQ(q->questionRange.lowerBound, 12u);
            ASSERT_LE(q->questionRange.upperBound, m.size());
            const std::size_t question = q->questionRange.upperBound - 12;
            ASSERT_EQ(buildEmptyReply(m, *q, true).size(), 12 + question);
            ASSERT_EQ(buildServfailReply(m, *q).size(), 12 + question);
            const Bytes reply = buildAddressReply(m, *q, Bytes{1, 2, 3, 4}, Bytes(16, 1));
            // Parsing only the bytes up to the question's end must give the same qname, so the
            // name depends on nothing past its range.
            ASSERT_EQ(parseQuery(Bytes(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(q->questionRange.upperBound)))->qname,
                      q->qname);
            (void)reply;
        }
        for (const auto& address : ipv4Answers(m))
            (void)address;
        (void)isUpstreamFiltered(m);
        (void)isNXDomain(m);
        if (const auto packet = unwrapIPv4UDP(m)) {
            ASSERT_LE(packet->payload.size(), m.size());
        }
    }
    // At least 100 of the 6000 rounds must parse, so the checks above really run.
    EXPECT_GT(parsedCount, 100u);
}
