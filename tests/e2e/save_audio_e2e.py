"""「WAV保存」 in the real program under a virtual X server: Qt's own save dialog (there is no
desktop to lend one) filled in by keys, the file written and read back, a long render's progress
box cancelled, and a quit signal during a render. Uses harness.py's helpers; run it alone with
run_e2e.py's arguments, or from run_e2e.py (`save_audio_e2e.TESTS`)."""
import os
import signal
import sys
import time
import wave

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as e2e  # noqa: E402
import waits  # noqa: E402

SAVED_TITLE = "保存完了"
WRITING_TITLE = "書き出し中"
RATE = 44100


def save_as(window, xdisplay, program, env, path, flac=False):
    """Clicks 「WAV保存」 and answers Qt's save dialog: Tab goes on from the name field to the kind
    of file, WAV at first, FLAC one down; the whole path is typed in the name field."""
    e2e.press(program, env, "WAV保存")
    title, dialog = e2e.new_window_of(xdisplay, program.pid, {e2e.MAIN_TITLE})
    e2e.check(title in ("名前を付けて保存", "Save As"), f"the save dialog is titled {title!r}")
    e2e.focus(xdisplay, dialog, env)
    e2e.answer_file_dialog(xdisplay, program, env, title, dialog, path,
                           before_typing=("Tab", "Down", "shift+Tab") if flac else ())


def render_began(log_path):
    """Waits until the (braked) render has written its first sound."""
    e2e.wait_for_lines(log_path + ".render", ["began"], timeout=30)


def leftovers(folder):
    return sorted(os.listdir(folder))


def generate(window, program, env, bpm, more_chords=0):
    """On the chord tab: C G Am F, and as many more C as asked, at the tempo."""
    e2e.click(window, *e2e.CHORD_TAB, env)
    e2e.press(program, env, "コード進行生成")
    for _ in range(more_chords):
        e2e.press(program, env, "C")
    e2e.type_tempo(program, env, *bpm)


def saves_wav_and_flac_from_the_window(args, env, xdisplay, scratch):
    log_path = os.path.join(scratch, "save-audio.log")
    folder = os.path.join(scratch, "saved-audio")
    os.makedirs(folder)
    with e2e.running(args, env, log_path) as program:
        window = e2e.wait_for_window(xdisplay, e2e.MAIN_TITLE, program.pid)
        generate(window, program, env, "90")  # four chords: 2.67 s and the sound dying away
        # A name without a suffix gets the kind chosen's; a name with one is of its kind.
        for typed, flac, saved in (("song", False, "song.wav"), ("song", True, "song.flac"),
                                   ("other.flac", False, "other.flac")):
            save_as(window, xdisplay, program, env, os.path.join(folder, typed), flac)
            box = e2e.wait_for_window(xdisplay, SAVED_TITLE, program.pid, timeout=30)
            e2e.press_return_in(box, env)
            e2e.check(saved in leftovers(folder), f"{saved} missing: {leftovers(folder)}")
        e2e.check(leftovers(folder) == ["other.flac", "song.flac", "song.wav"],
                  f"files left: {leftovers(folder)}")
        with wave.open(os.path.join(folder, "song.wav")) as sound:
            e2e.check((sound.getnchannels(), sound.getsampwidth(), sound.getframerate()) ==
                      (2, 2, RATE), f"{sound.getparams()}")
            chords = 4 * 60 * RATE // 90
            e2e.check(chords < sound.getnframes() <= chords + 2 * RATE,
                      f"{sound.getnframes()} frames")
        for name in ("song.flac", "other.flac"):
            with open(os.path.join(folder, name), "rb") as flac:
                e2e.check(flac.read(4) == b"fLaC", f"{name} is not FLAC")
        # Saving sounds nothing through the output.
        e2e.check(not any(line.startswith("Pm_WriteShort 0 90") for line in e2e.writes(log_path)),
                  "a note went to the MIDI output")
        e2e.closes_cleanly(xdisplay, window, program, log_path)


def a_long_render_shows_its_progress_and_cancels_by_escape(args, env, xdisplay, scratch):
    log_path = os.path.join(scratch, "cancel-audio.log")
    folder = os.path.join(scratch, "cancelled-audio")
    os.makedirs(folder)
    # Braked, the render lasts minutes on any machine: far longer than the half second after
    # which its progress shows.
    with e2e.running(args, env, log_path, braked=True) as program:
        window = e2e.wait_for_window(xdisplay, e2e.MAIN_TITLE, program.pid)
        generate(window, program, env, "4", more_chords=12)  # four minutes of sound
        save_as(window, xdisplay, program, env, os.path.join(folder, "long.wav"))
        render_began(log_path)
        progress = e2e.wait_for_window(xdisplay, WRITING_TITLE, program.pid)
        e2e.focus(xdisplay, progress, env)
        e2e.keys(env, "Escape")
        deadline = waits.deadline(10)
        while WRITING_TITLE in e2e.visible_windows(xdisplay, program.pid):
            e2e.check(time.monotonic() < deadline, "the progress box stayed after Escape")
            time.sleep(0.02)
        # Nothing more is shown, and nothing is left.
        time.sleep(1)
        e2e.check(list(e2e.visible_windows(xdisplay, program.pid)) == [e2e.MAIN_TITLE],
                  f"windows: {list(e2e.visible_windows(xdisplay, program.pid))}")
        e2e.check(leftovers(folder) == [], f"files left: {leftovers(folder)}")
        e2e.closes_cleanly(xdisplay, window, program, log_path, discarding_in=env)


def a_quit_signal_during_a_render_leaves_no_file(args, env, xdisplay, scratch):
    log_path = os.path.join(scratch, "quit-audio.log")
    folder = os.path.join(scratch, "quit-audio")
    os.makedirs(folder)
    with e2e.running(args, env, log_path, braked=True) as program:
        window = e2e.wait_for_window(xdisplay, e2e.MAIN_TITLE, program.pid)
        generate(window, program, env, "4", more_chords=12)
        save_as(window, xdisplay, program, env, os.path.join(folder, "long.wav"))
        render_began(log_path)
        e2e.wait_for_window(xdisplay, WRITING_TITLE, program.pid)
        e2e.stopped_by(program, signal.SIGTERM, log_path, [])
        e2e.check(leftovers(folder) == [], f"files left: {leftovers(folder)}")


TESTS = (saves_wav_and_flac_from_the_window,
         a_long_render_shows_its_progress_and_cancels_by_escape,
         a_quit_signal_during_a_render_leaves_no_file)


def main():
    """The tests above alone, as run_e2e.py runs them all."""
    return e2e.run_scenarios(lambda args: TESTS)


if __name__ == "__main__":
    sys.exit(main())
