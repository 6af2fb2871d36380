#include "platform/common/real_files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace rt::common {

namespace {

std::string quote(const fs::path& p) { return "\"" + p.string() + "\""; }

std::string errnoText(int err) { return std::strerror(err); }

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool startsWithNoCase(StringView s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = s[i];
        if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
        if (c != static_cast<unsigned char>(prefix[i])) return false;
    }
    return true;
}

// Writes all bytes to fd; false with errno set on failure.
bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string ensureParent(const fs::path& p) {
    fs::path parent = p.parent_path();
    if (parent.empty()) return "";
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return "cannot create folder " + quote(parent) + " for " + quote(p) + ": " + ec.message();
    return "";
}

// The name of a write in progress: "." + the target's name + kUnfinished + six characters of mkstemp.
constexpr std::string_view kUnfinished = ".partial-";

bool isUnfinishedName(std::string_view name) {
    if (name.size() < 1 + 1 + kUnfinished.size() + 6 || name.front() != '.') return false;
    std::string_view tail = name.substr(name.size() - 6);
    if (name.substr(name.size() - 6 - kUnfinished.size(), kUnfinished.size()) != kUnfinished) return false;
    return std::all_of(tail.begin(), tail.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// Temporary file beside the target, then rename: readers see the old content or the new, never a part.
std::string atomicWrite(const fs::path& p, std::string_view bytes, mode_t mode = 0644) {
    if (p.empty() || !p.has_filename()) return "cannot write " + quote(p) + ": not a file name";
    if (auto err = ensureParent(p); !err.empty()) return err;
    std::error_code ec;
    if (fs::is_directory(p, ec)) return "cannot write " + quote(p) + ": it is a folder";

    std::string tmpl =
        (p.parent_path() / ("." + p.filename().string() + std::string(kUnfinished) + "XXXXXX")).string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return "cannot write " + quote(p) + ": " + errnoText(errno);
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes);
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(tmpl.c_str(), p.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmpl.c_str());
        return "cannot write " + quote(p) + ": " + errnoText(err);
    }
    return "";
}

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
    thread_local dev_t noClone = 0;  // a device that refused a clone once refuses every one
    struct stat outSt {};
    if (::fstat(out, &outSt) == 0 && outSt.st_dev != noClone) {
        if (::ioctl(out, FICLONE, in) == 0) return true;
        if (errno == EOPNOTSUPP || errno == EXDEV || errno == EINVAL || errno == ENOTTY)
            noClone = outSt.st_dev;
    }
    off_t done = 0;
    while (done < size) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(size - done), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done == 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP ||
                              errno == EBADF || errno == EPERM))
                return false;
            err = errnoText(errno);
            return true;
        }
        if (n == 0) break;  // the source got shorter
        done += n;
    }
    return true;
}

std::string copyFile(const fs::path& from, const fs::path& to) {
    if (auto err = ensureParent(to); !err.empty()) return err;
    auto failed = [&](const std::string& why) {
        return "cannot copy " + quote(from) + " to " + quote(to) + ": " + why;
    };
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return failed(errnoText(errno));
    struct stat inSt {};
    if (::fstat(in, &inSt) != 0 || !S_ISREG(inSt.st_mode)) {
        int e = S_ISREG(inSt.st_mode) ? errno : EINVAL;
        ::close(in);
        return failed(errnoText(e));
    }
    const mode_t mode = inSt.st_mode & 0777;  // as cp: the source's permissions under the umask
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out < 0 && errno == EEXIST) {
        struct stat toSt {};
        if (::stat(to.c_str(), &toSt) == 0 && toSt.st_dev == inSt.st_dev && toSt.st_ino == inSt.st_ino) {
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
    if (!kernelCopy(in, out, inSt.st_size, err)) {
        // No kernel copy between these two: the library's (sendfile, else a read/write loop).
        ::close(out);
        ::close(in);
        std::error_code ec;
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        return ec ? failed(ec.message()) : "";
    }
    if (::close(out) != 0 && err.empty()) err = errnoText(errno);
    ::close(in);
    return err.empty() ? "" : failed(err);
}

std::string copyFolder(const fs::path& from, const fs::path& to) {
    if (isInside(to, from)) return "cannot copy " + quote(from) + " into itself (" + quote(to) + ")";
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) return "cannot create folder " + quote(to) + ": " + ec.message();
    fs::recursive_directory_iterator it(from, fs::directory_options::none, ec), end;
    if (ec) return "cannot list " + quote(from) + ": " + ec.message();
    for (; it != end; it.increment(ec)) {
        if (ec) return "cannot list " + quote(from) + ": " + ec.message();
        const fs::path& src = it->path();
        fs::path dst = to / src.lexically_relative(from);
        fs::file_status st = it->symlink_status(ec);
        if (ec) return "cannot read " + quote(src) + ": " + ec.message();
        if (fs::is_symlink(st)) {
            // A linked folder is kept as a link (following it could loop); a linked file is copied.
            if (fs::is_directory(src, ec)) {
                fs::remove(dst, ec);
                fs::copy_symlink(src, dst, ec);
                if (ec) return "cannot copy " + quote(src) + " to " + quote(dst) + ": " + ec.message();
                continue;
            }
            if (!fs::exists(src, ec)) continue;  // dangling
            if (auto err = copyFile(src, dst); !err.empty()) return err;
        } else if (fs::is_directory(st)) {
            fs::create_directories(dst, ec);
            if (ec) return "cannot create folder " + quote(dst) + ": " + ec.message();
        } else if (fs::is_regular_file(st)) {
            if (auto err = copyFile(src, dst); !err.empty()) return err;
        }
        // Sockets, pipes and devices are not content; they are left out.
    }
    return "";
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
    if (!host.empty() && !(host.size() == 9 && startsWithNoCase(host, "localhost"))) return std::nullopt;
    rest = rest.substr(slash);
    if (auto end = rest.find_first_of(u"?#"); end != StringView::npos) rest = rest.substr(0, end);

    // Escapes stand for UTF-8 bytes; unescaped characters are taken as they are.
    std::string bytes;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char16_t c = rest[i];
        if (c == u'%') {
            if (i + 2 >= rest.size()) return std::nullopt;
            int h = hexDigitValue(rest[i + 1]), l = hexDigitValue(rest[i + 2]);
            if (h < 0 || l < 0) return std::nullopt;
            char b = static_cast<char>(h * 16 + l);
            if (b == 0) return std::nullopt;
            bytes.push_back(b);
            i += 2;
        } else {
            std::size_t j = i;
            while (j < rest.size() && rest[j] != u'%') ++j;
            bytes += toUtf8(rest.substr(i, j - i));
            i = j - 1;
        }
    }
    return fs::path(bytes);
}

