// The seam between the system and the device it runs on. Each platform (desktop, sim, later phones)
// implements every service; nothing above this header knows which one it runs on.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/display/geom.h"
#include "runtime/events/event_dispatcher.h"
#include "runtime/value/result.h"
#include "runtime/value/value.h"

namespace rt {

class Stage;
class BitmapData;
class DisplayObject;
class KeyboardEvent;

// ---- Clock & timers -------------------------------------------------------------------------------

using TimerId = std::uint64_t;  // 0 is never a live timer

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t getTimer() const = 0;                    // ms since the runtime started
    virtual double now() const = 0;                               // wall clock, ms since 1970-01-01 UTC
    virtual int timezoneOffsetMinutes(double epochMs) const = 0;  // local offset, as Date.getTimezoneOffset
    // Callbacks run on the loop; an exception escaping one reaches the uncaught-error handler.
    virtual TimerId setTimeout(double ms, std::function<void()> fn) = 0;
    virtual TimerId setInterval(double ms, std::function<void()> fn) = 0;
    virtual void clearTimer(TimerId id) = 0;
    // Runs fn on the loop as soon as possible, after what is running now.
    virtual void post(std::function<void()> fn) = 0;
};

// ---- Web view -------------------------------------------------------------------------------------

// Raised before every navigation (type LOCATION_CHANGING, cancelable: preventDefault() cancels it), and
// after one (LOCATION_CHANGE).
class LocationChangeEvent : public Event {
public:
    LocationChangeEvent(String type, String location, String sourceLocation, bool mainFrame = true,
                        bool redirect = false)
        : Event(std::move(type), false, true),
          location(std::move(location)),
          sourceLocation(std::move(sourceLocation)),
          mainFrame(mainFrame),
          redirect(redirect) {}
    // The requested address, exactly as the page wrote it. A listener that cancels the navigation and is
    // its only reader may take it (the bridge does, for a page message that may be megabytes long).
    String location;
    String sourceLocation;  // the address of the page that asked (the main frame's page)
    bool mainFrame;         // whether the navigation targets the top-level page
    // The address is where a server sent a load (a redirect), not one the page asked for itself; the
    // page that asked may be any page of any frame, while sourceLocation is still the main frame's.
    bool redirect;
};

// Result of evaluating script in the page: the value as JSON text, or an error.
struct ScriptResult {
    std::string json;  // JSON of the result ("null" for undefined)
    std::string error;
    bool ok() const { return error.empty(); }
};

// The reply to one message of the page channel: called once, with a text for the page.
using PageReply = std::function<void(const String& text)>;
using PageMessageHandler = std::function<void(const String& text, PageReply reply)>;

// Events: LOCATION_CHANGING, LOCATION_CHANGE, COMPLETE (page loaded), ErrorEvent ERROR, ErrorEvent
// PAGE_PROCESS_GONE when the process that ran the page ended (a crash, out of memory; its text says why),
// and PAGE_UNRESPONSIVE when the page stopped answering (a script that never returns). reload() loads
// such a page again all the same. ErrorEvent PAGE_SCRIPT_ERROR for an error that no script of the page
// caught, where the device sees them (its text: the error and where it was raised).
class WebView : public EventDispatcher {
public:
    static constexpr const char16_t* PAGE_PROCESS_GONE = u"pageProcessGone";
    static constexpr const char16_t* PAGE_UNRESPONSIVE = u"pageUnresponsive";
    static constexpr const char16_t* PAGE_SCRIPT_ERROR = u"pageScriptError";

    virtual Rect viewport() const = 0;
    virtual void setViewport(const Rect& screenPixels) = 0;
    virtual bool attached() const = 0;
    virtual void attach() = 0;  // shown on the display surface, above the tree (but see setStandIn)
    virtual void detach() = 0;
    // A "javascript:" address runs its text as the page's own script (the same on every platform: see
    // scriptOfAddress); any other address is loaded as it stands.
    void loadURL(const String& url);
    virtual void loadString(const String& text, const String& mimeType) = 0;
    virtual String location() const = 0;
    virtual String title() const = 0;
    virtual bool historyBack() = 0;
    virtual bool historyForward() = 0;
    virtual bool historyBackEnabled() const = 0;
    virtual bool historyForwardEnabled() const = 0;
    // Gives the page the keyboard focus: "top" on its first focusable element, "bottom" on its last,
    // "none" where the page has it. The view raises FocusEvent::FOCUS_IN when it gains the keyboard
    // focus and FOCUS_OUT when it loses it (neither bubbles).
    virtual void assignFocus(const String& direction) = 0;
    virtual void reload() = 0;
    virtual void stop() = 0;
    // Still picture of the page at its viewport size; the callback runs on the loop (nullptr on failure).
    virtual void snapshot(std::function<void(std::shared_ptr<BitmapData>)> done) = 0;
    virtual void evaluate(const String& script, std::function<void(ScriptResult)> done) = 0;
    virtual void dispose() = 0;

