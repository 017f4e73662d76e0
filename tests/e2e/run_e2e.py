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


def visible_windows(xdisplay, pid=None):
    """Top-level windows that are mapped, by their UTF-8 title; only those of process `pid`
    when given, so a window of a program that has just ended is never taken for a new one."""
    utf8 = xdisplay.intern_atom("UTF8_STRING")
    net_wm_name = xdisplay.intern_atom("_NET_WM_NAME")
    net_wm_pid = xdisplay.intern_atom("_NET_WM_PID")
    found = {}
    for window in xdisplay.screen().root.query_tree().children:
        try:
            if window.get_attributes().map_state != X.IsViewable:
                continue
            name = window.get_full_property(net_wm_name, utf8)
            owner = window.get_full_property(net_wm_pid, X.AnyPropertyType)
        except Exception:  # the window went away meanwhile
            continue
        if name is None or (pid is not None and (owner is None or owner.value[0] != pid)):
            continue
        found[name.value.decode()] = window
    return found


def wait_for_window(xdisplay, title, pid, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        window = visible_windows(xdisplay, pid).get(title)
        if window is not None:
            return window
        time.sleep(0.02)
    raise AssertionError(f"no window titled {title!r} within {timeout}s")


def wait_for_focus(xdisplay, window, timeout=10.0):
    """Keys sent to a window before it has taken the focus are dropped."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if xdisplay.get_input_focus().focus == window:
            return
        time.sleep(0.02)
    raise AssertionError(f"window {window.id:#x} never took the focus")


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


def press_return_in(window, env):
    """A real key press and release through XTEST, with the pointer over the window. (Sent to
    the window directly, the release would find it gone and the key would stay held.)"""
    subprocess.run(["xdotool", "mousemove", "--window", str(window.id), "5", "5", "key", "Return"],
                   env=env, check=True)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def run_program(args, env, devices, log_path, audio=False):
    """Starts the program with `devices` MIDI devices. Audio, for the built-in synthesizer, goes
    to ALSA's null device when asked for, and nowhere otherwise: a private ~/.asoundrc sets ALSA's
    default device, and PulseAudio is pointed at a socket that does not exist."""
    home = os.path.join(os.path.dirname(log_path), "audio" if audio else "silent")
    os.makedirs(home, exist_ok=True)
    with open(os.path.join(home, ".asoundrc"), "w") as alsa:
        alsa.write("pcm.!default { type null }\n" if audio else
                   "pcm.!default { type hw card 99 }\n")
    env = dict(env, LD_PRELOAD=args.standin, PORTMIDI_STANDIN_LOG=log_path,
               PORTMIDI_STANDIN_DEVICES=str(devices), QT_QPA_PLATFORM="xcb", HOME=home,
               PULSE_SERVER="unix:/nonexistent")
    return subprocess.Popen([args.app], env=env, stderr=subprocess.PIPE, text=True)


def plays_a_key_and_closes_cleanly(args, env, xdisplay, scratch):
    log_path = os.path.join(scratch, "with-device.log")
    program = run_program(args, env, 1, log_path)
    try:
        window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        geometry = window.get_geometry()
        check((geometry.width, geometry.height) == (600, 500), f"window size {geometry}")
        icon = window.get_full_property(xdisplay.intern_atom("_NET_WM_ICON"), X.AnyPropertyType)
        check(icon is not None and len(icon.value) > 2, "the window has no icon")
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
        box = wait_for_window(xdisplay, ERROR_TITLE, program.pid)
        check(MAIN_TITLE not in visible_windows(xdisplay, program.pid), "the main window appeared")
        wait_for_focus(xdisplay, box)
        press_return_in(box, env)
        status = program.wait(timeout=15)
        check(status == 1, f"exit status {status}")
        check("no MIDI device 0" in program.stderr.read(), "the reason is not on stderr")
        lines = read_lines(log_path)
        check(lines == ["Pm_Initialize", "Pm_CountDevices", "Pm_Terminate"],
              f"PortMidi calls: {lines}")
    finally:
        if program.poll() is None:
            program.kill()


def without_a_device_offers_the_built_in_synthesizer(args, env, xdisplay, scratch):
    log_path = os.path.join(scratch, "synth.log")
    program = run_program(args, env, 0, log_path, audio=True)
    try:
        box = wait_for_window(xdisplay, ERROR_TITLE, program.pid)
        check(MAIN_TITLE not in visible_windows(xdisplay, program.pid), "the main window appeared")
        wait_for_focus(xdisplay, box)
        # Return presses the box's default button, the one that starts with the synthesizer.
        press_return_in(box, env)
        try:
            window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        except AssertionError as failure:
            program.kill()
            raise AssertionError(f"{failure}; the program said: {program.stderr.read()}")
        subprocess.run(["xdotool", "mousemove", "--window", str(window.id), "30", "460",
                        "click", "1"], env=env, check=True)
        close_window(xdisplay, window)
        status = program.wait(timeout=15)
        check(status == 0, f"exit status {status}: {program.stderr.read()}")
        lines = read_lines(log_path)
        check(not any(l.startswith("Pm_WriteShort") for l in lines),
              "something was sent to a MIDI port that did not open")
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
                         without_a_device_shows_the_error_and_exits,
                         without_a_device_offers_the_built_in_synthesizer):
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
