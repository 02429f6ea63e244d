/*
 * Sends HTTP exchanges to the family service through libcurl. MacAPIClient builds each address
 * from the configured origin, adds headers and either a bearer token or the parent cookie, and
 * hands a RawRequest to one of two Sessions: the service's or the DNS-over-HTTPS one. Each Session
 * has its own limits, shared TLS and DNS caches, and a pool of reusable easy handles. A request
 * whose bearer is the relay marker goes to the guard hook instead of the network. call then stores
 * a Set-Cookie and turns non-2xx statuses into errors; shared builds one process-wide client from
 * settings given earlier to configureShared.
 */
#include "api/api-client.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <mutex>

#include <curl/curl.h>

namespace gorvan {

namespace {

// Byte-wise ASCII case folding with equal lengths required: "accept" matches "Accept" but not
// "Accept ".
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Strips only space, tab, CR and LF, which is what surrounds header names and values and ends each
// header line libcurl delivers.
std::string_view trim(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// A header value must not be able to end its line: a token or cookie holding
// CR, LF or NUL would otherwise add header fields of its own.
bool safeHeaderValue(std::string_view value)
{
    // The length 3 matters: a plain "\r\n\0" literal would stop at the NUL and never search for
    // it.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool validMethod(std::string_view method)
{
    // Only upper-case ASCII letters pass: "GET" passes, "get" or "GE T" fails, so the method
    // cannot carry spaces or line breaks into the request line.
    return !method.empty() && std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The lead byte gives the length (2 to 4). Each following byte must be 10xxxxxx, and the decoded
// value must not be over-long, above U+10FFFF or a surrogate.
bool validUTF8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        std::uint32_t point = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            point = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            point = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            point = c & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3F);
        }
        // The smallest value each length may encode. Example: C0 80 decodes to 0, below 0x80, so
        // it is rejected as over-long.
        static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::once_flag transportInitialised;

} // namespace

void initializeHTTPTransport()
{
    // curl_global_init runs at most once per process, however many threads reach this first.
    std::call_once(transportInitialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Returns the first header whose name matches case-insensitively, so a repeated header such as
// Set-Cookie yields only its first value.
std::optional<std::string> HTTPResponse::header(std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name))
            return value;
    return std::nullopt;
}

// One session: a share handle through which every exchange reuses TLS
// sessions and name look-ups, a pool of idle easy handles that keep their open
// connections for the next exchange, and the session's limits. Connections are
// pooled with their handles rather than shared: libcurl does not support one
// connection cache used by concurrent threads, and the relay runs one exchange
// per DNS query, concurrently.
// No cookie engine is switched on and redirects are never followed, so the
// transport stores nothing and a bearer token never leaves for another host.
class MacAPIClient::Session {
public:
    // If curl_share_init fails, the share stays null and no callbacks are set; perform then
    // refuses every exchange.
    explicit Session(SessionLimits limits)
        : m_limits(limits)
        , m_share(curl_share_init())
    {
        if (!m_share)
            return;
        // The lock callbacks receive this Session as user data, which is why the class is neither
        // copyable nor movable.
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &Session::lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &Session::unlock);
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }

