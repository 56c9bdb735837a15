/*
 * Runs the loopback HTTP server behind the page. Core::accept makes a Session per connection; the
 * Session reads a request, Core::handle checks and routes it, and the reply leads to the next
 * read. Commands go to the dispatcher and their replies are posted back to the io thread, which
 * owns sessions and sockets. emit() queues events from other threads under a mutex, and flush()
 * writes them on the io thread. Call open(), then set_dispatcher(), then run(), which blocks until
 * stop().
 */
#include "serve/server.hpp"

#include <signal.h>

#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/records/settings.hpp"
#include "page/assets.hpp"
#include "platform/random.hpp"
#include "serve/beast.hpp"
#include "serve/guard.hpp"
#include "serve/served_page.hpp"

namespace orvanta::serve {
namespace {

constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
constexpr std::size_t kMaxBodyBytes = 1024 * 1024;
constexpr std::size_t kMaxConnections = 64;
// Commands dispatched and not yet answered, over all connections together.
constexpr int kMaxInFlight = 32;
constexpr std::chrono::seconds kIdle{60};
constexpr std::chrono::seconds kHeartbeat{15};
// Tested before an item is added, so a queue can pass 4 MiB by the length of its last item.
constexpr std::size_t kStreamQueueBytes = 4 * 1024 * 1024;
// How long emit() may hold its caller for one full stream before that stream is given up.
constexpr std::chrono::seconds kBehindLimit{10};
// Becomes 64 hex digits in the address; fresh_address in running.cpp accepts a ticket of just that
// length, so the two change together.
constexpr std::size_t kTicketBytes = 32;
constexpr std::size_t kMaxTickets = 16;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// What every answer carries: the window's confinement as headers, nothing
// cached, no referrer, and not a single CORS header, so no other origin can
// read an answer or send anything but a simple request.
template <class Message>
void confine(Message& m) {
  m.set(http::field::server, "orvanta");
  m.set("Content-Security-Policy", page::kContentSecurityPolicy);
  m.set(http::field::x_frame_options, "DENY");
  m.set("X-Content-Type-Options", "nosniff");
  m.set("Referrer-Policy", "no-referrer");
  m.set("Cross-Origin-Opener-Policy", "same-origin");
  m.set("Cross-Origin-Resource-Policy", "same-origin");
  m.set(http::field::cache_control, "no-store");
}

// prepare_payload comes after the body is set, because it derives Content-Length from it.
Response answer(http::status status, unsigned version, std::string_view type, std::string body) {
  Response res{status, version};
  confine(res);
  res.set(http::field::content_type, type);
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

Response refusal(http::status status, unsigned version, std::string_view why) {
  return answer(status, version, "text/plain; charset=utf-8", std::string(why) + "\n");
}

// The view points into the request, so it must not outlive it. An absent field gives nullopt, a
// field sent empty gives an empty view.
std::optional<std::string_view> header(const Request& req, std::string_view name) {
  const auto it = req.find(name);
  if (it == req.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

// The value of `key` in a query string, as sent (a token is plain hex).
std::optional<std::string_view> query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    const std::size_t eq = pair.find('=');
    // For "a=1&ticket=ab" the second pass returns "ab". A bare "ticket" has no '=', so the whole
    // pair is the key and the value is empty, which differs from nullopt for a missing key.
    if (pair.substr(0, eq) == key) return eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
  }
  return std::nullopt;
}

}  // namespace

class Session;

struct PageServer::Core {
  // The secret is copied into token before it is moved into guard; this holds because token is
  // declared first. The guard's port 0 is a placeholder until open() knows the real one.
  explicit Core(std::string secret) : token(secret), guard(0, std::move(secret)) {}

  // A page's event stream: what waits to be written, as the members of one
  // JSON array, and whether a write is under way.
  struct Stream {
    // Keeps the connection's object alive as long as the stream is referenced, even after the
    // session has left `sessions`.
    std::shared_ptr<Session> session;
    // Pairs joined by commas without the outer brackets, which flush() adds.
    std::string pending;      // guarded by mutex
    // Set from the start of a write to its completion; two overlapping writes on one socket could
    // mix their bytes.
    bool writing = false;     // guarded by mutex
    // Once true it stays true: emit() skips the stream and flush() writes nothing more to it.
    bool gone = false;        // guarded by mutex
  };

