#include "lib/web/server.h"

#include <microhttpd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <mutex>

#include "lib/web/basic_auth.h"
#include "lib/web/framing.h"
#include "lib/web/head.h"
#include "lib/web/listen.h"
#include "lib/web/reaper.h"
#include "lib/web/tls.h"

namespace kestu::web {
namespace {

// What a reload replaces. A connection's TLS session keeps the credentials in force when it
// arrived; each request is checked against the users in force when it comes.
struct Live {
  std::shared_ptr<BasicAuth> auth;
  std::shared_ptr<const TLSCredentials> tls;  // null: plain HTTP
  std::vector<std::pair<std::string, std::string>> headers;
};

// What the server keeps for one connection.
struct ConnectionContext {
  Reaper::Connection* entry = nullptr;
  std::shared_ptr<const Live> live;
};

// Connections the library may hold beyond the cap: the displaced ones, until their threads
// have closed them.
unsigned LibraryLimit(unsigned cap) { return cap + cap / 4 + 8; }

}  // namespace

struct Server::State {
  ServerOptions options;
  Handler handler;
  std::vector<Listener> listeners;
  Reaper reaper;
  std::shared_ptr<CheckSlots> slots = std::make_shared<CheckSlots>(kMaxPasswordChecks);
  std::vector<MHD_Daemon*> daemons;

  State(ServerOptions o, Handler h)
      : options(std::move(o)),
        handler(std::move(h)),
        reaper(options.read_timeout, options.max_connections) {}

  std::shared_ptr<const Live> Current() {
    std::lock_guard lock(live_mutex_);
    return live_;
  }
  void Replace(std::shared_ptr<const Live> live) {
    std::lock_guard lock(live_mutex_);
    live_ = std::move(live);
  }

