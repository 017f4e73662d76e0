#pragma once

namespace support {

// Every test program stops itself, with a message naming the test, when a test runs much longer
// than it should: a fault that leaves something waiting for ever fails the run within minutes
// rather than stalling it. Each test has a minute (times ONGAKU_TEST_TIME_SCALE, which the
// sanitizer builds set); a test that needs longer says so when it starts.
void allow_seconds(int seconds);

// How many times slower than a plain build this one runs (ONGAKU_TEST_TIME_SCALE, 1 when unset):
// the sanitizer builds, where a render thread cannot keep real time.
int time_scale();

}  // namespace support