bool RealFiles::exists(const fs::path& p) const {
    std::error_code ec;
    return fs::exists(p, ec);
}

bool RealFiles::isDirectory(const fs::path& p) const {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

FileResult<std::string> RealFiles::readBytes(const fs::path& p) const {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {std::nullopt, "cannot read " + quote(p) + ": " + errnoText(errno)};
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return {std::nullopt, "cannot read " + quote(p) + ": it is a folder"};
    }
    std::string out;
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return {std::nullopt, "cannot read " + quote(p) + ": " + errnoText(err)};
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return {std::move(out), ""};
}

FileResult<String> RealFiles::readText(const fs::path& p) const {
    auto r = readBytes(p);
    if (!r.ok()) return {std::nullopt, r.error};
    std::string_view bytes = *r.value;
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return {fromUtf8(bytes), ""};
}

std::string RealFiles::writeText(const fs::path& p, StringView text) { return atomicWrite(p, toUtf8(text)); }

std::string RealFiles::writeBytes(const fs::path& p, std::string_view bytes) { return atomicWrite(p, bytes); }

std::string RealFiles::writePrivate(const fs::path& p, std::string_view bytes) {
    return atomicWrite(p, bytes, 0600);
}

FileResult<String> RealFiles::readUTF(const fs::path& p) const {
    auto r = readBytes(p);
    if (!r.ok()) return {std::nullopt, r.error};
    const std::string& b = *r.value;
    if (b.size() < 2) return {std::nullopt, "cannot read a UTF record from " + quote(p) + ": file too short"};
    std::size_t len = (static_cast<unsigned char>(b[0]) << 8) | static_cast<unsigned char>(b[1]);
    if (b.size() - 2 < len)
        return {std::nullopt, "cannot read a UTF record from " + quote(p) + ": " + std::to_string(len) +
                                  " bytes announced, " + std::to_string(b.size() - 2) + " present"};
    return {fromUtf8(std::string_view(b).substr(2, len)), ""};
}

std::string RealFiles::writeUTF(const fs::path& p, StringView text) {
    std::string bytes = toUtf8(text);
    if (bytes.size() > 0xFFFF)
        return "cannot write a UTF record to " + quote(p) + ": " + std::to_string(bytes.size()) +
               " bytes of text, at most 65535 fit";
    std::string rec;
    rec.reserve(bytes.size() + 2);
    rec.push_back(static_cast<char>(bytes.size() >> 8));
    rec.push_back(static_cast<char>(bytes.size() & 0xFF));
    rec += bytes;
    return atomicWrite(p, rec);
}

std::string RealFiles::copy(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::file_status st = fs::status(from, ec);
    if (ec || !fs::exists(st)) return "cannot copy " + quote(from) + ": no such file or folder";
    if (fs::is_directory(st)) return copyFolder(from, to);
    if (fs::is_directory(to, ec)) return "cannot copy " + quote(from) + " onto the folder " + quote(to);
    return copyFile(from, to);
}

std::string RealFiles::removeRecursive(const fs::path& p) {
    if (p.empty()) return "refusing to delete an empty path";
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec).lexically_normal();
    if (abs == abs.root_path()) return "refusing to delete the root folder " + quote(p);
    fs::remove_all(p, ec);
    if (ec) return "cannot delete " + quote(p) + ": " + ec.message();
    return "";
}

std::string RealFiles::createDirectories(const fs::path& p) {
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec) return "cannot create folder " + quote(p) + ": " + ec.message();
    if (!fs::is_directory(p, ec)) return "cannot create folder " + quote(p) + ": a file has that name";
    return "";
}

std::vector<fs::path> RealFiles::list(const fs::path& dir) const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

std::string RealFiles::removeUnfinished(const fs::path& dir) {
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec), end;
    if (ec) return ec == std::errc::no_such_file_or_directory ? "" : "cannot list " + quote(dir) + ": " + ec.message();
    std::vector<fs::path> found;
    for (; it != end; it.increment(ec)) {
        if (ec) return "cannot list " + quote(dir) + ": " + ec.message();
        if (it->is_regular_file(ec) && !it->is_symlink(ec) && isUnfinishedName(it->path().filename().string()))
            found.push_back(it->path());
    }
    for (const auto& f : found)
        if (!fs::remove(f, ec) && ec) return "cannot delete " + quote(f) + ": " + ec.message();
    return "";
}

}  // namespace rt::common
