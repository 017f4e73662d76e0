"""Start-up time and memory of the program against a bare Qt window with the same widgets, both
under a virtual X server: from process start to the window being mapped (the X server's
MapNotify), and resident memory half a second later. Runs alternate; medians are printed.

The program starts twice over: on a MIDI device as usual, and with device 0 ALSA's silent
through port, where the built-in synthesizer loads (into a private PulseAudio server) while the
window opens; for that start the time until the synthesizer plays is printed too."""
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from Xlib import X, display

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import harness as e2e  # noqa: E402  (Xvfb start-up and window helpers)
import synth_dropouts  # noqa: E402  (the private PulseAudio server)

SYNTH_READY = "sound goes to the built-in synthesizer"


def first_map(xdisplay, started, program, title):
    """Seconds from `started` to the MapNotify of a top-level window with the title."""
    root = xdisplay.screen().root
    while True:
        while xdisplay.pending_events():
            event = xdisplay.next_event()
            if event.type == X.MapNotify and title in e2e.visible_windows(xdisplay):
                return time.perf_counter() - started
        if program.poll() is not None:
            raise RuntimeError(f"{title!r} exited with {program.returncode}")
        if time.perf_counter() - started > 30:
            raise RuntimeError(f"{title!r} never appeared")
        time.sleep(0.0005)


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def measure(command, env, title, xdisplay):
    """Milliseconds to the window, resident MB, and milliseconds until the program said the
    built-in synthesizer plays (None when it did not)."""
    xdisplay.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
    xdisplay.sync()
    started = time.perf_counter()
    program = subprocess.Popen(command, env=env, stderr=subprocess.PIPE, text=True)
    ready = []

    def listen():
        for line in program.stderr:
            if SYNTH_READY in line and not ready:
                ready.append(time.perf_counter() - started)

    threading.Thread(target=listen, daemon=True).start()
    try:
        seconds = first_map(xdisplay, started, program, title)
        deadline = time.perf_counter() + 3
        while time.perf_counter() < deadline and (time.perf_counter() - started < 0.5 or
                                                 (SYNTH_READY_WANTED in env and not ready)):
            time.sleep(0.01)
        return seconds * 1000, resident_mb(program.pid), ready[0] * 1000 if ready else None
    finally:
        program.kill()
        program.wait()


SYNTH_READY_WANTED = "PORTMIDI_STANDIN_DEVICES"


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/ci"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    server, display_name = e2e.start_xvfb()
    try:
        xdisplay = display.Display(display_name)
        env = dict(os.environ, DISPLAY=display_name, QT_QPA_PLATFORM="xcb")
        program_env = dict(env, LD_PRELOAD=f"{build}/tests/libportmidi_standin.so")
        scratch = tempfile.mkdtemp()
        pulse_server, pulse, _ = synth_dropouts.start_server(scratch)
        through_env = dict(program_env, PULSE_SERVER=pulse,
                           PORTMIDI_STANDIN_DEVICES="out:Midi Through Port-0;in:Midi Through Port-0")
        runs_of = {"program": [], "through_port": [], "bare": []}
        try:
            for _ in range(runs):
                for name, command, run_env, title in (
                        ("program", [f"{build}/src/ongaku"], program_env, e2e.MAIN_TITLE),
                        ("through_port", [f"{build}/src/ongaku"], through_env,
                         e2e.MAIN_TITLE),
                        ("bare", [f"{build}/bench/bare_window"], env, "bare window")):
                    runs_of[name].append(measure(command, run_env, title, xdisplay))
        finally:
            pulse_server.terminate()
            pulse_server.wait()

        def median(name, field):
            values = [run[field] for run in runs_of[name] if run[field] is not None]
            return statistics.median(values) if values else float("nan")

        bare_ms = median("bare", 0)
        for name in ("program", "through_port"):
            print(f"startup_{name}_median\t{median(name, 0):.1f}\tms")
        print(f"startup_bare_window_median\t{bare_ms:.1f}\tms")
        print(f"startup_ratio\t{median('program', 0) / bare_ms:.2f}\tx")
        print(f"startup_ratio_through_port\t{median('through_port', 0) / bare_ms:.2f}\tx")
        print(f"startup_through_port_to_synth_playing\t{median('through_port', 2):.1f}\tms")
        print(f"resident_memory_program\t{median('program', 1):.1f}\tMB")
        print(f"resident_memory_bare_window\t{median('bare', 1):.1f}\tMB")
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
