/*
 * Does file work on a POSIX disk and translates between paths and the addresses a web view or
 * browser uses for them. Text, byte and UTF-record writes go through one routine that fills a
 * temporary file and renames it; copies try the kernel's own copying first and fall back to
 * streaming. Folders registered by serve, together with the scheme, decide how fileURL builds an
 * address and how parseServed takes it apart again, for both pathFromURL and openServed.
 * openServed then opens the file beneath its folder and, for documents in page folders, returns
 * text with the placeholder filled in. Failures come back as results carrying the path and the
 * cause, not as exceptions thrown by this code.
 */
#include "platform/common/real_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
// The browser build keeps its files in memory (Emscripten's file system): no kernel copy, no openat2.
#ifndef __EMSCRIPTEN__
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace rt::common {

namespace {

std::string quote(const fs::path& p) { return "\"" + p.string() + "\""; }

std::string errnoText(int err) { return std::strerror(err); }

// The characters a URL may carry without escaping. The slash is not among them: the callers let it
// through themselves, because it separates path parts.
bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// A file the web view shows as a document that may run script.
bool isDocument(const fs::path& p) {
    // Judged by the extension alone, not by the content. It is lower-cased first so that
    // "INDEX.HTML" counts too; the cast keeps bytes above 127 from reaching tolower as negative
    // numbers, which is undefined.
    std::string ext = p.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".html" || ext == ".htm" || ext == ".xhtml" || ext == ".svg" || ext == ".xml";
}

// Lower-cases s but not the prefix, so the prefix must be given in lower case or a letter in it
// can never match.
bool startsWithNoCase(StringView s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (rt::asciiLower(s[i]) != static_cast<unsigned char>(prefix[i])) return false;
    }
    return true;
}

// Writes all bytes to fd; false with errno set on failure.
bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than offered, so the loop moves on by what was accepted. With
        // 10 bytes and a first result of 4, p advances by 4 and the next call offers the remaining
        // 6.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            // A signal arrived before anything was written; nothing is lost by trying again.
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Everything Pelmo writes is private to the user: folders it makes are 0700, files 0600.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Makes the missing folders of p, each owner-only; existing ones are left as they are.
std::error_code makeFolders(const fs::path& p) {
    std::error_code ec;
    if (p.empty() || fs::is_directory(p, ec)) return {};
    // Parents come first, by recursion: for "/a/b/c" with only "/a" present, "/a/b" is made and
    // then "/a/b/c". The test parent != p ends the recursion at the root, which is its own parent.
    if (auto parent = p.parent_path(); !parent.empty() && parent != p)
        if (auto e = makeFolders(parent)) return e;
    // EEXIST is no failure here: another process may have made the folder since the check, or the
    // path ends in a slash and the recursion has already made it.
    if (::mkdir(p.c_str(), kFolderMode) != 0 && errno != EEXIST) return {errno, std::generic_category()};
    // EEXIST also comes up when a plain file has the name. This second look tells the two apart,
    // and createDirectories words its message by the code returned here.
    if (!fs::is_directory(p, ec)) return std::make_error_code(std::errc::not_a_directory);
    return {};
}

// A bare file name has no parent path and belongs in the current folder, so there is nothing to
// create.
Result<> ensureParent(const fs::path& p) {
    fs::path parent = p.parent_path();
    if (parent.empty()) return {};
    if (auto ec = makeFolders(parent))
        return failure("cannot create folder " + quote(parent) + " for " + quote(p) + ": " + ec.message());
    return {};
}

// The name of a write in progress: "." + the target's name + kUnfinished + six characters of mkstemp.
constexpr std::string_view kUnfinished = ".partial-";

// Recognises the names atomicWrite gives its temporary files, for example
// ".save.xml.partial-a1B2c3". The least length is 17: the dot, one character of target name, the 9
// of the marker and 6 random ones. A change to the template in atomicWrite must be matched here,
// or removeUnfinished will no longer find the leftovers.
bool isUnfinishedName(std::string_view name) {
    if (name.size() < 1 + 1 + kUnfinished.size() + 6 || name.front() != '.') return false;
    // The six random characters are cut from the end, and the marker is then looked for directly
    // before them. A target name that itself contains the marker therefore causes no confusion.
    std::string_view tail = name.substr(name.size() - 6);
    if (name.substr(name.size() - 6 - kUnfinished.size(), kUnfinished.size()) != kUnfinished) return false;
    return std::all_of(tail.begin(), tail.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// Temporary file beside the target, then rename: readers see the old content or the new, never a part.
Result<> atomicWrite(const fs::path& p, std::string_view bytes, mode_t mode = kFileMode) {
    // A path ending in a slash has no file name and is refused before any folder is made.
    if (p.empty() || !p.has_filename()) return failure("cannot write " + quote(p) + ": not a file name");
    if (auto made = ensureParent(p); !made) return made;
    std::error_code ec;
    if (fs::is_directory(p, ec)) return failure("cannot write " + quote(p) + ": it is a folder");

    // The temporary file has to be in the target's own folder, because rename cannot cross file
    // systems. For "/d/a.xml" the template is "/d/.a.xml.partial-XXXXXX", and mkstemp replaces the
    // X's in place, so tmpl afterwards holds the real name.
    std::string tmpl =
        (p.parent_path() / ("." + p.filename().string() + std::string(kUnfinished) + "XXXXXX")).string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return failure("cannot write " + quote(p) + ": " + errnoText(errno));
    // fchmod sets the mode exactly, whatever the umask, and does so before any content is in the
    // file.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes);
    // Saved at once, since close and unlink below may overwrite errno before the message is built.
    int err = errno;
    // close can be the first call to report a failed write, on network file systems for instance.
    // Ignoring it could rename an incomplete file over a good one.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // The rename swaps the finished file in as one step. If a symbolic link stands at p, the link
    // itself is replaced and the file it pointed to stays as it was.
    if (ok && ::rename(tmpl.c_str(), p.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmpl.c_str());
        return failure("cannot write " + quote(p) + ": " + errnoText(err));
    }
    return {};
}

// Compares whole path parts after resolving links, so "/a/bc" is not inside "/a/b" although the
// text begins alike. A folder counts as inside itself. A path that cannot be resolved gives false.
bool isInside(const fs::path& inner, const fs::path& outer) {
    std::error_code ec;
    fs::path a = fs::weakly_canonical(inner, ec);
    if (ec) return false;
    fs::path b = fs::weakly_canonical(outer, ec);
    if (ec) return false;
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty()) continue;  // trailing separator
        if (ai == a.end() || *ai != *bi) return false;
    }
    return true;
}

// The kernel's own copy: a clone of the blocks where the file system shares them (FICLONE), otherwise
// copy_file_range (in-kernel, server-side on network file systems). false with errno when neither applies
// before anything was copied, so the caller can fall back; a failure part-way is reported through `err`.
bool kernelCopy(int in, int out, off_t size, std::string& err) {
#ifdef __EMSCRIPTEN__
    (void)in, (void)out, (void)size, (void)err;
    // ENOSYS with a false result sends copyFile on to streamCopy.
    errno = ENOSYS;
    return false;
#else
    thread_local dev_t noClone = 0;  // a device that refused a clone once refuses every one
    struct stat outSt {};
    // Remembering the refusing device saves one useless ioctl for every further file when a whole
    // folder is copied. The memory is per thread and holds one device, the latest to refuse.
    if (::fstat(out, &outSt) == 0 && outSt.st_dev != noClone) {
        // A clone takes over the complete content in one step, so there is nothing left to copy.
        if (::ioctl(out, FICLONE, in) == 0) return true;
        if (errno == EOPNOTSUPP || errno == EXDEV || errno == EINVAL || errno == ENOTTY)
            noClone = outSt.st_dev;
    }
    off_t done = 0;
    while (done < size) {
        // Null offsets make the call use and advance both descriptors' own positions, so each
        // round continues where the last one stopped.
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(size - done), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Falling back is allowed only while nothing has been copied. Both positions are then
            // still at the start, and streamCopy can begin from there; after a partial copy the
            // error is final.
            if (done == 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP ||
                              errno == EBADF || errno == EPERM))
                return false;
            err = errnoText(errno);
            // True means that the kernel path has dealt with the file, not that it succeeded: the
            // caller has to look at err as well.
            return true;
        }
        if (n == 0) break;  // the source got shorter
        done += n;
    }
    return true;