    ~Session()
    {
        // Handles that use the share go first.
        for (CURL* handle : m_idle)
            curl_easy_cleanup(handle);
        if (m_share)
            curl_share_cleanup(m_share);
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    APIAnswer perform(const RawRequest& request) const;

    // An easy handle for one exchange: an idle one with its open connection
    // when there is one, else a new one.
    CURL* acquire() const
    {
        {
            // Only the pool is locked; curl_easy_init runs outside the lock, so threads making new
            // handles do not wait on each other.
            std::lock_guard guard(m_poolMutex);
            if (!m_idle.empty()) {
                CURL* handle = m_idle.back();
                m_idle.pop_back();
                return handle;
            }
        }
        return curl_easy_init();
    }

    // Back to the pool with its connection; its options are cleared so that no
    // pointer into a finished exchange stays behind.
    void release(CURL* handle) const
    {
        if (!handle)
            return;
        curl_easy_reset(handle);
        {
            std::lock_guard guard(m_poolMutex);
            // At most 16 idle handles are kept. Beyond that, the handle and its connection are
            // closed, so a burst of concurrent queries leaves no large idle pool.
            if (m_idle.size() < maxIdleHandles) {
                m_idle.push_back(handle);
                return;
            }
        }
        curl_easy_cleanup(handle);
    }

private:
    static constexpr size_t maxIdleHandles = 16;

    // A pooled easy handle and the header list of one exchange.
    struct EasyHandle {
        // Acquiring in the constructor and releasing in the destructor returns the handle on every
        // exit from perform, throws included.
        explicit EasyHandle(const Session& owner)
            : session(owner)
            , handle(owner.acquire())
        {
        }
        const Session& session;
        CURL* handle;
        curl_slist* headers = nullptr;
        ~EasyHandle()
        {
            session.release(handle);
            // The header list is freed only after the handle is reset, because the handle's
            // options point at it until then.
            if (headers)
                curl_slist_free_all(headers);
        }
        EasyHandle(const EasyHandle&) = delete;
        EasyHandle& operator=(const EasyHandle&) = delete;
    };
    // State of one exchange, living on perform's stack and reached by the callbacks through the
    // user-data pointers. lastDown and lastUp hold the cumulative byte counts seen last.
    struct Transfer {
        const Session* session = nullptr;
        std::string body;
        HTTPResponse response;
        std::chrono::steady_clock::time_point lastActivity;
        curl_off_t lastDown = 0;
        curl_off_t lastUp = 0;
        std::chrono::milliseconds idle{0};
        bool idleExpired = false;
        bool tooLarge = false;
    };

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
    {
        static_cast<Session*>(user)->m_locks[index(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user)
    {
        static_cast<Session*>(user)->m_locks[index(data)].unlock();
    }
    // Maps a lock kind onto the mutex array; any value past the end falls back to slot 0 and
    // shares that mutex.
    static size_t index(curl_lock_data data)
    {
        const auto i = static_cast<size_t>(data);
        return i < CURL_LOCK_DATA_LAST ? i : 0;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user)
    {
        auto* transfer = static_cast<Transfer*>(user);
        const size_t bytes = size * count;
        // Returning fewer bytes than offered makes libcurl abort the transfer, and tooLarge tells
        // perform why. Example: with a 1000-byte limit, 800 bytes held and 300 arriving, the
        // exchange stops.
        if (transfer->body.size() + bytes > transfer->session->m_limits.maxBodyBytes) {
            transfer->tooLarge = true;
            return 0;
        }
        transfer->body.append(data, bytes);
        return bytes;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* transfer = static_cast<Transfer*>(user);
        const size_t bytes = size * count;
        const std::string_view line(data, bytes);
        if (line.starts_with("HTTP/")) {
            // A new response begins (after an interim 100 Continue, say).
            transfer->response.headers.clear();
        } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            // A line starting with space or tab continues the previous header's value and is
            // joined with one space; it is ignored when no header came before it.
            if (!transfer->response.headers.empty()) {
                auto& value = transfer->response.headers.back().second;
                value += ' ';
                value += trim(line);
            }
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            transfer->response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                                    std::string(trim(line.substr(colon + 1))));
        }
        return bytes;
    }

    // The idle limit: the exchange ends when no byte has moved either way for
    // longer than the limit, however long the whole exchange has taken.
    static int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up)
    {
        auto* transfer = static_cast<Transfer*>(user);
        const auto now = std::chrono::steady_clock::now();
        // Any change in either counter restarts the idle clock. Example: with a 10 s limit, a
        // reply sending a byte every 5 s never expires, but 11 s of silence returns 1 and aborts.
        if (down != transfer->lastDown || up != transfer->lastUp) {
            transfer->lastDown = down;
            transfer->lastUp = up;
            transfer->lastActivity = now;
            return 0;
        }
        if (now - transfer->lastActivity > transfer->idle) {
            transfer->idleExpired = true;
            return 1;
        }
        return 0;
    }

