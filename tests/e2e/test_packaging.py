"""The shell installed as a desktop application: install tree, desktop files, the Debian package."""
import gzip
import json
import os
import shlex
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

from pelmo_client import Pelmo, serial

BIN = os.path.abspath(os.environ.get("PELMO_BIN", "pelmo"))
BUILD = os.environ.get("PELMO_BUILD", os.path.dirname(os.path.dirname(BIN)))
ROOT = os.environ.get("PELMO_ROOT", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
# The build tree links the configured package where an install puts it.
PACKAGE = os.path.realpath(os.path.join(os.path.dirname(BIN), "..", "share", "pelmo", "package"))


def run(*cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=120, **kw)


def descriptor():
    with open(os.path.join(PACKAGE, "application.json"), encoding="utf-8") as f:
        return json.load(f)


def desktop_entry(path):
    entry = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                entry[key] = value
    return entry


def files_below(top):
    return sorted(os.path.relpath(os.path.join(d, n), top) for d, _, names in os.walk(top) for n in names)


class Packaging(unittest.TestCase):
    def tmp(self):
        d = tempfile.mkdtemp(prefix="pelmo-pkg-")
        self.addCleanup(shutil.rmtree, d, True)
        return d

    def assertValid(self, desktop, metainfo):
        r = run("desktop-file-validate", desktop)
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
        r = run("appstreamcli", "validate", "--no-net", "--pedantic", metainfo)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def assertPlaysBundledPackage(self, binary):
        """Started without --app, the binary prepares and shows the bundled package's game."""
        with Pelmo(binary) as p:
            c = p.connect()
            state = p.wait_for(lambda: (lambda s: s if s["webView"]["url"] else None)(c("state")))
            prepared = os.path.join(p.dir, "data", "storage", "install", "wwwSource")
            # Served from the prepared copy under the application's own scheme.
            self.assertEqual(state["webView"]["url"], "pelmo://app/game/index.html")
            self.assertTrue(os.path.isfile(os.path.join(prepared, "index.html")))
            missing = set(files_below(os.path.join(PACKAGE, "www"))) - set(files_below(prepared))
            self.assertEqual(missing, set())
            self.assertTrue(c("quit"))
            self.assertEqual(p.proc.wait(20), 0)

    def install(self, *components):
        prefix = self.tmp()
        for component in components or (None,):
            cmd = ["cmake", "--install", BUILD, "--prefix", prefix]
            if component:
                cmd += ["--component", component]
            r = run(*cmd)
            self.assertEqual(r.returncode, 0, r.stderr)
        return prefix

    def build_deb(self, build=BUILD):
        out = self.tmp()
        r = run(os.path.join(ROOT, "packaging", "build-deb"), build, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        deb = r.stdout.strip()
        self.assertTrue(os.path.isfile(deb), r.stdout)
        self.deb_lines = r.stderr.splitlines()
        return deb

    def build_with_game(self, package):
        """A build folder that installs what BUILD installs, with `package` as its game: BUILD's install
        scripts, pointed at each other and at that package."""
        fake = self.tmp()
        for d, dirs, names in os.walk(BUILD):
            dirs[:] = [n for n in dirs if n != "CMakeFiles"]
            if "cmake_install.cmake" not in names:
                continue
            with open(os.path.join(d, "cmake_install.cmake")) as f:
                script = f.read().replace('include("%s/' % BUILD, 'include("%s/' % fake)
            script = script.replace('FILES "%s/"' % PACKAGE, 'FILES "%s/"' % package)
            os.makedirs(os.path.join(fake, os.path.relpath(d, BUILD)), exist_ok=True)
            with open(os.path.join(fake, os.path.relpath(d, BUILD), "cmake_install.cmake"), "w") as f:
                f.write(script)
        shutil.copy(os.path.join(BUILD, "packaging", "descriptor.txt"), os.path.join(fake, "packaging"))
        return fake

    def test_desktop_files_are_valid_and_named_from_the_package(self):
        d = descriptor()
        gen = os.path.join(BUILD, "packaging")
        desktop = os.path.join(gen, d["id"] + ".desktop")
        metainfo = os.path.join(gen, d["id"] + ".metainfo.xml")
        self.assertValid(desktop, metainfo)
        entry = desktop_entry(desktop)
        self.assertEqual((entry["Name"], entry["Icon"], entry["Exec"]), (d["name"], d["id"], "pelmo"))
        # The running window's class is the package's id (test_branding): the desktop finds its launcher.
        self.assertEqual(entry["StartupWMClass"], d["id"])
        info = ET.parse(metainfo).getroot()
        self.assertEqual(info.findtext("id"), d["id"])
        self.assertEqual(info.findtext("name"), d["name"])
        self.assertEqual(info.findtext("launchable"), d["id"] + ".desktop")
        self.assertEqual([r.get("version") for r in info.iter("release")], [d["version"]])

    def test_descriptor_names_the_package_and_refuses_what_the_desktop_or_dpkg_cannot_take(self):
        driver = os.path.join(self.tmp(), "describe.cmake")
        with open(driver, "w") as f:
            f.write('include("%s/packaging/descriptor.cmake")\n'
                    'pelmo_read_descriptor(${DIR} app)\n'
                    'message(NOTICE "${app_deb}|${app_version}|${app_name_xml}|${app_name_desktop}")\n' % ROOT)
        ok = [
            ({"id": "org.example.cage_run", "name": "Cage Run!", "version": "2.1"}, "cage-run|2.1|Cage Run!|Cage Run!"),
            ({"id": "com.Studio.Pets", "name": "萌宠大作战", "version": "1.0~rc1"}, "com.studio.pets|1.0~rc1|萌宠大作战|萌宠大作战"),
            ({"id": "_x.game", "name": "X", "version": "3"}, "x.game|3|X|X"),
            ({"id": "a.b", "name": 'Tom & "Jerry" <3', "version": "1"},
             'tom-jerry-3|1|Tom &amp; &quot;Jerry&quot; &lt;3|Tom & "Jerry" <3'),
            ({"id": "a.b", "name": "C:\\Games", "version": "1"}, "c-games|1|C:\\Games|C:\\\\Games"),
        ]
        bad = [
            ({"id": "pets", "name": "Pets", "version": "1"}, "not a reverse-DNS name"),
            ({"id": "org.3d.game", "name": "Pets", "version": "1"}, "not a reverse-DNS name"),
            ({"id": "a.b", "name": "Pets", "version": "v1"}, "must start with a digit"),
            ({"id": "a.b", "name": "Pets", "version": "1 2"}, "must start with a digit"),
            ({"id": "a.b", "name": "Pets", "version": "1-2"}, "must start with a digit"),
            ({"id": "a.b", "name": "Two\nlines", "version": "1"}, "control character"),
            ({"id": "a.b", "name": "Pets"}, '"version" must be a non-empty text'),
            ([1, 2], "is not a JSON object"),
        ]
        for record, expected in ok + bad:
            with self.subTest(record=record):
                app = self.tmp()
                with open(os.path.join(app, "application.json"), "w", encoding="utf-8") as f:
                    json.dump(record, f, ensure_ascii=False)
                r = run("cmake", "-DDIR=" + app, "-P", driver)
                if (record, expected) in ok:
                    self.assertEqual((r.returncode, r.stderr.strip()), (0, expected))
                else:
                    self.assertNotEqual(r.returncode, 0)
                    self.assertIn(expected, " ".join(r.stderr.split()))  # CMake wraps its messages

    def test_install_puts_the_shell_its_package_and_desktop_files_under_the_prefix(self):
        d = descriptor()
        prefix = self.install()
        for path in ["bin/pelmo", "share/pelmo/package/application.json", "share/man/man1/pelmo.1",
                     "share/pelmo/pelmo.d.ts",
                     "share/applications/%s.desktop" % d["id"], "share/metainfo/%s.metainfo.xml" % d["id"],
                     "share/icons/hicolor/scalable/apps/%s.svg" % d["id"],
                     "share/icons/hicolor/48x48/apps/%s.png" % d["id"],
                     "share/icons/hicolor/256x256/apps/%s.png" % d["id"]]:
            self.assertTrue(os.path.isfile(os.path.join(prefix, path)), path)
        self.assertEqual(files_below(os.path.join(prefix, "share/pelmo/package")), files_below(PACKAGE))
        with open(os.path.join(prefix, "share/man/man1/pelmo.1"), encoding="utf-8") as f:
            page = f.read()
        self.assertIn(".TH PELMO", page)
        self.assertIn("automation", page)
        r = run(os.path.join(prefix, "bin/pelmo"), "--version")
        self.assertEqual(r.stdout.split()[0], "pelmo")
        self.assertPlaysBundledPackage(os.path.join(prefix, "bin/pelmo"))

    def test_build_tree_binary_plays_the_bundled_package_without_app(self):
        self.assertPlaysBundledPackage(BIN)

    def test_shell_installed_without_a_package_says_where_it_looked(self):
        prefix = self.install("shell")
        r = run(os.path.join(prefix, "bin/pelmo"))
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(os.path.join(prefix, "share/pelmo/package"), r.stderr)
        self.assertIn("--app", r.stderr)

    def test_debian_package_holds_a_relocatable_shell_its_game_and_desktop_files(self):
        d = descriptor()
        deb = self.build_deb()
        name = run("dpkg-deb", "-f", deb, "Package").stdout.strip()
        self.assertEqual(run("dpkg-deb", "-f", deb, "Version").stdout.strip(), d["version"])
        self.assertIn("libwebkitgtk-6.0-4", run("dpkg-deb", "-f", deb, "Depends").stdout)
        self.assertEqual(os.path.basename(deb).split("_")[:2], [name, d["version"]])
        root = self.tmp()
        self.assertEqual(run("dpkg-deb", "-x", deb, root).returncode, 0)
        desktop = os.path.join(root, "usr/share/applications", d["id"] + ".desktop")
        self.assertValid(desktop, os.path.join(root, "usr/share/metainfo", d["id"] + ".metainfo.xml"))
        self.assertEqual(desktop_entry(desktop)["Exec"], "/usr/games/" + name)
        launcher = os.path.join(root, "usr/games", name)
        self.assertEqual(os.readlink(launcher), "../lib/%s/bin/pelmo" % name)
        self.assertEqual(files_below(os.path.join(root, "usr/lib", name, "share/pelmo/package")), files_below(PACKAGE))
        with gzip.open(os.path.join(root, "usr/share/man/man6", name + ".6.gz"), "rt") as f:
            page = f.read()
        self.assertIn('.TH %s "6"' % name.upper(), page)
        self.assertIn("%s \\- %s" % (name, d.get("summary", "Play %s on your desktop" % d["name"])), page)
        self.assertEqual(run(launcher, "--version").stdout.split()[0], "pelmo")
        self.assertPlaysBundledPackage(launcher)

    def test_debian_package_leaves_out_links_that_lead_out_of_the_game(self):
        game = os.path.join(self.tmp(), "game")
        shutil.copytree(PACKAGE, game)
        www = os.path.join(game, "www")
        links = {  # name: (target, shipped)
            "shadow.txt": ("/etc/shadow", False),
            "etc": ("../../../../../../../../etc", False),
            "home": ("/root", False),
            "again.html": ("index.html", True),
            "here": (".", True),
        }
        for name, (target, _) in links.items():
            os.symlink(target, os.path.join(www, name))
        deb = self.build_deb(self.build_with_game(game))
        root = self.tmp()
        self.assertEqual(run("dpkg-deb", "-x", deb, root).returncode, 0)
        name = run("dpkg-deb", "-f", deb, "Package").stdout.strip()
        shipped = os.path.join(root, "usr/lib", name, "share/pelmo/package/www")
        for link, (target, kept) in links.items():
            with self.subTest(link):
                self.assertEqual(os.path.islink(os.path.join(shipped, link)), kept)
                line = 'build-deb: skipped the link "www/%s" (to %s): it points out of the package' % (link, target)
                self.assertEqual(line in self.deb_lines, not kept, self.deb_lines)
        self.assertTrue(os.path.isfile(os.path.join(shipped, "index.html")))

    @serial  # installs into the machine itself
    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("apt-get"), "installing a package needs root")
    def test_debian_package_installs_with_apt_starts_from_its_entry_and_removes_cleanly(self):
        d = descriptor()
        deb = self.build_deb()
        name = run("dpkg-deb", "-f", deb, "Package").stdout.strip()
        if run("dpkg-query", "-W", name).returncode == 0:
            self.skipTest("%s is already installed on this machine" % name)
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        remove = lambda: run("apt-get", "remove", "--purge", "-y", "-q", name, env=env)
        self.addCleanup(remove)
        r = run("apt-get", "install", "-y", "-q", "--no-install-recommends", deb, env=env)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        # dpkg-deb -c: mode owner size date time ./path [-> target]; the files, not the folders.
        shipped = [line.split(None, 5)[5].split(" -> ")[0][1:]
                   for line in run("dpkg-deb", "-c", deb).stdout.splitlines() if not line.startswith("d")]
        self.assertIn("/usr/games/" + name, shipped)
        for path in shipped:
            self.assertTrue(os.path.lexists(path), path)
        entry = desktop_entry("/usr/share/applications/%s.desktop" % d["id"])
        command = shutil.which(shlex.split(entry["Exec"])[0])
        self.assertEqual(command, "/usr/games/" + name)
        self.assertEqual(run(command, "--version").returncode, 0)
        self.assertPlaysBundledPackage(command)
        r = remove()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual([p for p in shipped if os.path.lexists(p)], [])
        self.assertFalse(os.path.exists("/usr/lib/" + name))
        self.assertNotEqual(run("dpkg-query", "-W", name).returncode, 0)
