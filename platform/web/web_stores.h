// Local stores in the browser's localStorage: one item per store ("pelmo:<location>:<name>") holding the
// root record as JSON. A flush is one write, followed by its status notice on the loop; a write the
// browser refuses (storage full or switched off) leaves memory and the stored copy as they were.
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "platform/common/open_stores.h"
#include "runtime/platform/platform.h"

namespace rt::web {

class WebStores : public LocalStores {
public:
    explicit WebStores(Clock& clock) : clock_(clock) {}
    std::shared_ptr<LocalStore> open(const String& name, const String& location = u"/") override;
    void writeAll() override;

private:
    Clock& clock_;
    common::OpenStores open_;
};

}  // namespace rt::web
