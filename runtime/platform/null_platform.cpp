/*
 * Supplies a do-nothing implementation of every platform service, so that shared runtime code can
 * run without a device. The services live together in one Services object that the platform owns,
 * and the accessors hand out references into it. Work given to the clock or the network is
 * accepted, numbered and dropped, while file operations mostly report failure and factories return
 * null. The constructor can make the platform the current one, and the destructor then puts back
 * the one before it.
 */
#include "runtime/platform/null_platform.h"

#include <cstdio>

#include "runtime/display/stage.h"

namespace rt {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoFiles = "the null platform has no files";

class NullClock final : public Clock {
public:
    // The timer and the date both stay at 0, so any elapsed time computed from them is 0.
    std::int64_t getTimer() const override { return 0; }
    double now() const override { return 0; }
    int timezoneOffsetMinutes(double) const override { return 0; }
    // Time never moves here, so nothing given to the clock ever comes due.
    TimerId setTimeout(double, std::function<void()>) override { return ++last_; }
    // Shares its counter with setTimeout, so ids are unique across both kinds. The counter is
    // raised before use: the first id is 1, and 0 is not handed out at the start.
    TimerId setInterval(double, std::function<void()>) override { return ++last_; }
    void clearTimer(TimerId) override {}
    // Dropping posted work has consequences in the shared code: Application::exit() posts the end
    // of the run, so here it leaves exitCode() at -1. Platform::requestQuit() calls finishRun
    // directly and does end the run.
    void post(std::function<void()>) override {}

private:
    TimerId last_ = 0;
};

class NullFiles final : public Files {
public:
    // The directories are empty paths, so appending a name to one gives a relative path, not a
    // place under a root.
    fs::path installDir() const override { return {}; }
    fs::path storageDir() const override { return {}; }
    fs::path documentsDir() const override { return {}; }
    fs::path tempDir() const override { return {}; }
    String fileURL(const fs::path&) const override { return {}; }
    std::optional<fs::path> pathFromURL(StringView) const override { return std::nullopt; }
    void serve(const String&, const fs::path&, Served) override {}
    bool exists(const fs::path&) const override { return false; }
    bool isDirectory(const fs::path&) const override { return false; }
    Kind kindOf(const fs::path&) const override { return Kind::Missing; }
    // Reads and writes fail with a message instead of returning empty content, so a caller can
    // tell an absent file system from an empty file.
    Result<std::string> readBytes(const fs::path&) const override { return failure(kNoFiles); }
    Result<String> readText(const fs::path&) const override { return failure(kNoFiles); }
    Result<> writeText(const fs::path&, StringView) override { return failure(kNoFiles); }
    Result<> writeBytes(const fs::path&, std::string_view) override { return failure(kNoFiles); }
    Result<> writePrivate(const fs::path&, std::string_view) override { return failure(kNoFiles); }
    Result<String> readUTF(const fs::path&) const override { return failure(kNoFiles); }
    Result<> writeUTF(const fs::path&, StringView) override { return failure(kNoFiles); }
    Result<> copy(const fs::path&, const fs::path&) override { return failure(kNoFiles); }
    Result<> removeRecursive(const fs::path&) override { return failure(kNoFiles); }
    Result<> createDirectories(const fs::path&) override { return failure(kNoFiles); }
    std::vector<fs::path> list(const fs::path&) const override { return {}; }
    // Unlike its neighbours this returns a default Result and no failure: with no files, there is
    // nothing unfinished to remove.
    Result<> removeUnfinished(const fs::path&) override { return {}; }
    Result<> roomFor(const fs::path&, const fs::path&) const override { return failure(kNoFiles); }
};

class NullStores final : public LocalStores {
public:
    // There is no store object behind the handle, so callers must check for null before using it.
    std::shared_ptr<LocalStore> open(const String&, const String&) override { return nullptr; }
    void writeAll() override {}
};

class NullAudio final : public Audio {
public:
    std::shared_ptr<Sound> createSound() override { return nullptr; }
    // Setting a mode throws, while reading it returns an empty text; a caller that must run on
    // this platform has to expect the exception.
    void setAudioPlaybackMode(const String&) override { throw Error("the null platform has no sound"); }
    String audioPlaybackMode() const override { return {}; }
};

// Requests are never answered: there is no network to answer them.
class NullHttp final : public Http {
public:
    // The callback is discarded without being called, so code that continues only from its result
    // does not continue here. Ids still differ, starting at 1.
    HttpId send(const HttpRequest&, std::function<void(const HttpResult&)>) override { return ++last_; }
    void cancel(HttpId) override {}

private:
    HttpId last_ = 0;
};

class NullDevice final : public Device {
public:
    String os() const override { return {}; }
    String manufacturer() const override { return {}; }
    String playerType() const override { return {}; }
    String version() const override { return {}; }
    String cpuArchitecture() const override { return {}; }
    double totalMemory() const override { return 0; }
    bool supportsTouch() const override { return false; }
    bool networkInfoSupported() const override { return false; }
    std::vector<NetworkInterface> networkInterfaces() const override { return {}; }
    String userAgent() const override { return {}; }
};

class NullExtensions final : public Extensions {
public:
    std::shared_ptr<ExtensionContext> createContext(const String&, const String&) override { return nullptr; }
};

class NullText final : public TextMeasurer {
public:
    TextMetrics measure(StringView, const TextFormat&, double) const override { return {}; }
};

class NullRenderer final : public Renderer {
public:
    void draw(BitmapData&, const DisplayObject&, const Matrix&, bool) const override {}
    std::shared_ptr<BitmapData> decodeImage(std::string_view) const override { return nullptr; }
};

}  // namespace

