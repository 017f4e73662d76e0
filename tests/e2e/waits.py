"""How long the end-to-end scenarios wait for the program. Every wait ends as soon as the program
has done what it waits for; its bound only says when to give up. Bounds grow with the build's
time scale (CTest passes ONGAKU_TEST_TIME_SCALE: 3 under the sanitizers)."""
import os
import time

TIME_SCALE = float(os.environ.get("ONGAKU_TEST_TIME_SCALE", "1"))


def deadline(seconds):
    """The monotonic time at which a wait of `seconds` in a plain build gives up."""
    return time.monotonic() + seconds * TIME_SCALE
