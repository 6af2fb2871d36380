// Small owning handles for GLib objects, so that early returns cannot leak a reference.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>

namespace rt::desktop {

struct GObjectUnref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* e) const {
        if (e) g_error_free(e);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFreeDeleter {
    void operator()(gpointer p) const { g_free(p); }
};
using GChars = std::unique_ptr<char, GFreeDeleter>;

inline std::string errorText(const GError* e) { return e && e->message ? e->message : "unknown error"; }

}  // namespace rt::desktop