// Defined here so that the header needs none of the Null classes. The platform's destructor must
// stay in this file too, because destroying the unique_ptr needs the complete type.
struct NullPlatform::Services {
    // Only the Application needs the platform itself: it keeps the reference to post the end of
    // the run to it.
    explicit Services(NullPlatform& p) : app(p) {}
    NullClock clock;
    NullFiles files;
    NullStores stores;
    NullAudio audio;
    NullHttp http;
    Application app;
    NullDevice device;
    NullExtensions extensions;
    NullText text;
    NullRenderer renderer;
};

NullPlatform::NullPlatform(bool installNow)
    : services_(std::make_unique<Services>(*this)), stage_(std::make_shared<Stage>()) {
    // Services and stage are already built at this point, so whoever reaches this platform through
    // Platform::current() finds both.
    if (installNow) {
        // current() aborts when nothing is installed, hence the check first; null records that
        // there was no platform to put back.
        previous_ = Platform::installed() ? &Platform::current() : nullptr;
        Platform::install(this);
        installed_ = true;
    }
}

NullPlatform::~NullPlatform() {
    // Restores only while this platform is still the current one. If A is installed, then B,
    // destroying B brings A back; destroying A first leaves B in place. This runs before the
    // members are destroyed, so current() does not keep pointing at a platform without services.
    if (installed_ && Platform::installed() && &Platform::current() == this) Platform::install(previous_);
}

Clock& NullPlatform::clock() { return services_->clock; }
Files& NullPlatform::files() { return services_->files; }
LocalStores& NullPlatform::stores() { return services_->stores; }
Audio& NullPlatform::audio() { return services_->audio; }
Http& NullPlatform::http() { return services_->http; }
Application& NullPlatform::app() { return services_->app; }
Device& NullPlatform::device() { return services_->device; }
Extensions& NullPlatform::extensions() { return services_->extensions; }
const TextMeasurer& NullPlatform::text() const { return services_->text; }
const Renderer& NullPlatform::renderer() const { return services_->renderer; }

void NullPlatform::debugLog(std::string_view line) {
    // The escaped form is both stored and printed, so a message with line breaks stays one entry
    // and one line.
    log_.push_back(logLine(line));
    std::fprintf(stderr, "pelmo (null platform): %s\n", log_.back().c_str());
}

}  // namespace rt
