#include "pelmo/bridge/CorlithDisk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "pelmo/bridge/CorlithDiskEvent.h"
#include "pelmo/bridge/page/BridgeScript.h"
#include "pelmo/lib/util/Holders.h"
#include "pelmo/phoneUtil/PhoneMain.h"
#include "runtime/events/keyboard_event.h"
#include "runtime/platform/platform.h"

namespace fs = std::filesystem;

namespace pelmo {

namespace {

constexpr const char* kMarkerName = "corlithb.init";
// What the last preparation prepared, beside its marker: each file's delivered size and time.
constexpr const char* kPreparedName = "corlithb.files";
constexpr const char* kTokenName = "corlithb.token";
constexpr const char* kTempName = "CorlithBTmp";
constexpr std::size_t kTokenBytes = 16;

// ---- link rewriting and script injection, one linear pass ----------------------------------------------

template <class Ch>
using Str = std::basic_string<Ch>;
template <class Ch>
using View = std::basic_string_view<Ch>;

// What the pass puts in, in the character type of the text it rewrites.
template <class Ch>
struct Replacements {
    Str<Ch> root;     // "appfile:/" + a name of a parsed kind: root + "/" + name
    Str<Ch> appfile;  // every other "appfile:"
    Str<Ch> docfile;  // every "docfile:"
    Str<Ch> script;   // put after every "<head>"
    // The single pass never rescans what it put in; that equals "links first, then the script" only
    // while no address can hold a '<'. File addresses are escaped, but keep the two-pass form for safety.
    bool twoPass = false;
};

Replacements<char16_t> g_text;  // for text given to the service
Replacements<char> g_bytes;     // for files, rewritten as UTF-8 bytes (every pattern is ASCII)

template <class Ch>
bool isNameChar(Ch c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == '/' || c == '%';
}

template <class Ch>
bool at(View<Ch> s, std::size_t i, std::string_view lit) {
    if (i + lit.size() > s.size()) return false;
    for (std::size_t k = 0; k < lit.size(); ++k)
        if (s[i + k] != Ch(static_cast<unsigned char>(lit[k]))) return false;
    return true;
}

// End of the longest "<name>.<ext>" starting at p (the character after "appfile:/"), npos when none: the
// name is one or more name characters, the extension one of `folded`, compared with letters folded.
template <class Ch>
std::size_t includeEnd(View<Ch> s, std::size_t p, const std::vector<Str<Ch>>& folded, std::size_t longest) {
    std::size_t run = p;
    while (run < s.size() && isNameChar(s[run])) ++run;
    std::size_t best = View<Ch>::npos;
    for (std::size_t dot = run; dot-- > p + 1;) {
        if (best != View<Ch>::npos && dot + 1 + longest <= best) break;  // nothing further left can win
        if (s[dot] != '.') continue;
        for (const auto& ext : folded) {
            std::size_t end = dot + 1 + ext.size();
            if (end > s.size() || (best != View<Ch>::npos && end <= best)) continue;
            bool same = true;
            for (std::size_t k = 0; same && k < ext.size(); ++k)
                same = rt::asciiLower(s[dot + 1 + k]) == ext[k];
            if (same) best = end;
        }
    }
    return best;
}

// Position of the next c at or after `from`, or s.size().
inline std::size_t findChar(std::string_view s, char c, std::size_t from) {
    if (from >= s.size()) return s.size();
    const void* p = std::memchr(s.data() + from, c, s.size() - from);
    return p ? std::size_t(static_cast<const char*>(p) - s.data()) : s.size();
}
inline std::size_t findChar(std::u16string_view s, char16_t c, std::size_t from) {
    std::size_t at = s.find(c, from);
    return at == std::u16string_view::npos ? s.size() : at;
}

template <class Ch>
void rewritePass(View<Ch> in, Str<Ch>& out, const Replacements<Ch>& r, const std::vector<Str<Ch>>& exts,
                 std::size_t longest, bool links, bool inject) {
    out.reserve(out.size() + in.size() + in.size() / 16 + 64);
    const std::size_t n = in.size();
    std::size_t done = 0;  // in[0, done) is in out already
    std::size_t i = 0;
    // Every pattern is found from its '<' or ':'; the text between is skipped a block at a time.
    std::size_t lt = inject ? findChar(in, Ch('<'), 0) : n;
    std::size_t colon = links ? findChar(in, Ch(':'), 0) : n;
    for (;;) {
        if (lt < i) lt = findChar(in, Ch('<'), i);
        if (colon < i) colon = findChar(in, Ch(':'), i);
        i = std::min(lt, colon);
        if (i >= n) break;
        const Ch c = in[i];
        if (c == '<') {
            if (at(in, i, "<head>")) {
                out.append(in.substr(done, i + 6 - done));
                out += r.script;
                done = i = i + 6;
                continue;
            }
        } else if (i >= done + 7) {
            const std::size_t start = i - 7;
            if (at(in, start, "appfile")) {
                out.append(in.substr(done, start - done));
                std::size_t end =
                    (i + 1 < n && in[i + 1] == '/') ? includeEnd(in, i + 2, exts, longest) : View<Ch>::npos;
                if (end != View<Ch>::npos) {
                    out += r.root;
                    out.append(in.substr(i + 1, end - (i + 1)));  // "/" + name
                    done = i = end;
                } else {
                    out += r.appfile;
                    done = i = i + 1;
                }
                continue;
            }
            if (at(in, start, "docfile")) {
                out.append(in.substr(done, start - done));
                out += r.docfile;
                done = i = i + 1;
                continue;
            }
        }
        ++i;
    }
    out.append(in.substr(done));
}

template <class Ch>
Str<Ch> rewrite(View<Ch> in, const Replacements<Ch>& r, const std::vector<Str<Ch>>& exts, std::size_t longest,
                bool links, bool inject) {
    Str<Ch> out;
    if (r.twoPass && links && inject) {
        Str<Ch> linked;
        rewritePass(in, linked, r, exts, longest, true, false);
        rewritePass(View<Ch>(linked), out, r, exts, longest, false, true);
    } else {
        rewritePass(in, out, r, exts, longest, links, inject);
    }
    return out;
}

// A page without the literal "<head>" would never get the bridge, and so never become ready: it gets the
// script element at its top instead, just after a leading doctype (a script before it would put the page
// into quirks mode). `in` is the page as given, `out` as rewritten; whether it was needed.
template <class Ch>
bool topWithBridge(View<Ch> in, Str<Ch>& out, const Replacements<Ch>& r) {
    for (std::size_t i = findChar(in, Ch('<'), 0); i < in.size(); i = findChar(in, Ch('<'), i + 1))
        if (at(in, i, "<head>")) return false;
    std::size_t top = 0;
    while (top < out.size() &&
           (out[top] == ' ' || out[top] == '\t' || out[top] == '\n' || out[top] == '\r' || out[top] == '\f'))
        ++top;
    static constexpr std::string_view doctype = "<!doctype";
    bool isDoctype = top + doctype.size() <= out.size();
    for (std::size_t k = 0; isDoctype && k < doctype.size(); ++k)
        isDoctype = rt::asciiLower(out[top + k]) == Ch(doctype[k]);
    const std::size_t end = isDoctype ? findChar(View<Ch>(out), Ch('>'), top) : out.size();
    out.insert(end < out.size() ? end + 1 : 0, r.script);
    return true;
}

// ---- helpers --------------------------------------------------------------------------------------------

bool contains(rt::StringView s, rt::StringView part) { return s.find(part) != rt::StringView::npos; }

// The file address of a folder, without a trailing "/" (links keep their own).
rt::String addressOf(const fs::path& p) {
    rt::String url = rt::platform().files().fileURL(p);
    while (url.size() > 8 && url.back() == u'/') url.pop_back();
    return url;
}

// One log line: control characters of outside text would break the line.
std::string printable(rt::StringView s) {
    std::string out = rt::toUtf8(s);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

// `rel` below `base`: "." and empty segments drop out (leading ones too, so «applink://a.html» is the
// folder's a.html), ".." goes up; refused (rt::Error and a log line) when it would leave base at any
// point or holds a NUL.
fs::path inside(const fs::path& base, rt::StringView rel, rt::StringView given, const char* operation) {
    auto refuse = [&] {
        rt::platform().debugLog(std::string("CorlithDisk: refused ") + operation + " of \"" +
                                printable(given) + "\": it leads outside " + base.string());
        throw rt::Error(std::string("CorlithDisk.") + operation +
                        " :: The address leads outside its folder: " + printable(given));
    };
    if (rel.find(u'\0') != rt::StringView::npos) refuse();
    std::vector<rt::StringView> segments;
    std::size_t from = 0;
    while (from <= rel.size()) {
        std::size_t slash = rel.find(u'/', from);
        if (slash == rt::StringView::npos) slash = rel.size();
        rt::StringView seg = rel.substr(from, slash - from);
        if (seg == u"..") {
            if (segments.empty()) refuse();
            segments.pop_back();
        } else if (!seg.empty() && seg != u".") {
            segments.push_back(seg);
        }
        from = slash + 1;
    }
    fs::path out = base;
    for (auto seg : segments) out /= rt::toUtf8(seg);
    return out;
}

[[noreturn]] void fail(const std::string& what) { throw rt::Error("CorlithDisk :: " + what); }

bool isPageName(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = rt::asciiLowered(name.substr(dot + 1));
    return ext == "html" || ext == "htm";
}

void headless(const std::string& page) {
    rt::platform().debugLog("CorlithDisk: " + page +
                            " has no <head>: the bridge script is put at the top of the page");
}

bool isToken(std::string_view s) {
    if (s.size() != kTokenBytes * 2) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string randomHex(std::size_t bytes) {
    // getentropy: the kernel's random source here, the browser's crypto in the browser build (which has
    // no getrandom); at most 256 bytes a call.
    unsigned char buf[64];
    if (bytes > sizeof buf || ::getentropy(buf, bytes) != 0)
        fail(std::string("no random source for the page token: ") + std::strerror(errno));
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        out.push_back(hex[buf[i] >> 4]);
        out.push_back(hex[buf[i] & 15]);
    }
    return out;
}

// Files below `dir`, depth first in name order, with their paths relative to the game folder. Hidden files
// are left out; hidden folders are entered.
void listGame(rt::Files& files, const fs::path& dir, const fs::path& rel,
              std::vector<std::pair<fs::path, fs::path>>& out) {
    for (const auto& p : files.list(dir)) {
        std::string name = p.filename().string();
        if (name.empty() || name == "." || name == "..") continue;
        const auto kind = files.kindOf(p);
        if (kind == rt::Files::Kind::Link || kind == rt::Files::Kind::Other) {
            // Regular files and folders only: a link could lead anywhere, or back into the game folder,
            // and a pipe or a device is no content.
            rt::platform().debugLog("CorlithDisk: skipped the " +
                                    std::string(kind == rt::Files::Kind::Link ? "link" : "special file") +
                                    " \"" + printable(rt::fromUtf8(p.string())) +
                                    "\": only files and folders are copied");
            continue;
        }
        if (kind == rt::Files::Kind::Folder)
            listGame(files, p, rel / name, out);
        else if (kind == rt::Files::Kind::File && name[0] != '.')
            out.emplace_back(p, rel / name);
    }
}

// The prepared files of the last preparation, by path below the game folder: the delivered file's stamp
// then, and whether its page got the bridge at its top (said again when it is left as it is).
struct PreparedFile {
    rt::Files::Stamp stamp;
    bool topped = false;
};
struct Prepared {
    std::uint64_t inputs = 0;  // of the rewrite the prepared pages were made with
    std::unordered_map<std::string, PreparedFile> files;
};

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t h = 14695981039346656037ull) {
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

std::string escapedLine(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '%')
            out += "%25";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

std::string unescapedLine(std::string_view line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line.substr(i, 3) == "%25") {
            out += '%';
            i += 2;
        } else if (line.substr(i, 3) == "%0A") {
            out += '\n';
            i += 2;
        } else {
            out += line[i];
        }
    }
    return out;
}

constexpr std::string_view kPreparedHeader = "pelmo prepared 1\n";

// An unreadable or foreign record is no record: every file is prepared again.
Prepared readPrepared(const rt::Files& files, const fs::path& file) {
    Prepared out;
    auto bytes = files.readBytes(file);
    if (!bytes || !std::string_view(*bytes).starts_with(kPreparedHeader)) return out;
    std::string_view rest = std::string_view(*bytes).substr(kPreparedHeader.size());
    Prepared read;
    bool first = true;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) return out;  // cut short: a record that was not finished
        const std::string line(rest.substr(0, end));
        rest.remove_prefix(end + 1);
        if (first) {
            first = false;
            if (std::sscanf(line.c_str(), "inputs %" SCNx64, &read.inputs) != 1) return out;
            continue;
        }
        unsigned long long size = 0, node = 0;
        long long changed = 0, status = 0;
        int topped = 0, used = 0;
        if (std::sscanf(line.c_str(), "%llu %lld %lld %llu %d %n", &size, &changed, &status, &node, &topped,
                        &used) != 5 ||
            used <= 0)
            return out;
        read.files[unescapedLine(std::string_view(line).substr(std::size_t(used)))] = PreparedFile{
            {std::uint64_t(size), std::int64_t(changed), std::int64_t(status), std::uint64_t(node)},
            topped != 0};
    }
    return first ? out : read;
}

