/*
 * Runs a scriptable HTTP service on loopback for tests. Every method and path is routed into
 * State::serve, which records the request and then picks a reply: a one-shot reply queued by
 * once() comes first, then a standing handler from on(), otherwise a 404 JSON error. The chosen
 * reply can be delayed, carry extra headers, and send its body whole, trickled in timed pieces, or
 * generated to a given size. Setup calls and request queries share one mutex with the server's
 * threads, and the destructor sets the stopping flag so any delay in progress ends before the
 * server stops.
 */
#include "support/fake-service.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

namespace gorvan::testing {

namespace {

// Header names are compared case-insensitively; the characters are widened as unsigned char so
// tolower gets a valid value.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

} // namespace

// Returns the first header with a matching name; later duplicates are never returned.
std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name))
            return value;
    return std::nullopt;
}

// A body that does not parse gives a default Json value, not an exception.
Json RecordedRequest::json() const
{
    return json::parse(body).value_or(Json());
}

FakeReply FakeReply::json(const Json& value, int status)
{
    return FakeReply{.status = status, .body = json::dump(value)};
}

FakeReply FakeReply::text(std::string body, int status, std::string contentType)
{
    return FakeReply{.status = status, .body = std::move(body), .contentType = std::move(contentType)};
}

FakeReply FakeReply::binary(std::string bytes, int status, std::string contentType)
{
    return FakeReply{.status = status, .body = std::move(bytes), .contentType = std::move(contentType)};
}

FakeReply FakeReply::empty(int status)
{
    return FakeReply{.status = status, .body = {}, .contentType = "text/plain"};
}

// E.g. error(404, "not_found") sends {"error":{"code":"not_found"}}; a missing code or message
// leaves that key out.
FakeReply FakeReply::error(int status, std::optional<std::string> code, std::optional<std::string> message)
{
    Json inner = Json::object();
    if (code)
        inner["code"] = *code;
    if (message)
        inner["message"] = *message;
    return json(Json{{"error", inner}}, status);
}

FakeReply FakeReply::deviceRevoked()
{
    return error(401, "device_revoked");
}

FakeReply FakeReply::serverFailure(int status)
{
    // The page text always says "Bad Gateway", whatever status is passed.
    return text("<html><body><h1>" + std::to_string(status) + " Bad Gateway</h1></body></html>", status, "text/html");
}

FakeReply FakeReply::malformed(int status)
{
    // The body is cut off mid-object, so it can never parse as JSON.
    return FakeReply{.status = status, .body = "{\"version\": 3, \"groups\": [{\"id\": "};
}

// The body stays empty; generatedBytes makes serve() stream that many filler bytes.
FakeReply FakeReply::oversized(std::size_t bytes, int status)
{
    FakeReply reply{.status = status, .contentType = "application/octet-stream"};
    reply.generatedBytes = bytes;
    return reply;
}

