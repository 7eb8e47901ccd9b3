// Owning handles for GLib and GObject values, so no handle is freed by hand.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace tarvelo::gtk {

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GUriDeleter {
  void operator()(GUri* u) const { g_uri_unref(u); }
};
struct GBytesDeleter {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};

using GCharPtr = std::unique_ptr<char, GFreeDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using GUriPtr = std::unique_ptr<GUri, GUriDeleter>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

// Collects a GError** out-parameter into an owning pointer:
//   GErrorOut error; call(..., error.out()); if (error) ... error->message
class GErrorOut {
public:
  GErrorOut() = default;
  GErrorOut(const GErrorOut&) = delete;
  GErrorOut& operator=(const GErrorOut&) = delete;
  ~GErrorOut() {
    if (raw_)
      g_error_free(raw_);
  }
  GError** out() { return &raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  const GError* operator->() const { return raw_; }
  const char* message() const { return raw_ ? raw_->message : ""; }

private:
  GError* raw_ = nullptr;
};

// A reference to a GObject. adopt() takes over a reference the caller already owns (the result of
// a *_new function); retain() adds one (a pointer borrowed from a getter or a signal argument).
template <typename T> class GRef {
public:
  GRef() = default;
  static GRef adopt(T* object) { return GRef(object); }
  static GRef retain(T* object) {
    if (object)
      g_object_ref(object);
    return GRef(object);
  }

  GRef(const GRef& other) : object_(other.object_) {
    if (object_)
      g_object_ref(object_);
  }
  GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GRef& operator=(GRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GRef() {
    if (object_)
      g_object_unref(object_);
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Hands the reference to an owner that will unref it (a GDestroyNotify or a transfer-full
  // argument).
  T* release() { return std::exchange(object_, nullptr); }

private:
  explicit GRef(T* object) : object_(object) {}
  T* object_ = nullptr;
};

} // namespace tarvelo::gtk
