"""Plays a held organ note on the built-in synthesizer through a private PulseAudio server with
a null sink, records the sink's monitor, and counts the gaps in the tone: quiet, then with both
cores kept busy (two shell loops, as a compile or a browser would keep them). Prints the gaps,
the underruns the server logs for the program's stream, the latency it reports for it, and the
synthesizer's configuration.

    python3 bench/synth_dropouts.py [build/ci] [seconds]
"""
import array
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

RATE = 44100
GAP_FRAMES = RATE // 1000  # a millisecond or more of silence inside the tone
SILENT = 8                 # of 32767: what the monitor holds where no sound came


def start_server(scratch):
    """A PulseAudio server with a null sink, on a socket in `scratch`. The sink does not rewind:
    PulseAudio 16's null sink, rewinding, stops asking a low-latency stream for more after its
    first period unless its monitor happens to be recorded, which no sound card does."""
    socket = os.path.join(scratch, "native")
    config = os.path.join(scratch, "rig.pa")
    with open(config, "w") as pa:
        pa.write(f"load-module module-null-sink sink_name=rig rate={RATE} norewinds=1\n"
                 f"load-module module-native-protocol-unix auth-anonymous=1 socket={socket}\n"
                 "set-default-sink rig\n")
    env = dict(os.environ, HOME=scratch, XDG_RUNTIME_DIR=scratch)
    env.pop("PULSE_SERVER", None)
    log = open(os.path.join(scratch, "server.log"), "w")
    server = subprocess.Popen(
        ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
         "--log-target=stderr", "--log-level=debug", "-F", config],
        env=env, stderr=log)
    deadline = time.monotonic() + 10
    while not os.path.exists(socket):
        if time.monotonic() > deadline or server.poll() is not None:
            raise RuntimeError("the private PulseAudio server did not start")
        time.sleep(0.05)
    return server, f"unix:{socket}", env


def underruns(scratch, start, end):
    """The server's underruns of the synthesizer's stream between two offsets of its log."""
    with open(os.path.join(scratch, "server.log"), errors="replace") as log:
        log.seek(start)
        return log.read(end - start).count("underrun of 'built-in synthesizer'")


def log_size(scratch):
    return os.path.getsize(os.path.join(scratch, "server.log"))


def sink_input_latency_ms(pulse, env):
    """Buffer and sink latency of the first client stream, as the server reports them."""
    listing = subprocess.run(["pactl", "list", "sink-inputs"], capture_output=True, text=True,
                             env=dict(env, PULSE_SERVER=pulse)).stdout
    buffer = re.search(r"Buffer Latency: (\d+) usec", listing)
    sink = re.search(r"Sink Latency: (\d+) usec", listing)
    if not buffer or not sink:
        return float("nan"), float("nan")
    return int(buffer.group(1)) / 1000, int(sink.group(1)) / 1000


def gaps(path, held):
    """Runs of silence of a millisecond or more while the note is held: from the tone's first
    sound for `held` seconds. (The release after the note off fades through the silence
    threshold unevenly and is no part of the question.) Also the seconds heard in all."""
    samples = array.array("h")
    with open(path, "rb") as raw:
        samples.frombytes(raw.read())
    frames = [max(abs(samples[i]), abs(samples[i + 1])) for i in range(0, len(samples) - 1, 2)]
    sounding = [i for i, level in enumerate(frames) if level > SILENT]
    if not sounding:
        return None, 0.0
    first, last = sounding[0], sounding[-1]
    found, run = [], 0
    for at, level in enumerate(frames[first:min(last, first + int(held * RATE)) + 1]):
        if level <= SILENT:
            run += 1
            continue
        if run >= GAP_FRAMES:
            found.append(run)
            if os.environ.get("GAPS_AT"):
                print(f"gap of {run / RATE * 1000:.1f} ms at {at / RATE:.3f} s", file=sys.stderr)
        run = 0
    return found, (last - first) / RATE


def play(build, pulse, env, scratch, seconds, busy, as_user=False):
    recording = os.path.join(scratch, f"monitor-{busy}.raw")
    recorder = subprocess.Popen(
        ["parec", "-d", "rig.monitor", "--format=s16le", f"--rate={RATE}", "--channels=2",
         "--latency-msec=20", recording], env=dict(env, PULSE_SERVER=pulse))
    started = time.monotonic()
    loads = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(busy)]
    try:
        time.sleep(0.3)
        # As root FluidSynth's real-time request succeeds; an ordinary user has no right to it
        # unless the desktop's RealtimeKit grants it (there is none here).
        user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if as_user else []
        player = subprocess.Popen(user + [f"{build}/bench/synth_hold", str(seconds)],
                                  env=dict(env, PULSE_SERVER=pulse), stdout=subprocess.PIPE,
                                  text=True)
        configuration = player.stdout.readline().split("\t", 1)[-1].strip()
        player.stdout.readline()  # the note is on
        note_on = log_size(scratch)
        player.stdout.readline()  # the note is off
        note_off = log_size(scratch)
        latency = sink_input_latency_ms(pulse, env)  # asked after, so as not to disturb it
        player.wait(timeout=seconds + 30)
    finally:
        for load in loads:
            load.kill()
        # An idle null sink hands its monitor the sound in chunks of up to two seconds: wait
        # until the recording has caught up with the clock.
        deadline = time.monotonic() + 5
        while (os.path.getsize(recording) / 4 / RATE < time.monotonic() - started - 0.1 and
               time.monotonic() < deadline):
            time.sleep(0.05)
        recorder.terminate()
        recorder.wait()
    found, heard = gaps(recording, seconds)
    return configuration, latency, found, heard, underruns(scratch, note_on, note_off)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/ci"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 4.0
    if not shutil.which("pulseaudio") or not shutil.which("parec"):
        sys.exit("synth_dropouts: needs pulseaudio and pulseaudio-utils")
    with tempfile.TemporaryDirectory() as scratch:
        server, pulse, env = start_server(scratch)
        try:
            runs = [(0, "quiet", False), (2, "loaded", False)]
            if os.geteuid() == 0:
                os.chmod(scratch, 0o755)  # the server's socket, for the ordinary user
                runs.append((2, "loaded_ordinary_user", True))
            for busy, label, as_user in runs:
                configuration, (buffer_ms, sink_ms), found, heard, missed = play(
                    build, pulse, env, scratch, seconds, busy, as_user)
                if found is None:
                    sys.exit(f"synth_dropouts: nothing was heard ({configuration})")
                longest = max(found, default=0) * 1000 / RATE
                print(f"synth_gaps_{label}\t{len(found)}\tgaps")
                print(f"synth_server_underruns_{label}\t{missed}\tunderruns")
                print(f"synth_longest_gap_{label}\t{longest:.1f}\tms")
                print(f"synth_server_latency_{label}\t{buffer_ms + sink_ms:.1f}\tms")
                print(f"# {label}: {heard:.2f} s heard; buffer {buffer_ms:.1f} ms + sink "
                      f"{sink_ms:.1f} ms; {configuration}", file=sys.stderr)
        finally:
            server.terminate()
            server.wait()


if __name__ == "__main__":
    main()
