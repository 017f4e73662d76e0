"""What the end-to-end scenarios share: a virtual X server, the program started with the PortMidi
stand-in in front of the real library, its windows and what it logged, and the user's keys and
clicks."""
import argparse
import contextlib
import os
import signal
import subprocess
import sys
import tempfile
import struct
import threading
import time
import zlib

from Xlib import X, display, protocol

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import a11y  # noqa: E402
import waits  # noqa: E402

MAIN_TITLE = "音楽アプリ 統合版"


ERROR_TITLE = "MIDIエラー"


# The box that asks 「変更を保存しますか？」 before changes not saved are lost.
SAVE_QUESTION_TITLE = "保存"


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
    deadline = waits.deadline(timeout)
    while time.monotonic() < deadline:
        window = visible_windows(xdisplay, pid).get(title)
        if window is not None:
            return window
        time.sleep(0.02)
    raise AssertionError(f"no window titled {title!r} within {timeout}s")


def wait_for_focus(xdisplay, window, timeout=10.0):
    """Keys sent to a window before it has taken the focus are dropped."""
    deadline = waits.deadline(timeout)
    while time.monotonic() < deadline:
        if xdisplay.get_input_focus().focus == window:
            return
        time.sleep(0.02)
    raise AssertionError(f"window {window.id:#x} never took the focus")


def wait_for_lines(log_path, wanted, timeout=10.0):
    deadline = waits.deadline(timeout)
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


def run_program(args, env, log_path, devices=None, audio=False, pulse="unix:/nonexistent",
                braked=False):
    """Starts the program with the stand-in's `devices` (see portmidi_standin.cpp; one output by
    default). `braked` slows its audio renders (see render_brake.cpp), which then log to
    `log_path` + ".render". Audio, for the built-in synthesizer, goes to ALSA's null device when asked for, and
    nowhere otherwise: a private ~/.asoundrc sets ALSA's default device, and PulseAudio is pointed
    at a socket that does not exist, unless `pulse` names a server."""
    # What an input device plays, as the test writes it (see portmidi_standin.cpp).
    env = dict(env, PORTMIDI_STANDIN_INPUT=log_path + ".input")
    home = os.path.join(os.path.dirname(log_path), "audio" if audio else "silent")
    os.makedirs(home, exist_ok=True)
    with open(os.path.join(home, ".asoundrc"), "w") as alsa:
        alsa.write("pcm.!default { type null }\n" if audio else
                   "pcm.!default { type hw card 99 }\n")
    preload = [args.standin] + ([args.brake] if braked else [])
    env = dict(env, LD_PRELOAD=":".join(preload), RENDER_BRAKE_LOG=log_path + ".render",
               PORTMIDI_STANDIN_LOG=log_path,
               PORTMIDI_STANDIN_TIMES=log_path + ".times", QT_QPA_PLATFORM="xcb", HOME=home,
               PULSE_SERVER=pulse)
    if devices is not None:
        env["PORTMIDI_STANDIN_DEVICES"] = devices
    program = subprocess.Popen([args.app], env=env, stderr=subprocess.PIPE, text=True)
    # What it says on stderr, gathered as it goes.
    program.said = []
    reader = threading.Thread(target=lambda: program.said.extend(program.stderr), daemon=True)
    reader.start()
    program.reader = reader
    return program


@contextlib.contextmanager
def running(args, env, log_path, devices=None, audio=False, pulse="unix:/nonexistent",
            braked=False):
    """The program, as run_program starts it, killed at the end should it still be running."""
    program = run_program(args, env, log_path, devices, audio, pulse, braked)
    try:
        yield program
    finally:
        if program.poll() is None:
            program.kill()


def said(program):
    """Everything the program said on stderr; only whole once it has ended."""
    if program.poll() is not None:
        program.reader.join(timeout=5)
    return "".join(program.said)


def wait_to_be_told(program, words, timeout=10.0):
    deadline = waits.deadline(timeout)
    while time.monotonic() < deadline:
        if words in said(program):
            return
        time.sleep(0.02)
    raise AssertionError(f"never said {words!r}; said: {said(program)}")