#endif
}

// No kernel copy between these two (another file system): sendfile, else a read/write loop, to the end of
// the source. The library's copy_file would do the same but report a write refused part-way (a full disk)
// as "Input/output error"; this names the cause. "" on success.
std::string streamCopy(int in, int out) {
#ifdef __EMSCRIPTEN__
    bool viaSendfile = false;
#else
    bool viaSendfile = true;
#endif
    // Set once some data has gone through. After that, EINVAL or ENOSYS is a real error and no
    // longer a sign that sendfile does not suit these files.
    bool any = false;
    char buf[64 * 1024];
    for (;;) {
        ssize_t n;
        if (viaSendfile) {
#ifndef __EMSCRIPTEN__
            // Asks for up to 1 GiB at a time; the call may send less. The loop goes on until a
            // result of 0 marks the end of the source.
            n = ::sendfile(out, in, nullptr, 1 << 30);
#else
            n = -1;
#endif
            if (n < 0 && !any && (errno == EINVAL || errno == ENOSYS)) {
                viaSendfile = false;
                continue;
            }
        } else {
            n = ::read(in, buf, sizeof buf);
            // A failed write is turned into n = -1 so that it takes the same way out as a failed
            // read, with errno still naming the cause, such as a full disk.
            if (n > 0 && !writeAll(out, std::string_view(buf, static_cast<std::size_t>(n)))) n = -1;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return errnoText(errno);
        }
        if (n == 0) return "";
        any = true;
    }
}

