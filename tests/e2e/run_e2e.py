"""Runs the built program under a virtual X server, with a stand-in for PortMidi preloaded in
front of the real library, and checks what it sends and how it starts and ends."""
import argparse
import contextlib
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

from Xlib import X, display, protocol

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import a11y  # noqa: E402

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


def run_program(args, env, log_path, devices=None, audio=False, pulse="unix:/nonexistent"):
    """Starts the program with the stand-in's `devices` (see portmidi_standin.cpp; one output by
    default). Audio, for the built-in synthesizer, goes to ALSA's null device when asked for, and
    nowhere otherwise: a private ~/.asoundrc sets ALSA's default device, and PulseAudio is pointed
    at a socket that does not exist, unless `pulse` names a server."""
    # What an input device plays, as the test writes it (see portmidi_standin.cpp).
    env = dict(env, PORTMIDI_STANDIN_INPUT=log_path + ".input")
    home = os.path.join(os.path.dirname(log_path), "audio" if audio else "silent")
    os.makedirs(home, exist_ok=True)
    with open(os.path.join(home, ".asoundrc"), "w") as alsa:
        alsa.write("pcm.!default { type null }\n" if audio else
                   "pcm.!default { type hw card 99 }\n")
    env = dict(env, LD_PRELOAD=args.standin, PORTMIDI_STANDIN_LOG=log_path,
               QT_QPA_PLATFORM="xcb", HOME=home, PULSE_SERVER=pulse)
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
def running(args, env, log_path, devices=None, audio=False, pulse="unix:/nonexistent"):
    """The program, as run_program starts it, killed at the end should it still be running."""
    program = run_program(args, env, log_path, devices, audio, pulse)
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
    deadline = time.monotonic() + timeout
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


def writes(log_path):
    return [l for l in read_lines(log_path) if l.startswith("Pm_WriteShort")]


def ended(program, timeout=15):
    try:
        return program.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def closes_cleanly(xdisplay, window, program, log_path):
    """Closes the window as the window manager's button does; the program must exit with status
    0, close the stream in use and then terminate PortMidi, once. Returns the log."""
    close_window(xdisplay, window)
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
    """On the chord tab, ten seconds a chord: generate, play, and wait until C sounds."""
    click(window, *CHORD_TAB, env)
    type_tempo(program, env, "6")
    press(program, env, "コード進行生成")
    press(program, env, "再生")
    wait_for_lines(log_path, C_ON)
INPUT_DROP_DOWN = (100, 70)


def plays_a_key_and_closes_cleanly(args, env, xdisplay, scratch):
    log_path = os.path.join(scratch, "with-device.log")
    with running(args, env, log_path) as program:
        window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        geometry = window.get_geometry()
        check((geometry.width, geometry.height) == (600, 500), f"window size {geometry}")
        icon = window.get_full_property(xdisplay.intern_atom("_NET_WM_ICON"), X.AnyPropertyType)
        check(icon is not None and len(icon.value) > 2, "the window has no icon")
        check(writes(log_path)[:1] == ["Pm_WriteShort 0 c0 00 00"],
              f"first message: {writes(log_path)[:1]}")
        check(read_lines(log_path)[:3] == ["Pm_Initialize", "Pm_CountDevices",
                                           "Pm_GetDeviceInfo 0"],
              f"start-up calls: {read_lines(log_path)[:3]}")
        check("Pm_OpenOutput 0 latency 0" in read_lines(log_path), "device 0 was not opened")

        click(window, *KEY_C, env)
        wait_for_lines(log_path, ["Pm_WriteShort 0 90 3c 7f", "Pm_WriteShort 0 80 3c 7f"])
        closes_cleanly(xdisplay, window, program, log_path)