std::string preparedText(const Prepared& p) {
    std::string out(kPreparedHeader);
    char line[96];
    std::snprintf(line, sizeof line, "inputs %016" PRIx64 "\n", p.inputs);
    out += line;
    for (const auto& [path, f] : p.files) {
        std::snprintf(line, sizeof line, "%llu %lld %lld %llu %d ",
                      static_cast<unsigned long long>(f.stamp.size),
                      static_cast<long long>(f.stamp.changedNs), static_cast<long long>(f.stamp.statusNs),
                      static_cast<unsigned long long>(f.stamp.node), f.topped ? 1 : 0);
        out += line;
        out += escapedLine(path);
        out += '\n';
    }
    return out;
}

void announce(const char16_t* type) {
    CorlithDiskEvent e(type);
    CorlithDisk::dispatchEvent(e);
}

// In a lifecycle or key listener an error must not stop the notice from reaching its other listeners (the
// Back key goes on to the exit dialog), so it goes to the uncaught-error handler from here.
void deleteTempFolderFromNotice() {
    try {
        CorlithDisk::deleteTempFolder();
    } catch (...) {
        rt::platform().app().reportUncaught(std::current_exception());
    }
}

}  // namespace

// ---- state ----------------------------------------------------------------------------------------------

rt::String CorlithDisk::JSCODE;
bool CorlithDisk::_debugMode = false;
const rt::String CorlithDisk::_document_root = u"www";
const rt::String CorlithDisk::_document_source = u"wwwSource";
std::vector<rt::String> CorlithDisk::_cached_extensions = {u"html", u"htm", u"css", u"js"};
CorlithDisk::IncludePattern CorlithDisk::_appFileIncludeRegexp;
rt::Stage* CorlithDisk::_stage = nullptr;
fs::path CorlithDisk::_appCacheFile;
rt::String CorlithDisk::_applicationCacheDirectory;
rt::String CorlithDisk::_applicationRootPath;
rt::String CorlithDisk::_applicationSourcesDirectory;
rt::String CorlithDisk::_applicationInstallSources;
rt::String CorlithDisk::_appDocsDirectory;
fs::path CorlithDisk::_applicationTempDir;
rt::String CorlithDisk::_workingDir;
bool CorlithDisk::_foldersSet = false;
bool CorlithDisk::_firstRun = true;
unsigned CorlithDisk::_tempFileCounter = 0;
rt::String CorlithDisk::_pageToken;
bool CorlithDisk::_pageTokenNew = false;
bool CorlithDisk::_tokenInPages = false;
rt::Application* CorlithDisk::_lifecycleApp = nullptr;
rt::Listener CorlithDisk::_onLeave;
rt::Listener CorlithDisk::_onKey;
std::unique_ptr<rt::EventDispatcher> CorlithDisk::_dispatcher;