    SessionLimits m_limits;
    CURLSH* m_share;
    mutable std::array<std::mutex, CURL_LOCK_DATA_LAST> m_locks;
    mutable std::mutex m_poolMutex;
    mutable std::vector<CURL*> m_idle;
};

TransportError transportFailure(int curlCode)
{
    // Our own words for each kind: the transfer library's text is English
    // and means nothing to the family.
    using Kind = TransportError::Kind;
    switch (curlCode) {
    case CURLE_OPERATION_TIMEDOUT:
        return TransportError(Kind::timedOut,
            "Serwer nie odpowiedział na czas. Sprawdź połączenie z internetem i spróbuj ponownie.");
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return TransportError(Kind::cannotConnect,
            "Nie udało się odnaleźć serwera. Sprawdź połączenie z internetem i spróbuj ponownie.");
    case CURLE_COULDNT_CONNECT:
        return TransportError(Kind::cannotConnect,
            "Nie udało się połączyć z serwerem. Sprawdź połączenie z internetem i spróbuj ponownie.");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return TransportError(Kind::tls,
            "Nie udało się nawiązać bezpiecznego połączenia z serwerem. Spróbuj ponownie za chwilę.");
    default:
        return TransportError(Kind::other, "Połączenie z serwerem nie powiodło się. Spróbuj ponownie.");
    }
}

APIAnswer MacAPIClient::Session::perform(const RawRequest& request) const
{
    // Method and headers are checked before a handle is taken. A colon in a name would move the
    // split between name and value.
    if (!validMethod(request.method))
        throw TransportError(TransportError::Kind::invalidRequest, "Nieprawidłowa metoda żądania");
    for (const auto& [name, value] : request.headers)
        if (!safeHeaderValue(name) || !safeHeaderValue(value) || name.find(':') != std::string::npos)
            throw TransportError(TransportError::Kind::invalidRequest, "Nieprawidłowy nagłówek żądania");

    initializeHTTPTransport();
    EasyHandle easy{*this};
    if (!easy.handle || !m_share)
        throw TransportError(TransportError::Kind::other, "Nie można przygotować połączenia");
    CURL* curl = easy.handle;

    Transfer transfer;
    transfer.session = this;
    // A request's own timeout replaces the session's idle limit, and below it can also shorten the
    // connect limit.
    transfer.idle = request.timeout.value_or(m_limits.idle);
    transfer.lastActivity = std::chrono::steady_clock::now();

    curl_easy_setopt(curl, CURLOPT_SHARE, m_share);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Only http and https are allowed. With FOLLOWLOCATION off, a redirect comes back as its own
    // 3xx answer.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // A null encoding sends no Accept-Encoding and switches off decompression, so the body arrives
    // as the server sent it.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, nullptr);
    // Example: a 3 s request timeout with a 10 s session connect limit gives 3 s. Without a
    // request timeout, the session's limit holds.
    const auto connectLimit = request.timeout ? std::min(*request.timeout, m_limits.connect) : m_limits.connect;
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectLimit.count()));
    // The whole-exchange limit applies only when the session sets one; otherwise only the idle and
    // connect limits end a slow exchange.
    if (m_limits.total)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(m_limits.total->count()));
    // Progress callbacks are off by default; switching them on is what makes onProgress enforce
    // the idle limit.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Session::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Session::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Session::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);

    // POST and PUT always send a body, empty when none is given, so a bodyless POST goes out with
    // a zero length.
    const bool carriesBody = request.body.has_value() || request.method == "POST" || request.method == "PUT";
    // A GET with a body goes through CUSTOMREQUEST so that libcurl still sends the body; other
    // methods such as DELETE are set as text.
    if (request.method == "GET" && !request.body) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    static const std::string empty;
    if (carriesBody) {
        const std::string& body = request.body ? *request.body : empty;
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    }

    bool hasContentType = false;
    bool hasAccept = false;
    for (const auto& [name, value] : request.headers) {
        hasContentType = hasContentType || equalsIgnoringCase(name, "Content-Type");
        hasAccept = hasAccept || equalsIgnoringCase(name, "Accept");
        const std::string line = name + ": " + value;
        easy.headers = curl_slist_append(easy.headers, line.c_str());
    }
    // The transport adds nothing of its own: no form content type for an empty
    // body, no "Accept: */*", no "Expect: 100-continue" for a large one.
    if (!hasContentType)
        easy.headers = curl_slist_append(easy.headers, "Content-Type:");
    if (!hasAccept)
        easy.headers = curl_slist_append(easy.headers, "Accept:");
    // A header name with nothing after the colon makes libcurl drop its own version of that
    // header.
    easy.headers = curl_slist_append(easy.headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, easy.headers);

    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) {
        // The callbacks' flags are checked first, because an abort from onBody or onProgress
        // surfaces only as a generic libcurl error code.
        if (transfer.tooLarge)
            throw TransportError(TransportError::Kind::tooLarge, "Odpowiedź serwera jest zbyt duża");
        if (transfer.idleExpired)
            throw transportFailure(CURLE_OPERATION_TIMEDOUT);
        throw transportFailure(result);
    }

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // A missing status line reads as 0; anything outside 100 to 999 counts as no HTTP response.
    if (status < 100 || status > 999)
        throw MacError::noHTTPResponse();
    transfer.response.statusCode = static_cast<int>(status);
    transfer.response.url = request.url;
    return APIAnswer{std::move(transfer.body), std::move(transfer.response)};
}

