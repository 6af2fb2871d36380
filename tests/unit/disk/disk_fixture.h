// The local content disk on the simulated device, with a file service that records what it is asked
// (so a test can see exactly what a start costs) and can be told to fail on a given file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pelmo/bridge/CorlithDisk.h"
#include "pelmo/bridge/CorlithDiskEvent.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/result.h"

namespace disktest {

namespace fs = std::filesystem;

class RecordingFiles : public rt::common::RealFiles {
public:
    using RealFiles::RealFiles;

    mutable std::vector<std::string> ops;  // "<operation> <path below the platform's folder>"
    fs::path base;
    std::string failRead;   // a file (relative to base) whose reading fails as if unreadable
    std::string failWrite;  // a file (relative to base) whose writing fails as on a full disk

    std::string rel(const fs::path& p) const { return p.lexically_relative(base).generic_string(); }
    // Operations built on others (readUTF reads the bytes) count once.
    void note(const char* op, const fs::path& p) const {
        if (nested == 0) ops.push_back(std::string(op) + " " + rel(p));
    }
    template <class F>
    auto once(const char* op, const fs::path& p, F&& f) const {
        note(op, p);
        ++nested;
        auto r = f();
        --nested;
        return r;
    }

    bool exists(const fs::path& p) const override {
        note("exists", p);
        return RealFiles::exists(p);
    }
    bool isDirectory(const fs::path& p) const override {
        note("isDirectory", p);
        return RealFiles::isDirectory(p);
    }
    rt::Result<std::string> readBytes(const fs::path& p) const override {
        note("read", p);
        if (rel(p) == failRead) return rt::failure("cannot read \"" + p.string() + "\": Permission denied");
        return RealFiles::readBytes(p);
    }
    rt::Result<rt::String> readText(const fs::path& p) const override {
        return once("readText", p, [&] { return RealFiles::readText(p); });
    }
    rt::Result<rt::String> readUTF(const fs::path& p) const override {
        return once("readUTF", p, [&] { return RealFiles::readUTF(p); });
    }
    rt::Result<> writeText(const fs::path& p, rt::StringView text) override {
        note("writeText", p);
        if (rel(p) == failWrite) return full(p);
        return RealFiles::writeText(p, text);
    }
    rt::Result<> writeBytes(const fs::path& p, std::string_view bytes) override {
        note("write", p);
        if (rel(p) == failWrite) return full(p);
        return RealFiles::writeBytes(p, bytes);
    }
    rt::Result<> writeUTF(const fs::path& p, rt::StringView text) override {
        note("writeUTF", p);
        if (rel(p) == failWrite) return full(p);
        return RealFiles::writeUTF(p, text);
    }
    rt::Result<> copy(const fs::path& from, const fs::path& to) override {
        note("copy", to);
        if (rel(to) == failWrite) return full(to);
        return RealFiles::copy(from, to);
    }
    rt::Result<> removeRecursive(const fs::path& p) override {
        note("remove", p);
        return RealFiles::removeRecursive(p);
    }
    rt::Result<> createDirectories(const fs::path& p) override {
        note("mkdir", p);
        return RealFiles::createDirectories(p);
    }
    rt::Result<> roomFor(const fs::path& source, const fs::path& target) const override {
        if (noRoom.empty()) return RealFiles::roomFor(source, target);
        return rt::failure(noRoom);
    }
    std::string noRoom;  // the cause roomFor reports, as a full or read-only disk would

    std::vector<fs::path> list(const fs::path& dir) const override {
        note("list", dir);
        return RealFiles::list(dir);
    }

private:
    mutable int nested = 0;
    static rt::Failure full(const fs::path& p) {
        return rt::failure("cannot write \"" + p.string() + "\": No space left on device");
    }
};

class DiskSim : public rt::sim::SimPlatform {
public:
    explicit DiskSim(rt::sim::SimFolders folders = {})
        : SimPlatform(std::move(folders)), recording_(SimPlatform::files().roots()) {
        recording_.base = root();
    }
    RecordingFiles& files() override { return recording_; }

private:
    RecordingFiles recording_;
};

struct Disk : ::testing::Test {
    DiskSim sim;
    std::vector<std::string> notices;
    rt::Listener onNotice = rt::listener([this](rt::Event& e) { notices.push_back(rt::toUtf8(e.type())); });

    Disk() {
        pelmo::CorlithDisk::reset();
        android();
        sim.app().setVersion(u"1.0.5");
    }
    ~Disk() override { pelmo::CorlithDisk::reset(); }

    void android() {
        sim.device().setOS(u"Linux 5.10 Android");
        sim.device().setVersion(u"AND 32,0,0,0");
    }
    void iphone() {
        sim.device().setOS(u"iPhone OS 17.2");
        sim.device().setVersion(u"IOS 32,0,0,0");
    }
    void desktop() {
        sim.device().setOS(u"Linux 6.1.0");
        sim.device().setVersion(u"LNX 32,0,0,0");
    }

    // One run of the application: the service starts from nothing, as in a new process.
    void start(bool debugMode = false) {
        pelmo::CorlithDisk::reset();
        notices.clear();
        pelmo::CorlithDisk::addEventListener(pelmo::CorlithDiskEvent::START_DISK_PARSING, onNotice);
        pelmo::CorlithDisk::addEventListener(pelmo::CorlithDiskEvent::END_DISK_PARSING, onNotice);
        if (debugMode) pelmo::CorlithDisk::setDebugMode(true);
        sim.files().ops.clear();
        pelmo::CorlithDisk::initialize(&sim.stage());
    }

    fs::path install() { return sim.files().installDir(); }
    fs::path storage() { return sim.files().storageDir(); }
    fs::path documents() { return sim.files().documentsDir(); }
    fs::path working() { return storage() / "wwwSource"; }  // on a phone

    void put(const fs::path& rel, std::string_view bytes) {
        sim.writeInstallFile(fs::path("www") / rel, bytes);
    }
    std::string read(const fs::path& p) {
        auto r = sim.files().RealFiles::readBytes(p);
        return r ? *r : "<missing>";
    }
    rt::String url(const fs::path& p) { return sim.files().fileURL(p); }
    std::string url8(const fs::path& p) { return rt::toUtf8(url(p)); }
    static std::string script() {
        return "<script type=\"text/javascript\">" + rt::toUtf8(pelmo::CorlithDisk::JSCODE) + "</script>";
    }
    // Everything below dir, folders with a trailing "/".
    static std::vector<std::string> tree(const fs::path& dir) {
        std::vector<std::string> out;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            out.push_back(it->path().lexically_relative(dir).generic_string() +
                          (it->is_directory() ? "/" : ""));
        std::sort(out.begin(), out.end());
        return out;
    }
    bool did(std::string_view op) const {
        const auto& ops = const_cast<DiskSim&>(sim).files().ops;  // files() is not const on a platform
        return std::any_of(ops.begin(), ops.end(), [&](const std::string& o) { return o.starts_with(op); });
    }
};

// Replaces "{root}", "{src}", "{www}", "{docs}" and "{S}" (the script element) in an expectation.
inline std::string expand(std::string s, const std::vector<std::pair<std::string, std::string>>& vars) {
    for (const auto& [k, v] : vars)
        for (std::size_t at = s.find(k); at != std::string::npos; at = s.find(k, at + v.size()))
            s.replace(at, k.size(), v);
    return s;
}

}  // namespace disktest