def click(window, x, y, env, button="1"):
    subprocess.run(["xdotool", "mousemove", "--window", str(window.id), str(x), str(y),
                    "click", button], env=env, check=True)


def keys(env, *names):
    subprocess.run(["xdotool", "key", "--delay", "20", *names], env=env, check=True)


def type_text(env, text):
    subprocess.run(["xdotool", "type", "--delay", "20", text], env=env, check=True)


def writes(log_path):
    return [l for l in read_lines(log_path) if l.startswith("Pm_WriteShort")]


def timed_writes(log_path):
    """Each message written, as (microseconds, status, data1, data2), the bytes as numbers."""
    timed = []
    for line in read_lines(log_path + ".times"):
        at, _, status, data1, data2 = line.split()
        timed.append((int(at), int(status, 16), int(data1, 16), int(data2, 16)))
    return timed


def ended(program, timeout=15, scaled=True):
    """The program's exit status once it has ended, or None; `scaled=False` where how soon it
    ends is what is checked."""
    try:
        return program.wait(timeout=timeout * waits.TIME_SCALE if scaled else timeout)
    except subprocess.TimeoutExpired:
        return None


def closes_cleanly(xdisplay, window, program, log_path, discarding_in=None):
    """Closes the window as the window manager's button does; the program must exit with status
    0, close the stream in use and then terminate PortMidi, once. Returns the log. With
    `discarding_in` (the test's environment) the window holds chords written by hand and not
    saved: it must ask first, and is answered 「保存しない」."""
    close_window(xdisplay, window)
    if discarding_in is not None:
        wait_for_window(xdisplay, SAVE_QUESTION_TITLE, program.pid)
        press(program, discarding_in, "保存しない")
    status = ended(program)
    check(status == 0, f"exit status {status}: {said(program)}")
    lines = read_lines(log_path)
    check(lines[-2:] == ["Pm_Close 0", "Pm_Terminate"], f"shut-down calls: {lines[-2:]}")
    check(lines.count("Pm_Terminate") == 1, "PortMidi terminated more than once")
    check(not any("not open" in l for l in lines), "something was sent to a closed stream")
    return lines


# Where things are in the 600 x 500 window; the chord tab's widgets are found by what a screen
# reader reads of them.
KEY_C = (30, 460)


OUTPUT_DROP_DOWN = (530, 12)


CHORD_TAB = (180, 12)


def click_at(point, env):
    """A click at a point of the screen."""
    subprocess.run(["xdotool", "mousemove", str(point[0]), str(point[1]), "click", "1"], env=env,
                   check=True)


def press(program, env, name, role="push button"):
    """Clicks the widget of the program's that a screen reader reads as `name`."""
    click_at(a11y.centre(a11y.find(a11y.application(env, program.pid), role, name)), env)


def type_tempo(program, env, *digits):
    click_at(a11y.centre(a11y.find(a11y.application(env, program.pid), "text")), env)
    keys(env, "ctrl+a", *digits)


def line_named(program, env, progression):
    """The progression line, once it shows `progression`."""
    return a11y.find(a11y.application(env, program.pid), "label", progression)


# C, the first chord of the progression the chord tab generates at start, going on and off.
C_ON = ["Pm_WriteShort 0 90 3c 64", "Pm_WriteShort 0 90 40 64", "Pm_WriteShort 0 90 43 64"]


C_OFF = ["Pm_WriteShort 0 80 3c 64", "Pm_WriteShort 0 80 40 64", "Pm_WriteShort 0 80 43 64"]


def play_a_slow_progression(window, program, env, log_path):
    """On the chord tab, fifteen seconds a chord: generate, play, and wait until C sounds."""
    click(window, *CHORD_TAB, env)
    type_tempo(program, env, "4")
    press(program, env, "コード進行生成")
    press(program, env, "再生")
    wait_for_lines(log_path, C_ON)