void CorlithDisk::reset() {
    unsubscribeTempFolderDeletion();
    JSCODE.clear();
    _debugMode = false;
    _cached_extensions = {u"html", u"htm", u"css", u"js"};
    _appFileIncludeRegexp = {};
    _stage = nullptr;
    _appCacheFile.clear();
    _applicationCacheDirectory.clear();
    _applicationRootPath.clear();
    _applicationSourcesDirectory.clear();
    _applicationInstallSources.clear();
    _appDocsDirectory.clear();
    _applicationTempDir.clear();
    _workingDir.clear();
    _foldersSet = false;
    _firstRun = true;
    _tempFileCounter = 0;
    _pageToken.clear();
    _pageTokenNew = false;
    _tokenInPages = false;
    _dispatcher.reset();
    g_text = {};
    g_bytes = {};
}
PELMO_SERVICE_RESET(CorlithDisk::reset);

// ---- platform -------------------------------------------------------------------------------------------

bool CorlithDisk::isIPHONE() { return contains(rt::platform().device().os(), u"iPhone"); }
bool CorlithDisk::isANDROID() { return contains(rt::platform().device().version(), u"AND"); }
bool CorlithDisk::isDESKTOP() { return !isIPHONE() && !isANDROID(); }
rt::String CorlithDisk::SENDING_PROTOCOL() { return isIPHONE() ? u"about:" : u"tuoba:"; }

