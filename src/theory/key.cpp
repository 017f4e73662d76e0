/*
 * Reads key names and works out what follows from them: scale, spelling, signature and the degree
 * a note falls on. A name is parsed to a place in NOTE_MAP and a mode; pitch classes come from the
 * mode's steps, letters from the pitch classes, and the signature from the letters. The public
 * functions turn a Key back into that parsed form and call the same constexpr helpers that the
 * static_asserts run over the key name tables, so a wrong table entry stops the build.
 */
#include "theory/key.h"

#include <algorithm>

#include "theory/chord.h"

namespace theory {
namespace {

constexpr std::array<int, 7> MAJOR_STEPS{0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 7> NATURAL_MINOR_STEPS{0, 2, 3, 5, 7, 8, 10};

// The remainder of a negative value is negative in C++, so the base is added and reduced again: -1
// in base 12 gives 11.
constexpr int mod(int value, int base) {
    return (value % base + base) % base;
}

// From one pitch class to another the short way round: -6..5 semitones.
constexpr int signed_distance(int from, int to) {
    // From 11 to 0 is 1 up; from 0 to 11 is 11 up, which becomes -1. The tritone is equally far
    // both ways and comes out as -6.
    const int up = mod(to - from, 12);
    return up >= 6 ? up - 12 : up;
}

// The place of a root in NOTE_MAP, or the table's size for a root it does not know.
constexpr std::size_t find_root(std::string_view root) {
    return static_cast<std::size_t>(std::ranges::find(NOTE_MAP, root, &RootNote::root) -
                                    NOTE_MAP.begin());
}

constexpr int pitch_class_of(const RootNote& root) {
    return mod(root.note, 12);
}

// Every root of the table is a letter and at most one accidental.
constexpr LetterNote letters_of(std::string_view root) {
    // Valid only for roots spelled as the table spells them: an empty root has no front, and a
    // second character other than "#" counts as a flat.
    const auto letter = static_cast<int>(LETTERS.find(root.front()));
    const int accidental = root.size() == 1 ? 0 : root[1] == '#' ? 1 : -1;
    return {letter, accidental};
}

// Ties the table's spellings to its numbers: "Db" is D's 2 less 1, which must equal 61 mod 12.
// letters_of relies on this.
constexpr bool roots_are_letter_and_accidental() {
    return std::ranges::all_of(NOTE_MAP, [](const RootNote& r) {
        const LetterNote n = letters_of(r.root);
        return LETTERS.find(r.root.front()) != std::string_view::npos && r.root.size() <= 2 &&
               mod(NATURAL_PITCHES[static_cast<std::size_t>(n.letter)] + n.accidental, 12) ==
                   pitch_class_of(r);
    });
}
static_assert(roots_are_letter_and_accidental());

struct Parsed {
    std::size_t tonic;  // in NOTE_MAP
    Mode mode;
    [[nodiscard]] constexpr const RootNote& root() const { return NOTE_MAP[tonic]; }
};

constexpr std::optional<Parsed> parse(std::string_view text) {
    // Only a final "m" means minor, and what is left must be a root by itself: "Ebm" gives Eb
    // minor, while "Cm7" is looked up whole and not found.
    const bool minor = text.ends_with('m');
    const std::size_t tonic = find_root(minor ? text.substr(0, text.size() - 1) : text);
    if (tonic == NOTE_MAP.size()) {
        return std::nullopt;
    }
    return Parsed{tonic, minor ? Mode::minor : Mode::major};
}

constexpr std::array<int, 7> pitch_classes(Parsed key) {
    const auto& steps = key.mode == Mode::minor ? NATURAL_MINOR_STEPS : MAJOR_STEPS;
    std::array<int, 7> classes{};
    for (std::size_t i = 0; i < 7; ++i) {
        classes[i] = mod(pitch_class_of(key.root()) + steps[i], 12);
    }
    return classes;
}

// Each degree takes the next letter, so every letter occurs once, and the accidental is whatever
// separates that letter's natural from the pitch. In F# major the seventh is pitch 5 on the letter
// E (4), hence E#. Accidentals may be double: the seventh of G# major is F##.
constexpr std::array<LetterNote, 7> letters(Parsed key) {
    const int tonic_letter = letters_of(key.root().root).letter;
    const std::array<int, 7> classes = pitch_classes(key);
    std::array<LetterNote, 7> notes{};
    for (std::size_t i = 0; i < 7; ++i) {
        const int letter = mod(tonic_letter + static_cast<int>(i), 7);
        const int natural = NATURAL_PITCHES[static_cast<std::size_t>(letter)];
        notes[i] = {letter, signed_distance(natural, classes[i])};
    }
    return notes;
}

// Sharps count up and flats down; these scales never mix the two, so nothing cancels. A double
// sharp counts twice, which makes G# major 8.
constexpr int signature_of(Parsed key) {
    int sum = 0;
    for (const LetterNote& note : letters(key)) {
        sum += note.accidental;
    }
    return sum;
}

constexpr std::optional<std::string_view> exact_root(LetterNote note) {
    for (const RootNote& root : NOTE_MAP) {
        if (letters_of(root.root) == note) {
            return root.root;
        }
    }
    return std::nullopt;
}

// A natural fits either preference; only the black keys depend on `sharps`, so 1 is "C#" or "Db"
// and 5 is "F" both ways.
constexpr std::string_view root_on(int pitch_class, bool sharps) {
    for (const RootNote& root : NOTE_MAP) {
        const char accidental = root.root.size() == 1 ? ' ' : root.root[1];
        if (pitch_class_of(root) == mod(pitch_class, 12) &&
            (accidental == ' ' || accidental == (sharps ? '#' : 'b'))) {
            return root.root;
        }
    }
    return NOTE_MAP.front().root;  // unreachable: every pitch class has both spellings
}

// Each name is its pitch class's key, and no other spelling of that tonic has a signature of
// fewer accidentals; the second name only where the two tie.
constexpr bool names_have_fewest_accidentals(const std::array<KeyNames, 12>& names, Mode mode) {
    for (std::size_t pc = 0; pc < 12; ++pc) {
        const std::optional<Parsed> named = parse(names[pc].name);
        if (!named || named->mode != mode ||
            pitch_class_of(named->root()) != static_cast<int>(pc)) {
            return false;
        }
        const int fewest = signature_of(*named) < 0 ? -signature_of(*named) : signature_of(*named);
        bool tie = false;
        for (std::size_t other = 0; other < NOTE_MAP.size(); ++other) {
            if (pitch_class_of(NOTE_MAP[other]) != static_cast<int>(pc) || other == named->tonic) {
                continue;
            }
            const int count = signature_of({other, mode});
            const int size = count < 0 ? -count : count;
            if (size < fewest) {
                return false;
            }
            tie = tie || size == fewest;
            if (size == fewest &&
                parse(names[pc].other).value_or(Parsed{NOTE_MAP.size(), mode}).tonic != other) {
                return false;
            }
        }
        // Fails both a tie without a second name and a second name without a tie: Db major has 5
        // flats against C# major's 7 sharps, so it may have none.
        if (tie == names[pc].other.empty()) {
            return false;
        }
    }
    return true;
}
static_assert(names_have_fewest_accidentals(MAJOR_KEY_NAMES, Mode::major));
static_assert(names_have_fewest_accidentals(MINOR_KEY_NAMES, Mode::minor));
static_assert(signature_of(*parse("F#")) == 6 && signature_of(*parse("Ebm")) == -6);
static_assert(!parse("Amin") && !parse("Cm7") && !parse("") && !parse("m") && !parse("Cb"));

// A Key always holds one of the table's roots.
Parsed parsed(const Key& key) {
    return {find_root(key.tonic()), key.mode()};
}

}  // namespace

std::optional<Key> parse_key(std::string_view text) {
    const std::optional<Parsed> parsed = parse(text);
    if (!parsed) {
        return std::nullopt;
    }
    // The root passed on is the table's own view, not a slice of `text`, so it does not depend on
    // how long the caller's text lives.
    return Key(parsed->root().root, parsed->mode);
}

int Key::tonic_pitch_class() const {
    return mod(root_note(tonic_), 12);
}

std::string Key::name() const {
    return std::string(tonic_) + (mode_ == Mode::minor ? "m" : "");
}

const KeyNames& key_names(int tonic_pitch_class, Mode mode) {
    const auto& names = mode == Mode::minor ? MINOR_KEY_NAMES : MAJOR_KEY_NAMES;
    // Any integer will do as a pitch class, since it is wrapped first: -1 finds the entry for 11.
    return names[static_cast<std::size_t>(mod(tonic_pitch_class, 12))];
}

std::array<LetterNote, 7> scale_letters(const Key& key) {
    return letters(parsed(key));
}

std::array<int, 7> scale_pitch_classes(const Key& key) {
    return pitch_classes(parsed(key));
}

std::array<std::string_view, 7> scale_roots(const Key& key) {
    const std::array<LetterNote, 7> notes = scale_letters(key);
    const std::array<int, 7> classes = scale_pitch_classes(key);
    std::array<std::string_view, 7> roots;
    for (std::size_t i = 0; i < 7; ++i) {
        // Spellings the table lacks are replaced by the same pitch under a name it has: E# in F#
        // major becomes "F", and Cb in Gb major becomes "B".
        roots[i] = exact_root(notes[i]).value_or(root_on(classes[i], notes[i].accidental > 0));
    }
    return roots;
}

int signature(const Key& key) {
    return signature_of(parsed(key));
}

std::optional<std::string_view> note_map_root(LetterNote note) {
    return exact_root(note);
}

std::string_view pitch_root(int pitch_class, bool sharps) {
    return root_on(pitch_class, sharps);
}

std::optional<Degree> degree_of(const Key& key, std::string_view root) {
    const std::size_t found = find_root(root);
    if (found == NOTE_MAP.size()) {
        return std::nullopt;
    }
    return degree_of(key, letters_of(NOTE_MAP[found].root));
}

Degree degree_of(const Key& key, LetterNote spelled) {
    const int pc = mod(
        NATURAL_PITCHES[static_cast<std::size_t>(mod(spelled.letter, 7))] + spelled.accidental, 12);
    const std::array<int, 7> classes = scale_pitch_classes(key);
    const auto index_of = [&](int wanted) {
        return static_cast<std::size_t>(std::ranges::find(classes, mod(wanted, 12)) -
                                        classes.begin());
    };
    // Pitch goes before spelling: F in F# major is the unaltered seventh degree, although the
    // scale writes it E#.
    if (const std::size_t in_scale = index_of(pc); in_scale < 7) {
        return Degree{in_scale, 0};
    }
    const auto by_letter =
        static_cast<std::size_t>(mod(spelled.letter - letters_of(key.tonic()).letter, 7));
    const int alteration = signed_distance(classes[by_letter], pc);
    // The written letter picks the degree when it is a semitone off: in C major F# is the fourth
    // raised, Gb the fifth lowered. Fb in F# major is two semitones below F#, so it falls through
    // and is read as the seventh degree, E#, lowered.
    if (alteration == 1 || alteration == -1) {
        return Degree{by_letter, alteration};
    }
    // A note outside the scale lies a semitone from a scale note on either side.
    return spelled.accidental < 0 ? Degree{index_of(pc + 1), -1} : Degree{index_of(pc - 1), 1};
}

}  // namespace theory