// Copies one regular file. The target is first opened as a new file, and its folder or an existing
// target is looked into only if that open fails, which keeps the common case of a fresh copy
// short.
Result<> copyFile(const fs::path& from, const fs::path& to) {
    auto failed = [&](const std::string& why) {
        return failure("cannot copy " + quote(from) + " to " + quote(to) + ": " + why);
    };
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a pipe must not stall the copy
    if (in < 0) return failed(errnoText(errno));
    struct stat inSt {};
    if (::fstat(in, &inSt) != 0 || !S_ISREG(inSt.st_mode)) {
        int e = S_ISREG(inSt.st_mode) ? errno : EINVAL;
        ::close(in);
        return failed(errnoText(e));
    }
    // Of the source's permissions only the owner's execute bit is kept: 0755 becomes 0700, and
    // 0644 becomes 0600.
    const mode_t mode = kFileMode | (inSt.st_mode & S_IXUSR);  // private; an executable stays one
    // O_EXCL makes an existing target fail with EEXIST instead of being opened and written over,
    // which leads to the checks below.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out < 0 && errno == ENOENT) {  // its folder is not there yet (asked only then: one look less a file)
        if (auto made = ensureParent(to); !made) {
            ::close(in);
            return made;
        }
        out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    }
    if (out < 0 && errno == EEXIST) {
        struct stat toSt {};
        // stat follows links, so a target that is a link to the source is recognised as the same
        // file. A link leading nowhere makes known false and is simply replaced.
        const bool known = ::stat(to.c_str(), &toSt) == 0;
        if (known && S_ISDIR(toSt.st_mode)) {
            ::close(in);
            return failure("cannot copy " + quote(from) + " onto the folder " + quote(to));
        }
        // Device and inode number together identify a file, whatever names lead to it. This test
        // must stay ahead of the unlink below, which could otherwise remove the source itself.
        if (known && toSt.st_dev == inSt.st_dev && toSt.st_ino == inSt.st_ino) {
            ::close(in);
            return failed("it is the same file");
        }
        // A new file replaces the old one rather than the old one truncated: ext4 flushes a file that was
        // truncated to zero when it closes, which makes overwriting a whole folder several times slower.
        ::unlink(to.c_str());
        out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    }
    if (out < 0) {
        int e = errno;
        ::close(in);
        return failed(errnoText(e));
    }
    std::string err;
    // kernelCopy returning false means that nothing was copied and err is still empty; streamCopy
    // then does the whole job.
    if (!kernelCopy(in, out, inSt.st_size, err)) err = streamCopy(in, out);
    // An error reported by close counts as a failed copy, but it does not replace an earlier
    // cause.
    if (::close(out) != 0 && err.empty()) err = errnoText(errno);
    ::close(in);
    if (!err.empty()) return failed(err);
    return {};
}

// Merges into an existing target: files of the same name are replaced, others there are left
// alone.
Result<> copyFolder(const fs::path& from, const fs::path& to) {
    // Copying a folder into itself would keep adding new entries to the tree being walked. The
    // test also catches source and target being the same folder.
    if (isInside(to, from)) return failure("cannot copy " + quote(from) + " into itself (" + quote(to) + ")");
    std::error_code ec;
    if (auto e = makeFolders(to)) return failure("cannot create folder " + quote(to) + ": " + e.message());
    fs::recursive_directory_iterator it(from, fs::directory_options::none, ec), end;
    if (ec) return failure("cannot list " + quote(from) + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) return failure("cannot list " + quote(from) + ": " + ec.message());
        const fs::path& src = it->path();
        // The path below the source is hung under the target: with from "/g" and to "/h",
        // "/g/art/a.png" goes to "/h/art/a.png".
        fs::path dst = to / src.lexically_relative(from);
        // symlink_status looks at the entry itself. The plain status would follow a link and
        // report what it points to, and the link test below would never be true.
        fs::file_status st = it->symlink_status(ec);
        if (ec) return failure("cannot read " + quote(src) + ": " + ec.message());
        if (fs::is_symlink(st)) {
            // Regular files and folders only: a link could lead anywhere, or back into the tree.
            continue;
        } else if (fs::is_directory(st)) {
            if (auto e = makeFolders(dst))
                return failure("cannot create folder " + quote(dst) + ": " + e.message());
        } else if (fs::is_regular_file(st)) {
            if (auto copied = copyFile(src, dst); !copied) return copied;
        }
        // Sockets, pipes and devices are not content; they are left out.
    }
    return {};
}

}  // namespace

