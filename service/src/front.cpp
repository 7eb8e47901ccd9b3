/*
 * Runs one waiting thread that accepts connections, completes TLS handshakes and buffers request
 * bytes without blocking, and a pool of workers that each serve one buffered request at a time
 * through httplib's process_request. A Connection carries its socket, SSL object, buffer, state
 * and deadline, and moves by unique_ptr: loop() queues it in jobs_ under mutex_ once arrival()
 * reports a complete request, and a worker gives it back through returned_ and a byte on the
 * wake-up pipe. ConnectionStream lets httplib read the bytes already buffered before the socket
 * itself. stop() only sets a flag and writes to the pipe; run() then wakes and joins the workers
 * and closes the listener.
 */
#include "front.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

namespace tarvelo::service {

using Clock = std::chrono::steady_clock;

// Owns one client socket and its SSL object, both released in the destructor. Only one thread
// holds a Connection at a time, since it is handed between the waiting thread and the workers by
// unique_ptr.
class Connection {
public:
  // handshake: TLS not yet accepted; waiting: collecting the next request; lingering: write side
  // shut, input read and thrown away until the deadline.
  enum class State { handshake, waiting, lingering };

  Connection(int fd, SSL* ssl) : fd(fd), ssl(ssl) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    // The peer address is read once. If getpeername fails or the family is neither IPv4 nor IPv6,
    // ip stays empty and port 0, so all such connections share one per-address count.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      char text[INET6_ADDRSTRLEN] = {};
      if (address.ss_family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&address);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
      } else if (address.ss_family == AF_INET6) {
        auto* in = reinterpret_cast<sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
        port = ntohs(in->sin6_port);
      }
      ip = text;
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (ssl) {
      // SSL_shutdown is only attempted once the handshake has finished.
      if (state != State::handshake)
        SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    ::close(fd);
  }