    // The display object the view stands at in the tree: what the tree draws after it (a message box over
    // the page) is seen, and pressed, above the page; what it draws before lies under the page. With none
    // the page lies above the whole tree.
    void setStandIn(std::weak_ptr<const DisplayObject> o) { standIn_ = std::move(o); }
    std::shared_ptr<const DisplayObject> standIn() const { return standIn_.lock(); }

    // The page channel: a second way between host and page beside navigations and script addresses, for
    // the application's own top-level pages only. `script` is its page side, run in each of them before
    // their own scripts (a platform whose pages carry it already leaves it out); whatever that script
    // sends reaches `onMessage` once, in the order sent, each message with its reply. Texts are JSON and
    // travel as they are, any Unicode. Foreign pages, frames and documents that are data cannot reach it.
    // Opening again replaces both. False where the platform has no such channel.
    bool openPageChannel(const String& script, PageMessageHandler onMessage);
    // A text for the page side of the channel in the page shown now. `delivered`, when given, learns on
    // the loop whether such a page took it (false: no page with the channel there, or no channel).
    void sendToPage(const String& text, std::function<void(bool)> delivered = {});

    // The script a "javascript:" address runs, read as a browser reads it: blanks and control characters
    // around the address trimmed, the scheme in any case, the text after it percent-decoded (a "%" that
    // starts no valid escape stays as it is). nullopt for any other address.
    static std::optional<String> scriptOfAddress(StringView url);

protected:
    // What loadURL hands on: a page address as given, or the script of a script address with the address.
    virtual void loadAddress(const String& url) = 0;
    virtual void runAddressScript(const String& script, const String& url) = 0;
    // The page channel's hooks: put the page side into the application's own pages (false: no channel on
    // this platform), and hand a text to the page side there (`delivered` as for sendToPage, from the
    // loop). Each message a page side sends goes to receivePageMessage.
    virtual bool installPageChannel(const String& script);
    virtual void postToPage(const String& text, std::function<void(bool)> delivered);
    void receivePageMessage(const String& text, PageReply reply);

private:
    std::weak_ptr<const DisplayObject> standIn_;
    PageMessageHandler pageChannel_;
};

// ---- Files ----------------------------------------------------------------------------------------

class Files {
public:
    virtual ~Files() = default;
    virtual std::filesystem::path installDir() const = 0;  // the app package, read-only
    // Where the application may keep what a phone keeps in or beside its install folder (a phone's bundle
    // sits in a writable sandbox). A desktop's package is read-only and everything the shell writes goes
    // below its data folder, so there this is a folder of the private storage.
    virtual std::filesystem::path installCacheDir() const { return installDir(); }
    virtual std::filesystem::path storageDir() const = 0;    // private, writable
    virtual std::filesystem::path documentsDir() const = 0;  // the user's documents
    virtual std::filesystem::path tempDir() const = 0;       // scratch
    // The address of a local file for the web view: inside a served folder (below) its address there,
    // otherwise "file:///…" with escapes. pathFromURL takes either form back.
    virtual String fileURL(const std::filesystem::path& p) const = 0;
    virtual std::optional<std::filesystem::path> pathFromURL(StringView url) const = 0;
    // Folders whose files the web view may load. Pages are the application's own (one origin, XHR and
    // fetch among them work); data is served as inert content, never as a page that runs script. A
    // platform whose web view loads files directly keeps "file:" addresses and ignores this.
    enum class Served { Pages, Data };
    virtual void serve(const String& name, const std::filesystem::path& folder, Served as) = 0;
    // From now on the pages of Pages folders, and texts the web view is given as pages, carry `text` in
    // place of every `placeholder` as they are loaded, so that `text` (a secret of this run) is written to
    // no file. False where the web view loads files as they are: the caller must put `text` in itself.
    virtual bool putInPages(std::string placeholder, std::string text) {
        (void)placeholder, (void)text;
        return false;
    }