String fileURLFromPath(const fs::path& p) {
    std::error_code ec;
    fs::path abs = p.is_absolute() ? p : fs::absolute(p, ec);
    std::string bytes = abs.lexically_normal().generic_string();
    static const char* hex = "0123456789ABCDEF";
    String out = u"file://";
    out.reserve(out.size() + bytes.size());
    for (unsigned char c : bytes) {
        if (unreserved(c) || c == '/') {
            out.push_back(c);
        } else {
            out.push_back(u'%');
            out.push_back(static_cast<char16_t>(hex[c >> 4]));
            out.push_back(static_cast<char16_t>(hex[c & 15]));
        }
    }
    return out;
}

std::optional<fs::path> pathFromFileURL(StringView url) {
    if (!startsWithNoCase(url, "file://")) return std::nullopt;
    StringView rest = url.substr(7);
    std::size_t slash = rest.find(u'/');
    if (slash == StringView::npos) return std::nullopt;
    StringView host = rest.substr(0, slash);
    // The length test makes this a full comparison; by itself the prefix test would also accept a
    // host such as "localhost2".
    if (!host.empty() && !(host.size() == 9 && startsWithNoCase(host, "localhost"))) return std::nullopt;
    rest = rest.substr(slash);
    // Query and fragment are cut before decoding, so an escaped "%3F" remains a question mark
    // within the file name.
    if (auto end = rest.find_first_of(u"?#"); end != StringView::npos) rest = rest.substr(0, end);

    // Escapes stand for UTF-8 bytes; unescaped characters are taken as they are.
    auto bytes = percentDecodedStrict(toUtf8(rest));
    if (!bytes) return std::nullopt;
    return fs::path(*bytes);
}

bool RealFiles::exists(const fs::path& p) const {
    std::error_code ec;
    return fs::exists(p, ec);
}

