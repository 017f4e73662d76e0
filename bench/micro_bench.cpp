// Per-call cost of chord spelling, progression generation, MIDI file building, a long pass's
// timeline, reading a document and a MIDI file's chords, and of repainting the keyboard at a
// small and a 4K size.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <array>
#include <random>

#include "bench/bound.h"
#include "formats/document.h"
#include "formats/midi_file.h"
#include "formats/midi_progression.h"
#include "midi/device_catalogue.h"
#include "midi/shared_output.h"
#include "theory/chord_text.h"
#include "theory/progression.h"
#include "theory/timeline.h"
#include "ui/main_app.h"
#include "ui/piano/piano_keyboard.h"
#include "ui/qt_dialogs.h"

namespace {

void chord_spelling(benchmark::State& state) {
    const std::array<std::string_view, 6> chords{"C", "F#dim7", "Bbmaj7", "Dm9", "Gsus4", "G13"};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(theory::chord_to_notes(chords[i++ % chords.size()]));
    }
}
BENCHMARK(chord_spelling);

void progression_generation(benchmark::State& state) {
    std::mt19937 random(1);
    const std::string_view mode = state.range(0) == 0 ? theory::MODE_FIXED : theory::MODE_EXTENDED;
    for (auto _ : state) {
        benchmark::DoNotOptimize(theory::generate_progression("G", "ブルース", mode, random));
    }
}
BENCHMARK(progression_generation)->Arg(0)->Arg(1)->ArgName("random");

void midi_file_building(benchmark::State& state) {
    const theory::ChordList blues{"C", "C", "C", "C", "F", "F", "C", "C", "G", "F", "C", "G"};
    for (auto _ : state) {
        benchmark::DoNotOptimize(formats::build_midi_file(blues, 0, 90));
    }
}
BENCHMARK(midi_file_building);

// A long progression's pass: 32 chords of four beats, as an arpeggio.
void timeline_building(benchmark::State& state) {
    theory::SheetChords chords;
    for (int i = 0; i < 32; ++i) {
        chords.push_back(theory::generated_chord(i % 2 == 0 ? "Cmaj7" : "G7"));
        chords.back().half_beats = 8;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            theory::timeline(chords, {.pattern = theory::Pattern::arpeggio, .bpm = 120}));
    }
}
BENCHMARK(timeline_building)->Unit(benchmark::kMicrosecond);

// A full line's document, as 「開く」 reads it.
void document_reading(benchmark::State& state) {
    formats::Document document{
        {"C", {}}, "120", theory::Meter::four_four, theory::Voicing::smooth, theory::Pattern::block,
        "ピアノ"};
    for (std::size_t i = 0; i < theory::MAX_CHORDS; ++i) {
        document.sheet.chords.push_back(*theory::read_chord(i % 2 == 0 ? "Cmaj7/E" : "G7"));
    }
    const std::string text = formats::write_document(document);
    constexpr std::array<std::string_view, 1> INSTRUMENTS{"ピアノ"};
    for (auto _ : state) {
        benchmark::DoNotOptimize(formats::read_document(text, INSTRUMENTS));
    }
}
BENCHMARK(document_reading)->Unit(benchmark::kMicrosecond);

// The largest MIDI file 「開く」 reads, as its chords: one track of chords struck every half beat,
// three bytes an event with running status, to the size limit. It is read on the event loop.
void midi_file_opening(benchmark::State& state) {
    formats::Bytes track;
    const std::array<std::array<std::uint8_t, 3>, 2> chords{{{60, 64, 67}, {55, 59, 65}}};
    track.insert(track.end(), {0x00, 0x90, 60, 100, 0x00, 64, 100, 0x00, 67, 100});
    for (std::size_t i = 0; track.size() + 32 < formats::MOST_MIDI_FILE_BYTES - 64; ++i) {
        const auto& off = chords[i % 2];
        const auto& on = chords[(i + 1) % 2];
        track.insert(track.end(), {0x60, off[0], 0, 0x00, off[1], 0, 0x00, off[2], 0});
        track.insert(track.end(), {0x00, on[0], 100, 0x00, on[1], 100, 0x00, on[2], 100});
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    formats::Bytes file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0xC0, 'M', 'T', 'r', 'k'};
    formats::append_be32(file, static_cast<std::uint32_t>(track.size()));
    file.insert(file.end(), track.begin(), track.end());
    for (auto _ : state) {
        benchmark::DoNotOptimize(formats::read_midi_progression(file));
    }
    state.counters["bytes"] = static_cast<double>(file.size());
}
BENCHMARK(midi_file_opening)->Unit(benchmark::kMillisecond);

