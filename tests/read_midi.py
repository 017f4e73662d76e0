"""Prints a MIDI file's header and events with absolute ticks, as read by mido."""
import sys

import mido

midi = mido.MidiFile(sys.argv[1])
print(f"type={midi.type} tracks={len(midi.tracks)} ticks={midi.ticks_per_beat}")
for track in midi.tracks:
    tick = 0
    for message in track:
        tick += message.time
        if message.type == "set_tempo":
            print(tick, "set_tempo", message.tempo)
        elif message.type == "program_change":
            print(tick, "program_change", message.channel, message.program)
        elif message.type in ("note_on", "note_off"):
            print(tick, message.type, message.channel, message.note, message.velocity)
        else:
            print(tick, message.type)