 private:
  std::mutex live_mutex_;
  std::shared_ptr<const Live> live_;
};

namespace {

// A reload passes the config in force, whose users' remembered checks carry over.
std::expected<std::shared_ptr<const Live>, std::string> MakeLive(
    const WebConfig& config, const std::shared_ptr<CheckSlots>& slots,
    const Live* previous = nullptr) {
  auto live = std::make_shared<Live>();
  if (config.tls) {
    auto tls = TLSCredentials::Load(*config.tls);
    if (!tls) return std::unexpected(tls.error());
    live->tls = std::move(*tls);
  }
  live->auth = previous != nullptr
                   ? std::make_shared<BasicAuth>(config.basic_auth_users, *previous->auth)
                   : std::make_shared<BasicAuth>(config.basic_auth_users, slots);
  live->headers = config.headers;
  return live;
}

// What the server knows of one request before the handler is called.
struct Call {
  const char* target = nullptr;  // the request target as sent, query included
  std::size_t target_bytes = 0;
  bool target_sound = false;  // read before the library unescapes the target in place
  bool started = false;
  Request request;
  std::size_t body_bytes = 0;
};

std::string Lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::map<std::string, std::string> Headers(MHD_Connection* connection) {
  std::map<std::string, std::string> headers;
  MHD_get_connection_values(
      connection, MHD_HEADER_KIND,
      [](void* cls, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
        auto& map = *static_cast<std::map<std::string, std::string>*>(cls);
        auto [it, fresh] = map.try_emplace(Lower(key), value ? value : "");
        if (!fresh) it->second += std::string(", ") + (value ? value : "");
        return MHD_YES;
      },
      &headers);
  return headers;
}

std::vector<std::pair<std::string, std::string>> QueryArguments(MHD_Connection* connection) {
  std::vector<std::pair<std::string, std::string>> query;
  MHD_get_connection_values(
      connection, MHD_GET_ARGUMENT_KIND,
      [](void* cls, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
        static_cast<std::vector<std::pair<std::string, std::string>>*>(cls)->emplace_back(
            key != nullptr ? key : "", value != nullptr ? value : "");
        return MHD_YES;
      },
      &query);
  return query;
}

// The header fields where the library keeps them, in the order sent.
std::vector<std::pair<HeadPart, HeadPart>> FieldParts(MHD_Connection* connection) {
  std::vector<std::pair<HeadPart, HeadPart>> parts;
  MHD_get_connection_values_n(
      connection, MHD_HEADER_KIND,
      [](void* cls, MHD_ValueKind, const char* key, size_t key_size, const char* value,
         size_t value_size) -> MHD_Result {
        static_cast<std::vector<std::pair<HeadPart, HeadPart>>*>(cls)->emplace_back(
            HeadPart{key, key_size}, HeadPart{value != nullptr ? value : "", value_size});
        return MHD_YES;
      },
      &parts);
  return parts;
}

// What no handler should see in the request's head: what the library hides (a NUL, a folded
// line), then what it lets through (see framing.h).
std::expected<Framing, Refused> CheckHead(MHD_Connection* connection, const Call& call,
                                          const char* method, const char* version) {
  if (!call.target_sound)
    return std::unexpected(
        Refused{400, "Bad Request: white space or a control byte in the target"});
  HeadLayout layout;
  layout.head = method;
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
  layout.head_bytes = info != nullptr ? info->header_size : 0;
  layout.method = {method, std::strlen(method)};
  layout.target = {call.target, call.target_bytes};
  layout.version = {version, std::strlen(version)};
  layout.fields = FieldParts(connection);
  if (auto fault = HiddenFault(layout))
    return std::unexpected(Refused{400, "Bad Request: " + *fault});
  std::vector<HeaderField> fields;
  fields.reserve(layout.fields.size());
  for (const auto& [name, value] : layout.fields)
    fields.push_back({{name.start, name.length}, {value.start, value.length}});
  return CheckFields(fields, std::strcmp(version, MHD_HTTP_VERSION_1_1) == 0);
}

// The request line and the header lines as they came in, line ends counted.
std::size_t HeaderBytes(const Request& request, std::size_t target_bytes, const char* version) {
  std::size_t bytes = request.method.size() + 1 + target_bytes + 1 + std::strlen(version) + 2;
  for (const auto& [name, value] : request.headers) bytes += name.size() + 2 + value.size() + 2;
  return bytes + 2;
}

// The path of a request target: "/x" as it stands, and the path of an absolute form
// ("http://host:port/x", which a client talking to a proxy sends); empty when it is neither.
std::string TargetPath(std::string_view url) {
  if (url.starts_with('/')) return std::string(url);
  for (std::string_view scheme : {"http://", "https://"}) {
    if (url.size() < scheme.size() || Lower(std::string(url.substr(0, scheme.size()))) != scheme)
      continue;
    std::string_view rest = url.substr(scheme.size());
    auto slash = rest.find('/');
    if (rest.empty() || slash == 0) return "";
    return slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  }
  return "";
}

MHD_Response* Reply(Response& response) {
  if (response.length_unknown)
    return MHD_create_response_from_callback(
        MHD_SIZE_UNKNOWN, 1024,
        [](void*, uint64_t, char*, size_t) -> ssize_t { return MHD_CONTENT_READER_END_OF_STREAM; },
        nullptr, nullptr);
  auto* body = new std::string(std::move(response.body));
  MHD_Response* reply = MHD_create_response_from_buffer_with_free_callback_cls(
      body->size(), body->data(), [](void* cls) { delete static_cast<std::string*>(cls); }, body);
  if (reply == nullptr) delete body;
  return reply;
}

MHD_Result Send(MHD_Connection* connection, Response response, const Live* live) {
  MHD_Response* reply = Reply(response);
  if (reply == nullptr) return MHD_NO;
  MHD_add_response_header(reply, MHD_HTTP_HEADER_CONTENT_TYPE, response.content_type.c_str());
  for (const auto& [name, value] : response.headers)
    MHD_add_response_header(reply, name.c_str(), value.c_str());
  if (live != nullptr)
    for (const auto& [name, value] : live->headers)
      MHD_add_response_header(reply, name.c_str(), value.c_str());
  MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(response.status), reply);
  MHD_destroy_response(reply);
  return queued;
}

Response Plain(int status, std::string body) {
  Response response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

Response Unauthorized() {
  Response response = Plain(401, "Unauthorized\n");
  response.headers.emplace_back("WWW-Authenticate", "Basic realm=\"kestu-exporter\"");
  return response;
}

Response Serve(Server::State& state, const Request& request) {
  try {
    return state.handler(request);
  } catch (...) {
    return Plain(500, "Internal Server Error\n");
  }
}

ConnectionContext* Context(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info != nullptr ? static_cast<ConnectionContext*>(info->socket_context) : nullptr;
}

// The whole request is in: authenticate it and hand it to the handler.
MHD_Result Complete(Server::State& state, MHD_Connection* connection, Request request) {
  ConnectionContext* context = Context(connection);
  if (context == nullptr || context->live == nullptr) return MHD_NO;
  // From here on the time is the server's, not the client's.
  if (context->entry != nullptr) state.reaper.RequestStarted(context->entry);
  // The handshake was made with the credentials of the connection's start; the users are those
  // in force now, so that a user taken out by a reload loses a connection kept alive too.
  const auto& tls = context->live->tls;
  if (tls && !tls->Admits(connection)) return MHD_NO;
  std::shared_ptr<const Live> current = state.Current();
  const Live& live = *current;
  if (live.auth->Enabled()) {
    auto it = request.headers.find("authorization");
    if (it == request.headers.end() || !live.auth->Allows(it->second))
      return Send(connection, Unauthorized(), &live);
  }
  Response response = Serve(state, request);
  // A slow handler is not the client's idleness: start the client's clock afresh.
  MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT,
                            static_cast<unsigned>(state.options.read_timeout.count()));
  return Send(connection, std::move(response), &live);
}

// The first look at a request, its headers in: refuses what no handler should see.
std::optional<Response> Refusal(const Server::State& state, MHD_Connection* connection,
                                const Call& call, const char* method, const char* version) {
  if (HeaderBytes(call.request, call.target_bytes, version) > state.options.max_header_bytes)
    return Plain(431, "Request Header Fields Too Large\n");
  if (call.request.path.empty()) return Plain(400, "Bad Request\n");
  auto framing = CheckHead(connection, call, method, version);
  if (!framing) {
    // Whatever follows on this connection may be a request smuggled inside this one.
    Response refused = Plain(framing.error().status, framing.error().reason + "\n");
    refused.headers.emplace_back(MHD_HTTP_HEADER_CONNECTION, "close");
    return refused;
  }
  // Said before the body comes, so that the client reads the answer instead of a reset.
  if (framing->content_length && *framing->content_length > state.options.max_header_bytes)
    return Plain(413, "Content Too Large\n");
  return std::nullopt;
}

// Called once when the headers are in, then once per piece of a request body, then once more at
// its end. Answering before the end would make the library close the connection afterwards.
MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char* version, const char*, size_t* upload_size, void** call_context) {
  auto& state = *static_cast<Server::State*>(cls);
  auto* call = static_cast<Call*>(*call_context);
  if (call == nullptr) return MHD_NO;
  if (!call->started) {
    call->started = true;
    call->request =
        Request{method, TargetPath(url), Headers(connection), QueryArguments(connection)};
    if (auto refused = Refusal(state, connection, *call, method, version)) {
      ConnectionContext* context = Context(connection);
      return Send(connection, std::move(*refused), context ? context->live.get() : nullptr);
    }
    return MHD_YES;
  }
  if (*upload_size > 0) {
    // No route takes a body: it is read and dropped, up to a bound.
    call->body_bytes += *upload_size;
    *upload_size = 0;
    if (call->body_bytes > state.options.max_header_bytes) {
      ConnectionContext* context = Context(connection);
      return Send(connection, Plain(413, "Content Too Large\n"),
                  context ? context->live.get() : nullptr);
    }
    return MHD_YES;
  }
  return Complete(state, connection, std::move(call->request));
}