void CorlithDisk::setDebugMode(bool mode) { _debugMode = mode; }
rt::Stage* CorlithDisk::stage() { return _stage; }

rt::String CorlithDisk::readBridgeScript() { return bridgeScript(); }

const rt::String& CorlithDisk::pageToken() {
    if (!_pageToken.empty()) return _pageToken;
    auto& files = rt::platform().files();
    fs::path file = files.storageDir() / kTokenName;
    // Where the platform puts the token into pages as they load, it is one of this run, in no file: a
    // page of another origin that once got hold of it holds nothing of use at the next start.
    std::string fresh = randomHex(kTokenBytes);
    if (files.putInPages(rt::toUtf8(PAGE_TOKEN_PLACEHOLDER), fresh)) {
        _tokenInPages = true;
        _pageToken = rt::fromUtf8(fresh);
        // Pages prepared with a token of their own (kept beside them until now) are prepared again.
        _pageTokenNew = files.exists(file);
        return _pageToken;
    }
    auto stored = files.readBytes(file);
    if (stored && isToken(*stored)) {
        _pageToken = rt::fromUtf8(*stored);
        _pageTokenNew = false;
        return _pageToken;
    }
    // No token yet, or a run killed while writing it: then its temporary file is still there.
    if (auto swept = files.removeUnfinished(file.parent_path()); !swept)
        rt::platform().debugLog("CorlithDisk: " + swept.error());
    if (auto kept = files.writePrivate(file, fresh); !kept)
        rt::platform().debugLog("CorlithDisk: the page token is kept for this run only: " + kept.error());
    _pageToken = rt::fromUtf8(fresh);
    _pageTokenNew = true;  // pages prepared earlier carry another token
    return _pageToken;
}

// ---- set-up ---------------------------------------------------------------------------------------------

