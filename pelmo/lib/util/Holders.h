// Class-level holders and single instances register here where they are defined, so that one call puts
// every one of them back as it was at load: each test starts from there, and no hand-kept list can miss a
// field that is added later.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace pelmo {

class Holders {
public:
    // A holder field: restore() gives it back the value it had at the first capture().
    template <class T>
    static bool keep(T& field) {
        fields().push_back([&field] {
            auto atLoad = std::make_shared<T>(field);
            return std::function<void()>([&field, atLoad] { field = *atLoad; });
        });
        return true;
    }
    // What puts a holder with more than a value back (a clock's state, a running timer): run by restore().
    static bool onRestore(void (*reset)());
    // A single instance's own reset (PhoneMain::reset): run by resetServices(), before restore().
    static bool onServiceReset(void (*reset)());

    // Takes every kept field's value, once (after every static initialiser ran); later calls do nothing.
    static void capture();
    static void restore();
    static void resetServices();

private:
    using Capture = std::function<std::function<void()>()>;
    static std::vector<Capture>& fields();
    static std::vector<void (*)()>& restorers();
    static std::vector<void (*)()>& serviceResets();
};

}  // namespace pelmo

#define PELMO_HOLDER_JOIN2(a, b) a##b
#define PELMO_HOLDER_JOIN(a, b) PELMO_HOLDER_JOIN2(a, b)
// After a holder's definition: PELMO_KEEP(GameConfig::isDebug);
#define PELMO_KEEP(field) \
    [[maybe_unused]] static const bool PELMO_HOLDER_JOIN(pelmoKept, __LINE__) = ::pelmo::Holders::keep(field)
// Beside a class's own reset: PELMO_RESTORE(TimeManage::reset); or PELMO_SERVICE_RESET(PhoneMain::reset);
#define PELMO_RESTORE(fn)                                                          \
    [[maybe_unused]] static const bool PELMO_HOLDER_JOIN(pelmoRestore, __LINE__) = \
        ::pelmo::Holders::onRestore(fn)
#define PELMO_SERVICE_RESET(fn)                                                  \
    [[maybe_unused]] static const bool PELMO_HOLDER_JOIN(pelmoReset, __LINE__) = \
        ::pelmo::Holders::onServiceReset(fn)
