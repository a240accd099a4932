"""The fixture build installed into a DESTDIR and packaged as a .deb: the
installed program runs end to end with its own extension, the desktop entry
validates, and the package lists its files and the dependencies read from
its binaries."""

import configparser
import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import control_point, net_wm_state, wait_until

PACKAGE = "dravent-pellux-shell"
PROGRAM = "dravent-pellux"
EXTENSION_DIR = f"usr/lib/{PACKAGE}/web-extensions"
ICON_FOLDERS = ["16x16", "32x32", "48x48", "64x64", "128x128", "128x128@2", "256x256"]


def build_tree():
    path = os.environ.get("PELLUX_E2E_FIXTURE_BUILD")
    if not path or not os.path.isfile(os.path.join(path, "CPackConfig.cmake")):
        raise unittest.SkipTest(f"PELLUX_E2E_FIXTURE_BUILD does not name a build tree ({path!r})")
    return path


def run(*args, **kwargs):
    result = subprocess.run(args, capture_output=True, text=True, timeout=600, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(args)} failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    return result.stdout


def mapped_files(pid):
    try:
        with open(f"/proc/{pid}/maps") as maps:
            return {line.split()[-1] for line in maps if "/" in line}
    except OSError:
        return set()


def session_pids(session_id):
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.getsid(int(entry)) == session_id:
                    pids.append(int(entry))
            except OSError:
                pass
    return pids


class Installed(harness.ShellTestCase):
    clicks_the_bar = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.tree = build_tree()
        cls.destdir = tempfile.mkdtemp(prefix="destdir-", dir=cls.session.workdir)
        run("cmake", "--install", cls.tree, "--prefix", "/usr", env=dict(os.environ, DESTDIR=cls.destdir))
        cls.root = os.path.join(cls.destdir, "usr")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.destdir, ignore_errors=True)

    def desktop_entry(self):
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(os.path.join(self.root, "share", "applications", f"{PACKAGE}.desktop"))
        return parser["Desktop Entry"]

    def test_the_installed_program_uses_its_installed_extension_and_the_title_bar_answers(self):
        launcher = os.path.join(self.root, "bin", PROGRAM)
        self.assertTrue(os.path.islink(launcher))
        self.assertEqual(os.path.realpath(launcher), os.path.join(self.root, "lib", PACKAGE, PROGRAM))
        run_, main = self.start_and_reveal(path=launcher)

        # The web processes load the extension from beside the installed program.
        extension = glob.glob(os.path.join(self.destdir, EXTENSION_DIR, "*.so"))
        self.assertEqual(len(extension), 1, extension)
        loaded = wait_until(
            lambda: [f for pid in session_pids(run_.pid) for f in mapped_files(pid)
                     if "web_extension" in os.path.basename(f)],
            20, "a web process with the extension loaded")
        self.assertEqual(set(loaded), {extension[0]})

        # Commands need the extension: the maximise circle works.
        harness.click(*control_point(main, "maximize"))
        wait_until(lambda: {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} <= net_wm_state(main), 10,
                   '"main" maximised by its title bar')

        # The desktop entry names the windows' class.
        wm_class = re.findall(r'"([^"]*)"', harness.window_property(main, "WM_CLASS"))
        self.assertIn(self.desktop_entry()["StartupWMClass"], wm_class)

        harness.click(*control_point(main, "close"))
        self.assertEqual(run_.wait_exit(20), 0)

    def test_the_desktop_entry_validates_and_its_icon_is_in_the_theme(self):
        path = os.path.join(self.root, "share", "applications", f"{PACKAGE}.desktop")
        result = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True, timeout=60)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        entry = self.desktop_entry()
        self.assertEqual(entry["Name"], harness.TITLE)
        self.assertEqual(entry["Exec"], PROGRAM)
        self.assertTrue(entry["Categories"])
        for folder in ICON_FOLDERS:
            icon = os.path.join(self.root, "share", "icons", "hicolor", folder, "apps", f"{entry['Icon']}.png")
            with open(icon, "rb") as image:
                header = image.read(24)
            self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n", icon)
            size = int.from_bytes(header[16:20], "big")
            scale = 2 if folder.endswith("@2") else 1
            self.assertEqual(size, int(folder.split("x")[0]) * scale, icon)


class Package(unittest.TestCase):
    def test_the_deb_lists_the_files_and_dependencies_read_from_the_binaries(self):
        tree = build_tree()
        out = tempfile.mkdtemp(prefix="deb-")
        self.addCleanup(shutil.rmtree, out, True)
        run("cpack", "-G", "DEB", "--config", os.path.join(tree, "CPackConfig.cmake"), "-B", out)
        debs = glob.glob(os.path.join(out, "*.deb"))
        self.assertEqual(len(debs), 1, os.listdir(out))

        info = run("dpkg-deb", "--info", debs[0])
        self.assertRegex(info, rf"(?m)^ Package: {PACKAGE}$")
        self.assertRegex(info, r"(?m)^ Version: 0\.1\.0$")
        depends = re.search(r"(?m)^ Depends: (.*)$", info)
        self.assertIsNotNone(depends, info)
        names = {part.strip().split()[0] for part in depends.group(1).split(",")}
        # Only dpkg-shlibdeps knows these from the binaries' own links.
        self.assertLessEqual({"libwebkit2gtk-4.1-0", "libgtk-3-0", "libc6", "libbrotli1"}, names, names)

        contents = run("dpkg-deb", "--contents", debs[0])
        for expected in [rf"\./usr/bin/{PROGRAM} -> \.\./lib/{PACKAGE}/{PROGRAM}",
                         rf"\./usr/lib/{PACKAGE}/{PROGRAM}$",
                         rf"\./{EXTENSION_DIR}/\S+\.so$",
                         rf"\./usr/share/applications/{PACKAGE}\.desktop$",
                         rf"\./usr/share/icons/hicolor/128x128@2/apps/{PACKAGE}\.png$"]:
            self.assertRegex(contents, re.compile(expected, re.M))


def tearDownModule():
    harness.close_session()


if __name__ == "__main__":
    unittest.main()