void CorlithDisk::initialize(rt::Stage* stage) {
    if (!stage) throw rt::Error("CorlithDisk.initialize( stage ) :: You mus provide a valid stage instance");

    rt::String script = readBridgeScript();
    const rt::String& token = pageToken();
    // Where the platform puts the token in as pages load, the script keeps the placeholder.
    const rt::String inScript = _tokenInPages ? rt::String(PAGE_TOKEN_PLACEHOLDER) : token;
    rt::String code;
    code.reserve(script.size());
    for (std::size_t i = 0; i < script.size();) {
        if (rt::StringView(script).substr(i, PAGE_TOKEN_PLACEHOLDER.size()) == PAGE_TOKEN_PLACEHOLDER) {
            code += inScript;
            i += PAGE_TOKEN_PLACEHOLDER.size();
            continue;
        }
        if (script[i] != u'\n' && script[i] != u'\t') code.push_back(script[i]);
        ++i;
    }
    JSCODE = std::move(code);

    _stage = stage;
    setExtensionsToProcess(_cached_extensions);
    setFolders();
    subscribeTempFolderDeletion();

    auto& files = rt::platform().files();
    fs::path marker = _appCacheFile / kMarkerName;
    bool versionDiffers = false;
    auto stored = files.readUTF(marker);
    if (stored) {
        _firstRun = false;
        versionDiffers = *stored != PhoneMain::getInstance()->version();
    } else if (files.exists(marker)) {
        // A marker that can't be read says nothing about what was prepared: prepare again.
        rt::platform().debugLog("CorlithDisk: " + stored.error());
        _firstRun = false;
        versionDiffers = true;
    } else {
        _firstRun = true;
    }

    deleteTempFolder();

    if (_firstRun || versionDiffers || (isDESKTOP() && _debugMode) || _pageTokenNew) {
        processCache();
    } else {
        announce(CorlithDiskEvent::START_DISK_PARSING);
        announce(CorlithDiskEvent::END_DISK_PARSING);
    }
}

void CorlithDisk::setExtensionsToProcess(const std::vector<rt::String>& extensions) {
    std::vector<rt::String> exts = extensions;  // may be _cached_extensions itself
    _cached_extensions = std::move(exts);
    IncludePattern p;
    for (const auto& e : _cached_extensions) {
        rt::String f = e;
        for (auto& c : f) c = rt::asciiLower(c);
        p.longest = std::max(p.longest, f.size());
        p.folded8.push_back(rt::toUtf8(f));
        p.exact8.push_back(rt::toUtf8(e));
        p.folded.push_back(std::move(f));
    }
    for (const auto& f : p.folded8) p.longest = std::max(p.longest, f.size());
    _appFileIncludeRegexp = std::move(p);
}

void CorlithDisk::setFolders() {
    auto& files = rt::platform().files();
    const fs::path install = files.installDir();
    // What a device writes in or beside its install folder goes where the platform allows it.
    const fs::path installCache = files.installCacheDir();
    const bool desktop = isDESKTOP();
    _workingDir = (desktop && !_debugMode) ? _document_root : _document_source;
    fs::path cache;
    if (isANDROID()) {
        cache = files.storageDir();
        _applicationTempDir = cache / kTempName;
    } else if (isIPHONE()) {
        cache = (installCache / ".." / "Library" / "Caches").lexically_normal();
        // The device's scratch folder is the "tmp" beside the application bundle; the platform names it, so
        // a desktop presenting itself as an iPhone never deletes a folder of that name beside its package.
        _applicationTempDir = files.tempDir();
    } else if (_debugMode) {
        cache = installCache;
        _applicationTempDir = cache / kTempName;
    } else {
        cache = files.storageDir();
        _applicationTempDir = cache / kTempName;
    }
    // The web view may load these folders' files, and only these: the prepared copies, the game as
    // delivered and the temporary pages as pages of the application, the documents as data.
    files.serve(u"game", cache / rt::toUtf8(_workingDir), rt::Files::Served::Pages);
    files.serve(u"source", install / rt::toUtf8(_document_root), rt::Files::Served::Pages);
    files.serve(u"temp", _applicationTempDir, rt::Files::Served::Pages);
    files.serve(u"docs", files.documentsDir(), rt::Files::Served::Data);
    _appCacheFile = cache;
    _applicationCacheDirectory = addressOf(cache);
    _applicationRootPath = addressOf(cache / rt::toUtf8(_workingDir));
    _applicationInstallSources = addressOf(install / rt::toUtf8(_document_root));
    const bool sourcesAreCopies = isANDROID() || (desktop && _debugMode);
    _applicationSourcesDirectory = sourcesAreCopies ? _applicationRootPath : _applicationInstallSources;
    _appDocsDirectory = addressOf(files.documentsDir());
    _foldersSet = true;
    if (_appFileIncludeRegexp.folded.size() != _cached_extensions.size())
        setExtensionsToProcess(_cached_extensions);
    rebuildReplacements();
}

