/*
 * Runs the registries that static initialisers fill through the macros. capture() turns each kept
 * field into a function that writes its saved value back; restore() runs those, then the
 * restorers.
 */
#include "pelmo/lib/util/Holders.h"

namespace pelmo {

namespace {
std::vector<std::function<void()>>& restores() {
    static std::vector<std::function<void()>> r;
    return r;
}
bool captured = false;
}  // namespace

// Built on first use, so static initialisers in other files can register in whatever order they
// run.
std::vector<Holders::Capture>& Holders::fields() {
    static std::vector<Capture> f;
    return f;
}
std::vector<void (*)()>& Holders::restorers() {
    static std::vector<void (*)()> r;
    return r;
}
std::vector<void (*)()>& Holders::serviceResets() {
    static std::vector<void (*)()> r;
    return r;
}

bool Holders::onRestore(void (*reset)()) {
    restorers().push_back(reset);
    return true;
}
bool Holders::onServiceReset(void (*reset)()) {
    serviceResets().push_back(reset);
    return true;
}

void Holders::capture() {
    if (captured) return;
    captured = true;
    for (const auto& take : fields()) restores().push_back(take());
}

void Holders::restore() {
    // Without an earlier capture() this saves the present values, so the kept fields stay
    // unchanged.
    capture();
    for (const auto& put : restores()) put();
    for (auto reset : restorers()) reset();
}

void Holders::resetServices() {
    for (auto reset : serviceResets()) reset();
    restore();
}

}  // namespace pelmo