void* RequestLine(void*, const char* target, MHD_Connection*) {
  auto* call = new Call;
  call->target = target;
  call->target_bytes = std::strlen(target);
  call->target_sound = IsRequestTarget({target, call->target_bytes});
  return call;
}

void Completed(void* cls, MHD_Connection* connection, void** call_context,
               MHD_RequestTerminationCode) {
  auto& state = *static_cast<Server::State*>(cls);
  delete static_cast<Call*>(*call_context);
  *call_context = nullptr;
  if (ConnectionContext* context = Context(connection); context && context->entry)
    state.reaper.RequestDone(context->entry);
}

void ConnectionEvent(void* cls, MHD_Connection* connection, void** socket_context,
                     MHD_ConnectionNotificationCode code) {
  auto& state = *static_cast<Server::State*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    auto* context = new ConnectionContext{nullptr, state.Current()};
    *socket_context = context;
    if (context->live->tls) context->live->tls->Prepare(connection);
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info != nullptr) context->entry = state.reaper.Opened(info->connect_fd);
  } else if (*socket_context != nullptr) {
    auto* context = static_cast<ConnectionContext*>(*socket_context);
    if (context->entry != nullptr) state.reaper.Closed(context->entry);
    delete context;
    *socket_context = nullptr;
  }
}