void CorlithDisk::rebuildReplacements() {
    Replacements<char16_t> r;
    r.root = _applicationRootPath;
    r.appfile = (isDESKTOP() && _debugMode) ? _applicationInstallSources : _applicationSourcesDirectory;
    r.docfile = _appDocsDirectory;
    r.script = u"<script type=\"text/javascript\">" + JSCODE + u"</script>";
    for (const auto* a : {&r.root, &r.appfile, &r.docfile})
        if (a->find_first_of(u"<>") != rt::String::npos) r.twoPass = true;
    g_bytes.root = rt::toUtf8(r.root);
    g_bytes.appfile = rt::toUtf8(r.appfile);
    g_bytes.docfile = rt::toUtf8(r.docfile);
    g_bytes.script = rt::toUtf8(r.script);
    g_bytes.twoPass = r.twoPass;
    g_text = std::move(r);
}

fs::path CorlithDisk::workingFolder() {
    if (!_foldersSet) setFolders();
    return _appCacheFile / rt::toUtf8(_workingDir);
}

void CorlithDisk::subscribeTempFolderDeletion() {
    unsubscribeTempFolderDeletion();
    auto& app = rt::platform().app();
    _onLeave = rt::listener([](rt::Event&) { deleteTempFolderFromNotice(); });
    app.addEventListener(rt::Event::DEACTIVATE, _onLeave);
    app.addEventListener(rt::Event::EXITING, _onLeave);
    if (isANDROID()) {
        // Never prevented: the press goes on to the application's own Back handling.
        _onKey = rt::listenerFor<rt::KeyboardEvent>([](rt::KeyboardEvent& k) {
            if (k.keyCode == rt::Keyboard::BACK) deleteTempFolderFromNotice();
        });
        app.addEventListener(rt::KeyboardEvent::KEY_DOWN, _onKey);
    }
    _lifecycleApp = &app;
}

void CorlithDisk::unsubscribeTempFolderDeletion() {
    // Only on the application it was added to; one of a platform that went away is gone with it.
    if (_lifecycleApp && rt::Platform::installed() && &rt::platform().app() == _lifecycleApp) {
        if (_onLeave) {
            _lifecycleApp->removeEventListener(rt::Event::DEACTIVATE, _onLeave);
            _lifecycleApp->removeEventListener(rt::Event::EXITING, _onLeave);
        }
        if (_onKey) _lifecycleApp->removeEventListener(rt::KeyboardEvent::KEY_DOWN, _onKey);
    }
    _lifecycleApp = nullptr;
    _onLeave.reset();
    _onKey.reset();
}

// ---- preparing the game files ---------------------------------------------------------------------------