// Two sessions with separate limits, so DNS-over-HTTPS traffic shares no handles or caches with
// service calls.
MacAPIClient::MacAPIClient(Settings settings, Hooks hooks)
    : m_settings(std::move(settings))
    , m_hooks(std::move(hooks))
    , m_session(std::make_unique<Session>(m_settings.session))
    , m_dohSession(std::make_unique<Session>(m_settings.dohSession))
{
}

MacAPIClient::MacAPIClient()
    : MacAPIClient(Settings{}, Hooks{})
{
}

MacAPIClient::MacAPIClient(Settings settings)
    : MacAPIClient(std::move(settings), Hooks{})
{
}

MacAPIClient::~MacAPIClient() = default;

namespace {

std::mutex sharedMutex;
std::optional<std::pair<MacAPIClient::Settings, MacAPIClient::Hooks>> sharedConfiguration;
std::atomic<bool> sharedBuilt{false};

} // namespace

// Settings count only before the first call to shared; after it, this returns false and changes
// nothing. A later call made before that point replaces the earlier one.
bool MacAPIClient::configureShared(Settings settings, Hooks hooks)
{
    std::lock_guard guard(sharedMutex);
    if (sharedBuilt)
        return false;
    sharedConfiguration.emplace(std::move(settings), std::move(hooks));
    return true;
}

MacAPIClient& MacAPIClient::shared()
{
    // The function-local static builds the client once, under the same mutex. It falls back to
    // default settings and hooks when configureShared was never called.
    static MacAPIClient* const client = [] {
        std::lock_guard guard(sharedMutex);
        sharedBuilt = true;
        auto configuration = sharedConfiguration.value_or(std::pair<Settings, Hooks>{});
        // Kept for the life of the process: never destroyed under live threads.
        return new MacAPIClient(std::move(configuration.first), std::move(configuration.second));
    }();
    return *client;
}

std::optional<std::string> MacAPIClient::addressFor(std::string_view path) const
{
    return joinAddress(m_settings.origin, path);
}

std::optional<std::string> MacAPIClient::joinAddress(std::string_view origin, std::string_view path)
{
    // Paths are always absolute: anything else could extend the origin's
    // host name and send credentials elsewhere.
    if (!path.starts_with('/'))
        return std::nullopt;
    std::string address(origin);
    address += path;

    CURLU* url = curl_url();
    if (!url)
        return std::nullopt;
    bool valid = curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK;
    if (valid) {
        char* scheme = nullptr;
        char* host = nullptr;
        valid = curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK
            && curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK && scheme && host && *host
            && (std::string_view(scheme) == "https" || std::string_view(scheme) == "http");
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(url);
    if (!valid)
        return std::nullopt;
    return address;
}

// Percent-encodes everything but ASCII letters, digits, "-", "_", "~" and ".", in upper-case hex:
// "a b/c" becomes "a%20b%2Fc". A lone "." or ".." has its dots encoded ("%2E%2E"), so the segment
// cannot climb the path.
std::string MacAPIClient::pathSegment(std::string_view identifier)
{
    if (identifier.empty())
        throw MacError::invalidAddress();
    const bool dotSegment = identifier == "." || identifier == "..";
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(identifier.size() * 3);
    for (const char c : identifier) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (unreserved || c == '-' || c == '_' || c == '~' || (c == '.' && !dotSegment)) {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        }
    }
    return out;
}

