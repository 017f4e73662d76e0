"""Runs every benchmark of a build and prints one Markdown table with the targets."""
import json
import os
import platform
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synth_dropouts  # noqa: E402  (the private PulseAudio server)

build = sys.argv[1] if len(sys.argv) > 1 else "build/ci"
here = os.path.dirname(os.path.abspath(__file__))

TARGETS = {
    "key_press_to_note_on_p99": ("<", 50),
    "playback_onset_error_max_median_round": ("<", 1000),
    "busy_window_onset_error_max_median_round": ("<", 1000),
    "startup_ratio": ("<=", 1.2),
    "startup_ratio_through_port": ("<=", 1.2),
    "synth_gaps_loaded": ("<", 1),
    "synth_gaps_loaded_ordinary_user": ("<", 1),
    "synth_server_latency_loaded": ("<=", 15),
    "window_synth_gaps_loaded": ("<", 1),
    "window_synth_server_latency_max_loaded": ("<=", 15),
    "resident_memory_after_ten_synth_switches": ("<", 45),
    "resident_memory_program": ("<", 50),
    "keyboard_repaint 3840x2000": ("<", 4),
    "loop_boundary_onset_error_max_median_round": ("<", 1000),
    "pattern_onset_error_max_median_round": ("<", 1000),
    "timeline_building": ("<", 50),
    "chord_keyboard_change 600x500": ("<", 1),
    "input_to_output_p99": ("<", 2000),
    "input_first_note_after_silence_max": ("<", 2000),
    "idle_input_cpu": ("<", 1),
    "practice_judgement_p99": ("<", 1000),
    "chord_keyboard_change 3840x2000": ("<", 4),
    "stopped_server_switch_from_synth": ("<", 100),
    "chord_tab_edit 600x500": ("<", 1),
    "chord_tab_type 600x500": ("<", 1),
    "document_reading": ("<", 1000),
    "midi_file_opening": ("<", 250),
    "stopped_server_close_window": ("<", 100),
    "audio_file_render_blues_90bpm_wav_median": ("<", 200),
}


# Each program is bounded too (bench/bound.h): one that runs past this is stopped, and the run
# fails saying which, rather than never printing its table.
BOUND_SECONDS = 900


def tab_lines(command, **extra_env):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", **extra_env)
    output = subprocess.run(command, env=env, check=True, capture_output=True, text=True,
                            timeout=BOUND_SECONDS).stdout
    for line in output.splitlines():
        name, value, unit = line.split("\t")
        yield name, float(value), unit


rows = []
rows += tab_lines([f"{build}/bench/key_latency"])
rows += tab_lines([f"{build}/bench/playback_onsets"])
rows += tab_lines([f"{build}/bench/loop_onsets"])
rows += tab_lines([f"{build}/bench/pattern_onsets"])
rows += tab_lines([f"{build}/bench/input_latency"])
rows += tab_lines([f"{build}/bench/practice_judgement"])
rows += tab_lines([f"{build}/bench/playback_window"])
rows += tab_lines([f"{build}/bench/synth_bench"])
rows += tab_lines([f"{build}/bench/audio_file_bench"])
# The built-in synthesizer plays into a private PulseAudio server with a null sink.
scratch = tempfile.mkdtemp()
pulse_server, pulse, _ = synth_dropouts.start_server(scratch)
try:
    rows += tab_lines([f"{build}/bench/output_switch"], PULSE_SERVER=pulse,
                      BENCH_PULSE_PID=str(pulse_server.pid))
finally:
    pulse_server.terminate()
    pulse_server.wait()
    shutil.rmtree(scratch, ignore_errors=True)
rows += tab_lines(["/usr/bin/python3", os.path.join(here, "synth_dropouts.py"), build])
rows += tab_lines(["/usr/bin/python3", os.path.join(here, "synth_in_window.py"), build])
rows += tab_lines(["/usr/bin/python3", os.path.join(here, "startup.py"), build])

micro = subprocess.run([f"{build}/bench/micro_bench", "--benchmark_format=json"],
                       env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
                       check=True, capture_output=True, text=True, timeout=BOUND_SECONDS).stdout
for result in json.loads(micro)["benchmarks"]:
    name = result["name"]
    if name.startswith(("keyboard_repaint/", "chord_keyboard_change/", "chord_tab_edit/",
                         "chord_tab_type/")):
        kind, width, height = name.split("/")[0:3]
        name = f"{kind} {width}x{height}"
    rows.append((name, result["real_time"], result["time_unit"]))

cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
            if line.startswith("model name")), platform.machine())
print(f"Machine: {cpu}, {os.cpu_count()} cores, {platform.system()} {platform.release()}")
print()
print("| measure | value | target |")
print("|---|---|---|")
for name, value, unit in rows:
    target = TARGETS.get(name)
    verdict = ""
    if target:
        op, limit = target
        met = value < limit if op == "<" else value <= limit
        verdict = f"{op} {limit} {unit} ({'met' if met else 'MISSED'})"
    print(f"| {name} | {value:.2f} {unit} | {verdict} |")