    virtual bool exists(const std::filesystem::path& p) const = 0;
    virtual bool isDirectory(const std::filesystem::path& p) const = 0;
    // What is at p itself; a link is never followed.
    enum class Kind { Missing, File, Folder, Link, Other };
    virtual Kind kindOf(const std::filesystem::path& p) const = 0;
    // A file's size and last change, to tell whether it changed since it was last seen; nullopt where the
    // platform cannot tell (then the caller takes every file for changed).
    struct Stamp {
        std::uint64_t size = 0;
        // Since 1970, as the file system keeps them (often in steps of a few ms): the content's last change,
        // and the file's own (a file put in place, or its time set back, changes it).
        std::int64_t changedNs = 0, statusNs = 0;
        std::uint64_t node = 0;  // which file it is
        bool operator==(const Stamp&) const = default;
    };
    virtual std::optional<Stamp> stampOf(const std::filesystem::path&) const { return std::nullopt; }
    virtual Result<std::string> readBytes(const std::filesystem::path& p) const = 0;
    virtual Result<String> readText(const std::filesystem::path& p) const = 0;  // UTF-8
    // Writes atomically: a temporary name beside the target, then a rename.
    virtual Result<> writeText(const std::filesystem::path& p, StringView text) = 0;
    virtual Result<> writeBytes(const std::filesystem::path& p, std::string_view bytes) = 0;
    // The same, readable and writable by the owner only (secrets such as the page token).
    virtual Result<> writePrivate(const std::filesystem::path& p, std::string_view bytes) = 0;
    // The 16-bit big-endian length-prefixed UTF-8 record.
    virtual Result<String> readUTF(const std::filesystem::path& p) const = 0;
    virtual Result<> writeUTF(const std::filesystem::path& p, StringView text) = 0;
    virtual Result<> copy(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual Result<> removeRecursive(const std::filesystem::path& p) = 0;
    virtual Result<> createDirectories(const std::filesystem::path& p) = 0;
    virtual std::vector<std::filesystem::path> list(const std::filesystem::path& dir) const = 0;
    // Deletes what interrupted writes left anywhere below dir (temporary files a killed process never
    // renamed into place).
    virtual Result<> removeUnfinished(const std::filesystem::path& dir) = 0;
    // Whether a copy of the files below `source` can be written below `target` now: success when it seems
    // so, otherwise the cause ("read-only: …", "no space left: …"). Asked before a copy starts to change
    // anything, so that a copy already there is not half replaced.
    virtual Result<> roomFor(const std::filesystem::path& source,
                             const std::filesystem::path& target) const = 0;
};

// ---- Local stores ---------------------------------------------------------------------------------

// Events: StatusEvent NET_STATUS after a flush, code "SharedObject.Flush.Success" (level "status") or
// "SharedObject.Flush.Failed" (level "error").
class LocalStore : public EventDispatcher {
public:
    virtual const String& name() const = 0;
    virtual const String& location() const = 0;
    virtual RecordRef data() = 0;  // the live root record
    virtual void flush() = 0;      // writes now; the status notice follows on the loop
    virtual void clear() = 0;      // empties memory and deletes the stored copy at once

protected:
    // The notice of a flush, on the loop; none once the store is gone. Every platform's stores tell it so.
    static void postFlushNotice(Clock& clock, std::weak_ptr<LocalStore> store, bool ok);
};

class LocalStores {
public:
    virtual ~LocalStores() = default;
    // Same name and location give the same open store.
    virtual std::shared_ptr<LocalStore> open(const String& name, const String& location = u"/") = 0;
    virtual void writeAll() = 0;  // at a normal close
};

// ---- Sound ----------------------------------------------------------------------------------------

// Events: SOUND_COMPLETE when it plays to its end.
class SoundChannel : public EventDispatcher {
public:
    virtual void stop() = 0;
    virtual double position() const = 0;  // ms
    virtual double volume() const = 0;    // 0..1
    virtual void setVolume(double v) = 0;
    static constexpr const char16_t* SOUND_COMPLETE = u"soundComplete";
};

// Events: OPEN, COMPLETE (fully loaded), ErrorEvent IO_ERROR.
class Sound : public EventDispatcher {
public:
    virtual void load(const String& url, double bufferTimeMs) = 0;
    virtual void close() = 0;
    // Plays from startMs, `loops` times; each repetition starts again at startMs. nullptr: no channel.
    virtual std::shared_ptr<SoundChannel> play(double startMs = 0, int loops = 0) = 0;
    virtual double length() const = 0;  // ms known so far
    virtual String url() const = 0;
};

class Audio {
public:
    virtual ~Audio() = default;
    virtual std::shared_ptr<Sound> createSound() = 0;
    // "ambient", "media", …; throws rt::Error where the device has no such setting.
    virtual void setAudioPlaybackMode(const String& mode) = 0;
    virtual String audioPlaybackMode() const = 0;
};

// ---- HTTP -----------------------------------------------------------------------------------------

struct HttpRequest {
    String url;
    String method = u"GET";
    std::vector<std::pair<String, String>> headers{};
    std::vector<std::pair<String, String>> form{};  // sent url-encoded (query for GET, body for POST)
    // 0: no limit. A body longer than this is not read further: the transfer is cancelled, the platform
    // writes bodyLimitLogLine() to the debug log and answers with an IOError whose error is bodyLimitText().
    std::size_t maxBodyBytes = 0;
    std::string bodyLimitText() const {
        return "the body is larger than " + std::to_string(maxBodyBytes) +
               " bytes: the transfer is cancelled";
    }
    // The address without query and fragment, which may carry form values.
    std::string bodyLimitLogLine() const {
        std::string u = toUtf8(url);
        return "HTTP " + u.substr(0, u.find_first_of("?#")) + ": " + bodyLimitText();
    }
};

struct HttpResult {
    enum class Outcome { Complete, IOError, SecurityError } outcome = Outcome::Complete;
    int status = 0;
    String body;  // decoded as UTF-8
    std::string error;
};

using HttpId = std::uint64_t;

class Http {
public:
    virtual ~Http() = default;
    virtual HttpId send(const HttpRequest& req, std::function<void(const HttpResult&)> done) = 0;
    virtual void cancel(HttpId id) = 0;
};

// ---- Lifecycle ------------------------------------------------------------------------------------

class InvokeEvent : public Event {
public:
    explicit InvokeEvent(List arguments) : Event(INVOKE), arguments(std::move(arguments)) {}
    List arguments;  // launch addresses and the like
    static constexpr const char16_t* INVOKE = u"invoke";
};

// An error nothing handled. Exactly one of error / event is set.
class UncaughtErrorEvent : public Event {
public:
    explicit UncaughtErrorEvent(std::exception_ptr error)
        : Event(UNCAUGHT_ERROR, false, true), error(error) {}
    std::exception_ptr error;
    // Text form: "Name: message" for runtime errors, what() for other exceptions, the notice's text form.
    std::string text() const;
    static constexpr const char16_t* UNCAUGHT_ERROR = u"uncaughtError";
};

// Events: ACTIVATE, DEACTIVATE, EXITING (cancelable), KeyboardEvent KEY_DOWN / KEY_UP (cancelable: suppress
// the default action), InvokeEvent INVOKE, NETWORK_CHANGE, UncaughtErrorEvent UNCAUGHT_ERROR.
class Platform;

class Application : public EventDispatcher {
public:
    explicit Application(Platform& platform) : platform_(platform) {}

