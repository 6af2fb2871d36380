/*
 * Keeps a map from class path to factory, so callers reach PhoneMain without linking to it
 * directly.
 */
#include "pelmo/phoneUtil/PhonePublic.h"

#include <map>

namespace pelmo {

namespace {
std::map<rt::String, std::function<PhoneMain*()>>& registry() {
    // Built on first use, so registrations made during static initialisation find it ready.
    static std::map<rt::String, std::function<PhoneMain*()>> classes;
    return classes;
}
}  // namespace

PhoneMain* PhonePublic::getPhoneMain() {
    try {
        auto it = registry().find(kPhoneMainPath);
        if (it == registry().end() || !it->second) return nullptr;
        return it->second();
    } catch (...) {
        // An exception from the factory also ends as nullptr.
        return nullptr;
    }
}

void PhonePublic::registerClass(const rt::String& path, std::function<PhoneMain*()> getInstance) {
    // Registering a path again replaces its factory.
    registry()[path] = std::move(getInstance);
}

void PhonePublic::unregisterClass(const rt::String& path) { registry().erase(path); }

}  // namespace pelmo
