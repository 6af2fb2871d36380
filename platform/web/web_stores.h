// Local stores in the browser's IndexedDB: one record per store ("pelmo:<location>:<name>") holding the
// root record as JSON, in a database of the site's own. Every stored copy is read before the application
// starts (host.js), so a store opens at once. A flush is one transaction; its status notice follows when
// the transaction ends, and a transaction the browser refuses or aborts (storage full, switched off)
// leaves memory and the stored copy as they were.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/common/open_stores.h"
#include "runtime/platform/platform.h"

namespace rt::web {

class WebStores : public LocalStores {
public:
    explicit WebStores(Clock& clock) : clock_(clock) {}
    std::shared_ptr<LocalStore> open(const String& name, const String& location = u"/") override;
    void writeAll() override;

    // The end of a write the page started (Module.pelmoStoreWritten).
    static void written(int id, bool ok, const std::string& error);

private:
    Clock& clock_;
    common::OpenStores open_;
};

}  // namespace rt::web