    String descriptorId() const { return id_; }
    String name() const { return name_; }        // the application descriptor's name
    String version() const { return version_; }  // its version number
    void setDescriptor(String id, String name, String version);
    bool active() const { return active_; }  // Platform::setActive keeps it
    // Quits after the current work: the stores are written and the run ends with `code`, through the
    // platform's one close. No exiting notice: a device that quits on request raises none (the caller
    // raises it when it wants one). Asking again changes nothing.
    void exit(int code = 0);
    // The code exit() was asked with; nullopt while nobody asked.
    std::optional<int> exitAsked() const { return exitAsked_; }

    // The funnel of errors that escape listeners, timers and frame notices. With no listener, the text
    // goes to the debug log. An exception thrown by a handler is logged, never rethrown.
    void reportUncaught(std::exception_ptr error);

private:
    friend class Platform;
    Platform& platform_;
    String id_, name_, version_;
    bool active_ = true;
    std::optional<int> exitAsked_;
};

// Runs fn; an exception reaches the uncaught-error funnel of the current platform (with none installed,
// its text goes to stderr). The one way to deliver a notice whose listener errors must not stop the caller.
void guarded(const std::function<void()>& fn);

// ---- Device ---------------------------------------------------------------------------------------

struct InterfaceAddress {
    String address;
    String ipVersion;  // "IPv4" / "IPv6"
};

struct NetworkInterface {
    String name;
    String displayName;
    bool active = false;
    String hardwareAddress;
    std::vector<InterfaceAddress> addresses;
    int mtu = 0;
};

// Events: NETWORK_CHANGE when the interface list changes.
class Device : public EventDispatcher {
public:
    virtual String os() const = 0;  // "Linux 6.1.0", "iPhone OS 17.2", "Windows 10"
    virtual String manufacturer() const = 0;
    virtual String playerType() const = 0;  // "Desktop" for an installed application
    virtual String version() const = 0;     // runtime version, "LNX 1,0,0,0"
    virtual String cpuArchitecture() const = 0;
    virtual double totalMemory() const = 0;  // bytes in use by the process
    virtual bool supportsTouch() const = 0;
    virtual bool networkInfoSupported() const = 0;
    virtual std::vector<NetworkInterface> networkInterfaces() const = 0;
    virtual String userAgent() const = 0;  // of the web view
};

// The iOS network-interface extension: the interface list on request, where the device's own list is not
// available. Platforms that present an iOS device provide it.
class NetworkInfoExtension {
public:
    virtual ~NetworkInfoExtension() = default;
    virtual std::vector<NetworkInterface> findInterfaces() = 0;
};

// A per-installation secret kept by the device's secret store (a keyring), never in Pelmo's own files.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Seals bytes with the installation's key (made on first use); nullopt when the store does not answer.
    virtual std::optional<std::string> seal(std::string_view plain) = 0;
    // The bytes a seal() of this installation made; nullopt for anything else or when the store is gone.
    virtual std::optional<std::string> unseal(std::string_view sealed) = 0;
};

