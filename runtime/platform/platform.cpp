#include "runtime/platform/platform.h"

#include <cstdio>

namespace rt {

namespace {
Platform* g_platform = nullptr;
}

Platform& Platform::current() {
    if (!g_platform) {
        std::fputs("pelmo: no platform installed\n", stderr);
        std::abort();
    }
    return *g_platform;
}

bool Platform::installed() { return g_platform != nullptr; }
void Platform::install(Platform* p) { g_platform = p; }

std::string UncaughtErrorEvent::text() const {
    if (!error) return "null";
    try {
        std::rethrow_exception(error);
    } catch (const rt::Error& e) {
        return e.toString();
    } catch (const rt::Event& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return std::string("Error: ") + e.what();
    } catch (const rt::Value& v) {
        return v.toUtf8();
    } catch (...) {
        return "Error: unknown exception";
    }
}

void Application::reportUncaught(std::exception_ptr error) {
    UncaughtErrorEvent ev(error);
    auto& p = Platform::current();
    if (!hasEventListener(UncaughtErrorEvent::UNCAUGHT_ERROR)) {
        p.debugLog("uncaught error: " + ev.text());
        return;
    }
    try {
        dispatchEvent(ev);
    } catch (...) {
        UncaughtErrorEvent inner(std::current_exception());
        p.debugLog("error in the uncaught-error handler: " + inner.text() + " (while handling: " + ev.text() +
                   ")");
    }
}

void guarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (...) {
        Platform::current().app().reportUncaught(std::current_exception());
    }
}

}  // namespace rt
