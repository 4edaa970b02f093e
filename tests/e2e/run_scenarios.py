#!/usr/bin/env python3
"""setup.exe end to end under Wine: every scenario from a folder of its own, with a probe INSTALL.EXE.

Prints one line per scenario and its failed checks, then "N passed, N failed" (a scenario
that cannot run on this machine says "skip" on its line and counts as passed); exits 1 when a
scenario failed, 2 when the run could not start.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
import alive_scenarios  # noqa: E402
from e2e_support import (ENTRY_HEADER_SIZE, Archive, Wine, Watch, fnv1a64, fresh_folder,  # noqa: E402
                         listing, local_time_text, read_report, utf8_value, wait_for, win_path)
from progress_bar import BarRecord, check_bar_grows, check_hooked, check_no_bar  # noqa: E402

CLASS_NAME = "Velto 3D-Preloader"
WAITING_CAPTION = "Bitte warten. Installation wird vorbereitet..."
DECODE_FAILED = "Fehler beim Decodieren!"
# First lines of the boxes that end a run; the system's words for the error follow on the second.
ARCHIVE_UNREADABLE = "SETUP.TMP kann nicht gelesen werden."
INSTALLER_NOT_STARTED = "INSTALL.EXE kann nicht gestartet werden."
FOLDER_REFUSED = "Der Ordner für die Installation kann nicht angelegt werden."
WINDOW_SIZE_96_DPI = (350, 50)       # outer width and height, frame and caption included
STYLE_FRAME_BOXES = 0x00070000       # thick frame, minimise and maximise boxes: gone after the first paint
STYLE_CAPTION_SYSMENU = 0x00C80000   # caption and system menu: kept
STYLE_VISIBLE = 0x10000000
CLEANUP_DELAY = 3.0
CLOCK_SLACK = 0.05                   # host and Wine read the same clock; this covers rounding to ms
# A time the archive keeps exactly: local time, even seconds.
PACKED_TIME = time.mktime((2021, 6, 15, 10, 20, 30, 0, 0, -1))
RUN_SECONDS = 600                    # only a hung run ends a scenario; slow ones just take longer
HELPER_SECONDS = 600
# Runs that end by themselves within seconds, and that a setup.exe which waits instead would
# keep for the whole RUN_SECONDS: they get less. The emulated i386 machine is far slower.
EMULATED = os.environ.get("VELTO_EMULATED") == "1"
SHORT_RUN_SECONDS = 600 if EMULATED else 120
# The example installer's payload, and the log it writes in TEMP.
EXAMPLE_FILES = Path(__file__).resolve().parents[2] / "examples" / "files"
EXAMPLE_LOG = "velto-demo-install.log"


class Checks:
    """The facts one scenario checks; each failure keeps what was expected and what was seen."""

    def __init__(self):
        self.failures = []
        self.count = 0
        self.skipped = None  # why the scenario could not run here, when it could not
        self.prefix = ""     # the row of a table of cases the checks are about, as "row: "

    def true(self, what, condition, seen=""):
        self.count += 1
        what = self.prefix + what
        if not condition:
            self.failures.append("%s (seen: %s)" % (what, seen) if seen != "" else what)
        return condition

    def equal(self, what, actual, expected):
        return self.true("%s: expected %r" % (what, expected), actual == expected, repr(actual))


class Scenario:
    """One run of setup.exe: app/ holds setup.exe and SETUP.TMP, temp/ is its TEMP, report/ gets the reports."""

    def __init__(self, context, name, temp_name="temp", app_name="app"):
        self.context = context
        self.root = fresh_folder(context.work / name)
        self.app = fresh_folder(self.root / app_name)
        self.temp = fresh_folder(self.root / temp_name)
        self.report = fresh_folder(self.root / "report")
        self.payload_dir = fresh_folder(self.root / "payload")
        shutil.copyfile(context.setup, self.app / "setup.exe")
        self.files = {}

    def payload(self, files):
        """Writes the files to pack (INSTALL.EXE is the probe), all with PACKED_TIME; returns their paths in order."""
        paths = []
        for name, data in files.items():
            path = self.payload_dir / name
            path.write_bytes(data)
            os.utime(path, (PACKED_TIME, PACKED_TIME))
            self.files[name] = data
            paths.append(path)
        return paths

    def pack(self, files, *options):
        # Packed beside the app folder, whose name velto-pack.exe may not be able to take.
        packed = self.root / "SETUP.TMP"
        self.context.wine.pack(packed, self.payload(files), *options)
        packed.replace(self.archive_path())

    def archive_path(self):
        return self.app / "SETUP.TMP"

    def folder(self, number=1):
        """The extraction folder on the host and its Windows name, with the backslash."""
        name = "_Velto3d%d" % number
        return self.temp / name, win_path(self.temp) + "\\" + name + "\\"

    def run(self, action="none", helper=None, box=DECODE_FAILED, seconds=RUN_SECONDS, box_steps=(),
            attack=(), when=(), watch=None, args=(), env=None, bar=False, hold_ms=None, sides_args=()):
        """Runs setup.exe to its end (with helpers beside it if asked); returns status and reports.

        helper is one name or a tuple of them: "dismiss" presses OK on boxes whose text starts with
        box, after running box_steps (e2e_helper's steps) under the first; "hold" holds SETUP.TMP
        from before the start until hold_ms (2 s unless told) after the waiting caption. attack:
        steps of an e2e_helper started beside setup.exe, against _Velto3d1. when: (ready, act)
        pairs of the test's own, each act called in turn once its ready() is true. watch: what to
        watch instead of TEMP's _Velto3d*/INSTALL.EXE. args: setup.exe's arguments, each put on
        its command line as it is. env: variables for setup.exe and its helpers (LC_ALL for the
        user's language). bar: the bar hook samples the window from inside setup.exe.
        sides_args: argument lists of more e2e_helpers, started right after setup.exe. After
        seconds the run has hung."""
        wine = self.context.wine
        helpers = helper if isinstance(helper, tuple) else (helper,)
        env = {"VELTO_E2E_DIR": win_path(self.report), "VELTO_E2E_ACTION": action,
               "VELTO_E2E_HOOK": win_path(self.context.hook), **(env or {})}
        self.app_before = sorted(p.name for p in self.app.iterdir())
        self.temp_before = {p.name for p in self.temp.iterdir()} if self.temp.is_dir() else set()
        watch = watch or Watch(self.temp, "_Velto3d*/INSTALL.EXE")
        sides = []
        if "hold" in helpers:
            sides.append(self.start_holding(env, hold_ms))
        if attack:
            sides.append(wine.start(self.context.helper, "attack", win_path(self.report / "attack.txt"),
                                    str(HELPER_SECONDS), self.folder(1)[1], *attack, env=env))
        acting = SideActs(when)
        verb = ("hooked", win_path(self.context.bar_hook)) if bar else ("run",)
        setup = wine.start(self.context.helper, *verb, win_path(self.temp),
                           win_path(self.app / "setup.exe"), *args, env=env)
        sides += [wine.start(self.context.helper, *side, env=env) for side in sides_args]
        if "dismiss" in helpers:
            sides.append(wine.start(self.context.helper, "dismiss", box,
                                    win_path(self.report / "dismiss.txt"), str(HELPER_SECONDS),
                                    self.folder(1)[1], *box_steps, env=env))
        elif "close" in helpers or "close-after-probe" in helpers:
            after = [win_path(self.report) + "\\action.txt"] if "close-after-probe" in helpers else []
            sides.append(wine.start(self.context.helper, "close", win_path(self.report / "close.txt"),
                                    str(HELPER_SECONDS), *after, env=env))
        status = wait_for(setup, watch, seconds)
        ended = time.time()
        if status is None:
            wine.kill_all()
            setup.wait()
        for side in sides:
            if wait_for(side, None, 60) is None:
                side.kill()
                side.wait()
        run = Run(self, status, ended, watch)
        run.side_errors = acting.stop()
        return run

    def start_holding(self, env, hold_ms=None):
        """Starts the helper that holds SETUP.TMP and returns once it holds it (or has failed)."""
        report = self.report / "hold.txt"
        more = [str(hold_ms)] if hold_ms is not None else []
        holder = self.context.wine.start(self.context.helper, "hold", win_path(self.archive_path()),
                                         win_path(report), str(HELPER_SECONDS), *more, env=env)
        deadline = time.time() + SHORT_RUN_SECONDS
        while not report.exists() and holder.poll() is None and time.time() < deadline:
            time.sleep(0.02)
        return holder


class SideActs:
    """The test's own acts during a run: each (ready, act) pair in turn, act() once ready() is true."""

    def __init__(self, pairs):
        self.pairs = list(pairs)
        self.errors = []
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.work, daemon=True)
        if self.pairs:
            self.thread.start()

    def work(self):
        for ready, act in self.pairs:
            while not ready():
                if self.stopping.wait(0.01):
                    self.errors.append("never ready for %s" % act.__name__)
                    return
            try:
                act()
            except Exception as error:  # told by the scenario that needed it
                self.errors.append("%s: %s: %s" % (act.__name__, type(error).__name__, error))
                return

    def stop(self):
        """Ends the waiting; returns what went wrong ([] when every act was done)."""
        self.stopping.set()
        if self.pairs:
            self.thread.join()
        return self.errors


class Run:
    def __init__(self, scenario, status, ended, watch):
        self.pointer_size = scenario.context.pointer_size
        self.status = status
        self.ended = ended
        self.watch = watch
        self.probe = read_report(scenario.report / "probe.txt")
        self.hook = read_report(scenario.report / "hook.txt")
        self.action = read_report(scenario.report / "action.txt")
        self.dismiss = read_report(scenario.report / "dismiss.txt", "utf-8")
        self.close = read_report(scenario.report / "close.txt")
        self.hold = read_report(scenario.report / "hold.txt")
        self.attack = read_report(scenario.report / "attack.txt", "utf-8")
        self.bar = BarRecord(read_report(scenario.report / "bar.txt"))
        self.side_errors = []

    def installer_times(self, folder_name):
        return self.watch.seen.get(folder_name + "/INSTALL.EXE", [None, None])

    def files_at_box(self):
        """The extraction folder's files while the (first) box showed."""
        return sorted(listing(self.dismiss, "box.0."))


# ---- payloads -----------------------------------------------------------------

def sample_files(context):
    """The probe as INSTALL.EXE, a text file, and 70 KB that cross the ring and the stream buffer."""
    pattern = bytes(range(256)) * 40
    noise = bytes((i * 7919 + (i >> 3) * 31) & 0xFF for i in range(60000))
    return {
        "INSTALL.EXE": context.probe.read_bytes(),
        "readme.txt": b"Velto end-to-end payload.\r\nZweite Zeile.\r\n",
        "data.bin": pattern[:10000] + noise,
    }


# ---- shared checks ------------------------------------------------------------

def check_status(checks, run):
    checks.equal("setup.exe ended within the time allowed with status", run.status, 0)


def check_window(checks, run, size=WINDOW_SIZE_96_DPI):
    """What the probe saw of the window whose handle it got: size is its outer width and height."""
    probe = run.probe
    if not checks.true("the probe ran and reported", bool(probe)):
        return
    checks.equal("window handle is a window", probe.get("is_window"), "1")
    checks.equal("class", probe.get("class"), CLASS_NAME)
    checks.equal("caption", probe.get("caption"), WAITING_CAPTION)
    width, height = (int(v) for v in probe["screen"].split(","))
    left, top = width // 2 - size[0] // 2, height // 2 - size[1] // 2
    checks.equal("window rectangle, %dx%d centred on the %dx%d screen" % (size + (width, height)),
                 probe.get("rect"), "%d,%d,%d,%d" % (left, top, left + size[0], top + size[1]))
    style = int(probe.get("style", "0"), 16)
    checks.equal("style without thick frame, minimise and maximise boxes (style %#x)" % style,
                 style & STYLE_FRAME_BOXES, 0)
    checks.equal("style keeps caption and system menu", style & STYLE_CAPTION_SYSMENU,
                 STYLE_CAPTION_SYSMENU)
    checks.true("window visible", probe.get("visible") == "1" and style & STYLE_VISIBLE,
                probe.get("visible"))


def check_class(checks, run):
    """The class record as the hook read it inside setup.exe's own process."""
    hook = run.hook
    if not checks.true("the class hook reported from inside setup.exe", bool(hook)):
        return
    checks.true("the hook ran in setup.exe", hook.get("process_image", "").lower().endswith("\\setup.exe"),
                hook.get("process_image"))
    expected = {
        "class_style": "0x00000003",        # CS_HREDRAW | CS_VREDRAW
        "class_extra": "0",
        "window_extra": str(run.pointer_size),  # the object slot: 4 bytes in the 32-bit program
        "icon_set": "1",
        "icon_is_resource": "1",            # IDI_SDIAPPLICATION from the program itself
        "icon_size": "32x32",
        "icon_resource": "1 32x32/16c/4bpp",
        "cursor_is_wait": "1",
        "brush_is_light_grey": "1",
        "menu_name_set": "0",
        "instance_is_program": "1",
        "wndproc_exported": "1",
        "wndproc_is_export": "1",           # the class's procedure is the export WndProc
        "object_slot_set": "1",             # bound on WM_CREATE
        "capture_is_window": "1",           # the mouse is captured
    }
    for key, value in expected.items():
        checks.equal("class record: " + key, hook.get(key), value)


def check_handoff(checks, run, scenario, folder_win, inst_path=None):
    """Command line, Install.ini (INST_PATH the program folder unless told) and the probe's own place."""
    probe = run.probe
    if not probe:
        return
    installer = folder_win + "INSTALL.EXE"
    handle = probe.get("handle_text", "")
    checks.true("the handle is plain decimal without leading zeros", handle.isdigit() and handle[0] != "0",
                handle)
    command = probe.get("command_line", "")
    path_part = command[:-len(handle) - 1] if handle and command.endswith(" " + handle) else command
    checks.equal("command line: installer path, a space, the handle", path_part.strip('"'), installer)
    checks.equal("the probe runs as the unpacked INSTALL.EXE", probe.get("module"), installer)
    inst_path = inst_path or win_path(scenario.app) + "\\"
    checks.equal("Install.ini INST_PATH", probe.get("inst_path"), inst_path)
    lines = [line for line in probe.get("install_ini", "").replace("\r\n", "\n").split("\n") if line]
    checks.equal("Install.ini holds the section and the one key", lines,
                 ["[STANDARD]", "INST_PATH=" + inst_path])


def check_unpacked(checks, files_seen, scenario, expected_names):
    """The probe's view of the folder: these files, each with its bytes and its packed time."""
    checks.equal("files in the extraction folder", sorted(files_seen), sorted(expected_names))
    for name in expected_names:
        if name not in scenario.files or name not in files_seen:
            continue
        data = scenario.files[name]
        size, stamp, digest = files_seen[name]
        checks.equal(name + ": size", size, str(len(data)))
        checks.equal(name + ": bytes (FNV-1a)", digest, fnv1a64(data))
        checks.equal(name + ": last-write time", stamp, local_time_text(PACKED_TIME))


def check_cleanup(checks, run, folder, sent_key, sent=None):
    """INSTALL.EXE went no sooner than 3 s after the last 666 (the probe's sent_key, or sent in ms
    since 1970 for another installer), and setup.exe ended after that."""
    appeared, vanished = run.installer_times(folder.name)
    if sent is None:
        sent = run.action.get(sent_key)
    if not checks.true("INSTALL.EXE was deleted while setup.exe ran", appeared and vanished,
                       "appeared %s, vanished %s" % (appeared, vanished)):
        return
    if not checks.true("the installer sent 666", sent is not None, run.action):
        return
    delay = vanished - int(sent) / 1000.0
    checks.true("cleanup no sooner than 3 s after the 666", delay >= CLEANUP_DELAY - CLOCK_SLACK,
                "%.3f s" % delay)
    checks.true("setup.exe ended after the cleanup", run.ended >= vanished - CLOCK_SLACK)


def check_left_behind(checks, folder, scenario, names):
    """After the run: the folder stays with exactly these files, unchanged; INSTALL.EXE is gone."""
    checks.true("the extraction folder stays", folder.is_dir(), folder)
    present = sorted(p.name for p in folder.iterdir()) if folder.is_dir() else []
    checks.equal("files left in the folder", present, sorted(names))
    for name in names:
        if name in scenario.files and (folder / name).is_file():
            checks.equal(name + " unchanged after the run", (folder / name).read_bytes(), scenario.files[name])


def check_installed(checks, run, scenario, inst_path=None):
    """The whole happy path of sample_files with one 666, in _Velto3d1."""
    folder, folder_win = scenario.folder(1)
    check_status(checks, run)
    check_window(checks, run)
    check_class(checks, run)
    check_handoff(checks, run, scenario, folder_win, inst_path)
    check_unpacked(checks, {k: v for k, v in listing(run.probe).items() if k != "Install.ini"},
                   scenario, ["INSTALL.EXE", "readme.txt", "data.bin"])
    checks.true("Install.ini was there when the installer started", "Install.ini" in listing(run.probe))
    check_cleanup(checks, run, folder, "sent_666_ms.0")
    check_left_behind(checks, folder, scenario, ["readme.txt", "data.bin", "Install.ini"])


def check_failed(checks, run, scenario, text, caption, described):
    """One box of this text (its first line, and the system's words for the error after it when
    described) and caption; then the run ended by itself with status 1, no installer ran, TEMP
    is empty (the extraction folder is gone) and nothing was written beside setup.exe."""
    check_box(checks, run, text, caption, described)
    checks.true("no installer ran", not run.probe, run.probe.get("module"))
    temp = {p.name for p in scenario.temp.iterdir()}
    added, gone = sorted(temp - scenario.temp_before), sorted(scenario.temp_before - temp)
    checks.true("TEMP holds what it held before (the extraction folder is gone)", not added and not gone,
                "added %s, gone %s" % (added[:5], gone[:5]))
    checks.equal("the program folder is as it was", sorted(p.name for p in scenario.app.iterdir()),
                 scenario.app_before)


def check_box(checks, run, text, caption, described):
    """Status 1 after one box of this text and caption (a tuple: any of them)."""
    checks.equal("setup.exe ended by itself with status", run.status, 1)
    checks.equal("one message box", run.dismiss.get("boxes"), "1")
    checks.true("no box of another text", run.dismiss.get("others") == "0",
                "%s, the first: %r in %r" % (run.dismiss.get("others"), run.dismiss.get("other.0.text"),
                                             run.dismiss.get("other.0.caption")))
    shown = run.dismiss.get("box.0.text", "")
    if described:
        first, _, rest = shown.partition("\n")
        checks.equal("box text, first line", first, text)
        checks.true("box text, then a line with the system's words for the error", rest.strip() != "", shown)
    else:
        checks.equal("box text", shown, text)
    if isinstance(caption, tuple):
        checks.true("box caption one of %r" % (caption,), run.dismiss.get("box.0.caption") in caption,
                    run.dismiss.get("box.0.caption"))
    else:
        checks.equal("box caption", run.dismiss.get("box.0.caption"), caption)


def check_ready_to_start(checks, run, scenario, names):
    """While the box showed, the folder held these files and Install.ini named the program folder."""
    checks.equal("files in the folder while the box showed", run.files_at_box(), sorted(names))
    checks.equal("Install.ini INST_PATH", run.dismiss.get("box.0.inst_path"), win_path(scenario.app) + "\\")


# ---- the scenarios --------------------------------------------------------------

def happy_path(context, name="happy_path", temp_name="temp"):
    """Archive with the probe and two files; one 666: everything unpacked, reported, cleaned up."""
    checks = Checks()
    scenario = Scenario(context, name, temp_name)
    scenario.pack(sample_files(context))
    check_installed(checks, scenario.run("once"), scenario)
    return checks


def space_in_temp(context):
    """The same run with a temporary folder whose path has a space in it."""
    return happy_path(context, "space_in_temp", "temp with space")


def installer_alone(context):
    """An archive holding INSTALL.EXE alone: the folder stays, because Install.ini is in it."""
    checks = Checks()
    scenario = Scenario(context, "installer_alone")
    scenario.pack({"INSTALL.EXE": context.probe.read_bytes()})
    run = scenario.run("once")
    folder, folder_win = scenario.folder(1)
    check_status(checks, run)
    check_handoff(checks, run, scenario, folder_win)
    check_cleanup(checks, run, folder, "sent_666_ms.0")
    check_left_behind(checks, folder, scenario, ["Install.ini"])
    return checks


def installer_tidies_up(context):
    """The installer deletes everything else before its 666: the cleanup removes the emptied folder."""
    checks = Checks()
    scenario = Scenario(context, "installer_tidies_up")
    scenario.pack(sample_files(context))
    run = scenario.run("tidy")
    folder, _ = scenario.folder(1)
    check_status(checks, run)
    checks.equal("the probe deleted the other files", run.action.get("deleted_others"), "1")
    check_cleanup(checks, run, folder, "sent_666_ms.0")
    checks.true("the emptied extraction folder is gone", not folder.exists(),
                sorted(p.name for p in folder.iterdir()) if folder.is_dir() else "")
    return checks


def example_installer(context):
    """The example installer (examples/demo_installer.c) empties its folder, then 666: the folder goes.

    Packed with the demo's files, it logs in TEMP and deletes every file but itself; setup.exe's
    cleanup then removes INSTALL.EXE and the emptied folder, and TEMP keeps the log alone."""
    checks = Checks()
    scenario = Scenario(context, "example_installer")
    files = {"INSTALL.EXE": context.example.read_bytes()}
    files.update((path.name, path.read_bytes()) for path in sorted(EXAMPLE_FILES.iterdir()))
    scenario.pack(files)
    run = scenario.run()
    folder, folder_win = scenario.folder(1)
    check_status(checks, run)
    log_path = scenario.temp / EXAMPLE_LOG
    log = log_path.read_text("latin-1").splitlines() if log_path.is_file() else []
    if not checks.true("the example installer wrote its log in TEMP", log, log_path):
        return checks

    def values(key):
        return [line[len(key) + 2:] for line in log if line.startswith(key + ": ")]

    checks.equal("its folder", values("folder"), [folder_win])
    checks.equal("its INST_PATH", values("INST_PATH"), [win_path(scenario.app) + "\\"])
    checks.equal("the files it found", sorted(v.split()[0] for v in values("file")),
                 sorted(list(files) + ["Install.ini"]))
    checks.equal("the files it deleted", sorted(values("deleted")),
                 sorted([name for name in files if name != "INSTALL.EXE"] + ["Install.ini"]))
    checks.equal("no file it could not delete", values("NOT deleted"), [])
    sent = values("sent 666 at")
    check_cleanup(checks, run, folder, None, sent[0] if sent else None)
    checks.true("the extraction folder is gone", not folder.exists(),
                sorted(p.name for p in folder.iterdir()) if folder.is_dir() else "")
    checks.equal("TEMP holds the log alone", sorted(p.name for p in scenario.temp.iterdir()), [EXAMPLE_LOG])
    checks.equal("the program folder is as it was", sorted(p.name for p in scenario.app.iterdir()),
                 scenario.app_before)
    return checks


def folder_numbering(context):
    """_Velto3d1 (a folder) and _Velto3d2 (a file) are taken, _Velto3d4 too: the run uses _Velto3d3."""
    checks = Checks()
    scenario = Scenario(context, "folder_numbering")
    (scenario.temp / "_Velto3d1").mkdir()
    (scenario.temp / "_Velto3d1" / "earlier.txt").write_bytes(b"from an earlier run\n")
    (scenario.temp / "_Velto3d2").write_bytes(b"a file in the way\n")
    (scenario.temp / "_Velto3d4").mkdir()
    scenario.pack(sample_files(context))
    run = scenario.run("once")
    folder, folder_win = scenario.folder(3)
    check_status(checks, run)
    checks.equal("the probe's folder", run.probe.get("folder"), folder_win)
    check_handoff(checks, run, scenario, folder_win)
    check_cleanup(checks, run, folder, "sent_666_ms.0")
    check_left_behind(checks, folder, scenario, ["readme.txt", "data.bin", "Install.ini"])
    checks.equal("the earlier folder is untouched", sorted(p.name for p in (scenario.temp / "_Velto3d1").iterdir()),
                 ["earlier.txt"])
    checks.equal("the file in the way is untouched", (scenario.temp / "_Velto3d2").read_bytes(),
                 b"a file in the way\n")
    checks.equal("_Velto3d4 stays empty", list((scenario.temp / "_Velto3d4").iterdir()), [])
    return checks


def two_messages(context):
    """666 twice, 1.5 s apart: one cleanup, no sooner than 3 s after the second."""
    checks = Checks()
    scenario = Scenario(context, "two_messages")
    scenario.pack(sample_files(context))
    run = scenario.run("twice")
    folder, _ = scenario.folder(1)
    check_status(checks, run)
    first, second = run.action.get("sent_666_ms.0"), run.action.get("sent_666_ms.1")
    checks.true("the probe sent two messages", first and second, run.action)
    if first and second:
        checks.true("the second 666 came 1.5 s after the first",
                    int(second) - int(first) >= 1400, int(second) - int(first))
    check_cleanup(checks, run, folder, "sent_666_ms.1")
    check_left_behind(checks, folder, scenario, ["readme.txt", "data.bin", "Install.ini"])
    return checks


def close_before_cleanup(context):
    """The user closes the window after the installer has ended, before any 666: status 0, nothing deleted."""
    checks = Checks()
    scenario = Scenario(context, "close_before_cleanup")
    scenario.pack(sample_files(context))
    run = scenario.run("none", helper="close-after-probe")
    folder, _ = scenario.folder(1)
    check_status(checks, run)
    checks.true("the installer ran and sent nothing", run.probe and run.action.get("action") == "none", run.action)
    checks.equal("the user closed the waiting window", run.close.get("caption"), WAITING_CAPTION)
    checks.equal("INSTALL.EXE never vanished", run.installer_times(folder.name)[1], None)
    check_left_behind(checks, folder, scenario, ["INSTALL.EXE", "readme.txt", "data.bin", "Install.ini"])
    return checks


def installer_closes_window(context):
    """The installer itself closes the window instead of sending 666: status 0, no cleanup."""
    checks = Checks()
    scenario = Scenario(context, "installer_closes_window")
    scenario.pack(sample_files(context))
    run = scenario.run("close")
    folder, _ = scenario.folder(1)
    check_status(checks, run)
    checks.true("the probe closed the window", "sent_close_ms" in run.action, run.action)
    checks.equal("INSTALL.EXE never vanished", run.installer_times(folder.name)[1], None)
    check_left_behind(checks, folder, scenario, ["INSTALL.EXE", "readme.txt", "data.bin", "Install.ini"])
    return checks


def archive_missing(context):
    """No SETUP.TMP: a box names the archive and the error; nothing stays, status 1."""
    checks = Checks()
    scenario = Scenario(context, "archive_missing")
    run = scenario.run(helper="dismiss", box=ARCHIVE_UNREADABLE, seconds=SHORT_RUN_SECONDS)
    check_failed(checks, run, scenario, ARCHIVE_UNREADABLE, win_path(scenario.archive_path()),
                 described=True)
    checks.equal("nothing was unpacked", run.files_at_box(), [])
    return checks


def empty_archive(context):
    """An archive of no entries: Install.ini is written, INSTALL.EXE cannot start; nothing stays, status 1."""
    checks = Checks()
    scenario = Scenario(context, "empty_archive")
    scenario.archive_path().write_bytes(b"\x00\x00")  # entry count 0
    run = scenario.run(helper="dismiss", box=INSTALLER_NOT_STARTED, seconds=SHORT_RUN_SECONDS)
    check_failed(checks, run, scenario, INSTALLER_NOT_STARTED, scenario.folder(1)[1] + "INSTALL.EXE",
                 described=True)
    check_ready_to_start(checks, run, scenario, ["Install.ini"])
    return checks


def no_installer(context):
    """An archive of files but no INSTALL.EXE: all unpacked, INSTALL.EXE cannot start; nothing stays, status 1."""
    checks = Checks()
    scenario = Scenario(context, "no_installer")
    files = sample_files(context)
    del files["INSTALL.EXE"]
    scenario.pack(files, "--no-installer")  # velto-pack refuses such an archive unless told
    run = scenario.run(helper="dismiss", box=INSTALLER_NOT_STARTED, seconds=SHORT_RUN_SECONDS)
    check_failed(checks, run, scenario, INSTALLER_NOT_STARTED, scenario.folder(1)[1] + "INSTALL.EXE",
                 described=True)
    check_ready_to_start(checks, run, scenario, ["Install.ini", "readme.txt", "data.bin"])
    return checks


def temp_read_only(context):
    """TEMP is read-only: a box says the folder cannot be made; nothing written anywhere, status 1."""
    checks = Checks()
    scenario = Scenario(context, "temp_read_only")
    scenario.pack(sample_files(context))
    refused = mount_tmpfs(scenario.temp, 64 * 1024, read_only=True)
    if refused:
        checks.skipped = "cannot mount a read-only file system here: " + refused
        return checks
    try:
        run = scenario.run(helper="dismiss", box=FOLDER_REFUSED, seconds=SHORT_RUN_SECONDS)
        check_failed(checks, run, scenario, FOLDER_REFUSED, scenario.folder(1)[1], described=True)
    finally:
        unmount(scenario.temp)
    return checks


def decoding_failure(context):
    """The second of three entries decodes short of its size: one box, the installer unpacked before it never starts; status 1."""
    checks = Checks()
    scenario = Scenario(context, "decoding_failure")
    files = {"INSTALL.EXE": context.probe.read_bytes(), "second.bin": sample_files(context)["data.bin"],
             "third.txt": b"never unpacked\r\n"}
    scenario.pack(files, "--no-checksums")
    claim_one_byte_more(scenario, "second.bin")
    run = scenario.run("once", helper="dismiss", seconds=SHORT_RUN_SECONDS)
    folder_win = scenario.folder(1)[1]
    check_failed(checks, run, scenario, DECODE_FAILED, folder_win + "second.bin", described=False)
    checks.true("it has the text and an OK button only", run.dismiss.get("box.0.controls", "").count("Button:") == 1,
                run.dismiss.get("box.0.controls"))
    checks.equal("while the box showed: INSTALL.EXE and the failed file, no third.txt, no Install.ini",
                 run.files_at_box(), ["INSTALL.EXE", "second.bin"])
    return checks


def unsafe_name(context):
    """An entry named ..\\escape.txt: refused with the message, nothing written outside the folder; status 1."""
    checks = Checks()
    scenario = Scenario(context, "unsafe_name")
    scenario.pack({"INSTALL.EXE": context.probe.read_bytes(), "escape.txt": b"must stay in the archive\r\n"})
    archive = Archive(scenario.archive_path().read_bytes())
    archive.entry("escape.txt")[0] = b"..\\escape.txt"
    scenario.archive_path().write_bytes(archive.bytes())
    run = scenario.run("once", helper="dismiss", seconds=SHORT_RUN_SECONDS)
    check_failed(checks, run, scenario, DECODE_FAILED, scenario.folder(1)[1] + "..\\escape.txt",
                 described=False)
    checks.true("nothing was written beside the folder", not (scenario.temp / "escape.txt").exists())
    checks.equal("while the box showed: INSTALL.EXE alone", run.files_at_box(), ["INSTALL.EXE"])
    return checks


def full_disk(context):
    """TEMP on a small file system that data.bin does not fit into: the box names data.bin; nothing stays, status 1."""
    checks = Checks()
    scenario = Scenario(context, "full_disk")
    probe = context.probe.read_bytes()
    space = (len(probe) + 256 * 1024 + 4095) // 4096 * 4096  # INSTALL.EXE fits, data.bin does not
    scenario.pack({"INSTALL.EXE": probe, "data.bin": bytes(range(256)) * ((space + 1024 * 1024) // 256)})
    refused = mount_tmpfs(scenario.temp, space)
    if refused:
        checks.skipped = "cannot mount a small file system here: " + refused
        return checks
    try:
        run = scenario.run("once", helper="dismiss", seconds=SHORT_RUN_SECONDS)
        check_failed(checks, run, scenario, DECODE_FAILED, scenario.folder(1)[1] + "data.bin",
                     described=False)
        checks.equal("while the box showed: INSTALL.EXE and the part of data.bin that fitted",
                     run.files_at_box(), ["INSTALL.EXE", "data.bin"])
    finally:
        unmount(scenario.temp)
    return checks


def mount_tmpfs(folder, size, read_only=False):
    """Mounts a tmpfs of size bytes on folder; returns why it could not, or "" when it did."""
    if not hasattr(os, "geteuid") or os.geteuid() != 0:
        return "not root"
    try:
        options = "size=%d" % size + (",ro" if read_only else "")
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", str(folder)],
                              capture_output=True, text=True)
    except OSError as error:
        return str(error)
    if done.returncode == 0:
        return ""
    said = done.stderr.strip().splitlines()
    return said[0] if said else "mount status %d" % done.returncode


def unmount(folder):
    if subprocess.run(["umount", str(folder)], capture_output=True).returncode != 0:
        subprocess.run(["umount", "-l", str(folder)], capture_output=True)  # busy: detach it all the same


def held_archive(context):
    """Another program holds SETUP.TMP, sharing nothing, until 2 s after the waiting caption: setup.exe waits and installs."""
    checks = Checks()
    scenario = Scenario(context, "held_archive")
    scenario.pack(sample_files(context))
    run = scenario.run("once", helper="hold", seconds=SHORT_RUN_SECONDS)
    hold = run.hold
    held, seen, released = (int(hold.get(key, "0")) for key in ("held_ms", "waiting_seen_ms", "released_ms"))
    checks.true("SETUP.TMP was held before setup.exe started", held > 0, hold)
    checks.true("and let go 2 s after the waiting caption showed", seen > 0 and released - seen >= 2000, hold)
    started = int(run.probe.get("started_ms", "0"))
    checks.true("the installer started after SETUP.TMP was let go", released > 0 and started >= released,
                "started %d, released %d" % (started, released))
    check_installed(checks, run, scenario)
    return checks


def unicode_program_folder(context):
    """setup.exe in a folder whose name code page 1252 cannot say: it installs, INST_PATH is the short form."""
    checks = Checks()
    scenario = Scenario(context, "unicode_program_folder", app_name="app/Pobrane/Żółć")
    scenario.pack(sample_files(context))
    run = scenario.run("once", seconds=SHORT_RUN_SECONDS)
    inst_path = run.probe.get("inst_path", "")
    checks.true("INST_PATH ends in a backslash", inst_path.endswith("\\"), inst_path)
    checks.true("INST_PATH is plain ASCII", inst_path.isascii() and "?" not in inst_path, inst_path)
    checks.equal("<INST_PATH>SETUP.TMP is there for the ANSI functions", run.probe.get("inst_path_archive"), "1")
    checks.equal("INST_PATH's long form is the program folder", utf8_value(run.probe, "inst_path_long_utf8"),
                 win_path(scenario.app) + "\\")
    check_installed(checks, run, scenario, inst_path or None)
    return checks


def checked_archive_damaged(context, name, damage, target):
    """An archive with checksums, one byte changed by damage(data, scenario): one message box
    naming target in the folder (or the archive, when target is None); nothing started, nothing
    stays, exit status 1. Returns the checks and the run."""
    checks = Checks()
    scenario = Scenario(context, name)
    scenario.pack({"INSTALL.EXE": context.probe.read_bytes(), "data.bin": sample_files(context)["data.bin"],
                   "readme.txt": b"Bitte zuerst lesen.\r\n"})
    data = bytearray(scenario.archive_path().read_bytes())
    checks.equal("the archive ends in its checksum trailer", bytes(data[-4:]), b"vcrc")
    damage(data, scenario)
    scenario.archive_path().write_bytes(bytes(data))
    run = scenario.run("once", helper="dismiss", seconds=SHORT_RUN_SECONDS)
    caption = scenario.folder(1)[1] + target if target else win_path(scenario.archive_path())
    check_failed(checks, run, scenario, DECODE_FAILED, caption, described=False)
    checks.true("no Install.ini was written", "Install.ini" not in run.files_at_box(), run.files_at_box())
    return checks, run


def flip(data, offset):
    data[offset] ^= 0x01


def checksum_literal(context):
    """A flipped literal in data.bin: the box names it, readme.txt is never unpacked, nothing stays."""
    def damage(data, scenario):
        flip(data, data.find(b"data.bin") + len("data.bin") + ENTRY_HEADER_SIZE + 1)
    checks, run = checked_archive_damaged(context, "checksum_literal", damage, "data.bin")
    checks.true("the entry before it was unpacked, the one after it never",
                "INSTALL.EXE" in run.files_at_box() and "readme.txt" not in run.files_at_box(),
                run.files_at_box())
    return checks


def checksum_name(context):
    """A flipped byte in a name: every entry unpacks, the whole archive's checksum fails at its end."""
    def damage(data, scenario):
        flip(data, data.find(b"readme.txt") + len("readme.tx"))
    checks, run = checked_archive_damaged(context, "checksum_name", damage, None)
    checks.equal("the entries were unpacked", run.files_at_box(), ["INSTALL.EXE", "data.bin", "readme.txu"])
    return checks


def checksum_trailer(context):
    """A damaged trailer: found before any entry, so nothing is unpacked."""
    def damage(data, scenario):
        flip(data, len(data) - 20)  # an entry's CRC in the trailer of three entries
    checks, run = checked_archive_damaged(context, "checksum_trailer", damage, None)
    checks.equal("nothing was unpacked", run.files_at_box(), [])
    return checks


# ---- the run's folder is its own: other programs, links, messages under a box ----------------

FOREIGN_TEXT = b"planted by another program\r\n"  # what e2e_helper's swap step writes
VICTIM_TEXT = b"a file outside the run's folder, which a link in it points to\r\n"
VICTIM_INNER = b"a file in a folder outside the run's folder\r\n"


def moved(path):
    """Where e2e_helper's swap step puts the temporary folder it renames away."""
    return path.with_name(path.name + ".moved")


def make_victims(scenario):
    """A file and a folder with a file outside TEMP, for links to point to."""
    victims = fresh_folder(scenario.root / "victims")
    (victims / "victim.txt").write_bytes(VICTIM_TEXT)
    (victims / "victim_dir").mkdir()
    (victims / "victim_dir" / "inner.txt").write_bytes(VICTIM_INNER)
    return victims


def plant_links(folder, victims, file_link=None, folder_link=None):
    """Host links in folder: file_link to the victim file, folder_link to the victim folder."""
    if file_link:
        os.symlink(victims / "victim.txt", folder / file_link)
    if folder_link:
        os.symlink(victims / "victim_dir", folder / folder_link, target_is_directory=True)


def file_facts(path):
    """A file's size and hash, or None: what a check shows of bytes that changed."""
    return (path.stat().st_size, fnv1a64(path.read_bytes())) if path.is_file() else None


def check_victims(checks, victims):
    """What the links point to: the file and the folder with its file, as make_victims wrote them."""
    checks.equal("the victim file (size, FNV-1a)", file_facts(victims / "victim.txt"),
                 (len(VICTIM_TEXT), fnv1a64(VICTIM_TEXT)))
    checks.equal("the victim folder's files", sorted(p.name for p in (victims / "victim_dir").iterdir())
                 if (victims / "victim_dir").is_dir() else None, ["inner.txt"])
    checks.equal("the victim folder's file (size, FNV-1a)", file_facts(victims / "victim_dir" / "inner.txt"),
                 (len(VICTIM_INNER), fnv1a64(VICTIM_INNER)))


def check_links_left(checks, folder, victims, links, maybe=()):
    """folder stays with exactly the links {name: victim name}, each still pointing where it did
    (and, perhaps, the run's own files named in maybe)."""
    checks.true("the folder with the foreign links stays", folder.is_dir(), folder)
    present = sorted(p.name for p in folder.iterdir() if p.name not in maybe) if folder.is_dir() else []
    checks.equal("what the folder holds after the run", present, sorted(links))
    for name, target in links.items():
        link = folder / name
        checks.equal("the link %s still points to %s" % (name, target),
                     os.readlink(link) if link.is_symlink() else None, str(victims / target))


def check_foreign_folder(checks, folder, probe):
    """The folder another program put in place of the run's: its two files as it wrote them."""
    checks.equal("the foreign folder's files", sorted(p.name for p in folder.iterdir())
                 if folder.is_dir() else None, ["INSTALL.EXE", "foreign.txt"])
    for name, data in (("INSTALL.EXE", probe), ("foreign.txt", FOREIGN_TEXT)):
        path = folder / name
        checks.true("the foreign %s unchanged" % name, path.is_file() and path.read_bytes() == data)


def check_steps(checks, report, key, expected):
    """A helper's steps under key: {step number: {result: value}}, as strings."""
    for number, results in expected.items():
        step = "%s.%d" % (key, number)
        for result, value in results.items():
            checks.equal("%s (%s): %s" % (step, report.get(step), result), report.get(step + "." + result),
                         value)


def check_side_acts(checks, run):
    checks.equal("the test's own acts during the run went", run.side_errors, [])


def exists(path):
    return lambda: path.exists()


def claim_one_byte_more(scenario, name):
    """The entry's header claims one byte more than its tokens give: it is whole as far as the
    archive's layout goes, and fails when it is decoded, after all its bytes were written."""
    archive = Archive(scenario.archive_path().read_bytes())
    header = archive.entry(name)[1]
    header[28:32] = (int.from_bytes(header[28:32], "little") + 1).to_bytes(4, "little")
    scenario.archive_path().write_bytes(archive.bytes())


def failing_archive(scenario, context):
    """INSTALL.EXE, then second.bin that decodes short (decoding_failure's archive): the box names second.bin."""
    files = {"INSTALL.EXE": context.probe.read_bytes(), "second.bin": sample_files(context)["data.bin"],
             "third.txt": b"never unpacked\r\n"}
    scenario.pack(files, "--no-checksums")
    claim_one_byte_more(scenario, "second.bin")
    return scenario.folder(1)[1] + "second.bin"


def held_folder(context):
    """Nobody renames the folder: not while setup.exe waits for SETUP.TMP and unpacks, not after the 666.

    A temporary folder that another program puts in place of the run's after the 666, with a
    _Velto3d1 of its own, is left alone. The run's folder went with the renamed temporary folder
    (Wine lets that happen; Windows would not): where the system still finds it through the
    hold, the cleanup deletes the run's INSTALL.EXE there; Wine does not, and then it stays."""
    checks = Checks()
    scenario = Scenario(context, "held_folder")
    files = sample_files(context)
    files["big.bin"] = random.Random(1).randbytes(3 * 1024 * 1024)  # unpacking that takes a while
    scenario.pack(files)
    run = scenario.run("once", helper=("hold", "dismiss"), box="", seconds=SHORT_RUN_SECONDS,
                       attack=("renames-until-ready", "await=" + win_path(scenario.report / "action.txt"),
                               "rename", "swap=" + win_path(context.probe)))
    folder, folder_win = scenario.folder(1)
    check_status(checks, run)
    checks.equal("no message box", run.dismiss.get("boxes"), "0")
    tries = int(run.attack.get("step.0.tries", "0"))
    checks.true("renames were tried from the folder's creation until Install.ini was there", tries > 0,
                run.attack)
    print("     (held_folder: %s renames tried, %s of them while entries were unpacked)"
          % (tries, run.attack.get("step.0.tries_unpacking")))
    check_steps(checks, run.attack, "step", {0: {"renamed": "0"}, 1: {"seen": "1"}, 2: {"ok": "0"},
                                             3: {"ok": "1"}})
    check_handoff(checks, run, scenario, folder_win)
    check_unpacked(checks, {k: v for k, v in listing(run.probe).items() if k != "Install.ini"},
                   scenario, list(files))
    check_foreign_folder(checks, folder, context.probe.read_bytes())
    moved_folder = moved(scenario.temp) / folder.name
    left = ["readme.txt", "data.bin", "big.bin", "Install.ini"]
    if (moved_folder / "INSTALL.EXE").exists():
        checks.equal("the run's INSTALL.EXE, left in its moved folder, is its own",
                     (moved_folder / "INSTALL.EXE").read_bytes(), files["INSTALL.EXE"])
        left.append("INSTALL.EXE")
    check_left_behind(checks, moved_folder, scenario, left)
    return checks


def foreign_temp_while_unpacking(context):
    """A TEMP of another program's, put in place while setup.exe waits for SETUP.TMP: none of it is used.

    Its _Velto3d1 holds an INSTALL.EXE and a file: setup.exe writes nothing there, deletes
    nothing there and starts nothing; the step that notices fails with its box, status 1. The
    run's own folder, gone with the renamed TEMP, holds nothing but what the run wrote (Wine
    loses the way to it through the hold, so the cleanup may leave it)."""
    checks = Checks()
    scenario = Scenario(context, "foreign_temp_while_unpacking")
    scenario.pack(sample_files(context))
    folder, folder_win = scenario.folder(1)
    run = scenario.run("once", helper=("hold", "dismiss"), box="", seconds=SHORT_RUN_SECONDS,
                       attack=("await=" + folder_win, "swap=" + win_path(context.probe)))
    check_steps(checks, run.attack, "step", {0: {"seen": "1"}, 1: {"ok": "1"}})
    checks.equal("setup.exe ended by itself with status", run.status, 1)
    checks.equal("one message box", run.dismiss.get("boxes"), "1")
    first = run.dismiss.get("box.0.text", "").partition("\n")[0]
    checks.true("its text is one of a failed run", first in (DECODE_FAILED, INSTALLER_NOT_STARTED,
                                                             ARCHIVE_UNREADABLE, FOLDER_REFUSED), first)
    checks.true("no installer ran", not run.probe, run.probe.get("module"))
    check_foreign_folder(checks, folder, context.probe.read_bytes())
    own = moved(scenario.temp) / folder.name
    left = sorted(p.name for p in own.iterdir()) if own.is_dir() else []
    checks.true("the run's own folder holds only what the run wrote",
                set(left) <= set(sample_files(context)) | {"Install.ini"}, left)
    return checks


def box_ignores_messages(context):
    """Under the failure box (owned by the waiting window) rename, WM_TIMER, 666 and WM_CLOSE change nothing.

    After each, the box and setup.exe are still there; after all of them and the cleanup's
    delay the folder is as it was; after OK the run's cleanup removes it, status 1."""
    checks = Checks()
    scenario = Scenario(context, "box_ignores_messages")
    caption = failing_archive(scenario, context)
    wait = "wait=%d" % int((CLEANUP_DELAY + 1) * 1000)  # time for a cleanup that 666 set going
    run = scenario.run("once", helper="dismiss", box="", seconds=SHORT_RUN_SECONDS,
                       box_steps=("rename", "send=timer", "send=666", "send=close", wait))
    check_failed(checks, run, scenario, DECODE_FAILED, caption, described=False)
    checks.equal("the box's owner is the waiting window", run.dismiss.get("box.0.owner_is_preloader"), "1")
    after = {"box_alive": "1", "preloader_alive": "1"}
    check_steps(checks, run.dismiss, "box.0.step", {0: {"ok": "0"}, 1: after, 2: after, 3: after})
    checks.equal("the box is still there after them all", run.dismiss.get("box.0.after.box_alive"), "1")
    checks.equal("the folder's files then", sorted(listing(run.dismiss, "box.0.after.")), run.files_at_box())
    checks.equal("the files while the box showed", run.files_at_box(), ["INSTALL.EXE", "second.bin"])
    return checks


def foreign_entries_during_box(context):
    """Links planted in the folder and a TEMP put in place while the box shows: the cleanup leaves both alone.

    The links stay, and with them the run's folder (gone with the renamed TEMP), where the run's
    own INSTALL.EXE and second.bin are deleted as far as the system still finds them through the
    hold (Wine does not); what the links point to and the foreign TEMP's _Velto3d1 are
    untouched; status 1."""
    checks = Checks()
    scenario = Scenario(context, "foreign_entries_during_box")
    caption = failing_archive(scenario, context)
    victims = make_victims(scenario)
    folder, _ = scenario.folder(1)
    signal = scenario.report / "box-up"

    def plant_while_box_shows():
        plant_links(folder, victims, "link.txt", "link_dir")
        Path(str(signal) + ".go").touch()
    run = scenario.run("once", helper="dismiss", box="", seconds=SHORT_RUN_SECONDS,
                       when=[(exists(signal), plant_while_box_shows)],
                       box_steps=("handshake=" + win_path(signal), "swap=" + win_path(context.probe)))
    check_side_acts(checks, run)
    check_box(checks, run, DECODE_FAILED, caption, described=False)
    check_steps(checks, run.dismiss, "box.0.step", {0: {"answered": "1"}, 1: {"ok": "1"}})
    checks.true("no installer ran", not run.probe, run.probe.get("module"))
    check_links_left(checks, moved(scenario.temp) / folder.name, victims,
                     {"link.txt": "victim.txt", "link_dir": "victim_dir"}, ("INSTALL.EXE", "second.bin"))
    check_victims(checks, victims)
    check_foreign_folder(checks, folder, context.probe.read_bytes())
    return checks


def links_before_entries(context):
    """A link named like an entry, planted before the entry is unpacked: it fails, the link and its target stay.

    Rows: a link to a file, a link to a folder. setup.exe waits for the held SETUP.TMP in its
    new folder meanwhile. The box names the entry, status 1; INSTALL.EXE, unpacked before,
    goes; the link stays, and with it the folder."""
    checks = Checks()
    for row, kind in (("file link", "file_link"), ("folder link", "folder_link")):
        checks.prefix = row + ": "
        scenario = Scenario(context, "links_before_entries_" + kind)
        scenario.pack(sample_files(context))
        victims = make_victims(scenario)
        folder, folder_win = scenario.folder(1)

        def plant_before_unpacking():
            plant_links(folder, victims, **{kind: "data.bin"})
        run = scenario.run("once", helper=("hold", "dismiss"), box="", seconds=SHORT_RUN_SECONDS,
                           when=[(folder.exists, plant_before_unpacking)])
        check_side_acts(checks, run)
        check_box(checks, run, DECODE_FAILED, folder_win + "data.bin", described=False)
        checks.true("no installer ran", not run.probe, run.probe.get("module"))
        check_links_left(checks, folder, victims,
                         {"data.bin": "victim.txt" if kind == "file_link" else "victim_dir"})
        check_victims(checks, victims)
    return checks


def links_after_666(context):
    """After the 666, INSTALL.EXE replaced by a link and a folder link added: the cleanup deletes neither.

    The installer deletes its other files before its 666; status 0; the folder stays with the
    two links, and what they point to is untouched."""
    checks = Checks()
    scenario = Scenario(context, "links_after_666")
    scenario.pack(sample_files(context))
    victims = make_victims(scenario)
    folder, _ = scenario.folder(1)

    def replace_installer():
        (folder / "INSTALL.EXE").unlink()
        plant_links(folder, victims, "INSTALL.EXE", "link_dir")
    run = scenario.run("tidy", seconds=SHORT_RUN_SECONDS,
                       when=[(exists(scenario.report / "action.txt"), replace_installer)])
    check_side_acts(checks, run)
    check_status(checks, run)
    checks.equal("the probe deleted the other files", run.action.get("deleted_others"), "1")
    check_links_left(checks, folder, victims, {"INSTALL.EXE": "victim.txt", "link_dir": "victim_dir"})
    check_victims(checks, victims)
    return checks


# ---- archives cut at their edges --------------------------------------------------------------

def entry_offsets(data):
    """Where each entry of an archive starts (its name length), and where the last one ends."""
    count = int.from_bytes(data[0:2], "little", signed=True)
    offsets, offset = [], 2
    for _ in range(max(count, 0)):
        offsets.append(offset)
        offset += 2 + int.from_bytes(data[offset:offset + 2], "little")
        offset += ENTRY_HEADER_SIZE + int.from_bytes(data[offset + 32:offset + 36], "little")
    return offsets, offset


def archive_cut_short(context):
    """Archives that end too soon fail with "Fehler beim Decodieren!" and start nothing; status 1.

    Rows: cut inside the last entry's 36-byte header; SETUP.TMP of 0 and of 1 byte; a
    checksummed archive cut 1, 2 and 3 bytes into its trailer (the box names the archive)."""
    checks = Checks()
    files = {"INSTALL.EXE": context.probe.read_bytes(), "readme.txt": b"Bitte zuerst lesen.\r\n",
             "last.txt": b"the last entry\r\n"}

    def in_last_header(data):
        offsets, _ = entry_offsets(data)
        return data[:offsets[-1] + 2 + len(b"last.txt") + 20]

    def into_trailer(cut):
        def damage(data):
            _, end = entry_offsets(data)
            return data[:end + cut]
        return damage
    rows = [("cut in the last entry's header", "in_header", in_last_header, None),
            ("0 bytes", "empty_file", lambda data: b"", "archive"),
            ("1 byte", "one_byte", lambda data: b"\x01", "archive")]
    rows += [("cut %d into the trailer" % cut, "trailer_%d" % cut, into_trailer(cut), "archive")
             for cut in (1, 2, 3)]
    for row, name, damage, caption in rows:
        checks.prefix = row + ": "
        scenario = Scenario(context, "archive_cut_short_" + name)
        scenario.pack(files)
        data = scenario.archive_path().read_bytes()
        checks.equal("velto-pack wrote a trailer", data[-4:], b"vcrc")
        scenario.archive_path().write_bytes(damage(data))
        run = scenario.run("once", helper="dismiss", box="", seconds=SHORT_RUN_SECONDS)
        archive = win_path(scenario.archive_path())
        check_failed(checks, run, scenario, DECODE_FAILED,
                     archive if caption else (archive, scenario.folder(1)[1] + "last.txt"), described=False)
    return checks


def trailer_lookalike(context):
    """An archive without checksums whose last bytes look like a trailer's end installs as usual.

    Its last entry, tail.bin, is all literals, and its last 12 bytes are a plausible trailer
    length (28), four other bytes and the end magic "vcrc"."""
    checks = Checks()
    scenario = Scenario(context, "trailer_lookalike")
    scenario.pack(sample_files(context), "--no-checksums")
    # Groups of 8 literals (flag FF), the last of them "Z", 1C 00 00 00, "abc"; then 4 (flag 0F): "vcrc".
    tail = b"Velto's tail entry, no trailer.." + b"Z\x1c\x00\x00\x00abc" + b"vcrc"
    tokens = bytearray()
    for start in range(0, len(tail), 8):
        group = tail[start:start + 8]
        tokens += bytes([(1 << len(group)) - 1]) + group
    archive = Archive(scenario.archive_path().read_bytes())
    header = bytearray(archive.entries[0][1])  # every entry has PACKED_TIME
    header[28:32] = len(tail).to_bytes(4, "little")
    header[32:36] = len(tokens).to_bytes(4, "little")
    archive.entries.append([b"tail.bin", header, bytes(tokens)])
    data = archive.bytes()
    checks.equal("the archive ends as a trailer of one entry would", data[-12:],
                 b"\x1c\x00\x00\x00abc\x0fvcrc")
    scenario.archive_path().write_bytes(data)
    scenario.files["tail.bin"] = tail
    run = scenario.run("once", helper="dismiss", box="", seconds=SHORT_RUN_SECONDS)
    folder, folder_win = scenario.folder(1)
    check_status(checks, run)
    checks.equal("no message box", run.dismiss.get("boxes"), "0")
    check_handoff(checks, run, scenario, folder_win)
    check_unpacked(checks, {k: v for k, v in listing(run.probe).items() if k != "Install.ini"},
                   scenario, ["INSTALL.EXE", "readme.txt", "data.bin", "tail.bin"])
    check_cleanup(checks, run, folder, "sent_666_ms.0")
    return checks


def installer_not_a_program(context):
    """An INSTALL.EXE that is text: the box says it cannot be started, in words without a raw "%1"; status 1."""
    checks = Checks()
    scenario = Scenario(context, "installer_not_a_program")
    scenario.pack({"INSTALL.EXE": b"This is a text, not a program.\r\n"})
    run = scenario.run(helper="dismiss", box="", seconds=SHORT_RUN_SECONDS)
    check_failed(checks, run, scenario, INSTALLER_NOT_STARTED, scenario.folder(1)[1] + "INSTALL.EXE",
                 described=True)
    reason = run.dismiss.get("box.0.text", "").partition("\n")[2]
    checks.true("the system's words hold no %1", "%1" not in reason, reason)
    return checks


# ---- a TEMP that cannot be used: c:\temp\ --------------------------------------------------------

def drive_c():
    return Path(os.environ.get("WINEPREFIX", str(Path.home() / ".wine"))) / "drive_c"


def example_installer_elsewhere(context):
    """TEMP named outside the code page, or missing: the example installer runs from c:\\temp\\_Velto3d<N>.

    Rows: TEMP "Żółć" with no c:\\temp\\ before (setup.exe makes it and removes it with its
    folder); TEMP missing with an empty c:\\temp\\ before (it stays). The installer empties its
    folder and sends 666; the folder goes; TEMP is as it was."""
    checks = Checks()
    c_temp = drive_c() / "temp"
    saved = c_temp.with_name("temp.velto-e2e-saved")
    if c_temp.exists():
        c_temp.rename(saved)
    try:
        for row, name, temp_name, c_temp_before in (("TEMP Żółć", "unicode", "temp/Żółć", False),
                                                    ("TEMP missing", "missing", "temp/missing", True)):
            checks.prefix = row + ": "
            scenario = Scenario(context, "example_installer_elsewhere_" + name, temp_name)
            if name == "missing":
                scenario.temp.rmdir()
            if c_temp_before:
                c_temp.mkdir()
            files = {"INSTALL.EXE": context.example.read_bytes()}
            files.update((path.name, path.read_bytes()) for path in sorted(EXAMPLE_FILES.iterdir()))
            scenario.pack(files)
            watch = Watch(c_temp.parent, "temp/_Velto3d*/INSTALL.EXE")
            run = scenario.run(watch=watch, seconds=SHORT_RUN_SECONDS)
            check_status(checks, run)
            used = sorted(name.split("/")[1] for name in watch.seen)
            checks.equal("the installer ran from c:\\temp\\", used, ["_Velto3d1"])
            checks.equal("its INSTALL.EXE went", [times[1] is not None for times in watch.seen.values()],
                         [True] * len(used))
            if c_temp_before:
                left = sorted(p.name for p in c_temp.iterdir()) if c_temp.is_dir() else None
                checks.true("c:\\temp\\, there before, stays, holding at most the installer's log",
                            left in ([], [EXAMPLE_LOG]), left)
                checks.true("the missing TEMP was not made", not scenario.temp.exists())
            else:
                checks.true("c:\\temp\\, made by the run, went with its folder", not c_temp.exists(),
                            sorted(p.name for p in c_temp.iterdir()) if c_temp.is_dir() else "")
                left = sorted(p.name for p in scenario.temp.iterdir())
                checks.true("TEMP holds at most the installer's log", left in ([], [EXAMPLE_LOG]), left)
            if c_temp.exists():
                shutil.rmtree(c_temp)
    finally:
        if c_temp.exists():
            shutil.rmtree(c_temp)
        if saved.exists():
            saved.rename(c_temp)
    return checks


# ---- the user's language and the screen's DPI -------------------------------------------------

# The waiting caption and the first line of the missing archive's box, in each of setup.exe's languages.
TEXTS = {"de": (WAITING_CAPTION, ARCHIVE_UNREADABLE),
         "en": ("Please wait. Preparing installation...", "SETUP.TMP cannot be read.")}
# Wine's UI language follows LC_ALL; a language Wine has no texts for gives English.
UI_LANGUAGE = {"German": "de_DE.UTF-8", "English": "en_US.UTF-8", "French": "fr_FR.UTF-8"}


def languages(context):
    """German or English texts by the user's UI language, unless a leading /LANG=de or /LANG=en says.

    Each row runs without SETUP.TMP: the box's first line and the waiting caption of the window
    behind it are in the row's language, and the system's words for the error on the box's
    second line are those of the row's language too. Rows: the UI language alone (French gives
    English); /LANG=en overriding German; /LANG=fr, a switch that changes nothing; /lang=DE
    overriding English after /LANG=fr, which ends no switches; /LANG=en after the unknown /X,
    which ends setup.exe's own switches."""
    checks = Checks()
    rows = [  # the user's UI language, setup.exe's arguments, the language expected
        ("German", (), "de"),
        ("English", (), "en"),
        ("French", (), "en"),
        ("German", ("/LANG=en",), "en"),
        ("German", ("/LANG=fr",), "de"),
        ("English", ("/LANG=fr", "/lang=DE"), "de"),
        ("German", ("/X", "/LANG=en"), "de"),
    ]
    reasons = {}  # the system's words for a missing file, by language: from the first row of each
    for number, (ui, args, expected) in enumerate(rows):
        checks.prefix = "%s UI%s: " % (ui, "".join(" " + arg for arg in args))
        scenario = Scenario(context, "languages_%d" % number)
        caption, text = TEXTS[expected]
        run = scenario.run(helper="dismiss", box="", seconds=SHORT_RUN_SECONDS, args=args,
                           env={"LC_ALL": UI_LANGUAGE[ui]})
        check_failed(checks, run, scenario, text, win_path(scenario.archive_path()), described=True)
        checks.equal("the window's caption behind the box", run.dismiss.get("box.0.owner_caption"), caption)
        reason = run.dismiss.get("box.0.text", "").partition("\n")[2]
        checks.equal("the system's words for the error in the same language", reason,
                     reasons.setdefault(expected, reason))
    checks.prefix = ""
    checks.true("German and English words for the error differ", len(set(reasons.values())) == 2, reasons)
    return checks


def screen_dpi(context):
    """The window is 350 x 50 at 96 DPI and 525 x 75 at 144 DPI, centred on the screen.

    Rows: the prefix's user set to each DPI (LogPixels) before setup.exe starts; the probe
    reads the window and closes it. The prefix's own setting comes back afterwards."""
    checks = Checks()
    with context.wine.screen_dpi() as set_dpi:
        for dpi, size in ((96, WINDOW_SIZE_96_DPI), (144, (525, 75))):
            checks.prefix = "%d DPI: " % dpi
            set_dpi(dpi)
            scenario = Scenario(context, "screen_dpi_%d" % dpi)
            scenario.pack({"INSTALL.EXE": context.probe.read_bytes()})
            run = scenario.run("close", seconds=SHORT_RUN_SECONDS)
            check_status(checks, run)
            checks.equal("the probe found the screen at", run.probe.get("screen_dpi"), str(dpi))
            check_window(checks, run, size)
    return checks


# ---- the progress bar ------------------------------------------------------------------------------

# A payload that takes seconds to unpack: many small files (under Wine each costs a few ms, more as
# the folder fills), of bytes that do not pack smaller, so that each moves the bar alike; the probe
# comes last. Emulated, far fewer do. Too quick a run is tried again with twice as many.
SLOW_FILE_COUNT = 100 if EMULATED else 4000
SLOW_FILE_SIZE = 1000
SLOW_TRIES = 3
UNPACKING_LONG_ENOUGH = 2.5  # seconds after the first paint: the bar's growth has been seen by then
QUICK_UNPACKED_BY = 0.75     # a small payload is unpacked by then, well before the bar's second
# The window's thread may lag behind its timer under emulation, 20 times slower.
BAR_SHOWN_BY = 2.5 if EMULATED else 1.5


def unpacked_at(run, scenario):
    """When Install.ini, written once every entry is unpacked, appeared: seconds after the first paint."""
    appeared = run.watch.seen.get(scenario.folder(1)[0].name + "/Install.ini", [None])[0]
    return run.bar.since_paint(appeared) if appeared and run.bar.first_paint else None


def bar_run(context, name, files):
    """setup.exe on these files, the probe sending 666, the bar sampled; returns run and unpacked_at."""
    scenario = Scenario(context, name)
    scenario.pack(files)
    run = scenario.run("once", seconds=SHORT_RUN_SECONDS, bar=True,
                       watch=Watch(scenario.temp, "_Velto3d*/Install.ini"))
    return run, unpacked_at(run, scenario)


def bar_grows(context):
    """A payload that takes seconds to unpack: the bar shows after 1 s, whole, and its done part grows.

    The bar hook reads the window's pixels inside setup.exe every 100 ms: nothing of the bar before
    1 s after the first paint; from 1.5 s on (2.5 s emulated) the whole bar (frame, done part and
    rest); the done part never shrinks and is seen at two partial widths or more while unpacking.
    Status 0."""
    checks = Checks()
    count = SLOW_FILE_COUNT
    for _ in range(SLOW_TRIES):
        files = {"part%05d.bin" % i: random.Random(i).randbytes(SLOW_FILE_SIZE) for i in range(count)}
        files["INSTALL.EXE"] = context.probe.read_bytes()
        run, unpacked = bar_run(context, "bar_grows", files)
        if unpacked is None or unpacked >= UNPACKING_LONG_ENOUGH or run.status != 0:
            break
        count *= 2
    check_status(checks, run)
    if not check_hooked(checks, run.bar):
        return checks
    if not checks.true("the payload took %.1f s or more to unpack" % UNPACKING_LONG_ENOUGH,
                       unpacked is not None and unpacked >= UNPACKING_LONG_ENOUGH,
                       "%s s with %d files" % ("?" if unpacked is None else "%.2f" % unpacked, count)):
        return checks
    check_bar_grows(checks, run.bar, unpacked, BAR_SHOWN_BY)
    return checks


def no_bar_when_quick(context):
    """A payload unpacked well within 1 s: no pixel of the bar while the window shows (3 s and more)."""
    checks = Checks()
    run, unpacked = bar_run(context, "no_bar_when_quick",
                            {"INSTALL.EXE": context.probe.read_bytes(), "readme.txt": b"Velto.\r\n"})
    check_status(checks, run)
    if not check_hooked(checks, run.bar):
        return checks
    checks.true("unpacked within %.2f s of the first paint" % QUICK_UNPACKED_BY,
                unpacked is not None and unpacked <= QUICK_UNPACKED_BY, unpacked)
    last = run.bar.samples[-1].seconds
    checks.true("sampled past the bar's time", last >= BAR_SHOWN_BY + 1, "last sample at %.2f s" % last)
    check_no_bar(checks, run.bar.samples, "while the window showed")
    return checks


SCENARIOS = [happy_path, installer_alone, installer_tidies_up, example_installer, folder_numbering,
             two_messages, close_before_cleanup, installer_closes_window, archive_missing, empty_archive,
             no_installer, temp_read_only, decoding_failure, unsafe_name, space_in_temp,
             checksum_literal, checksum_name, checksum_trailer, full_disk, held_archive,
             unicode_program_folder, held_folder, foreign_temp_while_unpacking, box_ignores_messages,
             foreign_entries_during_box, links_before_entries, links_after_666, archive_cut_short,
             trailer_lookalike, installer_not_a_program, example_installer_elsewhere, languages,
             screen_dpi, bar_grows, no_bar_when_quick]
SCENARIOS += alive_scenarios.scenarios(sys.modules[__name__])


class Context:
    def __init__(self, args):
        self.wine = Wine(args.wine, args.pack, Path(args.work) / "locales")
        self.setup = Path(args.setup)
        self.probe = Path(args.probe)
        self.example = Path(args.example)
        self.hook = Path(args.hook)
        self.bar_hook = Path(args.bar_hook)
        self.alive_hook = Path(args.alive_hook)
        self.helper = str(Path(args.helper))
        self.work = Path(args.work)
        self.pointer_size = args.pointer_size


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    for option in ("wine", "setup", "probe", "example", "hook", "bar-hook", "alive-hook", "helper",
                   "work"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--pack", nargs="+", required=True,
                        help="velto-pack programs to try in order; the first that exists is used")
    parser.add_argument("--pointer-size", type=int, default=4, help="8 for the 64-bit test build")
    parser.add_argument("--only", action="append", help="run only these scenarios")
    args = parser.parse_args()
    args.pack = next((p for p in args.pack if Path(p).is_file()), None)
    if args.pack is None:
        print("e2e: no velto-pack found", file=sys.stderr)
        return 2
    unknown = set(args.only or []) - {scenario.__name__ for scenario in SCENARIOS}
    if unknown:
        print("e2e: no scenario named %s" % ", ".join(sorted(unknown)), file=sys.stderr)
        return 2
    context = Context(args)
    context.work.mkdir(parents=True, exist_ok=True)

    passed = failed = 0
    for scenario in SCENARIOS:
        if args.only and scenario.__name__ not in args.only:
            continue
        started = time.time()
        try:
            checks = scenario(context)
        except Exception as error:  # a scenario that cannot even be set up has failed
            checks = Checks()
            checks.true("scenario ran", False, "%s: %s" % (type(error).__name__, error))
        took = time.time() - started
        if checks.failures:
            failed += 1
            print("FAIL %s (%d checks, %.1f s)" % (scenario.__name__, checks.count, took))
            for failure in checks.failures:
                print("     - " + failure)
        elif checks.skipped:  # counted with the passed ones: nothing here could fail it
            passed += 1
            print("ok   %s (skip, %.1f s): %s" % (scenario.__name__, took, checks.skipped))
        else:
            passed += 1
            print("ok   %s (%d checks, %.1f s): %s" % (scenario.__name__, checks.count, took,
                                                        scenario.__doc__.splitlines()[0]))
        sys.stdout.flush()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
