/*
 * Puts the simulated device together from its parts. The constructor makes the folders, opens the
 * stores in the storage folder and ties the stage's frames to the virtual clock, so advancing the
 * clock runs timers and frames alike; the destructor takes this apart in a set order. Lines from
 * HTTP and the stores meet in debugLog, which keeps them for the test. The temporary folder, trace
 * client and page script are here too, the last two recording calls as text.
 */
#include "platform/sim/sim_platform.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "platform/common/charset.h"
#include "platform/common/unicode_text.h"
#include "platform/render/renderer.h"
#include "runtime/display/frame.h"
#include "runtime/display/stage.h"
#include "runtime/value/json.h"

namespace fs = std::filesystem;

namespace rt::sim {

// ---- TempDir --------------------------------------------------------------------------------------

TempDir::TempDir(std::string_view prefix) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    // mkdtemp writes the real name over the six X's, so tmpl holds the folder's path after the
    // call.
    std::string tmpl = (base / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder " + tmpl);
    path_ = tmpl;
}

TempDir::~TempDir() {
    // Errors are dropped, as an exception leaving a destructor would end the program.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// ---- trace client and page script -----------------------------------------------------------------

void SimTraceClient::dump(const Value& v, int depth, int level) {
    lines.push_back("dump " + stringifyUtf8(v) + " " + std::to_string(depth) + " " + std::to_string(level));
}

Value SimPageScript::call(const String& functionName, const List& args) {
    // Recorded before the handler is looked at, so a call nobody answers shows up too.
    calls.push_back(toUtf8(functionName) + " " + stringifyUtf8(Value(std::make_shared<List>(args))));
    if (!handler_) return Value();
    return handler_(functionName, args);
}

void SimPageScript::addCallback(const String& functionName, std::function<Value(const List&)> fn) {
    if (!refuseCallbacks_.empty()) throw Error(refuseCallbacks_, "SecurityError");
    callbacks_[functionName] = std::move(fn);
}

Value SimPageScript::invokeCallback(const String& functionName, const List& args) {
    auto it = callbacks_.find(functionName);
    // A name registered with an empty function counts as missing here, though hasCallback still
    // finds it.
    if (it == callbacks_.end() || !it->second) throw Error("no page callback named " + toUtf8(functionName));
    return it->second(args);
}

// ---- SimPlatform ----------------------------------------------------------------------------------

common::FileRoots SimPlatform::makeRoots(const TempDir& root, const SimFolders& given) {
    // Given only a storage folder, the other three become install, documents and temp under root;
    // a given folder that does not exist yet is made as well.
    auto pick = [&](const fs::path& p, const char* name) {
        fs::path dir = p.empty() ? root.path() / name : p;
        std::error_code ec;
        fs::create_directories(dir, ec);
        return dir;
    };
    return {pick(given.install, "install"), pick(given.storage, "storage"),
            pick(given.documents, "documents"), pick(given.temp, "temp")};
}

SimPlatform::SimPlatform(SimFolders folders, bool installNow)
    : stage_(std::make_shared<Stage>()),
      files_(makeRoots(root_, folders)),
      audio_(clock_),
      http_(clock_, [this](std::string_view line) { debugLog(line); }),
      app_(*this),
      device_(*this),
      text_(render::makeTextMeasurer()),
      renderer_(std::make_unique<render::CairoRenderer>()) {
    const char* echo = std::getenv("PELMO_SIM_ECHO");
    // Unset, empty and "0" leave the echo off; another value, even "false", turns it on.
    echo_ = echo && *echo && std::string_view(echo) != "0";
    stores_ = std::make_unique<common::SqliteStores>(files_.storageDir() / common::kStoreDatabaseName, clock_,
                                                     [this](std::string_view line) { debugLog(line); });
    setScreen(640, 960);
    clock_.setFrameSource([this] { return stage_->frameRate(); },
                          [this] {
                              runFrame(*stage_);
                              // As a device does: no frame timer while frames have nothing to do.
                              frameWake_ = sleepFramesIfIdle([this] {
                                  frameWake_ = 0;
                                  clock_.setFramesIdle(false);
                              });
                              // Frames go idle only when a wake is registered, as that callback is
                              // what turns them on again.
                              if (frameWake_) clock_.setFramesIdle(true);
                          });
    if (installNow) {
        previous_ = Platform::installed() ? &Platform::current() : nullptr;
        install();
    }
}

SimPlatform::~SimPlatform() {
    cancelFrameWake(frameWake_);
    for (auto& v : webViews_) v->dispose();
    // Released here because log_ is declared after stores_ and so would be destroyed before it,
    // while the stores were given a log callback that writes to it.
    stores_.reset();
    // A different platform installed since then stays in place.
    if (Platform::installed() && &Platform::current() == this) {
        Platform::install(previous_);
    }
}

std::shared_ptr<WebView> SimPlatform::createWebView() {
    auto v = std::make_shared<SimWebView>(clock_);
    webViews_.push_back(v);
    return v;
}

void SimPlatform::debugLog(std::string_view line) {
    log_.push_back(logLine(line));
    if (echo_) std::fprintf(stderr, "[sim %.3f] %s\n", clock_.time(), log_.back().c_str());
}

bool SimPlatform::logContains(std::string_view text) const {
    for (const auto& l : log_)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

void SimPlatform::openURL(const String& url, const String& window) { opened_.push_back({url, window}); }

std::optional<String> SimPlatform::decodeCharset(std::string_view bytes, const String& charset) const {
    return common::decodeCharset(bytes, charset);
}

String SimPlatform::toLowerCase(StringView text) const { return common::lowerCase(text); }

void SimPlatform::writeInstallFile(const fs::path& relative, std::string_view bytes) {
    // An absolute path would replace the install folder in this join, so the argument has to be
    // relative.
    if (auto written = files_.writeBytes(files_.installDir() / relative, bytes); !written)
        throw std::runtime_error(written.error());
}

// Swaps the install root and keeps the other three; unlike makeRoots, it does not create the
// folder itself.
void SimPlatform::setInstallDir(const fs::path& dir) {
    auto roots = files_.roots();
    roots.install = dir;
    files_.setRoots(roots);
}

void SimPlatform::setScreen(double width, double height) {
    stage_->setFullScreenSize(width, height);
    stage_->setStageSize(width, height);
}

}  // namespace rt::sim