  void accept();
  void handle(const std::shared_ptr<Session>& session, Request req);
  void invoke(const std::shared_ptr<Session>& session, const Request& req);
  void open_stream(const std::shared_ptr<Session>& session, const Request& req);
  void flush(const std::shared_ptr<Stream>& stream, bool ping);
  void beat();
  void drop(const std::shared_ptr<Stream>& stream);
  void close_now();
  Result<std::string> issue_ticket();
  bool redeem(std::string_view ticket);

  net::io_context io{1};
  tcp::acceptor acceptor{io};
  net::signal_set signals{io};
  net::steady_timer heartbeat{io};
  std::uint16_t port = 0;
  std::string token;
  Guard guard;
  // Borrowed, not owned. While it is null, invoke() answers 429.
  Dispatcher* dispatcher = nullptr;
  // io thread only, below.
  RateLimit with_token{200, 400};
  // A bucket apart from with_token, so callers without the token cannot use up the page's own
  // allowance.
  RateLimit without_token{20, 40};
  // Raised in invoke() and lowered in the reply posted to the io thread, so it needs no lock.
  int in_flight = 0;
  // Holds open connections; Session::end() takes its own entry out, which is what frees a place
  // under kMaxConnections.
  std::set<std::shared_ptr<Session>> sessions;
  bool closed = false;

  // Separate from `mutex` because tickets have nothing to do with streams; fresh_address() can
  // take it from outside the io thread.
  std::mutex tickets_mutex;
  std::vector<std::string> tickets;  // guarded by tickets_mutex: not yet used

  std::mutex mutex;
  // Signalled when a queue has been emptied or a stream has gone, the two things emit() waits for.
  std::condition_variable room;
  std::vector<std::shared_ptr<Stream>> streams;  // guarded by mutex
};

// One connection, used on the io thread. Its loop is read, on_read, Core::handle, reply, and read
// again, so a connection has one request in hand at a time. Each pending operation holds a
// shared_ptr to the session, which therefore outlives its removal from Core::sessions until the
// last handler has run.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, PageServer::Core& core) : stream_(std::move(socket)), core_(core) {}

  void read() {
    if (ended_) return;
    // A Beast parser serves a single message, so each request needs a new one. buffer_ is kept, as
    // it may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    parser_->body_limit(kMaxBodyBytes);
    stream_.expires_after(kIdle);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void reply(Response res, bool keep_alive) {
    if (ended_) return;
    res.keep_alive(keep_alive);
    // async_write keeps a reference to the message, so the handler shares ownership until the
    // write is over.
    auto message = std::make_shared<Response>(std::move(res));
    stream_.expires_after(kIdle);
    http::async_write(stream_, *message, [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
      // Without keep-alive the peer expects the connection to close after the answer.
      if (ec || !message->keep_alive()) {
        self->end();
      } else {
        self->read();
      }
    });
  }

  // Bytes of a stream, after which `done` learns whether they went out.
  void write_raw(std::shared_ptr<std::string> bytes, std::function<void(bool)> done) {
    // Here `done` runs before write_raw returns. The callbacks lock Core::mutex, so write_raw must
    // be called with that mutex released.
    if (ended_) {
      done(false);
      return;
    }
    net::async_write(stream_, net::buffer(*bytes),
                     [self = shared_from_this(), bytes, done = std::move(done)](beast::error_code ec, std::size_t) {
                       done(!ec);
                     });
  }

  // An event stream may be quiet for longer than kIdle; without this the deadline set by read()
  // would still apply and cut it off.
  void keep_open() { stream_.expires_never(); }

  // May be called repeatedly; the first call does the work. Closing the socket aborts pending
  // operations, and their handlers then find ended_ set and start nothing new.
  void end() {
    if (ended_) return;
    ended_ = true;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
    core_.sessions.erase(shared_from_this());
  }

 private:
  void on_read(beast::error_code ec) {
    // No complete request exists on these error paths, so the refusals state HTTP 1.1 (11)
    // themselves and close the connection, since the rest of the input cannot be read as a new
    // request.
    if (ec == http::error::body_limit) {
      reply(refusal(http::status::payload_too_large, 11, "request too large"), false);
    } else if (ec == http::error::header_limit) {
      reply(refusal(http::status::request_header_fields_too_large, 11, "request header too large"), false);
    } else if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted ||
               ec == net::error::connection_reset || ec == net::error::eof) {
      end();
    } else if (ec) {
      reply(refusal(http::status::bad_request, 11, "bad request"), false);
    } else {
      core_.handle(shared_from_this(), parser_->release());
    }
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  PageServer::Core& core_;
  bool ended_ = false;
};

void PageServer::Core::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (closed) return;
    if (!ec) {
      // Above the limit the new socket is closed without an answer, while accepting goes on.
      if (sessions.size() >= kMaxConnections) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        auto session = std::make_shared<Session>(std::move(socket), *this);
        sessions.insert(session);
        session->read();
      }
    }
    // Other errors concern one attempt, so the next accept is started regardless; an aborted one
    // means the acceptor was closed.
    if (ec != net::error::operation_aborted) accept();
  });
}

