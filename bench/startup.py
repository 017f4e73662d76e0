"""Start-up time and memory of the program against a bare Qt window with the same widgets, both
under a virtual X server: from process start to the window being mapped (the X server's
MapNotify), and resident memory half a second later. Runs alternate; medians are printed."""
import os
import statistics
import subprocess
import sys
import time

from Xlib import X, display

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import run_e2e  # noqa: E402  (Xvfb start-up and window helpers)


def first_map(xdisplay, started, program, title):
    """Seconds from `started` to the MapNotify of a top-level window with the title."""
    root = xdisplay.screen().root
    while True:
        while xdisplay.pending_events():
            event = xdisplay.next_event()
            if event.type == X.MapNotify and title in run_e2e.visible_windows(xdisplay):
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
    xdisplay.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
    xdisplay.sync()
    started = time.perf_counter()
    program = subprocess.Popen(command, env=env, stderr=subprocess.DEVNULL)
    try:
        seconds = first_map(xdisplay, started, program, title)
        time.sleep(0.5)
        return seconds * 1000, resident_mb(program.pid)
    finally:
        program.kill()
        program.wait()


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/ci"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    server, display_name = run_e2e.start_xvfb()
    try:
        xdisplay = display.Display(display_name)
        env = dict(os.environ, DISPLAY=display_name, QT_QPA_PLATFORM="xcb")
        program_env = dict(env, LD_PRELOAD=f"{build}/tests/libportmidi_standin.so")
        results = {"program": ([], []), "bare": ([], [])}
        for _ in range(runs):
            for name, command, run_env, title in (
                    ("program", [f"{build}/src/ongaku"], program_env, run_e2e.MAIN_TITLE),
                    ("bare", [f"{build}/bench/bare_window"], env, "bare window")):
                ms, mb = measure(command, run_env, title, xdisplay)
                results[name][0].append(ms)
                results[name][1].append(mb)
        program_ms = statistics.median(results["program"][0])
        bare_ms = statistics.median(results["bare"][0])
        print(f"startup_program_median\t{program_ms:.1f}\tms")
        print(f"startup_bare_window_median\t{bare_ms:.1f}\tms")
        print(f"startup_ratio\t{program_ms / bare_ms:.2f}\tx")
        print(f"resident_memory_program\t{statistics.median(results['program'][1]):.1f}\tMB")
        print(f"resident_memory_bare_window\t{statistics.median(results['bare'][1]):.1f}\tMB")
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
