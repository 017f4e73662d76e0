"""The practice tab in the real window: a progression played in time on a MIDI keyboard (the
stand-in's input, stamped as PortMidi stamps it), marked chord by chord and read through the
accessibility tree."""
import os
import time

import a11y
from harness import (CHORD_TAB, INPUT_DROP_DOWN, MAIN_TITLE, check, click, click_at,
                     closes_cleanly, keys, line_named, note_lines, popup_of, press, running,
                     timed_writes, type_tempo, wait_for_lines, wait_for_window)
import waits


def a_progression_practised_in_time_is_marked_chord_by_chord(args, env, xdisplay, scratch):
    log_path = os.path.join(scratch, "practice.log")
    devices = "out:Stand-in Synth;in:Stand-in Keys"
    with running(args, env, log_path, devices=devices) as program:
        window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        click(window, *INPUT_DROP_DOWN, env)
        popup_of(xdisplay, program.pid)
        keys(env, "Down", "Return")
        wait_for_lines(log_path, ["Pm_OpenInput 1"])
        click(window, *CHORD_TAB, env)
        type_tempo(program, env, "6", "0")  # a beat of a second
        for chord in ("C", "Am", "F", "G"):
            press(program, env, chord)
        line_named(program, env, "C → Am → F → G")
        press(program, env, "コード練習", role="page tab")
        app = a11y.application(env, program.pid)
        click_at(a11y.centre(a11y.find(app, "combo box", "待つ")), env)  # モード
        popup_of(xdisplay, program.pid)
        keys(env, "Down", "Return")  # テンポ
        before = len(timed_writes(log_path))
        press(program, env, "開始")

        deadline = waits.deadline(10)
        first_click = None
        while first_click is None and time.monotonic() < deadline:
            first_click = next((at for at, status, _, _ in timed_writes(log_path)[before:]
                                if status == 0x99), None)
            time.sleep(0.005)
        check(first_click is not None, "no count-in")

        # C in time; Dm where Am belongs; F 400 ms late; G in time. Played ahead, each key struck
        # at its moment after the bar of clicks, on the monotonic clock the stand-in stamps its
        # writes with: it arrives then, stamped then, however busy the machine.
        played = []
        for start, notes in ((0, [60, 64, 67]), (1000, [62, 65, 69]), (2400, [65, 69, 72]),
                             (3000, [67, 71, 74])):
            for ms, on in ((start, True), (start + 500 if start != 2400 else 2900, False)):
                played += note_lines(1, notes, on, at_us=first_click + (4000 + ms) * 1000)
        played.sort(key=lambda line: int(line.split("@")[1]))
        with open(log_path + ".input", "a") as keys_pressed:
            keys_pressed.write("".join(line + "\n" for line in played))
        a11y.find(app, "label", "C○ → Am× → F△ → G○")
        a11y.find(app, "label", "○ 2 / 4\nいちばん苦手な所: Am → F")
        closes_cleanly(xdisplay, window, program, log_path, discarding_in=env)