INPUT_DROP_DOWN = (100, 70)


def stopped_by(program, sig, log_path, note_offs, then=()):
    """Sends the signal, and at once the signals `then`; the program must end by the first, after
    ending the notes, closing the stream and terminating PortMidi, in that order."""
    program.send_signal(sig)
    for later in then:
        program.send_signal(later)
    status = ended(program)
    # Signals pending together are delivered lowest number first, so the program may well have
    # received SIGHUP before the SIGTERM sent before it: it ends by whichever came first.
    check(-status in (sig, *then), f"exit status {status} after signals {sig}, {then}: "
                                   f"{said(program)}")
    lines = read_lines(log_path)
    check(lines[-2:] == ["Pm_Close 0", "Pm_Terminate"], f"shut-down calls: {lines[-4:]}")
    for line in note_offs:
        check(line in lines and lines.index(line) < lines.index("Pm_Close 0"),
              f"{line} did not come before the stream closed: {lines[-8:]}")
    check(lines.count("Pm_Terminate") == 1, "PortMidi terminated more than once")


def popup_of(xdisplay, pid, timeout=10.0):
    """The drop-down's list: a window of the program's, mapped over the others."""
    net_wm_pid = xdisplay.intern_atom("_NET_WM_PID")
    deadline = waits.deadline(timeout)
    while time.monotonic() < deadline:
        for window in xdisplay.screen().root.query_tree().children:
            try:
                attributes = window.get_attributes()
                owner = window.get_full_property(net_wm_pid, X.AnyPropertyType)
            except Exception:
                continue
            if (attributes.map_state == X.IsViewable and attributes.override_redirect and
                    owner is not None and owner.value[0] == pid):
                return window
        time.sleep(0.02)
    raise AssertionError("the drop-down's list never opened")


def new_window_of(xdisplay, pid, known, timeout=10.0):
    """A top-level window of the program's that is not among `known` titles: its title and id."""
    deadline = waits.deadline(timeout)
    while time.monotonic() < deadline:
        for title, window in visible_windows(xdisplay, pid).items():
            if title not in known:
                return title, window
        time.sleep(0.02)
    raise AssertionError(f"no new window within {timeout}s; there are "
                         f"{list(visible_windows(xdisplay, pid))}")


def focus(xdisplay, window, env):
    """There is no window manager to give a new window the focus."""
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window.id)], env=env, check=True)
    wait_for_focus(xdisplay, window)


def answer_file_dialog(xdisplay, program, env, title, dialog, path, before_typing=()):
    """Qt's own file dialog (there is no desktop to lend one), already focused: `before_typing`
    keys, then the whole path typed into its name field, and its accepting button (保存 or 開く)
    pressed; the dialog must then close.

    Keys are typed once the name field has the focus: the window may have it before Qt has
    given it to the field within, and keys typed then go to the dialog's list of files, whose
    keyboard search chooses a folder there, which 保存 then opens instead of saving. The button
    is pressed once the field holds the whole path, and by its accessible action rather than
    Return: while the field's completer shows its list (which it does whenever the folder's
    entries arrive, sooner or later), Return only closes the list."""
    box = a11y.find(a11y.application(env, program.pid), "dialog", title)
    a11y.find(box, "text", focused=True)
    if before_typing:
        keys(env, *before_typing)
        a11y.find(box, "text", focused=True)
    subprocess.run(["xdotool", "key", "ctrl+a", "type", "--delay", "5", path], env=env,
                   check=True)
    a11y.find(box, "text", text=path)
    accept = a11y.find(box, "push button", prefix=("保存", "開く", "Save", "Open"))
    accept.queryAction().doAction(0)
    deadline = waits.deadline(20)
    while dialog.id in [w.id for w in visible_windows(xdisplay, program.pid).values()]:
        check(time.monotonic() < deadline,
              f"the dialog stayed after {accept.name} was pressed: "
              f"{[(a.name, a11y.text_of(a)) for a in a11y.find_all(box, 'text')]}")
        time.sleep(0.05)