void CorlithDisk::processCache() {
    announce(CorlithDiskEvent::START_DISK_PARSING);
    auto& files = rt::platform().files();
    if (!_foldersSet) setFolders();
    const fs::path source = files.installDir() / rt::toUtf8(_document_root);
    const fs::path target = workingFolder();
    const fs::path marker = _appCacheFile / kMarkerName;

    // No silent fallback elsewhere: the page and its links expect the working folder where it is said to be.
    const std::string where =
        (isDESKTOP() && _debugMode)
            ? " in \"" + _appCacheFile.string() +
                  "\" (debug mode on the desktop prepares them there, so it must be writable)"
            : "";
    auto failed = [&](const std::string& err) {
        const std::string what = "cannot prepare the game files" + where + ": " + err;
        rt::platform().debugLog("CorlithDisk: " + what);
        fail(what);
    };

    // A data folder that is full or read-only would be left with a half-replaced copy: nothing is changed,
    // and a complete copy prepared earlier (its marker is written last) is used as it is.
    if (auto room = files.roomFor(source, target); !room) {
        if (files.exists(marker) && files.isDirectory(target)) {
            rt::platform().debugLog("CorlithDisk: cannot prepare the game files" + where + ": " +
                                    room.error() + "; the game starts from the copy prepared before");
            _firstRun = false;
            announce(CorlithDiskEvent::END_DISK_PARSING);
            return;
        }
        failed(room.error());
    }

    if (auto made = files.createDirectories(target); !made) failed(made.error());
    // A run killed in the middle of a write leaves its temporary file behind; this run sweeps them, the
    // marker's beside the working folder included.
    if (auto swept = files.removeUnfinished(_appCacheFile); !swept) failed(swept.error());
    // From here until the new marker is written, no marker claims the working folder is complete.
    if (auto removed = files.removeRecursive(marker); !removed) failed(removed.error());

    std::vector<std::pair<fs::path, fs::path>> list;
    if (files.isDirectory(source)) listGame(files, source, {}, list);

    // A file delivered as it was when it was last prepared, by the same rewrite, is left as it is, so a
    // repeat start costs a look at each file, not a copy of the game. What the record does not know (a
    // new file, a run killed before its record was written) is prepared.
    const fs::path preparedFile = _appCacheFile / kPreparedName;
    const Prepared before = readPrepared(files, preparedFile);
    Prepared after;
    const auto& exact = _appFileIncludeRegexp.exact8;
    std::uint64_t inputs = fnv1a(g_bytes.script);
    for (const std::string* part : {&g_bytes.root, &g_bytes.appfile, &g_bytes.docfile}) {
        inputs = fnv1a("\n", inputs);
        inputs = fnv1a(*part, inputs);
    }
    for (const auto& e : exact) inputs = fnv1a("\n" + std::string(e), inputs);
    after.inputs = inputs;
    const bool sameRewrite = before.inputs == after.inputs;
    // A file changed in the last seconds may change again within the file system's time step and keep its
    // stamp: it is not recorded, so the next start prepares it again.
    const std::int64_t settled =
        std::int64_t(rt::platform().clock().now() * 1e6) - std::int64_t(2'000'000'000);
    for (const auto& [file, rel] : list) {
        std::string name = rel.filename().string();
        auto dot = name.rfind('.');
        bool parse =
            dot != std::string::npos &&
            std::find(exact.begin(), exact.end(), std::string_view(name).substr(dot + 1)) != exact.end();
        const std::string key = rel.generic_string();
        const auto stamp = files.stampOf(file);
        if (stamp) {
            auto was = before.files.find(key);
            if (was != before.files.end() && was->second.stamp == *stamp && (sameRewrite || !parse) &&
                files.stampOf(target / rel)) {
                if (was->second.topped) headless(printable(rt::fromUtf8(key)));
                after.files.emplace(key, was->second);
                continue;
            }
        }
        bool topped = false;
        // Unchanged files: the kernel copies them (below the file service), never a user-space loop.
        auto copied = parse ? parseInto(file, target / rel, &topped) : files.copy(file, target / rel);
        if (copied) {
            if (stamp && std::max(stamp->changedNs, stamp->statusNs) < settled)
                after.files.emplace(key, PreparedFile{*stamp, topped});
            continue;
        }
        if (!files.exists(file)) continue;  // gone since the listing
        failed(copied.error());
    }
    // Before the marker: a record without its marker only ever makes the next start prepare more.
    if (auto kept = files.writeBytes(preparedFile, preparedText(after)); !kept)
        rt::platform().debugLog("CorlithDisk: " + kept.error() + " (the next start prepares every file)");

    const rt::String version = PhoneMain::getInstance()->version();
    if (const std::size_t bytes = rt::toUtf8(version).size(); bytes > 0xFFFF) {
        // The marker's record holds at most 65535 bytes: the copy is complete, but cannot be marked so.
        rt::platform().debugLog("CorlithDisk: the version text is too long to be recorded (" +
                                std::to_string(bytes) +
                                " bytes, at most 65535): the game files are prepared again at every start");
    } else if (auto marked = files.writeUTF(marker, version); !marked) {
        failed(marked.error());
    }
    _firstRun = false;
    if (_pageTokenNew && _tokenInPages) {
        // The pages no longer carry the token that was kept for them.
        if (auto removed = files.removeRecursive(files.storageDir() / kTokenName); !removed)
            rt::platform().debugLog("CorlithDisk: " + removed.error());
    }
    _pageTokenNew = false;
    announce(CorlithDiskEvent::END_DISK_PARSING);
}

void CorlithDisk::preparseFile(const fs::path& file) {
    auto& files = rt::platform().files();
    const fs::path source = files.installDir() / rt::toUtf8(_document_root);
    fs::path rel = file.lexically_normal().lexically_relative(source.lexically_normal());
    if (rel.empty() || *rel.begin() == "..") fail("\"" + file.string() + "\" is not in the game folder");
    if (auto parsed = parseInto(file, workingFolder() / rel); !parsed) fail(parsed.error());
}

// Read whole, rewritten in one pass as UTF-8 bytes (every pattern is ASCII, which never occurs inside a
// multi-byte sequence), written without a byte-order mark through a temporary name.
rt::Result<> CorlithDisk::parseInto(const fs::path& file, const fs::path& target, bool* topped) {
    auto& files = rt::platform().files();
    auto bytes = files.readBytes(file);
    if (!bytes) return rt::failure(bytes.error());
    std::string_view in = *bytes;
    if (in.starts_with("\xEF\xBB\xBF")) in.remove_prefix(3);
    std::string out =
        rewrite(in, g_bytes, _appFileIncludeRegexp.folded8, _appFileIncludeRegexp.longest, true, true);
    if (isPageName(file.filename().string()) && topWithBridge(in, out, g_bytes)) {
        const fs::path source = files.installDir() / rt::toUtf8(_document_root);
        const fs::path rel = file.lexically_relative(source);
        headless(printable(rt::fromUtf8((rel.empty() ? file : rel).generic_string())));
        if (topped) *topped = true;
    }
    return files.writeBytes(target, out);
}

rt::String CorlithDisk::parseAppFile(const rt::String& text) {
    if (!_foldersSet) setFolders();
    return rewrite(rt::StringView(text), g_text, _appFileIncludeRegexp.folded, _appFileIncludeRegexp.longest,
                   true, false);
}

rt::String CorlithDisk::injectBridge(const rt::String& text) {
    if (!_foldersSet) setFolders();
    rt::String out = rewrite(rt::StringView(text), g_text, _appFileIncludeRegexp.folded,
                             _appFileIncludeRegexp.longest, false, true);
    if (topWithBridge(rt::StringView(text), out, g_text)) headless("a text loaded as a page");
    return out;
}

// ---- addresses and pages --------------------------------------------------------------------------------

std::string CorlithDisk::getFilePath(const rt::String& url) {
    auto app = url.find(PROTOCOL_APP_LINK);
    if (app != rt::String::npos)
        return inside(workingFolder(), rt::StringView(url).substr(app + 9), url, "getFilePath( url )")
            .string();
    auto doc = url.find(PROTOCOL_DOC_LINK);
    if (doc != rt::String::npos)
        return inside(rt::platform().files().documentsDir(), rt::StringView(url).substr(doc + 9), url,
                      "getFilePath( url )")
            .string();
    throw rt::Error(
        "CorlithDisk.getFilePath( url ) :: You mus provide a valid protocol applink:/ or doclink:/");
}

fs::path CorlithDisk::createTempFile(const rt::String& contents, bool /*includeBridge*/,
                                     const rt::String& extension) {
    // Every temporary page carries the bridge, whatever the caller asked: the view talks to all of them.
    if (extension.find_first_of(rt::StringView(u"/\0", 2)) != rt::String::npos)
        throw rt::Error("CorlithDisk.createTempFile( contents ) :: The extension must not hold a \"/\": " +
                        printable(extension));
    if (!_foldersSet) setFolders();
    fs::path file = _applicationTempDir / (std::to_string(_tempFileCounter) + "." + rt::toUtf8(extension));
    auto text = rewrite(rt::StringView(contents), g_text, _appFileIncludeRegexp.folded,
                        _appFileIncludeRegexp.longest, true, true);
    if (isPageName(file.filename().string()) && topWithBridge(rt::StringView(contents), text, g_text))
        headless(printable(rt::fromUtf8(file.string())));
    if (auto written = rt::platform().files().writeText(file, text); !written) fail(written.error());
    ++_tempFileCounter;
    return file;
}

fs::path CorlithDisk::createFile(const rt::String& fileName, const rt::String& contents, bool isHtml) {
    static constexpr rt::StringView prefix = u"appfile:/";
    if (!rt::StringView(fileName).starts_with(prefix))
        throw rt::Error("CorlithDisk.createFile( fileName ) :: The name must begin with appfile:/: " +
                        printable(fileName));
    const fs::path folder = workingFolder();
    fs::path file =
        inside(folder, rt::StringView(fileName).substr(prefix.size()), fileName, "createFile( fileName )");
    if (file == folder)
        throw rt::Error("CorlithDisk.createFile( fileName ) :: The name names no file: " +
                        printable(fileName));
    auto text = rewrite(rt::StringView(contents), g_text, _appFileIncludeRegexp.folded,
                        _appFileIncludeRegexp.longest, true, isHtml);
    if (isHtml && topWithBridge(rt::StringView(contents), text, g_text))
        headless(printable(rt::fromUtf8(file.string())));
    if (auto written = rt::platform().files().writeText(file, text); !written) fail(written.error());
    return file;
}

void CorlithDisk::deleteTempFolder() {
    if (_applicationTempDir.empty()) return;
    if (auto removed = rt::platform().files().removeRecursive(_applicationTempDir); !removed)
        fail("cannot delete the temporary folder: " + removed.error());
}

rt::String CorlithDisk::getRootPath() {
    if (!_foldersSet) setFolders();
    return _applicationRootPath;
}

rt::String CorlithDisk::getSourceRootPath() {
    if (!_foldersSet) setFolders();
    return _applicationSourcesDirectory;
}

const std::vector<rt::String>& CorlithDisk::getCachedExtensions() { return _cached_extensions; }

rt::String CorlithDisk::getWorkingDir() {
    if (_foldersSet) return _workingDir;
    return (isDESKTOP() && !_debugMode) ? _document_root : _document_source;
}

// ---- notices --------------------------------------------------------------------------------------------

void CorlithDisk::addEventListener(rt::StringView type, const rt::Listener& l, bool useCapture,
                                   int priority) {
    if (!_dispatcher) _dispatcher = std::make_unique<rt::EventDispatcher>();
    _dispatcher->addEventListener(type, l, useCapture, priority);
}

void CorlithDisk::removeEventListener(rt::StringView type, const rt::Listener& l, bool useCapture) {
    if (_dispatcher) _dispatcher->removeEventListener(type, l, useCapture);
}

bool CorlithDisk::dispatchEvent(rt::Event& e) { return _dispatcher ? _dispatcher->dispatchEvent(e) : true; }

}  // namespace pelmo