def a_held_letter_is_ended_before_the_output_closes(args, env, xdisplay, scratch):
    log_path = os.path.join(scratch, "held-letter.log")
    with running(args, env, log_path) as program:
        window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        # There is no window manager to give the window the focus, as a click on it would.
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window.id)], env=env, check=True)
        wait_for_focus(xdisplay, window)
        subprocess.run(["xdotool", "keydown", "a"], env=env, check=True)
        try:
            wait_for_lines(log_path, ["Pm_WriteShort 0 90 3c 7f"])
            close_window(xdisplay, window)
            status = ended(program)
        finally:
            subprocess.run(["xdotool", "keyup", "a"], env=env, check=True)
        check(status == 0, f"exit status {status}: {said(program)}")
        lines = read_lines(log_path)
        check("Pm_WriteShort 0 80 3c 7f" in lines, "the held C was never ended")
        check(lines.index("Pm_WriteShort 0 80 3c 7f") < lines.index("Pm_Close 0"),
              f"the note off came after the stream closed: {lines[-4:]}")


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


def a_signal_ends_a_held_key_as_closing_does(args, env, xdisplay, scratch):
    # Logging out sends SIGTERM and SIGHUP at once: the second must not cut the close short.
    # Ten runs, for the second signal comes at a different point of the close each time.
    for sig, then, run in [(signal.SIGTERM, (), 0), (signal.SIGHUP, (), 0),
                           *[(signal.SIGTERM, (signal.SIGHUP,), run) for run in range(10)]]:
        log_path = os.path.join(scratch, f"signal-{int(sig)}-{len(then)}-{run}.log")
        with running(args, env, log_path) as program:
            window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
            subprocess.run(["xdotool", "windowfocus", "--sync", str(window.id)], env=env,
                           check=True)
            wait_for_focus(xdisplay, window)
            subprocess.run(["xdotool", "keydown", "a"], env=env, check=True)
            try:
                wait_for_lines(log_path, ["Pm_WriteShort 0 90 3c 7f"])
                stopped_by(program, sig, log_path, ["Pm_WriteShort 0 80 3c 7f"], then)
            finally:
                subprocess.run(["xdotool", "keyup", "a"], env=env, check=True)


def ctrl_c_during_playback_ends_the_chord_as_closing_does(args, env, xdisplay, scratch):
    log_path = os.path.join(scratch, "interrupted.log")
    with running(args, env, log_path) as program:
        window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        play_a_slow_progression(window, program, env, log_path)
        stopped_by(program, signal.SIGINT, log_path, C_OFF)


def popup_of(xdisplay, pid, timeout=10.0):
    """The drop-down's list: a window of the program's, mapped over the others."""
    net_wm_pid = xdisplay.intern_atom("_NET_WM_PID")
    deadline = time.monotonic() + timeout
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


