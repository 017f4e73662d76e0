"""The progression kept as a document in the real program under a virtual X server: written by
hand, saved with Ctrl+S through Qt's own dialog, the window closed unasked; the program started
again, the document opened with Ctrl+O, and played: the same notes go out. A hand edit then
makes closing ask, and 「保存しない」 lets it close."""
import os
import time

import a11y
from harness import (CHORD_TAB, MAIN_TITLE, answer_file_dialog, check, click, close_window,
                     closes_cleanly, ended, focus, keys, line_named, new_window_of, press,
                     read_lines, running, said, type_tempo, wait_for_window, writes)
import waits

SAVE_TITLES = ("名前を付けて保存", "Save As")


def answer_dialog(xdisplay, program, env, path):
    """The file dialog that opens next: its title, once the path is typed and accepted."""
    title, dialog = new_window_of(xdisplay, program.pid, {MAIN_TITLE})
    focus(xdisplay, dialog, env)
    answer_file_dialog(xdisplay, program, env, title, dialog, path)
    return title


def played(log_path, since, chords):
    """The notes on and off on the first channel from the first note on after write `since`,
    once `chords` chords of three notes have ended."""
    deadline = waits.deadline(15)
    while time.monotonic() < deadline:
        sent = [line for line in writes(log_path)[since:]
                if line.split()[2][0] in "89" and line.split()[2][1] == "0"]
        # From the first chord on: a chord written a moment before may still be ending.
        while sent and not sent[0].split()[2].startswith("90"):
            sent.pop(0)
        if sum(line.split()[2].startswith("80") for line in sent) >= 3 * chords:
            return sent
        time.sleep(0.05)
    raise AssertionError(f"the progression never ended: {writes(log_path)[since:]}")


def a_progression_saved_and_opened_again_plays_the_same_notes(args, env, xdisplay, scratch):
    folder = os.path.join(scratch, "documents")
    os.makedirs(folder)
    path = os.path.join(folder, "song.ongaku")
    named = "song.ongaku - " + MAIN_TITLE

    log_path = os.path.join(scratch, "document-write.log")
    with running(args, env, log_path) as program:
        window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        click(window, *CHORD_TAB, env)
        type_tempo(program, env, "2", "4", "0")
        for chord in ("C", "Am", "F", "G"):
            press(program, env, chord)
        line_named(program, env, "C → Am → F → G")
        since = len(writes(log_path))
        press(program, env, "再生")
        first = played(log_path, since, 4)
        click(window, *CHORD_TAB, env)  # the focus back in the window, for its keys
        keys(env, "ctrl+s")
        title = answer_dialog(xdisplay, program, env, path[:-len(".ongaku")])
        check(title in SAVE_TITLES, f"the save dialog is titled {title!r}")
        wait_for_window(xdisplay, named, program.pid)
        with open(path, encoding="utf-8") as saved:
            text = saved.read()
        check(text.startswith("ongaku-progression 1.0\n") and "\nC Am F G\nend\n" in text
              and "\ntempo: 240\n" in text, f"saved: {text!r}")
        closes_cleanly(xdisplay, window, program, log_path)  # saved: nothing to ask

    log_path = os.path.join(scratch, "document-read.log")
    with running(args, env, log_path) as program:
        window = wait_for_window(xdisplay, MAIN_TITLE, program.pid)
        click(window, *CHORD_TAB, env)
        keys(env, "ctrl+o")
        title = answer_dialog(xdisplay, program, env, path)
        check(title == "開く", f"the open dialog is titled {title!r}")
        window = wait_for_window(xdisplay, named, program.pid)
        line_named(program, env, "C → Am → F → G")
        since = len(writes(log_path))
        press(program, env, "再生")
        again = played(log_path, since, 4)
        check(again == first, f"played {again}, where the first run played {first}")

        # A chord written by hand: the title marks it, and closing asks.
        press(program, env, "C")
        line_named(program, env, "C → Am → F → G → C")
        wait_for_window(xdisplay, "song.ongaku* - " + MAIN_TITLE, program.pid)
        close_window(xdisplay, window)
        wait_for_window(xdisplay, "保存", program.pid)
        app = a11y.application(env, program.pid)
        a11y.find(app, "label", "「song.ongaku」の変更を保存しますか？")
        press(program, env, "保存しない")
        status = ended(program)
        check(status == 0, f"exit status {status}: {said(program)}")
        lines = read_lines(log_path)
        check(lines[-2:] == ["Pm_Close 0", "Pm_Terminate"], f"shut-down calls: {lines[-2:]}")
    with open(path, encoding="utf-8") as saved:
        check(saved.read() == text, "the document changed without being saved")


TESTS = (a_progression_saved_and_opened_again_plays_the_same_notes,)
