#!/usr/bin/python3
"""The window end to end: the real program under a private X server, driven by real key
events (xdotool) and read back through the accessibility bus (AT-SPI).

Usage: end_to_end.py PROGRAM HELD_PROGRAM

PROGRAM is the desktop program; HELD_PROGRAM is the same window whose every search first waits
for a line on a named pipe, so that input typed during a search can be shown to wait until the
result is there. Starts Xvfb on a free display, a session bus of its own with the
accessibility bus behind it, and ends every process it started.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TITLE = "TRummage Component Demo"
DEADLINE = 30.0  # seconds to wait for any expected state
FIXTURE = ["ALPHA.TXT", "beta.txt", "Gamma.Txt", "notes.dat", "Sub/DELTA.TXT",
           "Sub/Deeper/EPSILON.txt"]
ASCII_LOWER = str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz")


class Failure(Exception):
    """The window did not show what was expected."""


def poll(what, read, timeout=DEADLINE):
    """Calls read() until it returns something true, and returns that; fails after timeout."""
    end = time.monotonic() + timeout
    last = None
    while time.monotonic() < end:
        try:
            last = read()
        except Exception as error:  # an object that went away while it was read: read again
            last = error
        else:
            if last:
                return last
        time.sleep(0.05)
    raise Failure(f"timed out waiting for {what} (last read: {last!r})")


class Session:
    """Xvfb, a session bus and the accessibility bus, and the programs started on them."""

    def __init__(self, work):
        self.work = work
        self.processes = []  # (process, whole process group?) in the order started
        self.env = dict(os.environ)
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS",
                     "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)
        runtime = os.path.join(work, "runtime")
        os.mkdir(runtime, 0o700)
        self.env["XDG_RUNTIME_DIR"] = runtime
        self.env["HOME"] = work
        self.log_path = os.path.join(work, "processes.log")
        self.log = open(self.log_path, "w")  # what the started processes print

    def log_tail(self, lines=30):
        self.log.flush()
        with open(self.log_path) as log:
            return "".join(log.readlines()[-lines:])

    def start(self, args, group=False, **kwargs):
        kwargs.setdefault("stdout", self.log)
        kwargs.setdefault("stderr", self.log)
        process = subprocess.Popen(args, env=self.env, start_new_session=group, **kwargs)
        self.processes.append((process, group))
        return process

    def start_display(self):
        read_end, write_end = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                    "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as display:
            number = display.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number

    def start_buses(self):
        # The session bus in a process group of its own: the accessibility bus and registry it
        # starts on demand stay in that group and end with it.
        # It does not see the display: the accessibility bus launcher would otherwise publish
        # the bus on the X root window, where the program finds it before it is ready to
        # register.
        bus_env = {name: value for name, value in self.env.items() if name != "DISPLAY"}
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               env=bus_env, start_new_session=True, stdout=subprocess.PIPE,
                               stderr=self.log, text=True)
        self.processes.append((bus, True))
        address = bus.stdout.readline().strip()
        if not address:
            raise Failure("dbus-daemon did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ["DISPLAY"] = self.env["DISPLAY"]

        from gi.repository import Gio, GLib
        connection = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        a11y = connection.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                    "GetAddress", None, GLib.VariantType("(s)"),
                                    Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
        connection.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                             "Set", GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled",
                                                           GLib.Variant("b", True))),
                             None, Gio.DBusCallFlags.NONE, 10000, None)
        # Only the reader is given the address: a program handed it in its environment
        # connects before it can register with the registry, and is never listed.
        os.environ["AT_SPI_BUS_ADDRESS"] = a11y
        # The registry must run before a program starts, or the program's registration is lost.
        registry_bus = Gio.DBusConnection.new_for_address_sync(
            a11y, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        registry_bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "StartServiceByName",
                               GLib.Variant("(su)", ("org.a11y.atspi.Registry", 0)), None,
                               Gio.DBusCallFlags.NONE, 10000, None)
        registry_bus.close_sync(None)
        connection.close_sync(None)
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"

    def end(self, process):
        """Ends a program started with start(); fails unless it exits by itself on SIGTERM."""
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end on SIGTERM")

    def stop(self):
        for process, group in reversed(self.processes):
            if process.poll() is not None:
                continue
            try:
                if group:
                    os.killpg(process.pid, signal.SIGTERM)
                else:
                    process.terminate()
                process.wait(timeout=5)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                if group:
                    try:
                        os.killpg(process.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                else:
                    process.kill()
                process.wait()
            if group:  # what the group started lives on after its leader: end it too
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        # Whatever the buses started and left behind was handed to this process (a subreaper):
        # end it and collect every exit.
        for pid in orphans():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        while True:
            try:
                os.waitpid(-1, 0)
            except ChildProcessError:
                break


PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    """Makes the processes that our children leave behind ours, so that none outlives us."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def orphans():
    """The processes whose parent is this one."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == os.getpid():
            found.append(int(entry))
    return found


def xdotool(session, *args):
    return subprocess.run(["xdotool", *args], env=session.env, check=True,
                          stdout=subprocess.PIPE, text=True).stdout


class Window:
    """The program's window as the accessibility bus shows it."""

    def __init__(self, session, program, pid):
        import pyatspi
        self.pyatspi = pyatspi
        self.session = session
        self.program = program
        self.pid = pid
        self.window_id = poll("the window on the display", self._find_x_window)
        xdotool(session, "windowfocus", "--sync", self.window_id)
        self.frame = poll("the window on the accessibility bus", self._find_frame)

    def _find_x_window(self):
        if self.program.poll() is not None:
            raise Failure(f"the program ended with {self.program.returncode}")
        found = subprocess.run(["xdotool", "search", "--pid", str(self.pid), "--name", f"^{TITLE}$"],
                               env=self.session.env, stdout=subprocess.PIPE, text=True).stdout.split()
        return found[0] if found else None

    def _find_frame(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None or app.get_process_id() != self.pid:
                continue
            app.setCacheMask(self.pyatspi.cache.NONE)
            for child in app:
                if child is not None and child.name == TITLE:
                    return child
        return None

    def _all(self):
        found = []
        pending = [self.frame]
        while pending:
            node = pending.pop()
            found.append(node)
            if node.getRole() != self.pyatspi.ROLE_LIST:  # the list's lines are read apart
                pending.extend(child for child in node if child is not None)
        return found

    def _one(self, role, name=None):
        matches = [node for node in self._all()
                   if node.getRole() == role and (name is None or node.name == name)]
        if len(matches) != 1:
            raise Failure(f"{len(matches)} controls of role {role} named {name!r}")
        return matches[0]

    def status(self):
        """The status bar's text: the label that is neither caption."""
        captions = {"File Spec:", "Start From:", "Files Found..."}
        labels = [node for node in self._all() if node.getRole() == self.pyatspi.ROLE_LABEL
                  and node.name not in captions]
        if len(labels) != 1:
            raise Failure(f"{len(labels)} status bars")
        return labels[0].name

    def edit_text(self, caption):
        edit = self._one(self.pyatspi.ROLE_TEXT, caption)
        return edit.queryText().getText(0, -1)

    def focused_edit(self):
        for node in self._all():
            if node.getRole() == self.pyatspi.ROLE_TEXT and node.getState().contains(
                    self.pyatspi.STATE_FOCUSED):
                return node.name
        return None

    def lines(self, count):
        """The first count lines of the list."""
        listed = self._one(self.pyatspi.ROLE_LIST)
        return [listed.getChildAtIndex(i).name for i in range(min(count, listed.childCount))]


def expect(what, actual, expected):
    if actual != expected:
        raise Failure(f"{what}: expected {expected!r}, got {actual!r}")


def shown(root, relative):
    return (root + "/" + relative).translate(ASCII_LOWER)


def search_run(session, program_path, tree):
    """Types a specification and a folder, checks the check box, presses Alt+S and reads the
    count and the lines."""
    program = session.start([program_path])
    window = Window(session, program, program.pid)
    poll("the focus in Edit1", lambda: window.focused_edit() == "File Spec:")
    expect("status at start", window.status(), "")
    xdotool(session, "type", "--delay", "5", "*.txt")
    xdotool(session, "key", "Tab")
    xdotool(session, "type", "--delay", "5", tree)
    xdotool(session, "key", "Tab", "Tab", "Tab", "space")  # to CheckBox1 and check it
    xdotool(session, "key", "alt+s")
    status = poll("the count", lambda: window.status() if window.status().endswith(" found")
                  else None)
    expected = sorted(shown(tree, name) for name in FIXTURE if name.lower().endswith(".txt"))
    expect("status", status, f"{len(expected)} files found")
    expect("lines", sorted(window.lines(len(expected))), expected)
    expect("specification", window.edit_text("File Spec:"), "*.txt")
    session.end(program)


def held_run(session, program_path, tree):
    """Starts a search that waits, types during it, and shows that what was typed reaches the
    window only once the result is there."""
    gate = os.path.join(session.work, "gate")
    os.mkfifo(gate)
    program = session.start([program_path, gate])
    window = Window(session, program, program.pid)
    poll("the focus in Edit1", lambda: window.focused_edit() == "File Spec:")
    xdotool(session, "type", "--delay", "5", "*.TXT")
    xdotool(session, "key", "Tab")
    xdotool(session, "type", "--delay", "5", tree)
    xdotool(session, "key", "alt+s")
    poll("Searching...", lambda: window.status() == "Searching...")
    expect("lines while searching", window.lines(1), [])
    xdotool(session, "type", "--delay", "5", "Q")
    # Give the typed key time to arrive; the window keeps answering meanwhile.
    time.sleep(0.5)
    expect("status while searching", window.status(), "Searching...")
    expect("folder while searching", window.edit_text("Start From:"), tree)
    with open(gate, "w") as release:
        release.write("go\n")
    poll("the count", lambda: window.status() == "3 files found")
    expected = sorted(shown(tree, name) for name in FIXTURE
                      if "/" not in name and name.lower().endswith(".txt"))
    expect("lines", sorted(window.lines(3)), expected)
    poll("the key typed during the search", lambda: window.edit_text("Start From:") == tree + "Q")
    session.end(program)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program_path, held_path = sys.argv[1:]
    for tool in ("Xvfb", "dbus-daemon", "xdotool"):
        if shutil.which(tool) is None:
            print(f"end-to-end: {tool} is missing (scripts/install-deps.sh test installs it)",
                  file=sys.stderr)
            return 1
    become_subreaper()
    work = tempfile.mkdtemp(prefix="rummage-e2e-")
    session = Session(work)
    try:
        tree = os.path.join(work, "Tree")
        for name in FIXTURE:
            path = os.path.join(tree, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "w").close()
        session.start_display()
        session.start_buses()
        search_run(session, program_path, tree)
        print("end-to-end: search through the keyboard: passed", flush=True)
        held_run(session, held_path, tree)
        print("end-to-end: typing during a search: passed", flush=True)
    except Failure as failure:
        print(f"end-to-end: FAILED: {failure}", file=sys.stderr)
        print("what the processes printed, last lines:\n" + session.log_tail(), file=sys.stderr)
        return 1
    finally:
        session.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("end-to-end: 2 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
