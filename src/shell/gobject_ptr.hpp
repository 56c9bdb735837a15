// Owning references to GLib and WebKit objects: each holder releases what it
// took, on every path.
#pragma once

#include <glib-object.h>

#include <memory>

namespace orvanta::shell {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// A GObject reference that this holder owns (a new object, or one it refs).
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

template <class T>
GObjectPtr<T> take_ref(T* object) {
  g_object_ref(object);
  return GObjectPtr<T>(object);
}

// Types with their own reference counting, released by their own function.
template <class T, void (*Release)(T*)>
struct Releaser {
  void operator()(T* p) const { Release(p); }
};
template <class T, void (*Release)(T*)>
using Owned = std::unique_ptr<T, Releaser<T, Release>>;

}  // namespace orvanta::shell