Timestamp MacAPIClient::now() const
{
    // A hook can fix the clock; otherwise the system time is cut to whole microseconds.
    if (m_hooks.now)
        return m_hooks.now();
    return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
}

APIAnswer MacAPIClient::request(std::string_view method, std::string_view path,
                                const std::optional<std::string>& body,
                                const std::optional<std::string>& bearer) const
{
    const auto address = addressFor(path);
    if (!address)
        throw MacError::invalidAddress();

    // The relay marker never reaches the network. The answer keeps the address but no headers, so
    // acceptAnswer finds no Set-Cookie to store.
    if (bearer && *bearer == relayMarker) {
        if (!m_hooks.guardRelay)
            throw MacError::guardNotAnswering();
        // The guard carries back the service's status and body only.
        APIAnswer relayed = m_hooks.guardRelay(std::string(method), std::string(path), body, *address);
        return APIAnswer{std::move(relayed.body), HTTPResponse{relayed.response.statusCode, *address, {}}};
    }

    RawRequest raw{std::string(method), *address, {}, body, std::nullopt};
    raw.headers.emplace_back("Accept", "application/json");
    raw.headers.emplace_back("Origin", m_settings.origin);
    // A bearer token and the parent cookie are never sent together; a cookie that is not valid
    // UTF-8 is left out.
    if (bearer) {
        raw.headers.emplace_back("Authorization", "Bearer " + *bearer);
    } else if (m_hooks.loadParentCookie) {
        const auto cookie = m_hooks.loadParentCookie();
        if (cookie && validUTF8(*cookie))
            raw.headers.emplace_back("Cookie", *cookie);
    }
    if (body)
        raw.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    return m_session->perform(raw);
}

// Keeps the first non-empty part before a semicolon, dropping the attributes. Example: "sid=abc;
// Path=/" and ";sid=abc" both give "sid=abc", while "sid=" or "HttpOnly" give nothing.
std::optional<std::string> MacAPIClient::cookieToStore(std::string_view setCookie)
{
    std::string_view first;
    size_t start = 0;
    while (start <= setCookie.size()) {
        const size_t end = std::min(setCookie.find(';', start), setCookie.size());
        if (end > start) {
            first = setCookie.substr(start, end - start);
            break;
        }
        start = end + 1;
    }
    if (first.find('=') == std::string_view::npos || first.ends_with('='))
        return std::nullopt;
    return std::string(first);
}

void MacAPIClient::acceptAnswer(const APIAnswer& answer, const std::optional<std::string>& bearer) const
{
    // Only answers to cookie-authenticated requests can refresh the stored cookie. It is stored
    // before the status check, so a cookie that comes with an error status is still kept.
    if (!bearer && m_hooks.storeParentCookie) {
        if (const auto setCookie = answer.response.header("Set-Cookie")) {
            if (const auto cookie = cookieToStore(*setCookie))
                m_hooks.storeParentCookie(*cookie);
        }
    }
    const int status = answer.response.statusCode;
    // Any status outside 200 to 299, including a 3xx redirect, becomes the error serverError
    // builds from the status and body.
    if (status < 200 || status > 299)
        throw serverError(status, answer.body);
}

APIAnswer MacAPIClient::call(std::string_view method, std::string_view path,
                             const std::optional<std::string>& body,
                             const std::optional<std::string>& bearer) const
{
    APIAnswer answer = request(method, path, body, bearer);
    acceptAnswer(answer, bearer);
    return answer;
}

APIAnswer MacAPIClient::exchange(SessionKind session, const RawRequest& request) const
{
    // Sends a prepared request unchanged: no address check, default headers or credentials are
    // added here.
    return (session == SessionKind::doh ? m_dohSession : m_session)->perform(request);
}

} // namespace gorvan