// ---- Native extensions ----------------------------------------------------------------------------

// Events: StatusEvent STATUS with the extension's code and level.
class ExtensionContext : public EventDispatcher {
public:
    virtual const String& extensionId() const = 0;
    // Calls a named function; the result comes back at once. Throws rt::Error for an unknown function.
    virtual Value call(const String& functionName, const List& args) = 0;
    virtual void dispose() = 0;
};

class Extensions {
public:
    virtual ~Extensions() = default;
    // nullptr when the extension is not part of this build.
    virtual std::shared_ptr<ExtensionContext> createContext(const String& extensionId,
                                                            const String& contextType) = 0;
};

// The device's own local-notification library (the iOS way; elsewhere an extension serves them). `time`:
// seconds from the moment of the request, fraction kept.
class LocalNotifications {
public:
    virtual ~LocalNotifications() = default;
    virtual void clearNotifications() = 0;  // nothing the application scheduled stays pending
    virtual void addNotification(const String& title, const String& content, double time) = 0;
};

// A dialog shown by the device itself (exit confirmation and the like), as automation sees it.
struct NativeDialog {
    String title;
    String message;
    String yes, no;  // the buttons' labels
};

// ---- Misc -----------------------------------------------------------------------------------------

struct TextFormat {
    String font = u"Times New Roman";
    double size = 12;
    bool bold = false;
    bool italic = false;
};

struct TextMetrics {
    double width = 0;   // of the longest line
    double height = 0;  // of all lines
    std::vector<double> lineWidths;
};

class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual TextMetrics measure(StringView text, const TextFormat& fmt, double wrapWidth = -1) const = 0;
};

// Draws a display subtree into pixels (BitmapData::draw); both platforms use the Cairo renderer.
class Renderer {
public:
    virtual ~Renderer() = default;
    virtual void draw(BitmapData& target, const DisplayObject& source, const Matrix& m,
                      bool smoothing) const = 0;
    // Decodes a PNG; nullptr when the bytes are not one.
    virtual std::shared_ptr<BitmapData> decodeImage(std::string_view bytes) const = 0;
};