void PageServer::Core::handle(const std::shared_ptr<Session>& session, Request req) {
  const unsigned version = req.version();
  const bool keep = req.keep_alive();
  // The token is looked at first because it decides which bucket pays for the request. Having it
  // does not skip the Host and Origin checks below.
  const bool has_token = guard.token_carried(header(req, "Cookie").value_or(""), header(req, kTokenHeader));
  if (!(has_token ? with_token : without_token).take(RateLimit::Clock::now())) {
    auto res = refusal(http::status::too_many_requests, version, "too many requests");
    res.set(http::field::retry_after, "1");
    // Closes even a keep-alive connection, so a caller over its rate must connect again.
    return session->reply(std::move(res), false);
  }
  // Checked before anything else is looked at: a page of another site whose
  // name now points here, or a page of another origin, learns nothing.
  if (!guard.host_allowed(header(req, "Host").value_or(""))) {
    return session->reply(refusal(http::status::misdirected_request, version, "unknown host"), false);
  }
  if (!guard.origin_allowed(header(req, "Origin"))) {
    return session->reply(refusal(http::status::forbidden, version, "foreign origin"), false);
  }
  const std::string_view target(req.target().data(), req.target().size());
  if (target.empty() || target.front() != '/') {
    return session->reply(refusal(http::status::bad_request, version, "bad target"), false);
  }
  // "/a?b=1" splits into path "/a" and query "b=1". Without '?', substr(0, npos) takes the whole
  // target as the path.
  const std::size_t mark = target.find('?');
  const std::string_view path = target.substr(0, mark);
  const std::string_view query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
  const bool get = req.method() == http::verb::get;

  if (path.rfind(kOwnPrefix, 0) == 0) {
    // Comes before the paths are told apart, so without the token an existing and an unknown path
    // under the prefix get the same 401.
    if (!has_token) return session->reply(refusal(http::status::unauthorized, version, "token required"), keep);
    if (path == kInvokePath || path == kTicketPath) {
      if (req.method() != http::verb::post) {
        return session->reply(refusal(http::status::method_not_allowed, version, "POST only"), keep);
      }
      // invoke() and open_stream() take over the session and reply on their own, possibly later;
      // nothing more may be sent here.
      if (path == kInvokePath) return invoke(session, req);
      const auto ticket = issue_ticket();
      if (!ticket) return session->reply(refusal(http::status::service_unavailable, version, ticket.error()), keep);
      return session->reply(answer(http::status::ok, version, "text/plain; charset=utf-8", ticket.value()), keep);
    }
    if (!get) return session->reply(refusal(http::status::method_not_allowed, version, "GET only"), keep);
    if (path == kEventsPath) return open_stream(session, req);
    if (path == kBridgePath) {
      return session->reply(answer(http::status::ok, version, "text/javascript; charset=utf-8",
                                   bridge_script(effective_language())), keep);
    }
    return session->reply(refusal(http::status::not_found, version, "not found"), keep);
  }

  if (!get) return session->reply(refusal(http::status::method_not_allowed, version, "GET only"), keep);
  const std::optional<page::Asset> asset = page::lookup_asset(path);
  if (!asset) return session->reply(refusal(http::status::not_found, version, "not found"), keep);
  if (asset->path == "index.html") {
    // The address printed carries a ticket, good once: traded for the
    // token's cookie and a redirect to the bare document. The token itself
    // is never in an address, so never in the browser's history either.
    if (const auto offered = query_value(query, "ticket")) {
      // Tried even when the request already has the cookie. A successful redeem uses the ticket
      // up, so reloading the same address ends at the notice.
      if (!redeem(*offered)) {
        return session->reply(answer(http::status::unauthorized, version, "text/html; charset=utf-8", notice_document()), keep);
      }
      // 303 makes the browser GET "/" next, now with the cookie, and it reaches the has_token
      // branch below.
      auto res = answer(http::status::see_other, version, "text/plain; charset=utf-8", "");
      res.set(http::field::location, "/");
      res.set(http::field::set_cookie, guard.set_cookie());
      return session->reply(std::move(res), keep);
    }
    if (!has_token) {
      return session->reply(answer(http::status::unauthorized, version, "text/html; charset=utf-8", notice_document()), keep);
    }
    // The bridge tag is added per request; the compiled-in bytes stay as they are.
    const std::optional<std::string> document = served_document(asset->bytes);
    if (!document) return session->reply(refusal(http::status::internal_server_error, version, "no document"), keep);
    return session->reply(answer(http::status::ok, version, asset->mime, *document), keep);
  }
  if (!has_token) return session->reply(refusal(http::status::unauthorized, version, "token required"), keep);
  // The served page has the bridge; its development stand-in is never served.
  if (is_development_stand_in(asset->path)) {
    return session->reply(refusal(http::status::not_found, version, "not found"), keep);
  }
  return session->reply(answer(http::status::ok, version, asset->mime, asset->bytes), keep);
}

