// The remote version check of the start: loads the remote configuration document, applies the bulletin,
// group page and erase order, and forces or suggests an upgrade or lets the start go on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/platform/platform.h"
#include "runtime/value/value.h"

namespace pugi {
class xml_document;
}

namespace pelmo {

class CheckFileVersion {
public:
    static CheckFileVersion instance;
    CheckFileVersion();
    ~CheckFileVersion();

    // Runs the check; calls the continuation when the start may go on. A call without callBack keeps the
    // remembered one. Without a configuration address the check is skipped; an address that is not http or
    // https fails as a load does.
    void checkVersion(std::function<void()> callBack = {});
    // The application's landing address from the document; "" while none is loaded.
    rt::String appUrl() const;

    // "1.2.3" -> 10203: three pieces, a missing or non-numeric piece counts 0, later pieces are ignored;
    // a piece past ±kMaxVersionPiece counts as that much.
    static std::int64_t versionCode(const rt::String& version);
    static constexpr double kMaxVersionPiece = 1e12;

    // A server that accepts and never answers, or streams without end, would hold the start for good:
    // both count as an input/output error of the attempt (the size limit is the HTTP service's).
    static constexpr double kStallMs = 15000;
    static constexpr std::size_t kMaxReplyBytes = 1024 * 1024;
    static constexpr double kQuitDelayMs = 1000;

    static void reset();  // forgets the document, the continuation and any attempt (tests)

private:
    void load();
    void loaded(const rt::HttpResult& result);
    void failed(const std::string& why);
    void decide();
    void goStore();

    std::unique_ptr<pugi::xml_document> data;
    std::function<void()> checkVersionOkFun;
    rt::HttpId request_ = 0;
    rt::TimerId stall_ = 0;
};

}  // namespace pelmo
