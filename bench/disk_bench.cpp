// Preparing the game files against `cp -r` of the same folder, and the cost of a start with an unchanged
// marker. A plain program (the figures are ratios taken in one run, which Google Benchmark can't express):
//
//   bench_disk_bench [files=2000] [megabytes=300] [rounds=5]
//
// The game folder is generated below the system's temporary folder and removed afterwards.
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "pelmo/bridge/CorlithDisk.h"
#include "platform/sim/sim_platform.h"

namespace fs = std::filesystem;
using pelmo::CorlithDisk;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", p.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

// A page, style sheet or script of about `size` bytes: ordinary text with a link every few hundred bytes
// and, in pages, a head tag.
std::string textFile(const std::string& kind, std::size_t size, std::mt19937& rng) {
    static const char* links[] = {"appfile:/js/lib/engine.js", "appfile:/img/pets/cat_01.png",
                                  "appfile:/css/game.css",     "docfile:/save/slot1.json",
                                  "appfile:/sound/bgm.mp3",    "jsdocfile:/notes.txt"};
    std::string out;
    out.reserve(size + 256);
    if (kind == "html") out += "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Brimsy</title>";
    std::uniform_int_distribution<int> pick(0, 5), word(3, 12);
    while (out.size() < size) {
        for (int i = 0; i < 40; ++i) {
            out.append(std::size_t(word(rng)), char('a' + i % 26));
            out += i % 7 == 0 ? ";\n\t" : " ";
        }
        out += "\"";
        out += links[pick(rng)];
        out += "\" ";
    }
    return out;
}

struct Game {
    std::size_t files = 0, parsed = 0, bytes = 0;
};

Game generate(const fs::path& www, std::size_t files, std::size_t totalBytes) {
    std::mt19937 rng(42);
    std::vector<std::size_t> sizes(files);
    std::uniform_real_distribution<double> spread(0.05, 1.95);
    double sum = 0;
    for (auto& s : sizes) sum += (s = std::size_t(spread(rng) * 1000));
    std::string noise(4 << 20, '\0');
    for (auto& c : noise) c = char(rng());
    Game g;
    for (std::size_t i = 0; i < files; ++i) {
        std::size_t size = std::size_t(double(sizes[i]) / sum * double(totalBytes));
        const std::string n = std::to_string(i);
        fs::path dir = www / ("area" + std::to_string(i % 12)) / ("part" + std::to_string(i % 5));
        if (i % 10 == 0) {
            static const char* kinds[] = {"html", "js", "css"};
            std::string kind = kinds[(i / 10) % 3];
            writeFile(dir / ("f" + n + "." + kind), textFile(kind, size, rng));
            ++g.parsed;
        } else {
            std::string bytes;
            bytes.reserve(size);
            while (bytes.size() < size)
                bytes.append(noise, (bytes.size() * 7919) % (noise.size() / 2), size - bytes.size());
            writeFile(dir / ("f" + n + (i % 3 ? ".png" : ".mp3")), bytes);
        }
        ++g.files;
        g.bytes += size;
    }
    return g;
}

double run(const std::string& command) {
    auto t0 = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return msSince(t0);
}

