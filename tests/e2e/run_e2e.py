"""Runs the built program under a virtual X server, with a stand-in for PortMidi preloaded in
front of the real library, and checks what it sends and how it starts and ends: every scenario
of playing_e2e.py, practice_e2e.py, startup_e2e.py, save_audio_e2e.py and document_e2e.py."""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import document_e2e  # noqa: E402
import playing_e2e  # noqa: E402
import practice_e2e  # noqa: E402
import save_audio_e2e  # noqa: E402
import startup_e2e  # noqa: E402
from harness import run_scenarios  # noqa: E402

# Every scenario of the two files, in the order they run; saving audio's follow.
ALL_TESTS = (
    playing_e2e.plays_a_key_and_closes_cleanly,
    playing_e2e.a_held_letter_is_ended_before_the_output_closes,
    playing_e2e.a_held_letter_sounds_once_however_long_it_is_held,
    playing_e2e.a_signal_ends_a_held_key_as_closing_does,
    playing_e2e.ctrl_c_during_playback_ends_the_chord_as_closing_does,
    playing_e2e.the_output_is_chosen_with_the_drop_down,
    playing_e2e.playback_stops_and_closes_in_the_middle_of_a_slow_progression,
    playing_e2e.chords_in_the_line_play_when_clicked,
    playing_e2e.a_midi_keyboard_plays_through_the_program,
    playing_e2e.chords_held_on_a_midi_keyboard_are_named_as_musicians_write_them,
    playing_e2e.a_progression_is_written_undone_and_moved_into_another_key,
    playing_e2e.a_progression_from_every_palette_typed_and_pasted_plays_as_written,
    playing_e2e.chords_of_their_lengths_play_as_bass_and_chord_after_a_count_in,
    practice_e2e.a_progression_practised_in_time_is_marked_chord_by_chord,
    startup_e2e.without_a_device_shows_the_error_and_exits,
    startup_e2e.without_a_device_offers_the_built_in_synthesizer,
    startup_e2e.a_silent_through_port_gives_way_to_the_built_in_synthesizer,
    startup_e2e.a_silent_through_port_without_a_synthesizer_is_told_in_the_window,
    startup_e2e.a_hung_audio_server_holds_up_neither_switching_nor_closing_nor_a_signal,
)
# What a build without ALSA and PulseAudio does differently: how it starts (no sequencer to ask
# about device 0, FluidSynth's own drivers for the built-in synthesizer) and how it reads a MIDI
# keyboard. The rest is the same code in every build, and runs in the others.
BUILD_DEPENDENT = (
    playing_e2e.plays_a_key_and_closes_cleanly,
    playing_e2e.a_midi_keyboard_plays_through_the_program,
    startup_e2e.without_a_device_shows_the_error_and_exits,
    startup_e2e.without_a_device_offers_the_built_in_synthesizer,
    startup_e2e.a_silent_through_port_gives_way_to_the_built_in_synthesizer,
)


def main():
    return run_scenarios(lambda args: BUILD_DEPENDENT if args.alsa == "no"
                         else ALL_TESTS + save_audio_e2e.TESTS + document_e2e.TESTS)


if __name__ == "__main__":
    sys.exit(main())
