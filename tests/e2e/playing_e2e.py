"""Playing through the program: keys, the letter row and closing with one held, quit signals,
choosing the output, progressions played, stopped and clicked, a MIDI keyboard and what it
holds named, a progression written, undone and moved into another key, one written from
every palette, typed and pasted, and chords of their own lengths played in a pattern after a
count-in."""
import os
import signal
import subprocess
import time

from Xlib import X

import a11y
from harness import (CHORD_TAB, C_OFF, C_ON, INPUT_DROP_DOWN, KEY_C, MAIN_TITLE, OUTPUT_DROP_DOWN,
                     check, click, click_at, close_window, closes_cleanly, ended, keys, line_named,
                     note_lines, play_a_slow_progression, popup_of, press, read_lines, running,
                     said, stopped_by, timed_writes, type_tempo, type_text, wait_for_focus,
                     wait_for_lines, wait_for_window, wait_to_be_told, writes)
import waits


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


def a_held_letter_sounds_once_however_long_it_is_held(args, env, xdisplay, scratch):
    # The X server repeats a held key (Xvfb as any other): the note must not stutter with it, and
    # the real release must still end it.
    log_path = os.path.join(scratch, "repeated-letter.log")
    with running(args, env, log_path) as program:
        window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window.id)], env=env, check=True)
        wait_for_focus(xdisplay, window)
        subprocess.run(["xdotool", "keydown", "a"], env=env, check=True)
        try:
            wait_for_lines(log_path, ["Pm_WriteShort 0 90 3c 7f"])
            time.sleep(2)  # held as a learner holds a note, long past the server's repeat delay
        finally:
            subprocess.run(["xdotool", "keyup", "a"], env=env, check=True)
        wait_for_lines(log_path, ["Pm_WriteShort 0 80 3c 7f"])
        sent = [line for line in writes(log_path) if line.split()[3] == "3c"]
        check(sent == ["Pm_WriteShort 0 90 3c 7f", "Pm_WriteShort 0 80 3c 7f"],
              f"held for two seconds, C sent: {sent}")
        closes_cleanly(xdisplay, window, program, log_path)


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
        deadline = waits.deadline(10)
        while read_lines(log_path).count(C_ON[0]) < 2 and time.monotonic() < deadline:
            time.sleep(0.02)
        close_window(xdisplay, window)
        status = ended(program, timeout=5, scaled=False)  # at once, not when the beat ends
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
        line = line_named(program, env, "C → G → Am → F")
        where = {chord: a11y.centre(a11y.find(line, "label", chord)) for chord in ("C", "G")}

        # A click on C sounds it alone, for its beat: the instrument first, then C on and off.
        before = len(writes(log_path))
        click_at(where["C"], env)
        deadline = waits.deadline(10)
        while len(writes(log_path)) < before + 7 and time.monotonic() < deadline:
            time.sleep(0.02)
        check(writes(log_path)[before:] == ["Pm_WriteShort 0 c0 00 00"] + C_ON + C_OFF,
              f"a chord alone: {writes(log_path)[before:]}")

        # During playback a click on G goes on from G: C ends first, then G starts.
        type_tempo(program, env, "6")  # ten seconds a chord
        press(program, env, "再生")
        wait_for_lines(log_path, C_ON)
        before = len(writes(log_path))
        click_at(where["G"], env)
        deadline = waits.deadline(10)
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
        deadline = waits.deadline(10)
        while len(writes(log_path)) < before + 1 + 3 * 2 * 5 and time.monotonic() < deadline:
            time.sleep(0.05)
        press(program, env, "停止")
        played = [l.split()[3] for l in writes(log_path)[before:] if l.split()[2] == "90"]
        chords = [sorted(int(n, 16) for n in played[i:i + 3]) for i in range(0, 15, 3)]
        check(chords[:2] == [[63, 67, 70], [63, 67, 72]],
              f"Eb as spelled, then Cm led from it: {chords}")
        check(all(48 <= n <= 84 for chord in chords for n in chord), f"out of range: {chords}")
        check(chords[4] == chords[0], f"the second pass: {chords}")
        closes_cleanly(xdisplay, window, program, log_path, discarding_in=env)


