"""What the end-to-end scenarios stand on: Wine paths, starting programs, reports, archives and file facts."""
import contextlib
import os
import re
import shutil
import struct
import subprocess
import time
from pathlib import Path

ENTRY_HEADER_SIZE = 36  # magic, six time fields, unpacked size, packed size
# The user's screen DPI. Wine takes it from here, and from HKLM's
# System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts only while it is missing.
DPI_KEY, DPI_VALUE = r"HKCU\Control Panel\Desktop", "LogPixels"


def win_path(path):
    """The Windows name of a host path under Wine's Z: drive."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def fnv1a64(data):
    value = 14695981039346656037
    for byte in data:
        value = ((value ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % value


def local_time_text(seconds):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(seconds))


def read_report(path, encoding="latin-1"):
    """A "key=value" report as a dict, with %XX escapes undone; {} when it is missing.

    The probe writes ANSI text (latin-1 keeps every byte); the helper writes UTF-8."""
    report = {}
    try:
        data = Path(path).read_bytes()
    except OSError:
        return report
    for line in data.split(b"\n"):
        key, sep, value = line.partition(b"=")
        if sep:
            value = re.sub(rb"%([0-9A-F]{2})", lambda m: bytes([int(m.group(1), 16)]), value)
            report[key.decode("ascii")] = value.decode(encoding, errors="replace")
    return report


def utf8_value(report, key):
    """A value that a report holding ANSI text wrote in UTF-8 ("" when missing)."""
    return report.get(key, "").encode("latin-1").decode("utf-8", errors="replace")


def listing(report, prefix=""):
    """A folder listing in a report: {name: (size, time, hash)}."""
    files = {}
    for i in range(int(report.get(prefix + "files", "0"))):
        name, size, stamp, digest = report["%sfile.%d" % (prefix, i)].split("|")
        files[name] = (size, stamp, digest)
    return files


class Archive:
    """A SETUP.TMP read into its entries, so a test can change one and write it back.

    Each entry is [name bytes, 36-byte header, token stream]."""

    def __init__(self, data):
        self.entries = []
        count, = struct.unpack_from("<h", data, 0)
        offset = 2
        for _ in range(max(count, 0)):
            length, = struct.unpack_from("<H", data, offset)
            name = data[offset + 2:offset + 2 + length]
            offset += 2 + length
            header = bytearray(data[offset:offset + ENTRY_HEADER_SIZE])
            packed, = struct.unpack_from("<I", header, 32)
            offset += ENTRY_HEADER_SIZE
            tokens = data[offset:offset + packed]
            offset += packed
            self.entries.append([name, header, tokens])

    def entry(self, name):
        return next(e for e in self.entries if e[0] == name.encode("latin-1"))

    def bytes(self):
        out = bytearray(struct.pack("<h", len(self.entries)))
        for name, header, tokens in self.entries:
            out += struct.pack("<H", len(name)) + name + header + tokens
        return bytes(out)


class Wine:
    """Starts Windows programs in the test run's prefix and finds our tools."""

    def __init__(self, wine, pack, locales):
        self.wine = wine
        self.pack_program = pack
        self.locales = Path(locales)  # where the host locales Wine needs are made

    def env(self, extra=None):
        """The environment of a Windows program: the user's language is German unless extra
        sets LC_ALL to another UTF-8 locale (Wine takes the user's language from LC_ALL
        alone, and reads host names, and arguments, in its character set)."""
        env = dict(os.environ)
        env.setdefault("WINEDEBUG", "-all")
        env["LC_ALL"] = "de_DE.UTF-8"
        env.update(extra or {})
        env["LOCPATH"] = str(self.locale(env["LC_ALL"]))
        return env

    def locale(self, name):
        """A folder of host locales that holds name (such as de_DE.UTF-8): without it the host
        would fall back to ASCII, and Wine would read every non-ASCII file name wrong. Made
        once with localedef, so that the machine's own locale set-up stays as it is."""
        made = self.locales / name
        if not made.exists() and "." in name and "_" in name:
            self.locales.mkdir(parents=True, exist_ok=True)
            language, charset = name.split(".", 1)
            subprocess.run(["localedef", "-i", language, "-f", charset, str(made)], check=True,
                           capture_output=True)
        return self.locales

    def start(self, program, *args, env=None, cwd=None):
        return subprocess.Popen([self.wine, program, *args], env=self.env(env), cwd=cwd,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def pack(self, archive, paths, *options):
        """velto-pack create: the host build when there is one, else the Windows one under Wine."""
        if self.pack_program.endswith(".exe"):
            command = [self.wine, self.pack_program, "create", win_path(archive),
                       *[win_path(p) for p in paths], *options]
        else:
            command = [self.pack_program, "create", str(archive), *[str(p) for p in paths], *options]
        done = subprocess.run(command, env=self.env(), capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError("velto-pack failed (%d): %s" % (done.returncode, done.stderr.strip()))

    def reg(self, *args):
        """Wine's reg.exe on the prefix; returns its status and output."""
        done = subprocess.run([self.wine, "reg", *args], env=self.env(), capture_output=True,
                              text=True, errors="replace")
        return done.returncode, done.stdout

    def set_reg_value(self, key, name, kind, data):
        status, output = self.reg("add", key, "/v", name, "/t", kind, "/d", str(data), "/f")
        if status != 0:
            raise RuntimeError("reg add %s\\%s failed (%d): %s" % (key, name, status, output.strip()))

    @contextlib.contextmanager
    def screen_dpi(self):
        """Yields a function that sets the screen's DPI for the programs started after it; the
        prefix's setting comes back afterwards, whatever happened meanwhile."""
        status, output = self.reg("query", DPI_KEY, "/v", DPI_VALUE)
        found = re.search(r"^\s*%s\s+(REG_\w+)\s+(.*?)\s*$" % DPI_VALUE, output, re.M | re.I)
        if status == 0 and not found:
            raise RuntimeError("reg query %s\\%s: unreadable answer: %s" % (DPI_KEY, DPI_VALUE, output))
        try:
            yield lambda dpi: self.set_reg_value(DPI_KEY, DPI_VALUE, "REG_DWORD", dpi)
        finally:
            if found:
                kind, data = found.groups()
                self.set_reg_value(DPI_KEY, DPI_VALUE, kind, int(data, 0) if kind == "REG_DWORD" else data)
            else:
                # Refused also when the value was never set: then a query finds none.
                if (self.reg("delete", DPI_KEY, "/v", DPI_VALUE, "/f")[0] != 0
                        and self.reg("query", DPI_KEY, "/v", DPI_VALUE)[0] == 0):
                    raise RuntimeError("reg delete %s\\%s failed" % (DPI_KEY, DPI_VALUE))

    def kill_all(self):
        """Ends every Windows process of the prefix (only after a scenario has hung)."""
        subprocess.run(["wineserver", "-k"], env=self.env(), check=False)


class Watch:
    """Notes when files come and go while a program runs: {relative path: [appeared, vanished]}."""

    def __init__(self, root, pattern):
        self.root = Path(root)
        self.pattern = pattern
        self.seen = {}

    def poll(self):
        now = time.time()
        present = {str(p.relative_to(self.root)) for p in self.root.glob(self.pattern)}
        for name in present:
            times = self.seen.setdefault(name, [now, None])
            times[1] = None
        for name, times in self.seen.items():
            if name not in present and times[1] is None:
                times[1] = now


def wait_for(process, watch, seconds):
    """Waits for process while polling watch; returns its status, or None after the time is up."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        if watch:
            watch.poll()
        status = process.poll()
        if status is not None:
            if watch:
                watch.poll()
            return status
        time.sleep(0.02)
    return None


def fresh_folder(path):
    path = Path(path)
    if path.exists():
        shutil.rmtree(path)
    path.mkdir(parents=True)
    return path