Result<std::string> PageServer::Core::issue_ticket() {
  auto bytes = platform::random_bytes(kTicketBytes);
  // Without random bytes no ticket is made: the failure goes to the caller, and handle() turns it
  // into a 503.
  if (!bytes) return bytes.err();
  std::string ticket = to_hex(bytes.value());
  std::lock_guard lock(tickets_mutex);
  // The oldest unused ones go first: a few addresses are ever open at once.
  if (tickets.size() >= kMaxTickets) tickets.erase(tickets.begin());
  tickets.push_back(ticket);
  return ticket;
}

// Searching and erasing happen under one lock, so two requests with the same ticket cannot both
// succeed. The loop does not stop at a match, so its length does not tell the position.
bool PageServer::Core::redeem(std::string_view ticket) {
  std::lock_guard lock(tickets_mutex);
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < tickets.size(); ++i) {
    if (same_secret(tickets[i], ticket)) found = i;
  }
  if (!found) return false;
  tickets.erase(tickets.begin() + static_cast<std::ptrdiff_t>(*found));
  return true;
}

void PageServer::Core::invoke(const std::shared_ptr<Session>& session, const Request& req) {
  const unsigned version = req.version();
  const bool keep = req.keep_alive();
  // A type a form or a plain fetch of another origin cannot send without a
  // preflight, which is never granted.
  const std::string_view type = header(req, "Content-Type").value_or("");
  // A prefix test, so "application/json; charset=utf-8" passes as well.
  if (type.rfind("application/json", 0) != 0) {
    return session->reply(refusal(http::status::unsupported_media_type, version, "application/json only"), keep);
  }
  // Checked before parsing, so a request over the limit costs no JSON work. The connection stays
  // usable, unlike after the rate limit in handle().
  if (in_flight >= kMaxInFlight || dispatcher == nullptr) {
    auto res = refusal(http::status::too_many_requests, version, "too many commands at once");
    res.set(http::field::retry_after, "1");
    return session->reply(std::move(res), keep);
  }
  nlohmann::json request = nlohmann::json::parse(req.body(), nullptr, false);
  // The order matters: get_ref throws on a value that is not a string, and && reaches it after
  // is_string() has held. Text that failed to parse is a discarded value and stops at is_object().
  const bool well_formed = request.is_object() && request.contains("cmd") && request["cmd"].is_string() &&
                           !request["cmd"].get_ref<const std::string&>().empty() &&
                           request["cmd"].get_ref<const std::string&>().find('\0') == std::string::npos;
  if (!well_formed) {
    return session->reply(answer(http::status::bad_request, version, "application/json",
                                 reply_line("null", Reply(Err{ErrorCode::InvalidRequest, "invalid request"}))),
                          keep);
  }
  // A missing `args` becomes an empty object; a present one is passed on whatever its type.
  nlohmann::json args = request.contains("args") ? std::move(request["args"]) : nlohmann::json::object();
  ++in_flight;
  dispatcher->dispatch(request["cmd"].get<std::string>(), std::move(args),
                       [this, session, version, keep](Reply r) {
                         // Whatever thread the dispatcher calls back on, counter and session are
                         // touched on the io thread. The captured session stays alive meanwhile;
                         // if its connection has ended, reply() does nothing but the count still
                         // falls.
                         net::post(io, [this, session, version, keep, r = std::move(r)] {
                           --in_flight;
                           // The status is 200 whether the command succeeded or not; the bridge
                           // reads the outcome from the body.
                           session->reply(answer(http::status::ok, version, "application/json", reply_line("null", r)), keep);
                         });
                       });
}