def the_output_is_chosen_with_the_drop_down(args, env, xdisplay, scratch):
    log_path = os.path.join(scratch, "choose.log")
    devices = "out:Stand-in Synth;in:Stand-in Keyboard;out:Second Synth"
    with running(args, env, log_path, devices=devices) as program:
        window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        wait_for_lines(log_path, ["Pm_WriteShort 0 c0 00 00"])
        # By pointer: open the list of three outputs and click the second.
        click(window, *OUTPUT_DROP_DOWN, env)
        popup = popup_of(xdisplay, program.pid)
        height = popup.get_geometry().height
        click(popup, 20, height // 3, env)  # the second of three outputs, a separator, a search
        wait_for_lines(log_path, ["Pm_OpenOutput 2 latency 0", "Pm_Close 0"])
        lines = read_lines(log_path)
        check(lines.index("Pm_WriteShort 2 c0 00 00") < lines.index("Pm_Close 0"),
              "the new output did not get its program before the old one closed")
        click(window, *KEY_C, env)
        wait_for_lines(log_path, ["Pm_WriteShort 2 90 3c 7f", "Pm_WriteShort 2 80 3c 7f"])

        # By keys: the list again, one up, Return.
        click(window, *OUTPUT_DROP_DOWN, env)
        popup_of(xdisplay, program.pid)
        keys(env, "Up", "Return")
        wait_for_lines(log_path, ["Pm_Close 2"])
        check(read_lines(log_path).count("Pm_OpenOutput 0 latency 0") == 2,
              f"device 0 was not opened again: {read_lines(log_path)[-6:]}")
        closes_cleanly(xdisplay, window, program, log_path)


def playback_stops_and_closes_in_the_middle_of_a_slow_progression(args, env, xdisplay, scratch):
    log_path = os.path.join(scratch, "playback.log")
    with running(args, env, log_path) as program:
        window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        play_a_slow_progression(window, program, env, log_path)
        press(program, env, "停止")
        wait_for_lines(log_path, C_OFF)
        lines = read_lines(log_path)
        check(lines[-3:] == C_OFF, f"after the stop: {lines[-3:]}")

        press(program, env, "再生")  # from the first chord again
        deadline = time.monotonic() + 10
        while read_lines(log_path).count(C_ON[0]) < 2 and time.monotonic() < deadline:
            time.sleep(0.02)
        close_window(xdisplay, window)
        status = ended(program, timeout=5)  # at once, not when the ten-second beat ends
        check(status == 0, f"exit status {status}: {said(program)}")
        lines = read_lines(log_path)
        check(lines[-5:] == C_OFF + ["Pm_Close 0", "Pm_Terminate"],
              f"shut-down during playback: {lines[-5:]}")
        check(lines.count(C_ON[0]) == 2 and "Pm_WriteShort 0 90 43 64" in lines and
              "Pm_WriteShort 0 90 3e 64" not in lines, "a second chord was played")


def chords_in_the_line_play_when_clicked(args, env, xdisplay, scratch):
    log_path = os.path.join(scratch, "chord-click.log")
    g_on = ["Pm_WriteShort 0 90 43 64", "Pm_WriteShort 0 90 47 64", "Pm_WriteShort 0 90 4a 64"]
    with running(args, env, log_path) as program:
        window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        click(window, *CHORD_TAB, env)
        type_tempo(program, env, "6", "0", "0")  # a tenth of a second a chord
        press(program, env, "コード進行生成")
        line_y = a11y.centre(line_named(program, env, "C → G → Am → F"))[1]

        # Along the line from the left, until a click sounds a chord: the first, C, alone.
        where = {}
        for x in range(150, 450, 4):
            before = len(writes(log_path))
            click_at((x, line_y), env)
            time.sleep(0.15)
            played = writes(log_path)[before:]
            if played[:1] == ["Pm_WriteShort 0 c0 00 00"] and played[1:4] == C_ON:
                check(played[4:] == C_OFF, f"a chord alone: {played}")
                where.setdefault("C", x)
            elif played[1:4] == g_on:
                where["G"] = x
                break
        check("C" in where and "G" in where, f"no chord found along the line: {where}")

        # During playback a click on G goes on from G: C ends first, then G starts.
        type_tempo(program, env, "6")  # ten seconds a chord
        press(program, env, "再生")
        wait_for_lines(log_path, C_ON)
        before = len(writes(log_path))
        click_at((where["G"], line_y), env)
        deadline = time.monotonic() + 10
        while len(writes(log_path)) < before + 7 and time.monotonic() < deadline:
            time.sleep(0.02)
        check(writes(log_path)[before:before + 7] == C_OFF + ["Pm_WriteShort 0 c0 00 00"] + g_on,
              f"after the click on G: {writes(log_path)[before:]}")
        lines = closes_cleanly(xdisplay, window, program, log_path)
        check(lines[-5:-2] == ["Pm_WriteShort 0 80 43 64", "Pm_WriteShort 0 80 47 64",
                               "Pm_WriteShort 0 80 4a 64"], f"closing: {lines[-5:]}")


def a_midi_keyboard_plays_through_the_program(args, env, xdisplay, scratch):
    log_path = os.path.join(scratch, "input.log")
    devices = "out:Stand-in Synth;in:Stand-in Keys"

    def play(*lines):
        with open(log_path + ".input", "a") as keys_pressed:
            keys_pressed.write("".join(line + "\n" for line in lines))

    with running(args, env, log_path, devices=devices) as program:
        window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        wait_for_lines(log_path, ["Pm_WriteShort 0 c0 00 00"])
        check(not any(l.startswith("Pm_OpenInput") for l in read_lines(log_path)),
              "an input was opened before the user chose one")
        click(window, *INPUT_DROP_DOWN, env)  # 「なし」, then the keyboard
        popup_of(xdisplay, program.pid)
        keys(env, "Down", "Return")
        wait_for_lines(log_path, ["Pm_OpenInput 1"])
        # No sequencer here (no /dev/snd/seq): the input plays unwatched, and the program says so.
        wait_to_be_told(program, "the program cannot tell when MIDI device 1 \"Stand-in Keys\" is "
                                 "unplugged" if args.alsa == "yes" else
                                 "built without ALSA, the program cannot tell when MIDI device 1")
        # C on channel 2 at velocity 90, released; then E held, with the pedal down.
        play("1 91 3c 5a", "1 81 3c 00", "1 90 40 50", "1 b0 40 7f")
        wait_for_lines(log_path, ["Pm_WriteShort 0 90 3c 5a", "Pm_WriteShort 0 80 3c 00",
                                  "Pm_WriteShort 0 90 40 50", "Pm_WriteShort 0 b0 40 7f"])
        lines = closes_cleanly(xdisplay, window, program, log_path)
        ended = lines[lines.index("Pm_Close 1"):]
        check(ended[:4] == ["Pm_Close 1", "Pm_WriteShort 0 80 40 40", "Pm_WriteShort 0 b0 40 00",
                            "Pm_Close 0"],
              f"closing with E held and the pedal down: {ended}")
        check(said(program).count("cannot tell when") == 1 and "ALSA lib" not in said(program),
              f"the unwatched input: {said(program)}")


def note_lines(device, notes, on):
    """What a MIDI keyboard sends for `notes`, as the stand-in reads it."""
    return [f"{device} {0x90 if on else 0x80:x} {note:02x} {0x50 if on else 0:02x}" for note in notes]


def chords_held_on_a_midi_keyboard_are_named_as_musicians_write_them(args, env, xdisplay,
                                                                    scratch):
    log_path = os.path.join(scratch, "naming.log")
    devices = "out:Stand-in Synth;in:Stand-in Keys"

    def play(lines):
        with open(log_path + ".input", "a") as keys_pressed:
            keys_pressed.write("".join(line + "\n" for line in lines))

    with running(args, env, log_path, devices=devices) as program:
        window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        wait_for_lines(log_path, ["Pm_WriteShort 0 c0 00 00"])
        click(window, *INPUT_DROP_DOWN, env)
        popup_of(xdisplay, program.pid)
        keys(env, "Down", "Return")
        wait_for_lines(log_path, ["Pm_OpenInput 1"])
        app = a11y.application(env, program.pid)
        for notes, name in (([62, 65, 69, 72, 76], "Dm9"), ([70, 74, 77], "Bb"),
                            ([60, 64, 67, 74], "Cadd9"), ([62, 66, 72], "D7"),
                            ([60, 62, 67], "Csus2"), ([62, 67, 72], "Gsus4/D"),
                            ([60, 63, 68], "Ab/C"), ([60, 64, 72], "長3度")):
            play(note_lines(1, notes, True))
            a11y.find(app, "label", name)  # what a screen reader reads above the keys
            play(note_lines(1, notes, False))
            wait_for_lines(log_path, [f"Pm_WriteShort 0 80 {notes[-1]:02x} 00"])
        closes_cleanly(xdisplay, window, program, log_path)


def a_progression_is_written_undone_and_moved_into_another_key(args, env, xdisplay, scratch):
    log_path = os.path.join(scratch, "writing.log")
    with running(args, env, log_path) as program:
        window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        click(window, *CHORD_TAB, env)
        type_tempo(program, env, "6", "0", "0")  # a tenth of a second a chord
        app = a11y.application(env, program.pid)
        # From nothing, a chord at a time from the palette: each sounds as it is written.
        for chord, notes in (("C", "3c 40 43"), ("Am", "45 48 4c"), ("F", "41 45 48"),
                             ("G", "43 47 4a")):
            press(program, env, chord)
            wait_for_lines(log_path, [f"Pm_WriteShort 0 80 {note} 64" for note in notes.split()])
        line = a11y.find(app, "label", "C → Am → F → G")
        a11y.find(app, "label", "I → vi → IV → V")
        # One chord changed: the second chosen with the keys, Dm written over it; then undone.
        extents_right = a11y.centre(line)
        box = line.queryComponent().getExtents(0)
        click_at((box.x + box.width - 3, extents_right[1]), env)  # the line, clear of its chords
        keys(env, "Home", "Right")
        press(program, env, "Dm")
        a11y.find(app, "label", "C → Dm → F → G")
        keys(env, "ctrl+z")
        a11y.find(app, "label", "C → Am → F → G")
        # Into E flat, the numerals staying.
        keys(env, "ctrl+Up", "ctrl+Up", "ctrl+Up")
        a11y.find(app, "label", "Eb → Cm → Ab → Bb")
        a11y.find(app, "label", "I → vi → IV → V")
        a11y.find(app, "label", "キー: Eb")
        # Voice-led and looped.
        click_at(a11y.centre(a11y.find(app, "combo box", "基本形")), env)
        popup_of(xdisplay, program.pid)
        keys(env, "Down", "Return")
        press(program, env, "ループ", role="check box")
        before = len(writes(log_path))
        press(program, env, "再生")
        deadline = time.monotonic() + 10
        while len(writes(log_path)) < before + 1 + 3 * 2 * 5 and time.monotonic() < deadline:
            time.sleep(0.05)
        press(program, env, "停止")
        played = [l.split()[3] for l in writes(log_path)[before:] if l.split()[2] == "90"]
        chords = [sorted(int(n, 16) for n in played[i:i + 3]) for i in range(0, 15, 3)]
        check(chords[:2] == [[63, 67, 70], [63, 67, 72]],
              f"Eb as spelled, then Cm led from it: {chords}")
        check(all(48 <= n <= 84 for chord in chords for n in chord), f"out of range: {chords}")
        check(chords[4] == chords[0], f"the second pass: {chords}")
        closes_cleanly(xdisplay, window, program, log_path)


def without_a_device_shows_the_error_and_exits(args, env, xdisplay, scratch):
    log_path = os.path.join(scratch, "no-device.log")
    with running(args, env, log_path, devices="") as program:
        box = wait_for_window(xdisplay, ERROR_TITLE, program.pid)
        check(MAIN_TITLE not in visible_windows(xdisplay, program.pid), "the main window appeared")
        wait_for_focus(xdisplay, box)
        press_return_in(box, env)
        status = ended(program)
        check(status == 1, f"exit status {status}")
        check("no MIDI device 0" in said(program), "the reason is not on stderr")
        lines = read_lines(log_path)
        check(lines == ["Pm_Initialize", "Pm_CountDevices", "Pm_Terminate"],
              f"PortMidi calls: {lines}")


def without_a_device_offers_the_built_in_synthesizer(args, env, xdisplay, scratch):
    log_path = os.path.join(scratch, "synth.log")
    with running(args, env, log_path, devices="", audio=True) as program:
        box = wait_for_window(xdisplay, ERROR_TITLE, program.pid)
        check(MAIN_TITLE not in visible_windows(xdisplay, program.pid), "the main window appeared")
        wait_for_focus(xdisplay, box)
        # Return presses the box's default button, the one that starts with the synthesizer.
        press_return_in(box, env)
        try:
            window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        except AssertionError as failure:
            program.kill()
            raise AssertionError(f"{failure}; the program said: {said(program)}")
        click(window, *KEY_C, env)
        close_window(xdisplay, window)
        status = ended(program)
        check(status == 0, f"exit status {status}: {said(program)}")
        lines = read_lines(log_path)
        check(not any(l.startswith("Pm_WriteShort") for l in lines),
              "something was sent to a MIDI port that did not open")
        check(lines.count("Pm_Terminate") == 1, "PortMidi was not terminated once")


def a_silent_through_port_gives_way_to_the_built_in_synthesizer(args, env, xdisplay, scratch):
    log_path = os.path.join(scratch, "through.log")
    devices = "out:Midi Through Port-0;in:Midi Through Port-0"
    with running(args, env, log_path, devices=devices, audio=True) as program:
        window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        check(ERROR_TITLE not in visible_windows(xdisplay, program.pid), "a box was shown")
        if args.alsa == "yes":
            # The sequencer cannot be asked here (no /dev/snd/seq): the port counts as silent.
            wait_to_be_told(program, "sound goes to the built-in synthesizer: MIDI device 0 "
                                     "\"Midi Through Port-0\"")
        else:
            wait_to_be_told(program, "built without ALSA, the program cannot ask, and uses it")
            wait_for_lines(log_path, ["Pm_OpenOutput 0 latency 0", "Pm_WriteShort 0 c0 00 00"])
        click(window, *KEY_C, env)
        close_window(xdisplay, window)
        status = ended(program)
        check(status == 0, f"exit status {status}: {said(program)}")
        lines = read_lines(log_path)
        if args.alsa == "yes":
            check(not any(l.startswith("Pm_OpenOutput") for l in lines),
                  "the through port was opened")
            # ALSA itself says nothing of the sequencer it cannot open.
            check("ALSA lib" not in said(program), f"ALSA spoke: {said(program)}")
        else:
            check("Pm_WriteShort 0 90 3c 7f" in lines, "the key did not reach device 0")
        check(lines.count("Pm_Terminate") == 1, "PortMidi was not terminated once")


def a_silent_through_port_without_a_synthesizer_is_told_in_the_window(args, env, xdisplay,
                                                                       scratch):
    if args.alsa == "no":
        return  # without ALSA the through port is used as it is, as the test above shows
    log_path = os.path.join(scratch, "through-no-audio.log")
    devices = "out:Midi Through Port-0;in:Midi Through Port-0"
    with running(args, env, log_path, devices=devices, audio=False) as program:
        wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        box = wait_for_window(xdisplay, ERROR_TITLE, program.pid)
        wait_to_be_told(program, "sound goes to MIDI device 0 \"Midi Through Port-0\": the "
                                 "built-in synthesizer cannot play")
        wait_for_lines(log_path, ["Pm_OpenOutput 0 latency 0", "Pm_WriteShort 0 c0 00 00"])
        wait_for_focus(xdisplay, box)
        press_return_in(box, env)  # 出力を選ぶ: the list of outputs opens
        popup_of(xdisplay, program.pid)
        keys(env, "Escape")
        window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        closes_cleanly(xdisplay, window, program, log_path)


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
        deadline = time.monotonic() + 10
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


def a_hung_audio_server_holds_up_neither_switching_nor_closing_nor_a_signal(args, env, xdisplay,
                                                                           scratch):
    if args.alsa == "no":
        return  # without ALSA the through port is used as it is: no synthesizer to hang
    devices = "out:Midi Through Port-0;in:Midi Through Port-0;out:Second Synth"
    with pulse_server(scratch) as (server, address):
        for ending in ("switch, then SIGTERM", "close", "SIGINT"):
            log_path = os.path.join(scratch, f"hung-{ending.split()[0].strip(',')}.log")
            with running(args, env, log_path, devices=devices, audio=True,
                         pulse=address) as program:
                window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
                wait_to_be_told(program, "sound goes to the built-in synthesizer")
                click(window, *KEY_C, env)  # it plays
                server.send_signal(signal.SIGSTOP)  # and now its server answers nothing
                try:
                    if ending.startswith("switch"):
                        # The list: the through port, Second Synth, the synthesizer (in use).
                        choose_output_by_keys(window, xdisplay, program, env, "Up")
                        wait_for_lines(log_path, ["Pm_OpenOutput 2 latency 0",
                                                  "Pm_WriteShort 2 c0 00 00"])
                        click(window, *KEY_C, env)  # the window answers at once
                        wait_for_lines(log_path, ["Pm_WriteShort 2 90 3c 7f"])
                        program.send_signal(signal.SIGTERM)
                        status = ended(program, timeout=10)
                        check(status == -signal.SIGTERM,
                              f"after the switch, SIGTERM gave {status}: {said(program)}")
                        check(read_lines(log_path)[-2:] == ["Pm_Close 2", "Pm_Terminate"],
                              f"shut-down calls: {read_lines(log_path)[-4:]}")
                    elif ending == "close":
                        close_window(xdisplay, window)
                        status = ended(program, timeout=10)
                        check(status == 0, f"closing gave {status}: {said(program)}")
                    else:
                        program.send_signal(signal.SIGINT)
                        status = ended(program, timeout=10)
                        check(status == -signal.SIGINT,
                              f"SIGINT gave {status}: {said(program)}")
                    check("stopped sounding" not in said(program),
                          f"a quiet server was taken for one gone: {said(program)}")
                finally:
                    server.send_signal(signal.SIGCONT)
        # Closed while the synthesizer is still trying to reach a server that does not answer:
        # the window closes and the program ends without waiting for it, and without a crash.
        log_path = os.path.join(scratch, "hung-loading.log")
        server.send_signal(signal.SIGSTOP)
        try:
            with running(args, env, log_path, devices=devices, audio=True,
                         pulse=address) as program:
                window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
                close_window(xdisplay, window)
                status = ended(program, timeout=10)
                check(status == 0, f"closing while loading gave {status}: {said(program)}")
        finally:
            server.send_signal(signal.SIGCONT)


# Every scenario of this file, in the order they run; saving audio's follow (save_audio_e2e.py).
ALL_TESTS = (
    plays_a_key_and_closes_cleanly,
    a_held_letter_is_ended_before_the_output_closes,
    a_signal_ends_a_held_key_as_closing_does,
    ctrl_c_during_playback_ends_the_chord_as_closing_does,
    the_output_is_chosen_with_the_drop_down,
    playback_stops_and_closes_in_the_middle_of_a_slow_progression,
    chords_in_the_line_play_when_clicked,
    a_midi_keyboard_plays_through_the_program,
    chords_held_on_a_midi_keyboard_are_named_as_musicians_write_them,
    a_progression_is_written_undone_and_moved_into_another_key,
    without_a_device_shows_the_error_and_exits,
    without_a_device_offers_the_built_in_synthesizer,
    a_silent_through_port_gives_way_to_the_built_in_synthesizer,
    a_silent_through_port_without_a_synthesizer_is_told_in_the_window,
    a_hung_audio_server_holds_up_neither_switching_nor_closing_nor_a_signal,
)
# What a build without ALSA and PulseAudio does differently: how it starts (no sequencer to ask
# about device 0, FluidSynth's own drivers for the built-in synthesizer) and how it reads a MIDI
# keyboard. The rest is the same code in every build, and runs in the others.
BUILD_DEPENDENT = (
    plays_a_key_and_closes_cleanly,
    a_midi_keyboard_plays_through_the_program,
    without_a_device_shows_the_error_and_exits,
    without_a_device_offers_the_built_in_synthesizer,
    a_silent_through_port_gives_way_to_the_built_in_synthesizer,
)


def main():
    import save_audio_e2e
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--standin", required=True)
    parser.add_argument("--alsa", choices=["yes", "no"], default="yes",
                        help="whether the program was built to ask the ALSA sequencer")
    args = parser.parse_args()

    server, display_name = start_xvfb()
    env = dict(os.environ, DISPLAY=display_name)
    env.pop("QT_QPA_PLATFORM", None)
    passed = failed = 0
    try:
        xdisplay = display.Display(display_name)
        with tempfile.TemporaryDirectory() as scratch, a11y.session_bus() as bus:
            env.update(bus)
            everything = ALL_TESTS + save_audio_e2e.TESTS
            for test in (BUILD_DEPENDENT if args.alsa == "no" else everything):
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
