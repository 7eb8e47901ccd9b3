// A pool of database connections, one per request at a time. Connections are made on demand and
// kept for reuse; one that failed is dropped instead of being handed out again. A connection
// type has idle(), called when it goes back, to end what its last user left open, and usable(),
// asked before a kept connection is handed out again, so that one the database server ended in
// the meantime is replaced rather than failing its next user.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tarvelo::service {

template <class Connection> class Pool {
public:
  using Factory = std::function<std::unique_ptr<Connection>()>;

  explicit Pool(Factory factory) : factory_(std::move(factory)) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  class Lease {
  public:
    Lease(Pool& pool, std::unique_ptr<Connection> connection, bool reused)
        : pool_(&pool), connection_(std::move(connection)), reused_(reused) {}
    Lease(Lease&& other) noexcept
        : pool_(other.pool_), connection_(std::move(other.connection_)), reused_(other.reused_),
          uncaught_(other.uncaught_) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      // A connection goes back only when the work on it finished normally: after an exception
      // its state (an open transaction, a broken socket) is unknown.
      if (connection_ && std::uncaught_exceptions() == uncaught_)
        pool_->give_back(std::move(connection_));
    }
    Connection& operator*() { return *connection_; }
    Connection* operator->() { return connection_.get(); }
    // True when the connection was used before, so it may have gone stale while it was kept.
    bool reused() const { return reused_; }
    // Closes the connection instead of giving it back.
    void discard() { connection_.reset(); }

  private:
    Pool* pool_;
    std::unique_ptr<Connection> connection_;
    bool reused_;
    int uncaught_ = std::uncaught_exceptions();
  };

  Lease acquire() {
    while (auto connection = take_idle()) {
      if (connection->usable())
        return Lease(*this, std::move(connection), true);
    }
    return fresh();
  }

  // A new connection, never one that was kept.
  Lease fresh() { return Lease(*this, factory_(), false); }

private:
  std::unique_ptr<Connection> take_idle() {
    std::lock_guard lock(mutex_);
    if (idle_.empty())
      return nullptr;
    auto connection = std::move(idle_.back());
    idle_.pop_back();
    return connection;
  }

  void give_back(std::unique_ptr<Connection> connection) {
    connection->idle();
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
  }

  Factory factory_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

} // namespace tarvelo::service