  // Reads what is there without waiting: the byte count, 0 for nothing yet, -1 for the end or
  // an error.
  ssize_t read_now(char* into, std::size_t size) {
    if (!ssl) {
      // MSG_DONTWAIT keeps this call from blocking even when the socket is in blocking mode; a
      // peer that closed (recv returns 0) gives -1.
      auto n = ::recv(fd, into, size, MSG_DONTWAIT);
      if (n > 0)
        return n;
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
    }
    // The length is capped at 1 MiB so that it fits SSL_read's int. WANT_READ or WANT_WRITE means
    // no whole TLS record has arrived yet, so 0 is returned.
    int n = SSL_read(ssl, into, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
    if (n > 0)
      return n;
    int error = SSL_get_error(ssl, n);
    return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? 0 : -1;
  }

  // Workers use blocking calls bounded by io_seconds through the receive and send timeouts; the
  // waiting thread switches the socket back to non-blocking, where io_seconds is not used.
  void set_blocking(bool blocking, int io_seconds) {
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
    if (blocking) {
      timeval timeout{io_seconds, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    }
  }

  int fd;
  SSL* ssl;
  std::string ip;
  int port = 0;
  State state = State::waiting;
  // When the waiting thread drops the connection if it is still not ready.
  Clock::time_point deadline;
  // Bytes received and not yet consumed by a request start at `offset`.
  std::string buffer;
  std::size_t offset = 0;
  // Set by ConnectionStream::write when an answer's head carries "Connection: close"; serve() then
  // closes or lingers instead of waiting for another request.
  bool close_after = false;
};

namespace {

// A worker's view of a connection: first the bytes the waiting thread has read, then the
// socket, with a timeout on every read and write.
class ConnectionStream : public httplib::Stream {
public:
  ConnectionStream(Connection& connection, int io_seconds)
      : c_(connection), io_seconds_(io_seconds) {}

  bool is_readable() const override {
    // SSL_pending covers decrypted bytes already held by OpenSSL, which polling the socket would
    // not report.
    return c_.offset < c_.buffer.size() || (c_.ssl && SSL_pending(c_.ssl) > 0) || wait(POLLIN);
  }
  bool is_writable() const override { return wait(POLLOUT); }

  ssize_t read(char* into, std::size_t size) override {
    // Buffered bytes come first; offset advances so serve() can later erase only what this request
    // consumed and keep a pipelined next request.
    if (c_.offset < c_.buffer.size()) {
      auto n = std::min(size, c_.buffer.size() - c_.offset);
      std::memcpy(into, c_.buffer.data() + c_.offset, n);
      c_.offset += n;
      return static_cast<ssize_t>(n);
    }
    if (c_.ssl) {
      int n = SSL_read(c_.ssl, into, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
      // A closed peer (0) and an error are both reported as -1.
      return n > 0 ? n : -1;
    }
    auto n = ::recv(c_.fd, into, size, 0);
    return n > 0 ? n : -1;
  }

  ssize_t write(const char* data, std::size_t size) override {
    if (expect_head_) {
      // The first write of an answer is its whole head. An interim "100 Continue" comes first
      // in a write of its own; the final answer's head follows it.
      std::string_view head(data, size);
      head = head.substr(0, head.find("\r\n\r\n"));
      // "HTTP/1.1 100 Continue" keeps expect_head_ set, so the next write is again read as a head;
      // "HTTP/1.1 200 OK" clears it.
      expect_head_ = head.starts_with("HTTP/1.1 1");
      // The leading "\r\n" limits the match to a header line that begins with exactly this text.
      if (head.find("\r\nConnection: close") != std::string_view::npos)
        c_.close_after = true;
    }
    std::size_t sent = 0;
    // Repeats until the whole buffer has gone out; any failed or timed-out call makes the whole
    // write return -1.
    while (sent < size) {
      ssize_t n;
      if (c_.ssl)
        n = SSL_write(c_.ssl, data + sent,
                      static_cast<int>(std::min<std::size_t>(size - sent, 1 << 20)));
      else
        n = ::send(c_.fd, data + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0)
        return -1;
      sent += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.ip;
    port = c_.port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    // The local address is not tracked, so it is reported empty.
    ip.clear();
    port = 0;
  }
  int socket() const override { return c_.fd; }

private:
  bool wait(short events) const {
    pollfd p{c_.fd, events, 0};
    // False on timeout as well as on a poll error.
    return ::poll(&p, 1, io_seconds_ * 1000) > 0;
  }

  Connection& c_;
  int io_seconds_;
  bool expect_head_ = true;
};

enum class Arrival { partial, complete, refused };

// Whether the bytes from `offset` hold a whole request head and, when it announces a small body,
// that body too. A chunked or large body is left to the service's gate, which refuses it or
// checks the sync token before reading it.
Arrival arrival(const std::string& buffer, std::size_t offset, const FrontLimits& limits) {
  // The blank line "\r\n\r\n" marks the end of the head.
  auto end = buffer.find("\r\n\r\n", offset);
  if (end == std::string::npos)
    return buffer.size() - offset > limits.max_head_bytes ? Arrival::refused : Arrival::partial;
  if (end - offset > limits.max_head_bytes)
    return Arrival::refused;
  std::size_t length = 0;
  // The search starts at the first line break, so the request line is skipped and each header line
  // is looked at once up to the end of the head.
  for (auto line = buffer.find("\r\n", offset); line < end; line = buffer.find("\r\n", line + 2)) {
    constexpr std::string_view name = "content-length:";
    // A line too short to hold the name cannot match, and skipping it keeps the comparison inside
    // the head.
    if (end - line - 2 < name.size())
      continue;
    bool match = true;
    for (std::size_t i = 0; i < name.size() && match; ++i)
      match = std::tolower(static_cast<unsigned char>(buffer[line + 2 + i])) == name[i];
    if (!match)
      continue;
    std::size_t i = line + 2 + name.size();
    while (i < end && buffer[i] == ' ')
      ++i;
    std::size_t value = 0;
    // Digits stop once the value passes small_body_bytes, so a huge number cannot overflow: with
    // the 65536 limit, "99999999999" stops at 99999.
    for (; i < end && buffer[i] >= '0' && buffer[i] <= '9' && value <= limits.small_body_bytes; ++i)
      value = value * 10 + static_cast<std::size_t>(buffer[i] - '0');
    // If several Content-Length headers appear, the largest counts. A head with none, chunked
    // included, counts as having no body here.
    length = std::max(length, value);
  }
  // A large body is not waited for: the head alone goes to a worker.
  if (length > limits.small_body_bytes)
    return Arrival::complete;
  // With the blank line starting at position 100 and Content-Length 20, the buffer must hold at
  // least 124 bytes.
  return buffer.size() >= end + 4 + length ? Arrival::complete : Arrival::partial;
}

} // namespace

FrontServer::FrontServer(FrontLimits limits, std::shared_ptr<SSL_CTX> tls)
    : limits_(limits), tls_(std::move(tls)) {
  // A non-blocking pipe keeps the writes in stop() and hand_back() from blocking and lets loop()
  // drain it until it is empty.
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error("cannot make the wake-up pipe");
}

FrontServer::~FrontServer() {
  stop();
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void FrontServer::stop() {
  stopping_ = true;
  char byte = 1;
  // The result is ignored: a full pipe already wakes the poll.
  [[maybe_unused]] auto written = ::write(wake_[1], &byte, 1);
}

bool FrontServer::run() {
  // svr_sock_ is the listening socket held by the httplib::Server base; a negative value means
  // none is bound.
  int listener = svr_sock_;
  if (listener < 0)
    return false;
  // Non-blocking, so the accept4 loop in loop() ends with an error once no connection is pending.
  fcntl(listener, F_SETFL, fcntl(listener, F_GETFL, 0) | O_NONBLOCK);
  for (int i = 0; i < limits_.threads; ++i)
    workers_.emplace_back([this] { work(); });
  running_ = true;
  loop();
  running_ = false;
  {
    std::lock_guard lock(mutex_);
    // Notifying under the lock means a worker that has just checked the predicate cannot miss the
    // wake-up.
    ready_.notify_all();
  }
  for (auto& worker : workers_)
    worker.join();
  workers_.clear();
  // Any connection still queued or handed back is destroyed here, closing its socket; those in
  // loop()'s own list closed when loop() returned.
  jobs_.clear();
  returned_.clear();
  ::close(listener);
  svr_sock_ = -1;
  return true;
}

void FrontServer::work() {
  for (;;) {
    std::unique_ptr<Connection> job;
    {
      std::unique_lock lock(mutex_);
      // A worker leaves only when stopping_ is set and the queue is empty, so queued connections
      // are still taken during a stop.
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty())
        return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    serve(std::move(job));
  }
}

void FrontServer::dispatch(std::unique_ptr<Connection> connection) {
  // Set to blocking with timeouts before any worker can pick the connection up.
  connection->set_blocking(true, limits_.io_seconds);
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(connection));
  ready_.notify_one();
}

void FrontServer::hand_back(std::unique_ptr<Connection> connection) {
  {
    std::lock_guard lock(mutex_);
    returned_.push_back(std::move(connection));
  }
  char byte = 1;
  // Wakes the waiting thread's poll so the returned connection is seen without waiting for the
  // one-second timeout.
  [[maybe_unused]] auto written = ::write(wake_[1], &byte, 1);
}

void FrontServer::serve(std::unique_ptr<Connection> connection) {
  bool closed = false;
  bool ok = false;
  {
    ConnectionStream stream(*connection, limits_.io_seconds);
    ok = process_request(stream, stopping_, closed, nullptr);
  }
  if (!ok || stopping_)
    return; // The connection closes here.
  auto now = Clock::now();
  if (closed || connection->close_after) {
    // A TLS connection that must close is closed at once; only plain connections linger.
    if (connection->ssl)
      return;
    // The client may still be sending the body that was refused: discard it for a while so
    // that the answer is not lost to a reset.
    ::shutdown(connection->fd, SHUT_WR);
    connection->state = Connection::State::lingering;
    connection->deadline = now + std::chrono::seconds(limits_.linger_seconds);
  } else {
    // Drops the consumed request and keeps any pipelined bytes at the start, where the next
    // arrival() check begins.
    connection->buffer.erase(0, connection->offset);
    connection->offset = 0;
    connection->state = Connection::State::waiting;
    connection->deadline = now + std::chrono::seconds(limits_.head_seconds);
  }
  hand_back(std::move(connection));
}

void FrontServer::loop() {
  std::vector<std::unique_ptr<Connection>> waiting;
  std::vector<pollfd> polls;
  char scratch[16384];
  while (!stopping_) {
    {
      std::vector<std::unique_ptr<Connection>> back;
      {
        std::lock_guard lock(mutex_);
        // Swapping under the lock keeps the lock short; the connections are handled outside it.
        back.swap(returned_);
      }
      for (auto& connection : back) {
        connection->set_blocking(false, 0);
        // A pipelined request that is already whole is dispatched without waiting for new input.
        if (connection->state == Connection::State::waiting &&
            arrival(connection->buffer, 0, limits_) == Arrival::complete)
          dispatch(std::move(connection));
        else
          waiting.push_back(std::move(connection));
      }
    }

    // Slot 0 is the listener and slot 1 the wake-up pipe, so waiting[i] polls at slot i + 2.
    polls.assign({{svr_sock_, POLLIN, 0}, {wake_[0], POLLIN, 0}});
    auto now = Clock::now();
    // The poll wakes at the earliest deadline and at least once a second, so deadlines and
    // stopping_ are checked.
    auto next = now + std::chrono::seconds(1);
    for (const auto& connection : waiting) {
      short events = POLLIN;
      if (connection->ssl && connection->state == Connection::State::handshake &&
          SSL_want_write(connection->ssl))
        events |= POLLOUT;
      polls.push_back({connection->fd, events, 0});
      next = std::min(next, connection->deadline);
    }
    auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
    ::poll(polls.data(), polls.size(), static_cast<int>(std::clamp<long long>(wait_ms, 0, 1000)));
    if (polls[1].revents)
      while (::read(wake_[0], scratch, sizeof scratch) > 0) {
      }

    now = Clock::now();
    std::vector<std::unique_ptr<Connection>> still;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      auto& c = waiting[i];
      // A dropped connection is left out of still and destroyed at the swap, closing its socket.
      bool drop = now >= c->deadline || (polls[i + 2].revents & (POLLERR | POLLNVAL));
      if (!drop && polls[i + 2].revents) {
        if (c->state == Connection::State::handshake) {
          // On success the state becomes waiting and the branch below reads any request bytes that
          // came with it in the same round.
          int rc = SSL_accept(c->ssl);
          if (rc == 1)
            c->state = Connection::State::waiting;
          else {
            int error = SSL_get_error(c->ssl, rc);
            drop = error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE;
          }
        }
        if (!drop && c->state == Connection::State::lingering) {
          ssize_t n;
          while ((n = c->read_now(scratch, sizeof scratch)) > 0) {
          }
          // Discarding continues until the peer closes (-1, dropped) or the deadline passes.
          drop = n < 0;
        } else if (!drop && c->state == Connection::State::waiting) {
          ssize_t n = 0;
          // With the defaults the cap is 16384 + 65536 + 16384 = 98304 bytes, enough for arrival()
          // to reach a verdict.
          std::size_t cap = limits_.max_head_bytes + limits_.small_body_bytes + sizeof scratch;
          while (c->buffer.size() < cap && (n = c->read_now(scratch, sizeof scratch)) > 0)
            c->buffer.append(scratch, static_cast<std::size_t>(n));
          auto state = arrival(c->buffer, 0, limits_);
          if (state == Arrival::complete) {
            dispatch(std::move(c));
            // The moved-from pointer stays in waiting and is discarded at the swap.
            continue;
          }
          // A refused or closed connection is dropped without an answer.
          drop = n < 0 || state == Arrival::refused;
        }
      }
      if (!drop)
        still.push_back(std::move(c));
    }
    waiting.swap(still);

    if (polls[0].revents & POLLIN) {
      // Counted afresh for each round of new connections; waiting is at most max_waiting long.
      std::unordered_map<std::string, std::size_t> per_address;
      for (const auto& c : waiting)
        ++per_address[c->ip];
      for (;;) {
        int fd = ::accept4(svr_sock_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
          break;
        // Extra connections are accepted and closed at once, so the pending queue keeps draining.
        if (waiting.size() >= limits_.max_waiting) {
          ::close(fd);
          continue;
        }
        auto connection = std::make_unique<Connection>(fd, nullptr);
        // The Connection is made first to learn the peer address; when the limit is hit, it goes
        // out of scope and closes.
        auto& held = per_address[connection->ip];
        if (limits_.max_waiting_per_address > 0 && held >= limits_.max_waiting_per_address)
          continue; // The connection closes here.
        ++held;
        int yes = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        if (tls_) {
          connection->ssl = SSL_new(tls_.get());
          SSL_set_fd(connection->ssl, fd);
          SSL_set_accept_state(connection->ssl);
        }
        connection->state =
            connection->ssl ? Connection::State::handshake : Connection::State::waiting;
        // One deadline covers both the TLS handshake and the arrival of the whole request.
        connection->deadline = now + std::chrono::seconds(limits_.head_seconds);
        waiting.push_back(std::move(connection));
      }
    }
  }
}

std::shared_ptr<SSL_CTX> make_tls_context(const std::string& cert_file,
                                          const std::string& key_file) {
  // The shared_ptr frees the context through SSL_CTX_free on every failed return as well.
  std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!context)
    return nullptr;
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  if (SSL_CTX_use_certificate_chain_file(context.get(), cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context.get()) != 1)
    return nullptr;
  return context;
}

} // namespace tarvelo::service