void keyboard_repaint(benchmark::State& state) {
    ui::PianoKeyboard keyboard;
    keyboard.resize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    keyboard.show();
    QApplication::processEvents();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_E, Qt::NoModifier);  // one key shown down
    QApplication::sendEvent(&keyboard, &press);
    QImage target(keyboard.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        keyboard.render(&target, {}, {}, QWidget::RenderFlags());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(keyboard_repaint)->Args({600, 460})->Args({3840, 2000})->Unit(benchmark::kMillisecond);

// The window on its chord tab at the benchmark's size, with no output in use: nothing sounds.
// Nobody is at the keyboard: the window closes as a quit signal closes it, without asking about
// the chords written.
struct ChordTabWindow {
    explicit ChordTabWindow(const benchmark::State& state) {
        window.resize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
        window.notebook->setCurrentIndex(1);
        window.show();
        QApplication::processEvents();
    }
    ~ChordTabWindow() { window.close_without_asking(); }
    ChordTabWindow(const ChordTabWindow&) = delete;
    ChordTabWindow& operator=(const ChordTabWindow&) = delete;
    midi::SharedOutput player;
    midi::DeviceCatalogue outputs{{}, {}, "built-in", {}};
    ui::QtDialogs dialogs;
    std::mt19937 random{1};
    ui::MainApp window{player, outputs, dialogs, random};
};

// The chord tab's keyboard going from one chord to the next, in the window at its start size and
// on a 4K screen: the keys that change are repainted, and the window's backing store flushed.
void chord_keyboard_change(benchmark::State& state) {
    ChordTabWindow rig(state);
    ui::MainApp& window = rig.window;
    ui::PianoKeyboard* keys = window.chord_tab->chord_keyboard;
    const std::array<std::vector<int>, 4> chords{
        theory::chord_to_notes("Dm7"), theory::chord_to_notes("G7"),
        theory::chord_to_notes("Cmaj7"), theory::chord_to_notes("Am9")};
    std::size_t i = 0;
    for (auto _ : state) {
        keys->light(chords[i++ % chords.size()]);
        QApplication::processEvents();
    }
    state.counters["keyboard_height"] = keys->height();
}
BENCHMARK(chord_keyboard_change)
    ->Args({600, 500})
    ->Args({3840, 2000})
    ->Unit(benchmark::kMillisecond);

// A twelve-bar progression on the chord tab, and each chord written at its sixth place lit on
// the keyboard once the window shows it.
struct TwelveBars : ChordTabWindow {
    explicit TwelveBars(const benchmark::State& state) : ChordTabWindow(state) {
        tab->style_var->setCurrentIndex(2);
        tab->generate_progression();
        QApplication::processEvents();
    }
    ~TwelveBars() { tab->stop_playback(); }
    TwelveBars(const TwelveBars&) = delete;
    TwelveBars& operator=(const TwelveBars&) = delete;
    // Until the chord sounds alone, lit, and the repaints are flushed.
    void until_shown(const std::vector<int>& notes) const {
        while (tab->chord_keyboard->lit_notes() != notes) {
            QApplication::processEvents();
        }
        QApplication::processEvents();
    }
    ui::ChordProgressionTab* tab = window.chord_tab;
};

// Writing a chord into the progression, as a click on the palette does, until the window shows
// it: the line and its numerals repainted, and the chord, sounding alone, lit on the keyboard.
void chord_tab_edit(benchmark::State& state) {
    TwelveBars rig(state);
    const std::array<std::string, 2> written{"Dm7", "G7"};
    std::size_t i = 0;
    for (auto _ : state) {
        const theory::SheetChord chord = *theory::read_chord(written[i++ % written.size()]);
        rig.tab->result_var->set_selected(5);
        rig.tab->write_chord(chord);
        rig.until_shown(theory::chord_notes(chord));
    }
}
BENCHMARK(chord_tab_edit)->Args({600, 500})->Unit(benchmark::kMillisecond);

// A chord typed into the line's field, from the Enter that writes it until the window shows it:
// the line, its numerals and cadences repainted, and the chord lit on the keyboard.
void chord_tab_type(benchmark::State& state) {
    TwelveBars rig(state);
    const std::array<QString, 2> typed{QStringLiteral("C/E"), QStringLiteral("G7/B")};
    std::size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString text = typed[i++ % typed.size()];
        rig.tab->editor->type_at(5, text);
        QApplication::processEvents();
        state.ResumeTiming();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(rig.tab->editor->entry, &enter);
        rig.until_shown(theory::chord_notes(*theory::read_chord(text.toStdString())));
    }
}
BENCHMARK(chord_tab_type)->Args({600, 500})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const bench::Bound bound("micro_bench", std::chrono::minutes(10));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
