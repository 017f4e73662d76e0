"""Runs the built program under a virtual X server, with a stand-in for PortMidi preloaded in
front of the real library, and checks what it sends and how it starts and ends."""
import argparse
import os
import subprocess
import sys
import tempfile
import time

from Xlib import X, display, protocol

MAIN_TITLE = "音楽アプリ 統合版"
ERROR_TITLE = "MIDIエラー"


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def visible_windows(xdisplay):
    """Top-level windows that are mapped, by their UTF-8 title."""
    utf8 = xdisplay.intern_atom("UTF8_STRING")
    net_wm_name = xdisplay.intern_atom("_NET_WM_NAME")
    found = {}
    for window in xdisplay.screen().root.query_tree().children:
        try:
            if window.get_attributes().map_state != X.IsViewable:
                continue
            name = window.get_full_property(net_wm_name, utf8)
        except Exception:  # the window went away meanwhile
            continue
        if name is not None:
            found[name.value.decode()] = window
    return found


def wait_for_window(xdisplay, title, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        window = visible_windows(xdisplay).get(title)
        if window is not None:
            return window
        time.sleep(0.02)
    raise AssertionError(f"no window titled {title!r} within {timeout}s")


def wait_for_lines(log_path, wanted, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        lines = read_lines(log_path)
        if all(line in lines for line in wanted):
            return lines
        time.sleep(0.02)
    raise AssertionError(f"never logged {wanted}; log: {read_lines(log_path)}")


def read_lines(path):
    try:
        with open(path, encoding="utf-8") as log:
            return log.read().splitlines()
    except FileNotFoundError:
        return []


def close_window(xdisplay, window):
    """What a window manager's close button does: ask the client to delete its window."""
    protocols = xdisplay.intern_atom("WM_PROTOCOLS")
    delete = xdisplay.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(
        window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event)
    xdisplay.flush()


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def run_program(args, env, devices, log_path):
    env = dict(env, LD_PRELOAD=args.standin, PORTMIDI_STANDIN_LOG=log_path,
               PORTMIDI_STANDIN_DEVICES=str(devices), QT_QPA_PLATFORM="xcb")
    return subprocess.Popen([args.app], env=env, stderr=subprocess.PIPE, text=True)


def plays_a_key_and_closes_cleanly(args, env, xdisplay, scratch):
    log_path = os.path.join(scratch, "with-device.log")
    program = run_program(args, env, 1, log_path)
    try:
        window = wait_for_window(xdisplay, MAIN_TITLE)
        geometry = window.get_geometry()
        check((geometry.width, geometry.height) == (600, 500), f"window size {geometry}")
        writes = [l for l in read_lines(log_path) if l.startswith("Pm_WriteShort")]
        check(writes[:1] == ["Pm_WriteShort c0 00 00"], f"first message: {writes[:1]}")
        check(read_lines(log_path)[:4] == ["Pm_Initialize", "Pm_CountDevices",
                                           "Pm_GetDeviceInfo 0", "Pm_OpenOutput 0 latency 0"],
              f"start-up calls: {read_lines(log_path)[:4]}")

        # Bottom left of the window is the C key, below the black keys.
        subprocess.run(["xdotool", "mousemove", "--window", str(window.id), "30", "460",
                        "click", "1"], env=env, check=True)
        wait_for_lines(log_path, ["Pm_WriteShort 90 3c 7f", "Pm_WriteShort 80 3c 7f"])

        close_window(xdisplay, window)
        status = program.wait(timeout=15)
        check(status == 0, f"exit status {status}: {program.stderr.read()}")
        lines = read_lines(log_path)
        check(lines[-2:] == ["Pm_Close", "Pm_Terminate"], f"shut-down calls: {lines[-2:]}")
        check(lines.count("Pm_Terminate") == 1, "PortMidi terminated more than once")
    finally:
        if program.poll() is None:
            program.kill()


def without_a_device_shows_the_error_and_exits(args, env, xdisplay, scratch):
    log_path = os.path.join(scratch, "no-device.log")
    program = run_program(args, env, 0, log_path)
    try:
        box = wait_for_window(xdisplay, ERROR_TITLE)
        check(MAIN_TITLE not in visible_windows(xdisplay), "the main window appeared")
        # The box closes on the key press, so xdotool's release finds no window: its own
        # status says nothing, the program's does.
        subprocess.run(["xdotool", "key", "--window", str(box.id), "Return"], env=env,
                       stderr=subprocess.DEVNULL)
        status = program.wait(timeout=15)
        check(status == 1, f"exit status {status}")
        check("no MIDI device 0" in program.stderr.read(), "the reason is not on stderr")
        lines = read_lines(log_path)
        check(lines == ["Pm_Initialize", "Pm_CountDevices", "Pm_Terminate"],
              f"PortMidi calls: {lines}")
    finally:
        if program.poll() is None:
            program.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--standin", required=True)
    args = parser.parse_args()

    server, display_name = start_xvfb()
    env = dict(os.environ, DISPLAY=display_name)
    env.pop("QT_QPA_PLATFORM", None)
    passed = failed = 0
    try:
        xdisplay = display.Display(display_name)
        with tempfile.TemporaryDirectory() as scratch:
            for test in (plays_a_key_and_closes_cleanly,
                         without_a_device_shows_the_error_and_exits):
                try:
                    test(args, env, xdisplay, scratch)
                    print(f"ok   {test.__name__}")
                    passed += 1
                except AssertionError as failure:
                    print(f"FAIL {test.__name__}: {failure}")
                    failed += 1
    finally:
        server.terminate()
        server.wait()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
