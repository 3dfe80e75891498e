#!/usr/bin/python3
"""The window end to end: the real program under a private X server, driven by real key and
mouse events (xdotool) and read back through the accessibility bus (AT-SPI).

Usage: end_to_end.py PROGRAM HELD_PROGRAM

PROGRAM is the desktop program; HELD_PROGRAM is the same window whose every search first says
"searching" on its standard output and then waits for a line on a named pipe, so that what the
user does during a search can be shown to wait until the result is there. Starts Xvfb on a
free display, a session bus of its own with the accessibility bus behind it, and ends every
process it started.
"""

import ctypes
import os
import select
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
        # Only once it is mapped can the window take the focus; on a loaded machine that may come
        # well after the window exists.
        self.window_id = poll("the window on the display", self._find_x_window)
        poll("the focus on the window", self._focus)
        self.frame = poll("the window on the accessibility bus", self._find_frame)

    def _find_x_window(self):
        if self.program.poll() is not None:
            raise Failure(f"the program ended with {self.program.returncode}")
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid),
                                "--name", f"^{TITLE}$"],
                               env=self.session.env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True).stdout.split()
        return found[0] if found else None

    def _focus(self):
        return subprocess.run(["xdotool", "windowfocus", "--sync", self.window_id],
                              env=self.session.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=DEADLINE).returncode == 0

    def geometry(self):
        """The window's position and size on the screen: (x, y, width, height)."""
        values = dict(line.split("=", 1) for line in
                      xdotool(self.session, "getwindowgeometry", "--shell",
                              self.window_id).split())
        return tuple(int(values[name]) for name in ("X", "Y", "WIDTH", "HEIGHT"))

    def close(self):
        """Asks the window to close, as a window manager does for the user (WM_DELETE_WINDOW);
        the private display has no window manager to do it."""
        send_delete_window(self.session.env["DISPLAY"], int(self.window_id))

    def click(self, role, name):
        """Clicks the middle of a control with the real mouse."""
        x, y, width, height = self._one(role, name).queryComponent().getExtents(
            self.pyatspi.DESKTOP_COORDS)
        xdotool(self.session, "mousemove", "--sync", str(x + width // 2), str(y + height // 2))
        xdotool(self.session, "click", "1")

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

    def poll_lines(self, expected):
        """Waits until the list's lines, in any order, are the expected ones."""
        poll(f"the lines {expected!r}", lambda: sorted(self.lines(len(expected) + 1)) == expected)


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_delete_window(display_name, window):
    """Sends the WM_DELETE_WINDOW client message to an X window through Xlib."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(display_name.encode())
    if not display:
        raise Failure(f"cannot open the display {display_name}")
    try:
        event = _Event()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        if not x11.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
            raise Failure("XSendEvent failed")
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


class Announcements:
    """The lines a held program writes on its standard output, read as they come."""

    def __init__(self, stream):
        self.stream = stream
        self.pending = b""

    def _line(self, timeout):
        end = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.stream], [], [], left)[0]:
                return None
            chunk = os.read(self.stream.fileno(), 4096)
            if not chunk:
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode()

    def expect(self, what, line, timeout=DEADLINE):
        got = self._line(timeout)
        if got != line:
            raise Failure(f"{what}: expected the program to say {line!r}, got {got!r}")

    def expect_none(self, what, wait):
        got = self._line(wait)
        if got is not None:
            raise Failure(f"{what}: the program said {got!r}")


def expect_exit(what, program, status):
    try:
        program.wait(timeout=DEADLINE)
    except subprocess.TimeoutExpired:
        raise Failure(f"{what}: the program is still running")
    expect(what, program.returncode, status)


def expect(what, actual, expected):
    if actual != expected:
        raise Failure(f"{what}: expected {expected!r}, got {actual!r}")


def shown(root, relative):
    return (root + "/" + relative).translate(ASCII_LOWER)


def search_run(session, program_path, tree):
    """Starts the program with toolkit options that it must not take, types a specification and
    a folder, checks the check box, presses Alt+S, reads the count and the lines, and closes
    the window."""
    program = session.start([program_path, "-qwindowgeometry", "300x200+10+10"])
    window = Window(session, program, program.pid)
    expect("window position and size", window.geometry(), (114, 91, 427, 273))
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
    window.poll_lines(expected)
    expect("specification", window.edit_text("File Spec:"), "*.txt")
    window.close()
    expect_exit("closing the window", program, 0)


def held_run(session, program_path, tree):
    """Starts searches that wait, acts on the window during them with real input, and shows
    that what was typed and clicked takes effect once the result is there, and that a close
    ends the program once the search has ended."""
    gate = os.path.join(session.work, "gate")
    os.mkfifo(gate)
    program = session.start([program_path, gate], stdout=subprocess.PIPE)
    said = Announcements(program.stdout)
    window = Window(session, program, program.pid)

    def release():
        with open(gate, "w") as opened:
            opened.write("go\n")

    poll("the focus in Edit1", lambda: window.focused_edit() == "File Spec:")
    xdotool(session, "type", "--delay", "5", "*.TXT")
    xdotool(session, "key", "Tab")
    xdotool(session, "type", "--delay", "5", tree)
    xdotool(session, "key", "alt+s")
    said.expect("Alt+S", "searching")
    poll("Searching...", lambda: window.status() == "Searching...")
    expect("lines while searching", window.lines(1), [])
    # A key typed during the search waits until the result is shown.
    xdotool(session, "type", "--delay", "5", "Q")
    time.sleep(0.5)  # time for the key to arrive; the window keeps answering meanwhile
    expect("status while searching", window.status(), "Searching...")
    expect("folder while searching", window.edit_text("Start From:"), tree)
    release()
    poll("the count", lambda: window.status() == "3 files found")
    expected = sorted(shown(tree, name) for name in FIXTURE
                      if "/" not in name and name.lower().endswith(".txt"))
    window.poll_lines(expected)
    poll("the key typed during the search", lambda: window.edit_text("Start From:") == tree + "Q")

    # A click on the button during a search is held, and then starts a search of its own.
    xdotool(session, "key", "BackSpace")
    poll("the folder again", lambda: window.edit_text("Start From:") == tree)
    xdotool(session, "key", "alt+s")
    said.expect("the second Alt+S", "searching")
    window.click(window.pyatspi.ROLE_PUSH_BUTTON, "Start Search")
    said.expect_none("a click during the search", 0.5)
    expect("status while searching", window.status(), "Searching...")
    release()
    said.expect("the click held during the search", "searching")
    poll("Searching... for the held click", lambda: window.status() == "Searching...")

    # A close during a search takes effect once it has ended; the program ends with status 0.
    window.close()
    time.sleep(0.5)
    expect("running after a close during the search", program.poll(), None)
    expect("status after a close during the search", window.status(), "Searching...")
    release()
    expect_exit("the close held during the search", program, 0)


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
        print("end-to-end: typing, clicking and closing during a search: passed", flush=True)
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