bool RealFiles::isDirectory(const fs::path& p) const {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Uses lstat, so a link is reported as a link and not as what it points to. Failure to look at the
// path, whatever the reason, counts as Missing.
Files::Kind RealFiles::kindOf(const fs::path& p) const {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return Kind::Missing;
    if (S_ISLNK(st.st_mode)) return Kind::Link;
    if (S_ISDIR(st.st_mode)) return Kind::Folder;
    if (S_ISREG(st.st_mode)) return Kind::File;
    return Kind::Other;
}

// A stamp for noticing changes, given for regular files only; links are not followed. The change
// time and the inode number help where size and modification time are equal: atomicWrite, for one,
// puts a new inode in place.
std::optional<Files::Stamp> RealFiles::stampOf(const fs::path& p) const {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // Seconds and nanoseconds joined into one number: 2 s and 5 ns give 2000000005. The widening
    // to 64 bits has to come before the multiplication.
    const auto ns = [](const timespec& t) { return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return Stamp{std::uint64_t(st.st_size), ns(st.st_mtim), ns(st.st_ctim), std::uint64_t(st.st_ino)};
}

// ---- served folders -------------------------------------------------------------------------------

namespace {

constexpr std::string_view kServedHost = "app";

std::string escapedPath(const std::string& bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (unreserved(c) || c == '/') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

}  // namespace

// Registers a folder under a name; a name already in use is given to the new folder. A relative
// path is fixed against the current directory now, so changing that directory later does not move
// the served folder.
void RealFiles::serve(const String& name, const fs::path& folder, Served as) {
    std::string n = toUtf8(name);
    std::error_code ec;
    fs::path abs = (folder.is_absolute() ? folder : fs::absolute(folder, ec)).lexically_normal();
    // A trailing slash leaves an empty file name; dropping it turns "/g/art/" into "/g/art", the
    // form the comparisons in folderOf work with.
    if (!abs.has_filename()) abs = abs.parent_path();
    std::erase_if(served_, [&](const Folder& f) { return f.name == n; });
    served_.push_back({n, abs, as});
}

std::vector<std::string> RealFiles::servedAddresses(Served as) const {
    std::vector<std::string> out;
    if (scheme_.empty()) return out;
    for (const auto& f : served_)
        if (f.as == as)
            out.push_back(scheme_ + "://" + std::string(kServedHost) + "/" + escapedPath(f.name) + "/");
    return out;
}

// Finds the served folder that holds p and puts the path below it in rel. If served folders are
// nested, the longest path wins: with "/g" and "/g/art" both served, "/g/art/a.png" belongs to the
// second, with rel "a.png". The comparison goes by text and resolves no links.
const RealFiles::Folder* RealFiles::folderOf(const fs::path& p, fs::path& rel) const {
    std::error_code ec;
    fs::path abs = (p.is_absolute() ? p : fs::absolute(p, ec)).lexically_normal();
    const Folder* best = nullptr;
    for (const auto& f : served_) {
        fs::path r = abs.lexically_relative(f.path);
        // A result starting with ".." means that p is outside this folder, and an empty one that
        // no relative path exists.
        if (r.empty() || *r.begin() == "..") continue;
        if (!best || f.path.native().size() > best->path.native().size()) {
            best = &f;
            // For the folder itself the relative path is "."; it becomes empty so that fileURL
            // adds nothing after the folder's name.
            rel = r == "." ? fs::path() : r;
        }
    }
    return best;
}

void RealFiles::setSite(fs::path root, std::string baseURL) {
    std::error_code ec;
    siteRoot_ = (root.is_absolute() ? root : fs::absolute(root, ec)).lexically_normal();
    if (!siteRoot_.has_filename()) siteRoot_ = siteRoot_.parent_path();
    siteURL_ = std::move(baseURL);
}

// Tries the site first, then the served folders, and last a plain file address. A slash at the end
// of p is kept, since a base address without it would resolve relative links one level too high.
String RealFiles::fileURL(const fs::path& p) const {
    if (!siteURL_.empty()) {
        std::error_code ec;
        fs::path abs = (p.is_absolute() ? p : fs::absolute(p, ec)).lexically_normal();
        fs::path rel = abs.lexically_relative(siteRoot_);
        if (!rel.empty() && *rel.begin() != "..") {
            std::string url = siteURL_;
            // The relative path is appended without a separator, so the base URL given to setSite
            // must end with its own slash.
            if (rel != ".") url += escapedPath(rel.generic_string());
            if (!p.empty() && p.native().back() == '/' && url.back() != '/') url += '/';
            return fromUtf8(url);
        }
    }
    fs::path rel;
    const Folder* f = scheme_.empty() ? nullptr : folderOf(p, rel);
    if (!f) return fileURLFromPath(p);
    std::string url = scheme_ + "://" + std::string(kServedHost) + "/" + escapedPath(f->name);
    if (!rel.empty()) url += "/" + escapedPath(rel.generic_string());
    if (!p.empty() && p.native().back() == '/' && url.back() != '/') url += '/';
    return fromUtf8(url);
}

// Splits a served address into its folder and the decoded path parts below it. There are two kinds
// of nullptr: with error left empty, the address is not of this scheme and host and may be tried
// as something else; with error set, it is one but cannot be used. The caller passes error in
// empty, and should use segments only when a folder is returned.
const RealFiles::Folder* RealFiles::parseServed(StringView url, std::vector<std::string>& segments,
                                                std::string& error) const {
    if (scheme_.empty()) return nullptr;
    const std::string prefix = scheme_ + "://" + std::string(kServedHost) + "/";
    if (!startsWithNoCase(url, prefix)) return nullptr;
    StringView rest = url.substr(prefix.size());
    if (auto end = rest.find_first_of(u"?#"); end != StringView::npos) rest = rest.substr(0, end);
    auto slash = rest.find(u'/');
    std::string name = toUtf8(rest.substr(0, slash));
    rest = slash == StringView::npos ? StringView() : rest.substr(slash + 1);
    const Folder* folder = nullptr;
    for (const auto& f : served_)
        if (f.name == name) folder = &f;
    if (!folder) {
        error = "no such folder";
        return nullptr;
    }
    // Decoding comes before the split into parts, so "%2E%2E" is caught as ".." below and "%2F"
    // separates parts like a plain slash.
    auto bytes = percentDecodedStrict(toUtf8(rest));
    if (!bytes) {
        error = "a bad or NUL escape";
        return nullptr;
    }
    std::size_t from = 0;
    // The bound includes the size itself, so the piece after the last slash is handled too; from
    // then becomes size + 1 and ends the loop.
    while (from <= bytes->size()) {
        std::size_t to = bytes->find('/', from);
        if (to == std::string::npos) to = bytes->size();
        std::string seg = bytes->substr(from, to - from);
        if (seg == "..") {
            error = "it leads outside its folder";
            return nullptr;
        }
        // Empty parts and "." add nothing: "a//./b" gives "a" and "b".
        if (!seg.empty() && seg != ".") segments.push_back(std::move(seg));
        from = to + 1;
    }
    return folder;
}

// The reverse of fileURL, in the same order: site, served folder, file address. The path is put
// together from the address alone; the file need not exist.
std::optional<fs::path> RealFiles::pathFromURL(StringView url) const {
    if (!siteURL_.empty() && url.size() >= siteURL_.size() &&
        std::equal(siteURL_.begin(), siteURL_.end(), url.begin(),
                   [](char a, char16_t b) { return char16_t(static_cast<unsigned char>(a)) == b; })) {
        StringView rest = url.substr(siteURL_.size());
        if (auto end = rest.find_first_of(u"?#"); end != StringView::npos) rest = rest.substr(0, end);
        auto bytes = percentDecodedStrict(toUtf8(rest));
        if (!bytes) return std::nullopt;
        fs::path p = siteRoot_;
        std::size_t from = 0;
        while (from <= bytes->size()) {
            std::size_t to = bytes->find('/', from);
            if (to == std::string::npos) to = bytes->size();
            std::string seg = bytes->substr(from, to - from);
            if (seg == "..") return std::nullopt;  // never above the site
            if (!seg.empty() && seg != ".") p /= seg;
            from = to + 1;
        }
        return p;
    }
    std::vector<std::string> segments;
    std::string error;
    if (const Folder* f = parseServed(url, segments, error)) {
        fs::path p = f->path;
        for (const auto& s : segments) p /= s;
        return p;
    }
    // An error means a served address that is unusable, so it must not go on to be tried as a file
    // address.
    if (!error.empty()) return std::nullopt;
    return pathFromFileURL(url);
}

// Opens what a served address names, looking up each part below the folder without ever leaving
// it. The outcome is one of three: missing for something not there, including folders; error for
// an address or file that is refused; otherwise an open descriptor in fd or, for a filled-in page,
// its content in text. An fd handed over is not closed here.
ServedFile RealFiles::openServed(StringView url) const {
    ServedFile out;
    std::vector<std::string> segments;
    const Folder* f = parseServed(url, segments, out.error);
    if (!f) {
        if (out.error.empty()) out.error = "not an address of a served folder";
        // An unknown folder name is reported as missing and not as an error. This goes by the
        // wording set in parseServed, so the two strings must stay the same.
        if (out.error == "no such folder") out.missing = true, out.error.clear();
        return out;
    }
    out.as = f->as;
    out.path = f->path;
    std::string rel;
    for (const auto& s : segments) {
        out.path /= s;
        rel += (rel.empty() ? "" : "/") + s;
    }
    // The address names the served folder itself, and there is no file to give.
    if (rel.empty()) {
        out.missing = true;
        return out;
    }
    int dir = ::open(f->path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        out.missing = true;
        return out;
    }
    // Resolved below the folder: a link may point within it, never out of it (nor through /proc).
#ifdef __EMSCRIPTEN__
    errno = ENOSYS;
    int fd = -1;
#else
    open_how how{};
    // O_NONBLOCK keeps the open from waiting on a pipe with no writer, and O_NOCTTY keeps a
    // terminal from becoming the process's own. Both kinds are then turned away by the
    // regular-file check below.
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int fd = int(::syscall(SYS_openat2, dir, rel.c_str(), &how, sizeof how));
#endif
    if (fd < 0 && errno == ENOSYS) {
        // An older kernel: every part of the path opened without following a link.
        int at = ::dup(dir);
        // Descends one part at a time, each opened relative to the folder before it. The walk
        // starts from a duplicate of dir because the loop closes every descriptor it has stepped
        // through, while dir is closed separately afterwards.
        fd = -1;
        for (std::size_t i = 0; at >= 0 && i < segments.size(); ++i) {
            bool last = i + 1 == segments.size();
            // Parts before the last have to be folders and are opened with O_PATH, which is enough
            // to look up the next name; the last is opened for reading. O_NOFOLLOW applies to all
            // of them, so here even a link that stays within the folder is not followed.
            int next = ::openat(
                at, segments[i].c_str(),
                (last ? O_RDONLY | O_NONBLOCK | O_NOCTTY : O_PATH | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC);
            // Kept across the close, so that the reason for a failed open survives until it is
            // read after the loop.
            int e = errno;
            ::close(at);
            errno = e;
            if (last) fd = next;
            // Becomes -1 after the last part or a failed open, and either way ends the loop.
            at = last ? -1 : next;
        }
        if (at >= 0) ::close(at);
    }
    // Taken before dir is closed, which could change errno.
    int err = errno;
    ::close(dir);
    if (fd < 0) {
        if (err == ENOENT || err == ENOTDIR)
            out.missing = true;
        else if (err == EXDEV || err == ELOOP)
            out.error = "a link leads out of its folder";
        else
            out.error = errnoText(err);
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Opening a folder for reading succeeds, so folders are sorted out here; they count as
        // missing, while pipes and devices are an error.
        if (S_ISDIR(st.st_mode))
            out.missing = true;
        else
            out.error = "not a regular file";
        return out;
    }
    out.fd = fd;
    // Applies to folders served as pages and only once putInPages has set a placeholder. Other
    // files are passed on as an open descriptor, unread.
    if (out.as == Served::Pages && !placeholder_.empty() && isDocument(out.path)) {
        // Read now: the page gets the text as it is served, so no file holds it.
        std::string bytes(std::size_t(st.st_size), '\0');
        std::size_t got = 0;
        int err = 0;
        while (got < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) err = errno;
            if (n <= 0) break;
            got += std::size_t(n);
        }
        ::close(fd);
        out.fd = -1;
        if (err) {
            out.error = "cannot read it: " + errnoText(err);
            return out;
        }
        // The file may have become shorter since its size was taken; without this the text would
        // end in NUL bytes.
        bytes.resize(got);
        out.text = pageText(std::move(bytes));
    }
    return out;
}

// Refuses, changing nothing, when no scheme is set or the placeholder is empty. An empty
// placeholder would be found at every position of a text.
bool RealFiles::putInPages(std::string placeholder, std::string text) {
    if (scheme_.empty() || placeholder.empty()) return false;
    placeholder_ = std::move(placeholder);
    inPages_ = std::move(text);
    return true;
}

std::string RealFiles::pageText(std::string text) const {
    if (placeholder_.empty()) return text;
    // The search resumes behind the inserted text, so a placeholder occurring within that text is
    // not replaced again and cannot keep the loop going for ever.
    for (std::size_t at = text.find(placeholder_); at != std::string::npos;
         at = text.find(placeholder_, at + inPages_.size()))
        text.replace(at, placeholder_.size(), inPages_);
    return text;
}

Result<std::string> RealFiles::readBytes(const fs::path& p) const {
    // Never waits on a pipe, and never reads a device without end.
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return failure("cannot read " + quote(p) + ": " + errnoText(errno));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        ::close(fd);
        return failure("cannot read " + quote(p) + ": " +
                       (S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file"));
    }
    std::string out;
    // The size is merely a hint that saves reallocations; the loop below reads until the end,
    // whatever the size said.
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return failure("cannot read " + quote(p) + ": " + errnoText(err));
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

Result<String> RealFiles::readText(const fs::path& p) const {
    auto r = readBytes(p);
    if (!r) return failure(r.error());
    std::string_view bytes = *r;
    // Drops a UTF-8 byte order mark, which would otherwise become an invisible first character of
    // the text.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return fromUtf8(bytes);
}

Result<> RealFiles::writeText(const fs::path& p, StringView text) { return atomicWrite(p, toUtf8(text)); }

Result<> RealFiles::writeBytes(const fs::path& p, std::string_view bytes) { return atomicWrite(p, bytes); }

Result<> RealFiles::writePrivate(const fs::path& p, std::string_view bytes) {
    return atomicWrite(p, bytes, 0600);
}

Result<String> RealFiles::readUTF(const fs::path& p) const {
    auto r = readBytes(p);
    if (!r) return failure(r.error());
    const std::string& b = *r;
    if (b.size() < 2) return failure("cannot read a UTF record from " + quote(p) + ": file too short");
    // The record starts with its length in two bytes, high byte first: 0x01 0x02 announces 258
    // bytes. The casts keep bytes above 127 from counting as negative. Bytes after the announced
    // length are ignored.
    std::size_t len = (static_cast<unsigned char>(b[0]) << 8) | static_cast<unsigned char>(b[1]);
    if (b.size() - 2 < len)
        return failure("cannot read a UTF record from " + quote(p) + ": " + std::to_string(len) +
                       " bytes announced, " + std::to_string(b.size() - 2) + " present");
    return fromUtf8(std::string_view(b).substr(2, len));
}

Result<> RealFiles::writeUTF(const fs::path& p, StringView text) {
    std::string bytes = toUtf8(text);
    // The limit applies to UTF-8 bytes, not characters, since two length bytes can express at most
    // 65535. It is checked before anything is written, so a text that is too long leaves the old
    // file untouched.
    if (bytes.size() > 0xFFFF)
        return failure("cannot write a UTF record to " + quote(p) + ": " + std::to_string(bytes.size()) +
                       " bytes of text, at most 65535 fit");
    std::string rec;
    rec.reserve(bytes.size() + 2);
    rec.push_back(static_cast<char>(bytes.size() >> 8));
    rec.push_back(static_cast<char>(bytes.size() & 0xFF));
    rec += bytes;
    return atomicWrite(p, rec);
}

// status follows links, so a link given as the source is copied as the file or folder it leads to,
// whereas copyFolder skips the links it meets inside.
Result<> RealFiles::copy(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::file_status st = fs::status(from, ec);
    if (ec || !fs::exists(st)) return failure("cannot copy " + quote(from) + ": no such file or folder");
    if (fs::is_directory(st)) return copyFolder(from, to);
    return copyFile(from, to);  // which refuses to copy onto a folder
}

Result<> RealFiles::removeRecursive(const fs::path& p) {
    if (p.empty()) return failure("refusing to delete an empty path");
    std::error_code ec;
    // Made absolute and normalised for the check, so that spellings such as "/a/.." are recognised
    // as the root too.
    fs::path abs = fs::absolute(p, ec).lexically_normal();
    if (abs == abs.root_path()) return failure("refusing to delete the root folder " + quote(p));
    // A path that does not exist is no error: the wanted state is already there. Links are removed
    // themselves, not what they point to.
    fs::remove_all(p, ec);
    if (ec) return failure("cannot delete " + quote(p) + ": " + ec.message());
    return {};
}

Result<> RealFiles::createDirectories(const fs::path& p) {
    if (auto e = makeFolders(p)) {
        if (e == std::errc::not_a_directory)
            return failure("cannot create folder " + quote(p) + ": a file has that name");
        return failure("cannot create folder " + quote(p) + ": " + e.message());
    }
    return {};
}

// An estimate made before copying, so that a full or read-only disk is reported before the work
// starts. It reserves nothing, and the copy can still run out of room.
Result<> RealFiles::roomFor(const fs::path& source, const fs::path& target) const {
    std::error_code ec;
    fs::path at = target;  // the nearest folder that exists: where the copy's folders will be made
    while (!fs::is_directory(at, ec) && at.has_relative_path()) at = at.parent_path();
    struct statvfs vs {};
    if (::statvfs(at.c_str(), &vs) != 0) return {};  // nothing known: the writes will tell
    if ((vs.f_flag & ST_RDONLY) || (::access(at.c_str(), W_OK) != 0 && errno == EROFS))
        return failure("read-only: the file system of " + quote(at) + " is mounted read-only");
    // The files as they are, a margin for what preparing adds to each, and room for one more folder.
    std::uintmax_t need = 64 * 1024;
    // The kind comes with the listing; only the size needs a look at each file. (A link to a file counts
    // as a file: the estimate errs on the side of room.)
    for (fs::recursive_directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        // Two files of 1000 bytes need 65536 + 2 * (1000 + 8192) = 83920 bytes. The separate error
        // code keeps one entry of unknown kind from ending the walk, which stops on ec.
        std::error_code kindError;
        if (it->is_regular_file(kindError)) need += it->file_size(ec) + 8 * 1024;
    }
    // f_bavail counts the blocks ordinary users may take, without those reserved for root;
    // f_frsize is the unit it is counted in.
    const std::uintmax_t free = std::uintmax_t(vs.f_bavail) * vs.f_frsize;
    if (free < need)
        return failure("no space left: " + quote(at) + " has " + std::to_string(free) +
                       " bytes free, the game needs " + std::to_string(need));
    return {};
}

// The entries directly in the folder, sorted because the system returns them in no fixed order. A
// folder that cannot be read gives an empty list, the same as an empty one.
std::vector<fs::path> RealFiles::list(const fs::path& dir) const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

// Clears away temporary files that atomicWrite left behind when it was cut short, in dir and the
// folders below. It cannot tell them from a write still running, so it must not be called while
// one is under way there. A folder that does not exist has nothing to clear.
Result<> RealFiles::removeUnfinished(const fs::path& dir) {
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec), end;
    if (ec == std::errc::no_such_file_or_directory) return {};
    if (ec) return failure("cannot list " + quote(dir) + ": " + ec.message());
    // Collected first and deleted afterwards, so that the folders do not change while they are
    // being walked.
    std::vector<fs::path> found;
    for (; it != end; it.increment(ec)) {
        if (ec) return failure("cannot list " + quote(dir) + ": " + ec.message());
        // is_regular_file follows links, so the second test is needed to leave a link to a file
        // alone.
        if (it->is_regular_file(ec) && !it->is_symlink(ec) &&
            isUnfinishedName(it->path().filename().string()))
            found.push_back(it->path());
    }
    // remove returns false without an error when the file has already gone, and that is accepted.
    for (const auto& f : found)
        if (!fs::remove(f, ec) && ec) return failure("cannot delete " + quote(f) + ": " + ec.message());
    return {};
}

}  // namespace rt::common
