#pragma once
// The local stores a platform has open: the same name and location give the same store for as long as
// someone holds it.

#include <map>
#include <memory>
#include <utility>

#include "runtime/platform/platform.h"

namespace rt::common {

class OpenStores {
public:
    // The open store of that name and location, else a new one from make().
    template <class Make>
    std::shared_ptr<LocalStore> open(const String& name, const String& location, Make make) {
        std::erase_if(open_, [](const auto& entry) { return entry.second.expired(); });
        auto key = std::make_pair(name, location);
        if (auto it = open_.find(key); it != open_.end())
            if (auto store = it->second.lock()) return store;
        std::shared_ptr<LocalStore> store = make();
        open_[key] = store;
        return store;
    }

    // f(name, location, store) for each store still held; Store is the platform's own store type.
    template <class Store, class F>
    void forEach(F f) const {
        for (const auto& [key, weak] : open_)
            if (auto store = weak.lock()) f(key.first, key.second, static_cast<Store&>(*store));
    }

private:
    std::map<std::pair<String, String>, std::weak_ptr<LocalStore>> open_;
};

}  // namespace rt::common