MHD_Daemon* StartDaemon(Server::State& s, const Listener& listener, const Live& live) {
  unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL;
  if (live.tls) flags |= MHD_USE_TLS;
  // Room for the request line and headers past the limit, so that the handler-side check, not
  // the library's buffer, decides the answer for all but grossly oversize requests.
  std::size_t memory = std::max<std::size_t>(2 * s.options.max_header_bytes + 16384, 32768);
  std::vector<MHD_OptionItem> items = {
      {MHD_OPTION_LISTEN_SOCKET, listener.fd, nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(LibraryLimit(s.options.max_connections)),
       nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(s.options.read_timeout.count()),
       nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(memory), nullptr},
      {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&RequestLine), &s},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Completed), &s},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&ConnectionEvent), &s},
  };
  // The library wants credentials of its own to start with TLS; each connection is then given
  // the ones in force when it arrives (TLSCredentials::Prepare).
  if (live.tls) {
    items.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(live.tls->CertPem().c_str())});
    items.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(live.tls->KeyPem().c_str())});
    items.push_back(
        {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(live.tls->Priorities().c_str())});
  }
  items.push_back({MHD_OPTION_END, 0, nullptr});
  return MHD_start_daemon(flags, 0, nullptr, nullptr, &Answer, &s, MHD_OPTION_ARRAY, items.data(),
                          MHD_OPTION_END);
}

}  // namespace

Server::Server(std::unique_ptr<State> state) : state_(std::move(state)) {}

Server::~Server() {
  for (MHD_Daemon* daemon : state_->daemons) MHD_stop_daemon(daemon);
}

std::uint16_t Server::Port() const {
  return state_->listeners.empty() ? 0 : state_->listeners.front().port;
}

std::vector<std::uint16_t> Server::Ports() const {
  std::vector<std::uint16_t> ports;
  for (const Listener& l : state_->listeners) ports.push_back(l.port);
  return ports;
}

std::expected<void, std::string> Server::Reload(const WebConfig& config) {
  std::shared_ptr<const Live> current = state_->Current();
  auto live = MakeLive(config, state_->slots, current.get());
  if (!live) return std::unexpected(live.error());
  bool was_tls = current->tls != nullptr;
  if (((*live)->tls != nullptr) != was_tls)
    return std::unexpected(was_tls ? "cannot switch from HTTPS to plain HTTP without a restart"
                                   : "cannot switch from plain HTTP to HTTPS without a restart");
  state_->Replace(std::move(*live));
  return {};
}

std::vector<std::string> Server::Warnings(std::chrono::system_clock::time_point now) const {
  std::vector<std::string> warnings;
  if (const auto& tls = state_->Current()->tls)
    if (auto warning = tls->ValidityWarning(now)) warnings.push_back(std::move(*warning));
  return warnings;
}

std::optional<std::chrono::system_clock::time_point> Server::NextWarningChange(
    std::chrono::system_clock::time_point now) const {
  const auto& tls = state_->Current()->tls;
  return tls ? tls->NextValidityChange(now) : std::nullopt;
}

std::expected<std::unique_ptr<Server>, std::string> Server::Start(ServerOptions options,
                                                                  Handler handler) {
  if (options.read_timeout.count() < 1)
    return std::unexpected("the read time-out must be at least one second");
  if (options.listen_addresses.empty() && options.inherited_sockets.empty())
    return std::unexpected("no address to listen on");
  auto state = std::make_unique<State>(std::move(options), std::move(handler));
  State& s = *state;
  auto live = MakeLive(s.options.config, s.slots);
  if (!live) return std::unexpected(live.error());
  s.Replace(*live);
  // The server owns every listener from here: a failure below closes those made so far.
  auto fail = [&](std::string why) {
    for (MHD_Daemon* daemon : s.daemons) MHD_stop_daemon(daemon);
    for (std::size_t i = s.daemons.size(); i < s.listeners.size(); ++i) close(s.listeners[i].fd);
    s.daemons.clear();
    return std::unexpected(std::move(why));
  };
  for (int fd : s.options.inherited_sockets) s.listeners.push_back(Adopt(fd));
  for (const std::string& address : s.options.listen_addresses) {
    auto listener = Listen(address, static_cast<int>(s.options.max_connections));
    if (!listener) return fail(listener.error());
    s.listeners.push_back(*listener);
  }
  for (const Listener& listener : s.listeners) {
    MHD_Daemon* daemon = StartDaemon(s, listener, **live);
    if (daemon == nullptr)
      return fail("cannot start the HTTP server on port " + std::to_string(listener.port));
    s.daemons.push_back(daemon);
  }
  return std::unique_ptr<Server>(new Server(std::move(state)));
}

}  // namespace kestu::web
