// Files over the real file system, shared by every device. The four roots are given by the platform.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform/platform.h"

namespace rt::common {

struct FileRoots {
    std::filesystem::path install;
    std::filesystem::path storage;
    std::filesystem::path documents;
    std::filesystem::path temp;
    std::filesystem::path installCache{};  // empty: the install folder itself
};

// "file:///…" for an absolute form of p: every byte of its UTF-8 text other than unreserved characters
// and "/" is percent-escaped, so the address survives being put into HTML, script or another address.
String fileURLFromPath(const std::filesystem::path& p);
// The path of a "file:" address (empty host or "localhost"); nullopt for other schemes, bad escapes,
// escaped NUL bytes or relative paths. A query or fragment is dropped.
std::optional<std::filesystem::path> pathFromFileURL(StringView url);

// A file of a served folder, opened for reading: fd >= 0, or fd < 0 with `missing` (nothing there) or a
// refusal in `error` (outside its folder, through a link out of it, not a regular file).
struct ServedFile {
    int fd = -1;
    std::filesystem::path path;
    Files::Served as = Files::Served::Pages;
    bool missing = false;
    std::string error;
    // A page that carries what putInPages gave, read whole to put it in: its bytes, and no fd.
    std::optional<std::string> text;
    bool found() const { return fd >= 0 || text.has_value(); }
};

class RealFiles : public Files {
public:
    explicit RealFiles(FileRoots roots) : roots_(std::move(roots)) {}
    RealFiles(const RealFiles&) = delete;
    RealFiles& operator=(const RealFiles&) = delete;

    // With a scheme, files of served folders get the addresses "<scheme>://app/<name>/<path>", one origin
    // for all of them; without one (the default) every address stays a "file:" address.
    void setPageScheme(std::string scheme) { scheme_ = std::move(scheme); }
    const std::string& pageScheme() const { return scheme_; }
    // Opens the file an address of the page scheme names: the path is percent-decoded and must stay
    // inside its folder ("..", NUL and unknown folders are refused), and no link is followed out of it.
    // A document of a Pages folder (HTML, XHTML, SVG, XML) comes as its text, with what putInPages gave.
    ServedFile openServed(StringView url) const;
    // The origin every served folder shares, "<scheme>://app"; empty without a scheme.
    std::string pageOrigin() const { return scheme_.empty() ? std::string() : scheme_ + "://app"; }
    // Served pages carry the text, once a scheme is set; scripts and style sheets never do, as pages of
    // other origins may include them.
    bool putInPages(std::string placeholder, std::string text) override;
    // A text the web view shows as a page, with what putInPages gave.
    std::string pageText(std::string text) const;

    // A site: every file below `root` has the address baseURL + its escaped relative path (baseURL ends
    // in "/"), before any served folder. The browser build's files mirror the site it is served from.
    void setSite(std::filesystem::path root, std::string baseURL);

    void setRoots(FileRoots roots) { roots_ = std::move(roots); }
    const FileRoots& roots() const { return roots_; }

    std::filesystem::path installDir() const override { return roots_.install; }
    std::filesystem::path storageDir() const override { return roots_.storage; }
    std::filesystem::path installCacheDir() const override {
        return roots_.installCache.empty() ? roots_.install : roots_.installCache;
    }
    std::filesystem::path documentsDir() const override { return roots_.documents; }
    std::filesystem::path tempDir() const override { return roots_.temp; }
    String fileURL(const std::filesystem::path& p) const override;
    std::optional<std::filesystem::path> pathFromURL(StringView url) const override;
    void serve(const String& name, const std::filesystem::path& folder, Served as) override;
    // The addresses of the folders served as `as`, "<scheme>://app/<name>/", in the order served (none
    // without a scheme).
    std::vector<std::string> servedAddresses(Served as) const;

    bool exists(const std::filesystem::path& p) const override;
    bool isDirectory(const std::filesystem::path& p) const override;
    Kind kindOf(const std::filesystem::path& p) const override;
    std::optional<Stamp> stampOf(const std::filesystem::path& p) const override;
    Result<std::string> readBytes(const std::filesystem::path& p) const override;
    // A leading UTF-8 byte-order mark is dropped, so text read and written back carries none.
    Result<String> readText(const std::filesystem::path& p) const override;
    // Both create missing parent folders, as a write stream on a device does.
    Result<> writeText(const std::filesystem::path& p, StringView text) override;
    Result<> writeBytes(const std::filesystem::path& p, std::string_view bytes) override;
    Result<> writePrivate(const std::filesystem::path& p, std::string_view bytes) override;
    Result<String> readUTF(const std::filesystem::path& p) const override;
    // Text longer than 65535 UTF-8 bytes is refused: the record cannot hold it.
    Result<> writeUTF(const std::filesystem::path& p, StringView text) override;
    // A file onto a file, or a folder with all its contents into a folder; existing files are replaced.
    Result<> copy(const std::filesystem::path& from, const std::filesystem::path& to) override;
    // A missing path is not an error. The file-system root and empty paths are refused.
    Result<> removeRecursive(const std::filesystem::path& p) override;
    Result<> createDirectories(const std::filesystem::path& p) override;
    // The entries of dir (not recursive), sorted by name; empty when dir is not a readable folder.
    std::vector<std::filesystem::path> list(const std::filesystem::path& dir) const override;
    Result<> roomFor(const std::filesystem::path& source, const std::filesystem::path& target) const override;
    Result<> removeUnfinished(const std::filesystem::path& dir) override;

private:
    struct Folder {
        std::string name;
        std::filesystem::path path;  // absolute, normal form
        Served as;
    };
    const Folder* folderOf(const std::filesystem::path& p, std::filesystem::path& rel) const;
    // The folder and the decoded relative segments of a page-scheme address; nullptr when it is none.
    const Folder* parseServed(StringView url, std::vector<std::string>& segments, std::string& error) const;

    FileRoots roots_;
    std::string scheme_;
    std::string placeholder_, inPages_;
    std::vector<Folder> served_;
    std::filesystem::path siteRoot_;
    std::string siteURL_;
};

}  // namespace rt::common
