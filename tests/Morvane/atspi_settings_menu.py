#!/usr/bin/env python3
"""The running application as assistive technology sees it over the accessibility bus.

Starts Quillory on a virtual X display with a private session bus (and so a private
accessibility bus), finds the settings button by its name over AT-SPI, presses it and sees the
settings menu's items by name.

    atspi_settings_menu.py <quillory executable>

Exit status: 0 passed, 1 failed, 77 skipped (only when no session or accessibility bus can be
started here). Every wait polls against a deadline.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
INNER = "QUILLORY_ATSPI_INNER"
SETTINGS_BUTTON = "Settings"
MENU_ITEMS = {"Preference", "Scanner Utility", "About", "Help"}


def skip(message):
    print("SKIPPED: " + message)
    sys.exit(SKIP)


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def outer(executable):
    """Runs this script again inside a private session bus."""
    runner = shutil.which("dbus-run-session")
    if not runner:
        skip("dbus-run-session is not installed, no private session bus can be started")
    marker = tempfile.NamedTemporaryFile(prefix="quillory-atspi-", delete=False)
    marker.close()
    os.unlink(marker.name)
    env = dict(os.environ, **{INNER: marker.name})
    try:
        result = subprocess.run([runner, "--", sys.executable, os.path.abspath(__file__), executable],
                                env=env, timeout=120)
    except subprocess.TimeoutExpired:
        fail("the test did not end within 120 s")
    started = os.path.exists(marker.name)
    if started:
        os.unlink(marker.name)
    if not started:
        skip("dbus-run-session could not start a session bus (exit %d)" % result.returncode)
    sys.exit(result.returncode)


def poll(probe, seconds, pump=lambda: None):
    """probe() until it gives something, at most `seconds`; that something or None. pump()
    delivers the events received meanwhile."""
    deadline = time.monotonic() + seconds
    while True:
        pump()
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            return None
        time.sleep(0.05)


def start_display():
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        fail("Xvfb is not installed (scripts/setup.sh installs it)")
    read_end, write_end = os.pipe()
    proc = subprocess.Popen([xvfb, "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    os.set_blocking(read_end, False)
    while not number.endswith(b"\n") and time.monotonic() < deadline and proc.poll() is None:
        try:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        except BlockingIOError:
            time.sleep(0.02)
    os.close(read_end)
    if not number.strip():
        proc.kill()
        fail("Xvfb did not start")
    return proc, ":" + number.decode().strip()


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def describe(node):
    lines = []
    for item in walk(node):
        try:
            lines.append("%s %r" % (item.getRoleName(), item.name))
        except Exception:
            pass
    return "\n".join(lines)


def inner(executable):
    open(os.environ[INNER], "w").close()  # the session bus is up
    try:
        import pyatspi
        from gi.repository import GLib
    except ImportError as error:
        fail("python3-pyatspi is missing (scripts/setup.sh installs it): %s" % error)
    context = GLib.MainContext.default()

    def pump():
        while context.iteration(False):
            pass

    display, name = start_display()
    home = tempfile.mkdtemp(prefix="quillory-atspi-home-")
    app = None
    try:
        try:
            desktop = pyatspi.Registry.getDesktop(0)
            desktop.childCount
        except Exception as error:
            skip("the accessibility bus could not be started: %s" % error)
        # A pop-up menu is no child of its application: it is seen when it shows itself.
        shown = []
        pyatspi.Registry.registerEventListener(lambda event: shown.append(event.source),
                                               "object:state-changed:showing")

        env = dict(os.environ)
        env.update({
            "DISPLAY": name, "QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local/share"), "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_STATE_HOME": os.path.join(home, ".local/state"),
        })
        app = subprocess.Popen([executable], env=env, cwd=home, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

        def application():
            if app.poll() is not None:
                fail("Quillory ended at start-up: %s" % app.stderr.read().decode(errors="replace")[-2000:])
            for i in range(desktop.childCount):
                candidate = desktop.getChildAtIndex(i)
                try:
                    if candidate is not None and candidate.get_process_id() == app.pid:
                        return candidate
                except Exception:
                    continue
            return None

        root = poll(application, 30, pump)
        if not root:
            fail("Quillory never appeared on the accessibility bus")

        def settings_button():
            for node in walk(root):
                if node.getRoleName() == "push button" and node.name == SETTINGS_BUTTON:
                    return node
            return None

        button = poll(settings_button, 30, pump)
        if not button:
            fail("no push button named %r; the tree:\n%s" % (SETTINGS_BUTTON, describe(root)))
        actions = button.queryAction()
        names = [actions.getName(i) for i in range(actions.nActions)]
        if "Press" not in names:
            fail("the settings button offers no Press action, only %r" % names)
        actions.doAction(names.index("Press"))

        def menu_items():
            for source in shown:
                try:
                    if source.getRoleName() != "popup menu":
                        continue
                    seen = {node.name for node in walk(source) if node.getRoleName() == "menu item"}
                except Exception:
                    continue
                if MENU_ITEMS <= seen:
                    return seen
            return None

        items = poll(menu_items, 30, pump)
        if not items:
            fail("no settings menu with the items %r was shown; the tree:\n%s" % (sorted(MENU_ITEMS), describe(root)))
        print("settings menu items: %s" % ", ".join(sorted(items)))
    finally:
        if app and app.poll() is None:
            app.send_signal(signal.SIGTERM)
            try:
                app.wait(timeout=10)
            except subprocess.TimeoutExpired:
                app.kill()
                app.wait()
        display.kill()
        display.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    executable = os.path.abspath(sys.argv[1])
    if os.environ.get(INNER):
        inner(executable)
    else:
        outer(executable)


if __name__ == "__main__":
    main()