def note_lines(device, notes, on, at_us=None):
    """What a MIDI keyboard sends for `notes`, as the stand-in reads it; struck at `at_us` (the
    monotonic clock in microseconds) when given, however late the stand-in gets the lines."""
    when = f" @{at_us}" if at_us is not None else ""
    return [f"{device} {0x90 if on else 0x80:x} {note:02x} {0x50 if on else 0:02x}{when}"
            for note in notes]


@contextlib.contextmanager
def pulse_server(scratch):
    """A PulseAudio server of the test's own, its only sink a null sink as it comes; yields the
    server's process and its address. The test may stop it as a hung server is stopped."""
    home = os.path.join(scratch, "pulse")
    os.makedirs(home, exist_ok=True)
    socket = os.path.join(home, "native")
    config = os.path.join(home, "rig.pa")
    with open(config, "w") as rig:
        rig.write("load-module module-null-sink sink_name=rig\n"
                  f"load-module module-native-protocol-unix auth-anonymous=1 socket={socket}\n"
                  "set-default-sink rig\n")
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=home)
    env.pop("PULSE_SERVER", None)
    server = subprocess.Popen(
        ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
         "--log-level=error", "-F", config],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = waits.deadline(10)
        while not os.path.exists(socket):
            check(server.poll() is None and time.monotonic() < deadline,
                  "the test's PulseAudio server did not start")
            time.sleep(0.05)
        yield server, "unix:" + socket
    finally:
        server.send_signal(signal.SIGCONT)
        server.kill()
        server.wait()


def choose_output_by_keys(window, xdisplay, program, env, *moves):
    click(window, *OUTPUT_DROP_DOWN, env)
    popup_of(xdisplay, program.pid)
    keys(env, *moves, "Return")


def save_screen(xdisplay, path):
    """The whole virtual screen as a PNG file, to see what a failed scenario left on it."""
    root = xdisplay.screen().root
    geometry = root.get_geometry()
    width, height = geometry.width, geometry.height
    pixels = root.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF).data  # BGRX rows
    rows = bytearray()
    for y in range(height):
        row = pixels[y * width * 4:(y + 1) * width * 4]
        rows.append(0)  # no filter
        for x in range(0, len(row), 4):
            rows += bytes((row[x + 2], row[x + 1], row[x]))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as png:
        png.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height,
                                                                      8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))


def run_scenarios(choose):
    """Reads the program's and the stand-in's paths from the command line, starts a virtual X
    server and a session bus of the run's own, runs the scenarios that `choose(args)` gives and
    says how each went. The exit status: 1 when any failed."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--standin", required=True)
    parser.add_argument("--brake", required=True, help="the library that slows audio renders")
    parser.add_argument("--alsa", choices=["yes", "no"], default="yes",
                        help="whether the program was built to ask the ALSA sequencer")
    parser.add_argument("only", nargs="*", help="names of the scenarios to run; all by default")
    args = parser.parse_args()

    server, display_name = start_xvfb()
    env = dict(os.environ, DISPLAY=display_name)
    env.pop("QT_QPA_PLATFORM", None)
    passed = failed = 0
    try:
        xdisplay = display.Display(display_name)
        with tempfile.TemporaryDirectory() as scratch, a11y.session_bus() as bus:
            env.update(bus)
            for test in choose(args):
                if args.only and test.__name__ not in args.only:
                    continue
                try:
                    test(args, env, xdisplay, scratch)
                    print(f"ok   {test.__name__}")
                    passed += 1
                except AssertionError as failure:
                    print(f"FAIL {test.__name__}: {failure}")
                    failed += 1
                    # What the screen showed, where the run keeps its failures.
                    keep = os.environ.get("ONGAKU_E2E_FAILURES")
                    if keep:
                        os.makedirs(keep, exist_ok=True)
                        shot = os.path.join(keep, f"{test.__name__}.png")
                        save_screen(xdisplay, shot)
                        print(f"     the screen then: {shot}")
    finally:
        server.terminate()
        server.wait()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0
