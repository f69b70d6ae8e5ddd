#include "lib/web/server.h"

#include <microhttpd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>

#include "lib/web/basic_auth.h"
#include "lib/web/listen.h"
#include "lib/web/reaper.h"
#include "lib/web/tls.h"

namespace web {

struct Server::State {
  ServerOptions options;
  Handler handler;
  Listener listener;
  Reaper reaper;
  BasicAuth auth;
  TLSCredentials tls;
  MHD_Daemon* daemon = nullptr;

  State(ServerOptions o, Handler h, Listener l)
      : options(std::move(o)),
        handler(std::move(h)),
        listener(l),
        reaper(options.read_timeout),
        auth(options.config.basic_auth_users) {}
};

namespace {

// What the server knows of one request before the handler is called.
struct Call {
  std::size_t target_bytes = 0;  // the request target as sent, query included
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

// The request line and the header lines as they came in, line ends counted.
std::size_t HeaderBytes(const Request& request, std::size_t target_bytes, const char* version) {
  std::size_t bytes = request.method.size() + 1 + target_bytes + 1 + std::strlen(version) + 2;
  for (const auto& [name, value] : request.headers) bytes += name.size() + 2 + value.size() + 2;
  return bytes + 2;
}

MHD_Result Send(MHD_Connection* connection, Response response) {
  auto* body = new std::string(std::move(response.body));
  MHD_Response* reply = MHD_create_response_from_buffer_with_free_callback_cls(
      body->size(), body->data(), [](void* cls) { delete static_cast<std::string*>(cls); }, body);
  if (reply == nullptr) {
    delete body;
    return MHD_NO;
  }
  MHD_add_response_header(reply, MHD_HTTP_HEADER_CONTENT_TYPE, response.content_type.c_str());
  for (const auto& [name, value] : response.headers)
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

Reaper::Connection* ReaperEntry(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info != nullptr ? static_cast<Reaper::Connection*>(info->socket_context) : nullptr;
}

// The whole request is in: authenticate it and hand it to the handler.
MHD_Result Complete(Server::State& state, MHD_Connection* connection, Request request) {
  // From here on the time is the server's, not the client's.
  if (Reaper::Connection* entry = ReaperEntry(connection)) state.reaper.RequestStarted(entry);
  if (!state.tls.Admits(connection)) return MHD_NO;
  if (state.auth.Enabled()) {
    auto it = request.headers.find("authorization");
    if (it == request.headers.end() || !state.auth.Allows(it->second))
      return Send(connection, Unauthorized());
  }
  Response response = Serve(state, request);
  // A slow handler is not the client's idleness: start the client's clock afresh.
  MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT,
                            static_cast<unsigned>(state.options.read_timeout.count()));
  return Send(connection, std::move(response));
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
    call->request = Request{method, url, Headers(connection)};
    if (HeaderBytes(call->request, call->target_bytes, version) > state.options.max_header_bytes)
      return Send(connection, Plain(431, "Request Header Fields Too Large\n"));
    return MHD_YES;
  }
  if (*upload_size > 0) {
    // No route takes a body: it is read and dropped, up to a bound.
    call->body_bytes += *upload_size;
    *upload_size = 0;
    if (call->body_bytes > state.options.max_header_bytes)
      return Send(connection, Plain(413, "Content Too Large\n"));
    return MHD_YES;
  }
  return Complete(state, connection, std::move(call->request));
}

void* RequestLine(void*, const char* target, MHD_Connection*) {
  auto* call = new Call;
  call->target_bytes = std::strlen(target);
  return call;
}

void Completed(void* cls, MHD_Connection* connection, void** call_context,
               MHD_RequestTerminationCode) {
  auto& state = *static_cast<Server::State*>(cls);
  delete static_cast<Call*>(*call_context);
  *call_context = nullptr;
  if (Reaper::Connection* entry = ReaperEntry(connection)) state.reaper.RequestDone(entry);
}

void ConnectionEvent(void* cls, MHD_Connection* connection, void** socket_context,
                     MHD_ConnectionNotificationCode code) {
  auto& state = *static_cast<Server::State*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info != nullptr) *socket_context = state.reaper.Opened(info->connect_fd);
    state.tls.Prepare(connection);
  } else if (*socket_context != nullptr) {
    state.reaper.Closed(static_cast<Reaper::Connection*>(*socket_context));
    *socket_context = nullptr;
  }
}

}  // namespace

Server::Server(std::unique_ptr<State> state) : state_(std::move(state)) {}

Server::~Server() {
  if (state_->daemon != nullptr) MHD_stop_daemon(state_->daemon);
}

std::uint16_t Server::Port() const { return state_->listener.port; }

std::expected<std::unique_ptr<Server>, std::string> Server::Start(ServerOptions options,
                                                                  Handler handler) {
  if (options.read_timeout.count() < 1)
    return std::unexpected("the read time-out must be at least one second");
  auto tls = TLSCredentials::Load(options.config.tls);
  if (!tls) return std::unexpected(tls.error());
  auto listener = Listen(options.listen_address, static_cast<int>(options.max_connections));
  if (!listener) return std::unexpected(listener.error());
  auto state = std::make_unique<State>(std::move(options), std::move(handler), *listener);
  state->tls = std::move(*tls);
  State* s = state.get();

  unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL;
  if (s->tls.Enabled()) flags |= MHD_USE_TLS;
  // Room for the request line and headers past the limit, so that the handler-side check, not
  // the library's buffer, decides the answer for all but grossly oversize requests.
  std::size_t memory = std::max<std::size_t>(2 * s->options.max_header_bytes + 16384, 32768);
  std::vector<MHD_OptionItem> items = {
      {MHD_OPTION_LISTEN_SOCKET, s->listener.fd, nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(s->options.max_connections), nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(s->options.read_timeout.count()),
       nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(memory), nullptr},
      {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&RequestLine), s},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Completed), s},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&ConnectionEvent), s},
  };
  s->tls.AddOptions(items);
  items.push_back({MHD_OPTION_END, 0, nullptr});
  s->daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Answer, s, MHD_OPTION_ARRAY,
                               items.data(), MHD_OPTION_END);
  if (s->daemon == nullptr) {
    close(s->listener.fd);
    return std::unexpected("cannot start the HTTP server on \"" + s->options.listen_address + "\"");
  }
  return std::unique_ptr<Server>(new Server(std::move(state)));
}

}  // namespace web