FakeReply& FakeReply::withHeader(std::string name, std::string value)
{
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

FakeReply& FakeReply::withCookie(std::string setCookieValue)
{
    return withHeader("Set-Cookie", std::move(setCookieValue));
}

FakeReply& FakeReply::withDate(std::string date)
{
    return withHeader("Date", std::move(date));
}

FakeReply& FakeReply::withDate(Timestamp at)
{
    return withDate(httpDate(at));
}

FakeReply& FakeReply::after(std::chrono::milliseconds silence)
{
    delay = silence;
    return *this;
}

// The piece size is raised to at least 1 byte so a trickled body always makes progress.
FakeReply& FakeReply::trickled(std::chrono::milliseconds gap, std::size_t pieceBytes)
{
    trickleGap = gap;
    trickleBytes = std::max<std::size_t>(pieceBytes, 1);
    return *this;
}

// Builds the fixed-format date by hand from UTC fields, e.g. a timestamp at the epoch gives "Thu,
// 01 Jan 1970 00:00:00 GMT"; the day and month names come from tables indexed by tm_wday and
// tm_mon.
std::string httpDate(Timestamp at)
{
    const std::time_t seconds = std::chrono::floor<std::chrono::seconds>(at).time_since_epoch().count();
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[parts.tm_wday], parts.tm_mday,
                  months[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

struct FakeService::State {
    httplib::Server server;
    std::thread thread;
    std::string origin;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::vector<RecordedRequest> recorded;
    // Replies and handlers are keyed by (method, path), and the path may include a query. Queued
    // replies are used up in order; standing handlers stay until replaced.
    std::map<std::pair<std::string, std::string>, std::deque<FakeReply>> queued;
    std::map<std::pair<std::string, std::string>, Handler> standing;

    // Waits for the given time unless the service is being shut down; false then.
    bool pause(std::chrono::milliseconds time)
    {
        std::unique_lock lock(mutex);
        // The wait ends early once stopping is set, and the predicate's true result is turned into
        // false.
        return !stopped.wait_for(lock, time, [this] { return stopping; });
    }

    // Each request is recorded before a reply is chosen, so unmatched requests show up too. The
    // handler is copied out and called after the lock is released, so it may call back into the
    // service.
    FakeReply answerFor(const RecordedRequest& request)
    {
        Handler handler;
        {
            std::lock_guard lock(mutex);
            recorded.push_back(request);
            // A route that names the query ("/api.php?action=ping") comes
            // before the one of the bare path.
            std::vector<std::pair<std::string, std::string>> keys;
            // For GET /api.php?action=ping the keys are ("GET", "/api.php?action=ping") and then
            // ("GET", "/api.php"); queued replies for both keys are tried before any standing
            // handler.
            if (!request.query.empty())
                keys.emplace_back(request.method, request.path + "?" + request.query);
            keys.emplace_back(request.method, request.path);
            for (const auto& key : keys) {
                if (auto found = queued.find(key); found != queued.end() && !found->second.empty()) {
                    FakeReply reply = std::move(found->second.front());
                    found->second.pop_front();
                    return reply;
                }
            }
            for (const auto& key : keys) {
                if (auto found = standing.find(key); found != standing.end()) {
                    handler = found->second;
                    break;
                }
            }
        }
        if (handler)
            return handler(request);
        return FakeReply::error(404, "not_found");
    }

    void serve(const httplib::Request& in, httplib::Response& out)
    {
        RecordedRequest request;
        request.method = in.method;
        request.path = in.path;
        request.target = in.target;
        // The query is taken from the raw target after the first '?', undecoded, so it matches
        // route keys exactly as written.
        if (const auto mark = in.target.find('?'); mark != std::string::npos)
            request.query = in.target.substr(mark + 1);
        request.body = in.body;
        request.remotePort = in.remote_port;
        for (const auto& [name, value] : in.headers) {
            // httplib adds these for its own book-keeping; they were not sent.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
                continue;
            request.headers.emplace_back(name, value);
        }

        FakeReply reply = answerFor(request);
        // A delay cut short by shutdown answers 503 with no body instead of the planned reply.
        if (reply.delay.count() > 0 && !pause(reply.delay)) {
            out.status = 503;
            return;
        }
        out.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            out.set_header(name, value);

        if (reply.generatedBytes) {
            const std::size_t total = *reply.generatedBytes;
            // Declares the full length up front and fills each requested range with 'x' from a
            // shared 64 KiB block, never writing past `total`.
            out.set_content_provider(total, reply.contentType,
                                     [total](size_t offset, size_t length, httplib::DataSink& sink) {
                                         static const std::string block(64 * 1024, 'x');
                                         const size_t piece = std::min({length, block.size(), total - offset});
                                         return sink.write(block.data(), piece);
                                     });
        } else if (reply.trickleGap.count() > 0) {
            // The body is moved into shared ownership so every copy of the provider lambda reads
            // the same string.
            auto body = std::make_shared<std::string>(std::move(reply.body));
            const auto gap = reply.trickleGap;
            const auto pieceBytes = reply.trickleBytes;
            out.set_chunked_content_provider(reply.contentType,
                                             [this, body, gap, pieceBytes](size_t offset, httplib::DataSink& sink) {
                                                 // Sending stops once the offset reaches the end of
                                                 // the body.
                                                 if (offset >= body->size()) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 // The first piece goes out at once; each later piece
                                                 // waits `gap` first, and shutdown during that wait
                                                 // aborts the response.
                                                 if (offset > 0 && !pause(gap))
                                                     return false;
                                                 const size_t piece = std::min(pieceBytes, body->size() - offset);
                                                 return sink.write(body->data() + offset, piece);
                                             });
        } else {
            out.set_content(reply.body, reply.contentType);
        }
    }
};

FakeService::FakeService()
    : m_state(std::make_unique<State>())
{
    // A client that gives up mid-answer must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    State& state = *m_state;
    // Captures the state by reference; it lives behind a unique_ptr, so its address stays fixed
    // for the server's lifetime.
    const auto handler = [&state](const httplib::Request& in, httplib::Response& out) { state.serve(in, out); };
    state.server.Get(".*", handler);
    state.server.Post(".*", handler);
    state.server.Put(".*", handler);
    state.server.Patch(".*", handler);
    state.server.Delete(".*", handler);
    state.server.Options(".*", handler);
    // Answers go out at once, as from a real service: no waiting on Nagle.
    state.server.set_tcp_nodelay(true);
    state.server.set_keep_alive_max_count(1000);
    // Port 0 or a negative value means binding failed.
    state.port = state.server.bind_to_any_port("127.0.0.1");
    if (state.port <= 0)
        throw std::runtime_error("the fake service could not bind to 127.0.0.1");
    state.origin = "http://127.0.0.1:" + std::to_string(state.port);
    state.thread = std::thread([&state] { state.server.listen_after_bind(); });
    // Spins until the server accepts connections, so a request made right after construction is
    // not refused.
    while (!state.server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeService::~FakeService()
{
    {
        std::lock_guard lock(m_state->mutex);
        // Setting the flag before stopping the server lets handlers sleeping in pause() return, so
        // the stop is not held up by delays or trickle gaps.
        m_state->stopping = true;
    }
    m_state->stopped.notify_all();
    m_state->server.stop();
    if (m_state->thread.joinable())
        m_state->thread.join();
}

const std::string& FakeService::origin() const { return m_state->origin; }
int FakeService::port() const { return m_state->port; }

FakeService& FakeService::on(std::string method, std::string path, FakeReply reply)
{
    // The same reply is copied out for every matching request.
    return on(std::move(method), std::move(path), [reply](const RecordedRequest&) { return reply; });
}

FakeService& FakeService::on(std::string method, std::string path, Handler handler)
{
    std::lock_guard lock(m_state->mutex);
    // A second on() for the same method and path replaces the earlier handler.
    m_state->standing[{std::move(method), std::move(path)}] = std::move(handler);
    return *this;
}

FakeService& FakeService::once(std::string method, std::string path, FakeReply reply)
{
    std::lock_guard lock(m_state->mutex);
    // Several once() calls for one route are answered in the order they were added.
    m_state->queued[{std::move(method), std::move(path)}].push_back(std::move(reply));
    return *this;
}

std::vector<RecordedRequest> FakeService::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->recorded;
}

std::vector<RecordedRequest> FakeService::requests(std::string_view method, std::string_view path) const
{
    std::lock_guard lock(m_state->mutex);
    std::vector<RecordedRequest> out;
    const bool withQuery = path.find('?') != std::string_view::npos;
    for (const auto& request : m_state->recorded) {
        // A path containing '?' must match path and query exactly; a bare path, e.g. "/api.php",
        // matches requests with any query.
        const bool samePath = withQuery ? request.path + "?" + request.query == path : request.path == path;
        if (request.method == method && samePath)
            out.push_back(request);
    }
    return out;
}

std::optional<RecordedRequest> FakeService::lastRequest() const
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->recorded.empty())
        return std::nullopt;
    return m_state->recorded.back();
}

std::size_t FakeService::requestCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->recorded.size();
}

void FakeService::clearRequests()
{
    std::lock_guard lock(m_state->mutex);
    // Only the recorded requests are cleared; queued replies and standing handlers stay.
    m_state->recorded.clear();
}

} // namespace gorvan::testing
