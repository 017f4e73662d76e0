"""What a screen reader sees of the program, through AT-SPI: the names, descriptions and places
of its widgets. The end-to-end test starts a session bus of its own for it (see session_bus)."""
import contextlib
import os
import re
import subprocess
import time
import waits


@contextlib.contextmanager
def session_bus():
    """A D-Bus session bus for the run, over which the programs' accessibility goes; yields the
    variables a program needs to be seen."""
    output = subprocess.run(["dbus-launch", "--sh-syntax"], check=True, capture_output=True,
                            text=True).stdout
    address = re.search(r"DBUS_SESSION_BUS_ADDRESS='([^']*)'", output).group(1)
    pid = int(re.search(r"DBUS_SESSION_BUS_PID=(\d+)", output).group(1))
    try:
        yield {"DBUS_SESSION_BUS_ADDRESS": address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}
    finally:
        os.kill(pid, 15)


def _pyatspi(env):
    # pyatspi finds the bus through the environment it is imported in.
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = env["DBUS_SESSION_BUS_ADDRESS"]
    os.environ["DISPLAY"] = env["DISPLAY"]
    import pyatspi
    return pyatspi


def application(env, pid, timeout=20.0):
    """The program's accessible application, once it shows."""
    pyatspi = _pyatspi(env)
    deadline = waits.deadline(timeout)
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        time.sleep(0.1)
    raise AssertionError(f"process {pid} never showed itself to the accessibility bus")


def text_of(acc):
    try:
        text = acc.queryText()
        return text.getText(0, text.characterCount)
    except Exception:
        return None


def has_focus(acc):
    import pyatspi
    try:
        return acc.getState().contains(pyatspi.STATE_FOCUSED)
    except Exception:
        return False


def find_all(node, role=None, name=None, description=None, text=None, prefix=None,
             focused=False):
    """Every widget under `node` with the role, name and description asked for, the text (of an
    editable field), a name starting with one of `prefix`, and the focus when `focused`."""
    found = []

    def walk(acc):
        try:
            if ((role is None or acc.getRoleName() == role) and
                    (name is None or acc.name == name) and
                    (description is None or acc.description == description) and
                    (prefix is None or acc.name.startswith(prefix)) and
                    (text is None or text_of(acc) == text) and
                    (not focused or has_focus(acc))):
                found.append(acc)
            children = [acc.getChildAtIndex(i) for i in range(acc.childCount)]
        except Exception:
            return  # gone meanwhile
        for child in children:
            if child is not None:
                walk(child)

    walk(node)
    return found


def find(node, role=None, name=None, description=None, timeout=10.0, text=None, prefix=None,
         focused=False):
    deadline = waits.deadline(timeout)
    while True:
        found = find_all(node, role, name, description, text, prefix, focused)
        if found:
            return found[0]
        if time.monotonic() > deadline:
            what = f"{role} named {name or prefix!r} ({description!r})"
            raise AssertionError(f"no {what} was shown" + (f" holding {text!r}" if text else "") +
                                 (" with the focus" if focused else ""))
        time.sleep(0.1)


def centre(acc):
    """The middle of a widget, in screen pixels."""
    import pyatspi
    extents = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return extents.x + extents.width // 2, extents.y + extents.height // 2


def wait_for_name(acc_of, wanted, timeout=10.0):
    """Waits until the widget `acc_of()` gives is named `wanted`; returns the name it has."""
    deadline = waits.deadline(timeout)
    name = None
    while time.monotonic() < deadline:
        try:
            name = acc_of().name
        except Exception:
            name = None
        if name == wanted:
            return name
        time.sleep(0.05)
    raise AssertionError(f"named {name!r}, never {wanted!r}")
