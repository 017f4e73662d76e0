// Chords typed and pasted: every quality of the vocabulary on every root of the table, with and
// without a bass; what is refused, whatever its bytes or length; and pasted lines with every
// separator, an unknown symbol and too many chords.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/lead_sheets.h"
#include "theory/chord.h"
#include "theory/chord_text.h"
#include "theory/lead_sheet.h"
#include "theory/vocabulary.h"

namespace {

using support::text_of;
using theory::read_chord;
using theory::read_chord_text;

// The table's spelling of a root as letter and accidental, independently of the reader.
theory::LetterNote spelled(std::string_view root) {
    // LETTERS counts the letters from C, so "Bb" gives {6, -1}. A second character other than '#'
    // is taken for a flat, and the letter is looked up without a check, so pass only non-empty
    // roots from the table.
    return {static_cast<int>(theory::LETTERS.find(root[0])),
            root.size() == 1 ? 0 : (root[1] == '#' ? 1 : -1)};
}

// Both the texts and the expected values come from NOTE_MAP and VOCABULARY, so a row added to
// either table is tested here without an edit.
TEST(TypedChords, ReadEveryQualityOfTheVocabularyOnEveryRootOverEveryBass) {
    for (const theory::RootNote& root : theory::NOTE_MAP) {
        for (const theory::ChordQuality& quality : theory::VOCABULARY) {
            const std::string text = std::string(root.root) + std::string(quality.suffix);
            const std::optional<theory::SheetChord> chord = read_chord(text);
            // ASSERT rather than EXPECT, because the lines below dereference the optional; one
            // refusal ends the whole test.
            ASSERT_TRUE(chord) << text;
            EXPECT_EQ(chord->root, spelled(root.root)) << text;
            EXPECT_EQ(chord->quality, quality.suffix) << text;
            EXPECT_EQ(chord->reading, theory::Reading::vocabulary) << text;
            // Plain text tells only root, quality and bass, so the two fields about a chord's role
            // must stay unset.
            EXPECT_FALSE(chord->bass || chord->leads_to || chord->borrowed) << text;
            EXPECT_EQ(theory::symbol(*chord), text);
            for (const theory::RootNote& bass : theory::NOTE_MAP) {
                const std::string over = text + "/" + std::string(bass.root);
                const std::optional<theory::SheetChord> slash = read_chord(over);
                ASSERT_TRUE(slash) << over;
                // Some suffixes hold a slash themselves: "C6/9" over E is "C6/9/E", and its
                // quality must still come back as "6/9", neither cut at the first slash nor
                // stretched over the bass.
                EXPECT_EQ(slash->quality, quality.suffix) << over;
                // a bass of the root's own pitch is no bass at all
                if (bass.note == root.note) {
                    // The pitches are compared, not the spellings, so "Db/C#" must equal "Db" in
                    // every field, with no bass kept.
                    EXPECT_EQ(slash, chord) << over;
                } else {
                    EXPECT_EQ(slash->bass, spelled(bass.root)) << over;
                    EXPECT_EQ(theory::symbol(*slash), over);
                }
            }
        }
    }
}

// The expected symbol stands apart from the typed text because the two may differ: outer white
// space is dropped, and so is a bass that repeats the root's pitch.
TEST(TypedChords, ReadSlashChordsAndQualitiesThatHoldASlash) {
    struct Case {
        const char* text;
        const char* symbol;
        const char* quality;
        std::optional<theory::LetterNote> bass;
    };
    // A slash may belong to the quality or open the bass. "C6/9" is all quality, "C6/A" is the
    // quality "6" over A, and "Cm6/9/E" has one slash of each kind. In the bass column the first
    // number is the letter counted from C, so {2, 0} is E and {6, 0} is B.
    const std::vector<Case> cases{
        {"C/E", "C/E", "", theory::LetterNote{2, 0}},
        {"G7/B", "G7/B", "7", theory::LetterNote{6, 0}},
        {"Am/G", "Am/G", "m", theory::LetterNote{4, 0}},
        {"C6/9", "C6/9", "6/9", std::nullopt},
        {"Cm6/9/E", "Cm6/9/E", "m6/9", theory::LetterNote{2, 0}},
        {"C6/A", "C6/A", "6", theory::LetterNote{5, 0}},
        {"Bbmaj7/D", "Bbmaj7/D", "maj7", theory::LetterNote{1, 0}},
        {"F#m7b5/C", "F#m7b5/C", "m7b5", theory::LetterNote{0, 0}},
        {"  C/E\t", "C/E", "", theory::LetterNote{2, 0}},
        {"\r\nDm9 ", "Dm9", "m9", std::nullopt},
        {"Db/C#", "Db", "", std::nullopt},  // the root's own pitch
    };
    for (const Case& c : cases) {
        const std::optional<theory::SheetChord> chord = read_chord(c.text);
        ASSERT_TRUE(chord) << c.text;
        EXPECT_EQ(theory::symbol(*chord), c.symbol);
        EXPECT_EQ(chord->quality, c.quality) << c.text;
        // Comparing the optionals themselves covers both cases: nullopt matches only a chord
        // without a bass.
        EXPECT_EQ(chord->bass, c.bass) << c.text;
    }
}

TEST(TypedChords, RefuseAnythingElseWhateverItsBytesOrLength) {
    const std::string megabyte_of_roots(std::size_t{1} << 20, 'C');
    // This one begins with the valid chord "Cm", so a reader that stopped at the first good prefix
    // would wrongly accept it.
    const std::string chord_then_megabyte = "C" + std::string(std::size_t{1} << 20, 'm');
    // Qualities must match exactly: "Cmaj" is refused although "Cmaj7" is a chord. The strings
    // holding a zero byte are given their length, since a plain literal would end at that byte.
    // "\x7f" and "C" are separate literals because C is a hex digit and would otherwise be read as
    // part of the escape.
    const std::vector<std::string> refused{
        "",
        "   ",
        "H",
        "c",
        "cm",
        "Cb",
        "E#",
        "Fb",
        "B#m",
        "Cbb",
        "C##",
        "Cmaj",
        "CM7",
        "C/",
        "/",
        "/E",
        "C/H",
        "Db/Cb",
        "C/E#",
        "C//E",
        "C/E/G",
        "C/e",
        "C /E",
        "C E",
        "Cm6/9/",
        "C6/9/9",
        "Dm9x",
        std::string("C\0", 2),
        std::string("C\0m", 3),
        "C\x01",
        "\x7f"
        "C",
        "C\x1b[m",
        "C\xff",
        "\xe3\x83\x89",  // a letter of another script
        "C\xe3\x83",     // a character cut short
        "\xc0\xa0",      // an overlong space
        "C\xc2\xa0",     // a no-break space is not a space here
        megabyte_of_roots,
        chord_then_megabyte,
    };
    for (const std::string& text : refused) {
        // Twenty bytes are enough to recognise the case without printing a megabyte, and
        // PrintToString escapes the control bytes.
        EXPECT_FALSE(read_chord(text)) << testing::PrintToString(text.substr(0, 20));
    }
    // a megabyte of spaces around a chord is still the chord
    const std::string padded =
        std::string(std::size_t{1} << 19, ' ') + "G7/B" + std::string(std::size_t{1} << 19, '\n');
    EXPECT_EQ(read_chord(padded), read_chord("G7/B"));
}

TEST(PastedChords, SplitOnEverySeparatorAloneOrMixed) {
    const char* const expected = "C G7/B Am F/C";
    // Runs of mixed separators count as one, and separators at either end add no empty chord.
    const std::vector<std::string> texts{
        "C G7/B Am F/C",
        "C,G7/B,Am,F/C",
        "C|G7/B|Am|F/C",
        "C→G7/B→Am→F/C",
        "C->G7/B->Am->F/C",
        "C\nG7/B\nAm\nF/C",
        "C\r\nG7/B\r\nAm\r\nF/C",
        "C\tG7/B\tAm\tF/C",
        "| C | G7/B | Am | F/C |",
        "C, G7/B -> Am → F/C\n",
        "  C ,,, G7/B||Am -> → F/C  ",
        "C ->G7/B→ Am|\nF/C",
    };
    for (const std::string& text : texts) {
        const theory::ChordText read = read_chord_text(text, theory::MAX_CHORDS);
        EXPECT_EQ(text_of(read.chords), expected) << text;
        EXPECT_FALSE(read.unknown) << text;
        EXPECT_FALSE(read.too_long) << text;
        // The symbols alone would not show a difference in a field they leave out, such as the
        // reading, so the chords are compared whole as well.
        EXPECT_EQ(read.chords, support::typed(expected)) << text;
    }
    // Text with nothing but separators is no error: it gives an empty list with neither flag set.
    for (const char* nothing : {"", " ", " , | -> → \n"}) {
        const theory::ChordText read = read_chord_text(nothing, theory::MAX_CHORDS);
        EXPECT_TRUE(read.chords.empty() && !read.unknown && !read.too_long) << nothing;
    }
}

TEST(PastedChords, NameTheFirstUnknownSymbolAndKeepNoChords) {
    struct Case {
        const char* text;
        const char* unknown;
    };
    // The whole word between separators is named, not just the part that fails: "C-G" comes back
    // complete although it starts with a chord. With two unknown words, as in "C Cmaj Hm", the
    // earlier one is reported. The cut arrow has the first two of the three UTF-8 bytes of "→", so
    // it stays part of its word.
    const std::vector<Case> cases{
        {"C G H Am", "H"},
        {"C Cmaj Hm", "Cmaj"},
        {"C-G", "C-G"},                // a dash alone does not separate
        {"C→G-Am", "G-Am"},            // nor does it after an arrow
        {"C =>G", "=>G"},              // an arrow of another kind is part of the word
        {"C\xe2\x86 G", "C\xe2\x86"},  // an arrow cut short
        {"Am ドミソ F", "ドミソ"},
        {"C;G", "C;G"},
        {"C/E C/", "C/"},
    };
    for (const Case& c : cases) {
        const theory::ChordText read = read_chord_text(c.text, theory::MAX_CHORDS);
        EXPECT_EQ(read.unknown, std::optional<std::string>(c.unknown)) << c.text;
        EXPECT_TRUE(read.chords.empty()) << c.text;
        EXPECT_FALSE(read.too_long) << c.text;
    }
}

TEST(PastedChords, RefuseMoreChordsThanAllowedOrMoreTextThanAnyCouldTake) {
    // Joins the copies with single spaces and none at the ends, so three times "C" is "C C C" and
    // zero times is the empty text.
    const auto repeated = [](std::string_view word, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i) {
            text += (i == 0 ? "" : " ") + std::string(word);
        }
        return text;
    };
    // exactly the most is fine, one more is too many
    for (std::size_t most : {std::size_t{0}, std::size_t{1}, std::size_t{5}, theory::MAX_CHORDS}) {
        // A limit of zero is valid too: empty text fits it, and a single chord is already one too
        // many.
        const theory::ChordText fits = read_chord_text(repeated("C", most), most);
        EXPECT_EQ(fits.chords.size(), most);
        EXPECT_FALSE(fits.too_long || fits.unknown) << most;
        const theory::ChordText over = read_chord_text(repeated("Dm7/G", most + 1), most);
        EXPECT_TRUE(over.too_long) << most;
        EXPECT_TRUE(over.chords.empty()) << most;
        EXPECT_FALSE(over.unknown) << most;
    }
    // whichever comes first decides
    EXPECT_EQ(read_chord_text("C X G A", 2).unknown, std::optional<std::string>("X"));
    // With a limit of 2, C and G fill the list, so the third word is refused as one too many
    // before its spelling matters. In the case above, X is the second word, still within the
    // limit, and is reported as unknown.
    EXPECT_TRUE(read_chord_text("C G X", 2).too_long);
    EXPECT_TRUE(read_chord_text("C G A X", 2).too_long);
    // the text's length is refused before any of it is read
    const std::string longest = "C" + std::string(theory::MOST_CHORD_TEXT_BYTES - 2, ' ') + "G";
    // One byte each for C and G plus the limit less two in spaces makes exactly the limit, the
    // longest text that is still read.
    ASSERT_EQ(longest.size(), theory::MOST_CHORD_TEXT_BYTES);
    EXPECT_EQ(text_of(read_chord_text(longest, theory::MAX_CHORDS).chords), "C G");
    // The first text is a single byte over. The second and third hold words that are no chords,
    // yet must be reported as too long and not as unknown, which shows that the length is checked
    // first. The last is 79,999 bytes of valid chords.
    for (const std::string& text :
         {longest + " ", "X" + longest, std::string(std::size_t{1} << 20, 'C') + " ",
          repeated("C", 40000)}) {
        const theory::ChordText read = read_chord_text(text, theory::MAX_CHORDS);
        EXPECT_TRUE(read.too_long) << text.size();
        EXPECT_TRUE(read.chords.empty()) << text.size();
        EXPECT_FALSE(read.unknown) << text.size();
    }
}

}  // namespace