void PageServer::Core::open_stream(const std::shared_ptr<Session>& session, const Request& req) {
  http::response<http::empty_body> head{http::status::ok, req.version()};
  confine(head);
  head.set(http::field::content_type, "text/event-stream");
  // The stream ends with the connection: no length, no chunks.
  head.keep_alive(false);
  std::ostringstream text;
  text << head.base();
  // The header block and the first event-stream field go out in one write. `retry` tells
  // EventSource to wait 2000 ms before it reconnects.
  auto bytes = std::make_shared<std::string>(text.str() + "retry: 2000\n\n");
  auto stream = std::make_shared<Stream>();
  stream->session = session;
  session->keep_open();
  {
    std::lock_guard lock(mutex);
    // Marked as writing before it is listed: an event emitted at once is queued, and flush()
    // leaves it until the header has gone out.
    stream->writing = true;
    streams.push_back(stream);
  }
  session->write_raw(bytes, [this, stream](bool ok) {
    {
      std::lock_guard lock(mutex);
      stream->writing = false;
    }
    if (!ok) return drop(stream);
    // Sends what was queued while the header was being written.
    flush(stream, false);
  });
}

// io thread. One write at a time per stream; what came meanwhile goes out
// as one message, a JSON array of [name, payload] pairs.
void PageServer::Core::flush(const std::shared_ptr<Stream>& stream, bool ping) {
  std::string out;
  {
    std::lock_guard lock(mutex);
    // Returning during a write loses nothing, since that write's completion calls flush() again.
    if (stream->writing || stream->gone) return;
    if (!stream->pending.empty()) {
      // Pending ["a",1],["b",2] goes out as data: [["a",1],["b",2]], and the blank line ends the
      // message.
      out = "data: [" + stream->pending + "]\n\n";
      stream->pending.clear();
    } else if (ping) {
      out = ":\n\n";  // a comment: a page that has gone shows itself by the failed write
    } else {
      return;
    }
    stream->writing = true;
  }
  // The queue is empty now, so an emit() waiting for room can go on while these bytes are still
  // being sent.
  room.notify_all();
  stream->session->write_raw(std::make_shared<std::string>(std::move(out)), [this, stream](bool ok) {
    {
      std::lock_guard lock(mutex);
      stream->writing = false;
    }
    if (!ok) return drop(stream);
    // Repeats until the queue is found empty; with ping false, that ends the chain without sending
    // a comment.
    flush(stream, false);
  });
}

// io thread.
void PageServer::Core::drop(const std::shared_ptr<Stream>& stream) {
  {
    std::lock_guard lock(mutex);
    // May already be set by emit() or close_now(); clearing and erasing a second time changes
    // nothing.
    stream->gone = true;
    stream->pending.clear();
    std::erase(streams, stream);
  }
  // Wakes an emit() waiting on this stream, which then sees `gone` instead of sitting out its ten
  // seconds.
  room.notify_all();
  stream->session->end();
}

void PageServer::Core::beat() {
  heartbeat.expires_after(kHeartbeat);
  heartbeat.async_wait([this](beast::error_code ec) {
    if (ec || closed) return;
    std::vector<std::shared_ptr<Stream>> all;
    {
      std::lock_guard lock(mutex);
      // Copied because flush() locks the same non-recursive mutex, and a failed write can remove
      // entries from `streams`.
      all = streams;
    }
    for (const auto& stream : all) flush(stream, true);
    // The timer fires once per wait, so each beat starts the next.
    beat();
  });
}

// Runs on the io thread through close(). It ends listening, streams and connections, but the
// signal wait stays pending, so run() does not return from this alone; stop() does that.
void PageServer::Core::close_now() {
  if (closed) return;
  closed = true;
  beast::error_code ignored;
  acceptor.close(ignored);
  heartbeat.cancel();
  {
    std::lock_guard lock(mutex);
    for (const auto& stream : streams) {
      stream->gone = true;
      stream->pending.clear();
    }
    streams.clear();
  }
  room.notify_all();
  // Iterates over a copy, because end() erases from `sessions` and would invalidate the iterator
  // in use.
  for (const auto& session : std::vector<std::shared_ptr<Session>>(sessions.begin(), sessions.end())) session->end();
}