// The hosting browser page's script interface (absent when not inside a page).
class PageScript {
public:
    virtual ~PageScript() = default;
    virtual Value call(const String& functionName, const List& args) = 0;  // throws rt::Error when refused
    virtual void addCallback(const String& functionName, std::function<Value(const List&)> fn) = 0;
};

// Remote debug-trace viewer client.
class TraceClient {
public:
    virtual ~TraceClient() = default;
    virtual void trace(const String& line) = 0;
    virtual void dump(const Value& v, int depth, int level) = 0;
    virtual void clear() = 0;
};

// ---- The platform ---------------------------------------------------------------------------------

class Platform {
public:
    virtual ~Platform() = default;

    // The platform this process runs on; installed once by main() or by a test fixture.
    static Platform& current();
    static bool installed();
    static void install(Platform* p);  // nullptr uninstalls

    virtual Clock& clock() = 0;
    virtual Stage& stage() = 0;
    virtual std::shared_ptr<WebView> createWebView() = 0;
    virtual Files& files() = 0;
    virtual LocalStores& stores() = 0;
    virtual Audio& audio() = 0;
    virtual Http& http() = 0;
    virtual Application& app() = 0;
    virtual Device& device() = 0;
    virtual Extensions& extensions() = 0;
    virtual const TextMeasurer& text() const = 0;
    virtual const Renderer& renderer() const = 0;

    virtual void debugLog(std::string_view line) = 0;  // one line, UTF-8
    virtual TraceClient* traceClient() { return nullptr; }
    virtual void openURL(const String& url, const String& window = u"_blank") = 0;
    virtual void setClipboardText(const String& text) = 0;
    virtual String clipboardText() const = 0;
    // Decodes bytes in a named multi-byte character set ("gb2312", "gbk", "big5", "utf-8", …).
    virtual std::optional<String> decodeCharset(std::string_view bytes, const String& charset) const = 0;
    // Full Unicode lower-case mapping in the root locale (ECMAScript toLowerCase; may change the length).
    virtual String toLowerCase(StringView text) const = 0;
    virtual PageScript* pageScript() { return nullptr; }
    virtual std::vector<NativeDialog> dialogs() const { return {}; }
    // nullptr where the device has no such extension or store.
    virtual NetworkInfoExtension* iosNetworkInfo() { return nullptr; }
    virtual SecretStore* secrets() { return nullptr; }
    virtual LocalNotifications* localNotifications() { return nullptr; }  // null: the device has none

    // ---- What the person at the device does: the rules are the same on every platform ----
    // A key press: KEY_DOWN to the stage's focus (or the stage), then to the application, one event so that
    // a listener anywhere can suppress the default action (Back quits); then KEY_UP. True when not prevented.
    bool pressKey(unsigned keyCode, unsigned charCode = 0);
    // One key event, down or up: the stage's focus (or the stage) first, which types into a focused input
    // field, then the application.
    void deliverKey(KeyboardEvent& e);
    // Foreground / background: ACTIVATE / DEACTIVATE on the application, on a change only. True when raised.
    bool setActive(bool active);
    // A normal close (window closed, a signal, automation): EXITING on the application (cancelable); unless
    // a listener prevented it, or when `force` (the process must end), the stores are written and the run
    // ends with 0. True when the run has ended.
    bool requestQuit(bool force = false);
    // NETWORK_CHANGE on the device, then on the application.
    void announceNetworkChange();

protected:
    // The stores written (an error reaches the uncaught-error funnel), then endRun, once.
    void finishRun(int code);
    virtual bool runEnded() const = 0;
    virtual void endRun(int code) = 0;  // the stores are written by then

private:
    friend class Application;
    bool inExiting_ = false;
};

inline Platform& platform() { return Platform::current(); }

// A debug-log line as it is written out: control characters escaped ("\n" as \n, any other C0 or C1
// control and DEL as \u00XX), so that one line given is one line written, whatever text it carries.
// Past kMaxLogLine bytes the line is cut at a character and ends with how many bytes were left out.
constexpr std::size_t kMaxLogLine = 64 * 1024;
std::string logLine(std::string_view utf8);

}  // namespace rt
