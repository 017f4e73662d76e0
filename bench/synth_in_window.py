"""Holds one organ note for four seconds in the real program, its window up under a virtual X
server, on the built-in synthesizer (device 0 is the PortMidi stand-in's silent through port, so
the program starts on it), into a private PulseAudio server with a null sink whose monitor is
recorded; then counts the gaps in the tone, as synth_dropouts.py does for the synthesizer alone.
Ten runs each: quiet, with both cores kept busy by two shell loops, and, as root, the same loaded
run as an ordinary user (whose render thread gets no real-time scheduling here).

    python3 bench/synth_in_window.py [build/ci] [runs]
"""
import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as e2e  # noqa: E402  (Xvfb and window helpers)
import synth_dropouts  # noqa: E402  (the private PulseAudio server and the gap counting)

INSTRUMENT = (300, 73)  # the instrument drop-down, in the 600 x 500 window
SYNTH_READY = "sound goes to the built-in synthesizer"
SECONDS = 4.0


def hold_note(build, env, xdisplay, pulse, scratch, busy, as_user, run):
    """One run; returns (gaps found, seconds heard, underruns, server latency in ms)."""
    recording = os.path.join(scratch, f"window-{busy}-{as_user}-{run}.raw")
    recorder = subprocess.Popen(
        ["parec", "-d", "rig.monitor", "--format=s16le", f"--rate={synth_dropouts.RATE}",
         "--channels=2", "--latency-msec=20", recording], env=dict(env, PULSE_SERVER=pulse))
    log_path = os.path.join(scratch, f"standin-{run}.log")
    home = os.path.join(scratch, "home")
    os.makedirs(home, exist_ok=True)
    program_env = dict(env, PULSE_SERVER=pulse, QT_QPA_PLATFORM="xcb", HOME=home,
                       LD_PRELOAD=f"{build}/tests/libportmidi_standin.so",
                       PORTMIDI_STANDIN_LOG=log_path,
                       PORTMIDI_STANDIN_DEVICES="out:Midi Through Port-0;in:Midi Through Port-0")
    user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if as_user else []
    started = time.monotonic()
    program = subprocess.Popen(user + [f"{build}/src/ongaku"], env=program_env,
                               stderr=subprocess.PIPE, text=True)
    loads = []
    try:
        window = e2e.wait_for_window(xdisplay, e2e.MAIN_TITLE, program.pid)
        for line in program.stderr:
            if SYNTH_READY in line:
                break
        # The organ, whose tone is steady, so that any gap in it is the output's.
        e2e.click(window, *INSTRUMENT, env)
        e2e.keys(env, "Down", "Down", "Return")
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window.id)], env=env, check=True)
        e2e.wait_for_focus(xdisplay, window)
        loads = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(busy)]
        time.sleep(0.3)
        note_on = synth_dropouts.log_size(scratch)
        subprocess.run(["xdotool", "keydown", "a"], env=env, check=True)
        time.sleep(SECONDS)
        subprocess.run(["xdotool", "keyup", "a"], env=env, check=True)
        note_off = synth_dropouts.log_size(scratch)
        time.sleep(0.3)
        # Asked once the note has died away, so as not to disturb it; the stream is still there.
        latency = synth_dropouts.sink_input_latency_ms(pulse, env)
        e2e.close_window(xdisplay, window)
        program.wait(timeout=15)
    finally:
        for load in loads:
            load.kill()
        if program.poll() is None:
            program.kill()
        deadline = time.monotonic() + 5
        while (os.path.getsize(recording) / 4 / synth_dropouts.RATE <
               time.monotonic() - started - 0.1 and time.monotonic() < deadline):
            time.sleep(0.05)
        recorder.terminate()
        recorder.wait()
    found, heard = synth_dropouts.gaps(recording, SECONDS)
    os.remove(recording)
    return found, heard, synth_dropouts.underruns(scratch, note_on, note_off), sum(latency)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/ci"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    xvfb, display_name = e2e.start_xvfb()
    with tempfile.TemporaryDirectory() as scratch:
        os.chmod(scratch, 0o777)  # the stand-in's log and the server's socket, for the other user
        server, pulse, pulse_env = synth_dropouts.start_server(scratch)
        try:
            from Xlib import display
            env = dict(os.environ, DISPLAY=display_name)
            env.pop("QT_QPA_PLATFORM", None)
            xdisplay = display.Display(display_name)
            modes = [(0, False, "quiet"), (2, False, "loaded")]
            if os.geteuid() == 0:
                modes.append((2, True, "loaded_ordinary_user"))
            for busy, as_user, label in modes:
                gap_counts, longest, missed, latencies = [], 0.0, 0, []
                for run in range(runs):
                    found, heard, underruns, latency = hold_note(
                        build, env, xdisplay, pulse, scratch, busy, as_user, run)
                    if found is None or heard < SECONDS - 0.5:
                        sys.exit(f"synth_in_window: only {heard or 0:.2f} s heard ({label})")
                    gap_counts.append(len(found))
                    longest = max([longest] + [g * 1000 / synth_dropouts.RATE for g in found])
                    missed += underruns
                    latencies.append(latency)
                print(f"window_synth_gaps_{label}\t{sum(gap_counts)}\tgaps in {runs} runs")
                print(f"window_synth_runs_with_gaps_{label}\t"
                      f"{sum(1 for g in gap_counts if g)}\tof {runs}")
                print(f"window_synth_longest_gap_{label}\t{longest:.1f}\tms")
                print(f"window_synth_server_underruns_{label}\t{missed}\tunderruns")
                print(f"window_synth_server_latency_max_{label}\t{max(latencies):.1f}\tms")
        finally:
            server.terminate()
            server.wait()
            xvfb.terminate()
            xvfb.wait()


if __name__ == "__main__":
    main()