// One start of the application on the simulated phone; the notices come before it returns.
double start(rt::sim::SimPlatform& sim, bool parse = true) {
    auto t0 = Clock::now();
    CorlithDisk::reset();
    if (!parse) CorlithDisk::setExtensionsToProcess({});
    CorlithDisk::initialize(&sim.stage());
    return msSince(t0);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t files = argc > 1 ? std::stoul(argv[1]) : 2000;
    const std::size_t megabytes = argc > 2 ? std::stoul(argv[2]) : 300;
    const int rounds = argc > 3 ? std::stoi(argv[3]) : 5;

    std::string tmpl = (fs::temp_directory_path() / "pelmo-disk-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path root = tmpl;
    struct statvfs vfs {};
    const double needMB = 3.5 * double(megabytes) + 64;  // source, our copy, cp's copy, slack
    if (::statvfs(root.c_str(), &vfs) == 0 && double(vfs.f_bavail) * double(vfs.f_frsize) / 1e6 < needMB) {
        std::fprintf(stderr, "not enough free space below %s: %.0f MB needed\n", root.c_str(), needMB);
        fs::remove_all(root);
        return 1;
    }

    const fs::path install = root / "install", cpTarget = root / "cp-copy";
    Game game = generate(install / "www", files, megabytes << 20);
    std::printf("game: %zu files (%zu parsed), %.1f MB, below %s\n", game.files, game.parsed,
                double(game.bytes) / 1e6, root.c_str());

    rt::sim::SimPlatform sim({install, root / "storage", root / "documents", root / "temp"});
    sim.device().setOS(u"Linux 5.10 Android");
    sim.device().setVersion(u"AND 32,0,0,0");
    sim.app().setVersion(u"1.0.0");
    const fs::path working = root / "storage" / "wwwSource", marker = root / "storage" / "corlithb.init";

    // Fresh: into an empty working folder (a first start). Over: onto an earlier copy (a change of version).
    std::vector<double> oursFresh, cpFresh, oursOver, cpOver, copyOnly;
    int version = 0;
    for (int r = 0; r < rounds; ++r) {
        fs::remove_all(working);
        fs::remove(marker);
        fs::remove_all(cpTarget);
        ::sync();
        oursFresh.push_back(start(sim));
        ::sync();
        cpFresh.push_back(run("cp -r '" + (install / "www").string() + "' '" + cpTarget.string() + "'"));
        ::sync();
        sim.app().setVersion(u"2.0." + rt::fromUtf8(std::to_string(++version)));
        oursOver.push_back(start(sim));
        ::sync();
        cpOver.push_back(run("cp -rT '" + (install / "www").string() + "' '" + cpTarget.string() + "'"));
        fs::remove_all(working);
        fs::remove(marker);
        ::sync();
        copyOnly.push_back(start(sim, false));
    }
    start(sim);  // prepared as usual again, for the warm starts
    if (!fs::exists(marker)) return 1;

    // A start with the marker unchanged: the same, whatever the size of the game.
    std::vector<double> warm;
    for (int i = 0; i < 2000; ++i) warm.push_back(start(sim) * 1000);

    // A preparation with nothing changed since the last one (a desktop start in debug mode, a new version
    // of the shell over the same game): the device's clock seconds after the game was written, so that
    // its files count as settled and are recorded.
    sim.clock().setNow(
        double(std::chrono::duration_cast<std::chrono::milliseconds>(
                   (std::chrono::system_clock::now() + std::chrono::seconds(10)).time_since_epoch())
                   .count()));
    sim.app().setVersion(u"3.0.0");
    start(sim);
    std::vector<double> repeat;
    for (int r = 0; r < rounds; ++r) {
        sim.app().setVersion(u"3.0." + rt::fromUtf8(std::to_string(r + 1)));
        repeat.push_back(start(sim));
    }

    const double f = median(oursFresh), cf = median(cpFresh), o = median(oursOver), co = median(cpOver);
    std::printf("first start (empty working folder): processCache %8.1f ms   cp -r %8.1f ms   ratio %.2f\n",
                f, cf, f / cf);
    std::printf("version change (over the old copy): processCache %8.1f ms   cp -r %8.1f ms   ratio %.2f\n",
                o, co, o / co);
    std::printf("first start, no file parsed:        processCache %8.1f ms (the copying alone)\n",
                median(copyOnly));
    std::printf("start with an unchanged marker:     %.1f us (median of %zu)\n", median(warm), warm.size());
    std::printf(
        "preparation with nothing changed:   processCache %8.1f ms (every file looked at, none written)\n",
        median(repeat));

    CorlithDisk::reset();
    fs::remove_all(root);
    return 0;
}