Result<std::unique_ptr<PageServer>> PageServer::open(std::uint16_t port, std::string token) {
  auto core = std::make_unique<Core>(std::move(token));
  beast::error_code ec;
  // Binds to the loopback address, so other machines cannot connect. Port 0 lets the system choose
  // a free one.
  const tcp::endpoint where(net::ip::address_v4::loopback(), port);
  core->acceptor.open(where.protocol(), ec);
#if defined(_WIN32)
  // Windows would let another program bind the same port over this one.
  if (!ec) core->acceptor.set_option(net::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ec);
#endif
  // Each step is skipped once one has failed, so `ec` still holds the first error when it is
  // reported.
  if (!ec) core->acceptor.bind(where, ec);
  if (!ec) core->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return Err{ErrorCode::IoError, ec.message()};
  // Read back from the socket because a requested port 0 has become a real number. The guard is
  // rebuilt with it, as the accepted Host, Origin and cookie name contain the port.
  core->port = core->acceptor.local_endpoint().port();
  core->guard = Guard(core->port, core->token);
  return std::unique_ptr<PageServer>(new PageServer(std::move(core)));
}

PageServer::PageServer(std::unique_ptr<Core> core) : core_(std::move(core)) {}
// Defined here, where Core is a complete type, as unique_ptr needs in order to delete it.
PageServer::~PageServer() = default;

std::uint16_t PageServer::port() const { return core_->port; }

const std::string& PageServer::token() const { return core_->token; }

Result<std::string> PageServer::fresh_address() {
  const auto ticket = core_->issue_ticket();
  if (!ticket) return ticket.err();
  return page_address(core_->port, ticket.value());
}

// The pointer is stored without a lock while invoke() reads it on the io thread, so set it before
// run().
void PageServer::set_dispatcher(Dispatcher* dispatcher) { core_->dispatcher = dispatcher; }

// Must not be called on the io thread: it may wait for room that flush() makes there. `payload` is
// spliced in as it stands and has to be valid JSON, while `name` is quoted and escaped here.
void PageServer::emit(const std::string& name, const std::string& payload) {
  std::string item = "[" + nlohmann::json(name).dump() + "," + payload + "]";
  std::unique_lock lock(core_->mutex);
  // A copy, since wait_for releases the mutex and `streams` may change meanwhile; the shared_ptrs
  // keep removed streams valid.
  const std::vector<std::shared_ptr<Core::Stream>> all = core_->streams;
  for (const auto& stream : all) {
    const bool room = core_->room.wait_for(lock, kBehindLimit, [&] {
      return stream->gone || stream->pending.size() < kStreamQueueBytes;
    });
    // Tested before `room`, because the wait also succeeds for a stream that has gone.
    if (stream->gone) continue;
    if (!room) {
      // Behind for seconds: its stream ends, and the page's EventSource
      // connects again; the tasks are not held for it.
      stream->gone = true;
      stream->pending.clear();
      // The session belongs to the io thread, so ending it is posted. `gone` is already set under
      // the lock, which stops further queueing at once.
      net::post(core_->io, [core = core_.get(), stream] { core->drop(stream); });
      continue;
    }
    // A non-empty queue already has a flush posted or a write whose completion will flush, so one
    // post serves a whole burst of events.
    const bool first = stream->pending.empty();
    if (!first) stream->pending += ',';
    stream->pending += item;
    if (first) net::post(core_->io, [core = core_.get(), stream] { core->flush(stream, false); });
  }
}

void PageServer::run(std::function<void()> on_signal) {
  Core& core = *core_;
  core.signals.add(SIGINT);
  core.signals.add(SIGTERM);
#if defined(SIGBREAK)
  core.signals.add(SIGBREAK);
#endif
  // The handlers refer to this local, which is still there because run() stays in io.run() while
  // they execute.
  std::function<void()> wait_signal;
  wait_signal = [&core, &wait_signal, on_signal] {
    core.signals.async_wait([&wait_signal, on_signal](beast::error_code ec, int) {
      if (ec) return;
      if (on_signal) on_signal();
      // One async_wait reports one signal; waiting again lets a second Ctrl+C reach on_signal too.
      wait_signal();
    });
  };
  wait_signal();
  core.accept();
  core.beat();
  core.io.run();
}

void PageServer::close() {
  // Posted, not called, because close_now() touches sessions and the acceptor, which belong to the
  // io thread.
  net::post(core_->io, [core = core_.get()] { core->close_now(); });
}

// Makes run() return without waiting for queued handlers, so replies and events still pending are
// not sent.
void PageServer::stop() { core_->io.stop(); }

}  // namespace orvanta::serve