def a_progression_from_every_palette_typed_and_pasted_plays_as_written(args, env, xdisplay,
                                                                      scratch):
    log_path = os.path.join(scratch, "mixed.log")
    with running(args, env, log_path) as program:
        window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        click(window, *CHORD_TAB, env)
        type_tempo(program, env, "6", "0", "0")  # a tenth of a second a chord
        app = a11y.application(env, program.pid)
        # I of the key, bVII borrowed from C minor, V/V of the secondary dominants: each sounds
        # as it is written.
        for group, chord, notes in (("ダイアトニック", "C", "3c 40 43"), ("借用", "Bb", "46 4a 4d"),
                                    ("セカンダリー", "D", "3e 42 45")):
            press(program, env, group, role="check box")
            press(program, env, chord)
            wait_for_lines(log_path, [f"Pm_WriteShort 0 80 {note} 64" for note in notes.split()])
        # C over E typed at the end of the line: a letter there opens the field.
        line = line_named(program, env, "C → Bb → D")
        box = line.queryComponent().getExtents(0)
        click_at((box.x + box.width - 3, a11y.centre(line)[1]), env)  # clear of its chords
        keys(env, "End")
        type_text(env, "C/E")
        keys(env, "Return")
        wait_for_lines(log_path, ["Pm_WriteShort 0 90 34 64"])  # sounded, E lowest
        # Chords typed into the field again and copied from it, pasted after the last as one step.
        type_text(env, "Am, F | G")
        keys(env, "ctrl+a", "ctrl+c", "Escape", "ctrl+v")
        line_named(program, env, "C → Bb → D → C/E → Am → F → G")
        keys(env, "ctrl+z")
        line_named(program, env, "C → Bb → D → C/E")
        keys(env, "ctrl+y")
        line_named(program, env, "C → Bb → D → C/E → Am → F → G")
        a11y.find(app, "label", "I → ♭VII → V/V → I6 → vi → IV → V")

        before = len(writes(log_path))
        press(program, env, "再生")
        expected = [[60, 64, 67], [70, 74, 77], [62, 66, 69], [52, 60, 67], [69, 72, 76],
                    [65, 69, 72], [67, 71, 74]]

        def sent(status):  # the notes gone on ("90") or off ("80") since 再生, chord by chord
            notes = [int(l.split()[3], 16) for l in writes(log_path)[before:]
                     if l.split()[2] == status]
            return [sorted(notes[i:i + 3]) for i in range(0, len(notes), 3)]

        deadline = waits.deadline(10)
        while len(sent("80")) < len(expected) and time.monotonic() < deadline:
            time.sleep(0.05)
        check(sent("90") == expected, f"chords played: {sent('90')}")
        check(sent("80") == expected, f"chords ended: {sent('80')}")
        closes_cleanly(xdisplay, window, program, log_path, discarding_in=env)


def chords_of_their_lengths_play_as_bass_and_chord_after_a_count_in(args, env, xdisplay, scratch):
    log_path = os.path.join(scratch, "timed.log")
    with running(args, env, log_path) as program:
        window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        click(window, *CHORD_TAB, env)
        type_tempo(program, env, "1", "5", "0")  # a beat of 400 ms
        app = a11y.application(env, program.pid)
        for chord in ("C", "F", "G"):
            press(program, env, chord)
        line = line_named(program, env, "C → F → G")
        # C for four beats, F and G for two: each chord of the line is found, clicked and
        # lengthened.
        for chord, longer in (("C", 3), ("F", 1), ("G", 1)):
            click_at(a11y.centre(a11y.find(line, "label", chord)), env)
            keys(env, *["shift+Right"] * longer)
        line_named(program, env, "C → F → G")
        click_at(a11y.centre(a11y.find(app, "combo box", "ブロック")), env)  # 伴奏, as it starts
        popup_of(xdisplay, program.pid)
        keys(env, "Down", "Down", "Return")  # ベースと和音
        press(program, env, "カウント", role="check box")

        before = len(timed_writes(log_path))
        press(program, env, "再生")
        deadline = waits.deadline(10)
        played = []
        while time.monotonic() < deadline:
            played = timed_writes(log_path)[before:]
            if any(status == 0x80 and note == 0x4A for _, status, note, _ in played):
                break
            time.sleep(0.05)
        start = next((at for at, status, _, _ in played if status == 0x99), None)
        check(start is not None, f"no count-in: {played}")
        heard = [(round((at - start) / 1000), status, note)
                 for at, status, note, velocity in played if status in (0x90, 0x99) and velocity]
        # A bar of clicks, then C's bass alone and the rest on each later beat, F and G the same
        # over their two beats, every note on the chord's channel but the clicks.
        expected = [(0, 0x99, 76), (1, 0x99, 77), (2, 0x99, 77), (3, 0x99, 77), (4, 0x90, 60)]
        for beat in (5, 6, 7):
            expected += [(beat, 0x90, 64), (beat, 0x90, 67)]
        expected += [(8, 0x90, 65), (9, 0x90, 69), (9, 0x90, 72),
                     (10, 0x90, 67), (11, 0x90, 71), (11, 0x90, 74)]
        check([(s, n) for _, s, n in heard] == [(s, n) for _, s, n in expected],
              f"notes played: {heard}")
        # Each on its beat: nearer it than to the half beats either side (how near, the
        # benchmarks measure).
        off = [(h, e) for h, e in zip(heard, expected) if abs(h[0] - 400 * e[0]) >= 100]
        check(not off, f"off the beat (heard ms, due beat): {off}")
        closes_cleanly(xdisplay, window, program, log_path, discarding_in=env)

