// SPDX-License-Identifier: GPL-3.0-or-later
// snipwell-cut's argument parsing: the time texts, the window's settings rules, names in messages.
#include "cli/CutArgs.h"
#include "core/QuoteName.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

using ::testing::Eq;
using ::testing::ThrowsMessage;

namespace {

// Splits on runs of whitespace, so a table row can hold neither an argument with a blank in it nor
// an empty one. Rows that need an empty value get it from inside a word instead: "--after-clip= a"
// gives two words, and the trailing comma in "--split-at 5, a" leaves an empty last point.
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    // The extraction is the loop condition, so a word is stored after a successful read; an empty
    // line gives an empty vector.
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

} // namespace

// Runs each text through the whole of ParseCutArgs as an option value instead of calling a time
// parser, so both the stored milliseconds and the wording of the refusal are covered.
TEST(CutArgs, TimeTexts)
{
    // The negative values of ms are markers for the branches below, not times. The upper limit is
    // the largest int32_t: 596 h + 31 min + 23.647 s is 2145600000 + 1860000 + 23647 = 2147483647
    // ms, and one millisecond more is refused as too large. Several refused texts have the same 12
    // characters as the HH:MM:SS.mmm template, such as "00x00x05x000" and "12:34:56.78 ", so
    // length alone must not select the lenient reading. A leading blank passes in the template
    // form but is refused in " 5".
    struct {
        const char* text;
        int32_t ms;   // -1: refused as no time, -2: as too large
    } const cases[] = {
        // the window's template, read by the window's rule
        {"00:00:05.000", 5000},
        {"01:02:03.004", 3723004},
        {"99:99:99.999", 362439999},   // minutes and seconds above 59 count for more
        {" 0:00:00.072", 72},          // blanks in front of a piece, as the window reads them
        // [[H:]M:]S[.fraction]
        {"5", 5000},
        {"0", 0},
        {"1:30", 90000},
        {"1:00:00", 3600000},
        {"00:00:05.5", 5500},          // a fraction of a second, not a piece taken by position
        {"00:00:05.50", 5500},
        {"5.05", 5050},
        {"12.345", 12345},
        {"0.001", 1},
        {"90:00", 5400000},
        {"596:31:23.647", 2147483647},   // the largest time that fits
        // too large for 32 bits of milliseconds, however many digits
        {"596:31:23.648", -2},
        {"2147483.648", -2},
        {"9999999999", -2},
        {"99999999999999999999999", -2},
        {"1:99999999999:0", -2},
        // refused
        {"99999999999x", -1},
        {"5.1234", -1},                // more digits than milliseconds: no rounding
        {"00:00:05.000junk", -1},
        {"00x00x05x000", -1},
        {"00:00:05,000", -1},
        {"00:00:01.-00", -1},
        {"-5", -1},
        {"+5", -1},
        {" 5", -1},
        {"5 ", -1},
        {".5", -1},
        {"5.", -1},
        {"1::5", -1},
        {":5", -1},
        {"1:2:3:4", -1},
        {"", -1},
        {"1e3", -1},
        {"\xd9\xa5", -1},              // ARABIC-INDIC DIGIT FIVE: digits are ASCII only
        {"12:34:56.78 ", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The value is an element of its own, so texts with blanks and the empty text reach the
        // parser unchanged. "-5" is likewise taken as the value of --to and refused as a time, not
        // as an unknown option. The file name is needed because a call without one is refused with
        // "no input files".
        const std::vector<std::string> args = {"--mode", "head", "--to", c.text, "a.mp3"};
        if (c.ms == -1) {
            // ThrowsMessage checks the exception's type and Eq its entire text, so a change to the
            // wording in the parser has to be made here too. The offending text is quoted back
            // exactly as given, blanks included.
            EXPECT_THAT([&] { ParseCutArgs(args); },
                        ThrowsMessage<ECutUsage>(Eq(std::string("--to: '") + c.text
                                                    + "' is no time; write [[H:]M:]S[.fff] or HH:MM:SS.mmm")));
        } else if (c.ms == -2) {
            // A number with too many digits must end here and not wrap around to a small valid
            // time. Bad characters win over size: "99999999999x" is expected as no time, although
            // its digits alone would be too large.
            EXPECT_THAT([&] { ParseCutArgs(args); },
                        ThrowsMessage<ECutUsage>(Eq(std::string("--to: '") + c.text
                                                    + "' is too large; the longest time is 596:31:23.647")));
        } else if (c.ms == 0) {
            // This checks the exception's type alone; the message for a zero end time is pinned in
            // the settings table of the next test.
            EXPECT_THROW(ParseCutArgs(args), ECutUsage);   // a zero end time is a settings error
        } else {
            EXPECT_EQ(ParseCutArgs(args).ToMs, c.ms);
        }
        // The same text serves as start and end. That is a valid call for a positive time, because
        // an end equal to the start is accepted.
        const std::vector<std::string> both = {"--mode", "both", "--from", c.text, "--to", c.text, "a.mp3"};
        // Leaves out the two markers and also zero, which is a valid start but would be refused
        // here as the end time.
        if (c.ms > 0) {
            EXPECT_EQ(ParseCutArgs(both).FromMs, c.ms);
        }
    }
}

// Covers the rules between options as well as the ranges of single values. Where a call breaks
// more than one rule, the expected text also fixes which one is reported, so reordering the checks
// in the parser can fail rows here even though the call is still refused.
TEST(CutArgs, SettingsRulesAndWrongCalls)
{
    // Limits are tested from both sides: --split takes 1000 but not 1001, and --snap takes 60 but
    // not 1:00.001, which is 60001 ms. Times are compared as milliseconds, so 00:00:99.000 (99000)
    // lies after 00:01:00.000 (60000), and in "0:06,5.999" the second point (5999) lies before the
    // first (6000). A new option needs rows for its range, for being given twice and for the modes
    // that refuse it.
    struct {
        const char* args;
        const char* error;   // "": accepted
    } const cases[] = {
        {"--mode head --to 00:00:00.000 a", "--to: fill in an end time above zero"},
        {"--mode tail --to 0 a", "--to: fill in an end time above zero"},
        {"--mode both --from 00:00:00.000 --to 5 a", ""},   // consecutive pieces start at 0
        {"--mode both --from 0 --to 0 a", "--to: fill in an end time above zero"},   // the end first
        {"--mode both --from 10 --to 9.999 a", "--to: the end time must not be before the start time"},
        {"--mode both --from 00:00:99.000 --to 00:01:00.000 a",
         "--to: the end time must not be before the start time"},   // by time, not by text
        {"--mode both --from 10 --to 10 a", ""},
        {"--mode head --from 1 --to 5 a", "--from: only --mode both takes a start time"},
        {"--mode tail --from 1 --to 5 a", "--from: only --mode both takes a start time"},
        {"--mode both --to 5 a", "--mode both needs --from"},
        {"--mode head --to 5 --to 6 a", "--to given more than once"},
        {"--mode head --mode head --to 5 a", "--mode given more than once"},
        {"--mode head --to 5 --out x --out y a", "--out given more than once"},
        {"--mode head --to 5 --keep-going --keep-going a", "--keep-going given more than once"},
        {"--mode head --to 5 --fix-header=yes a", "--fix-header takes no value"},
        {"--help=yes", "--help takes no value"},
        {"--version=1", "--version takes no value"},
        {"--mode head --to 5 --exact --exact a", "--exact given more than once"},
        {"--mode head --to 5 --exact --fade 1000 a", ""},
        {"--mode head --to 5 --fade 30 a", "--fade: only --exact fades; add --exact"},
        {"--mode head --to 5 --exact --fade 0 a", "--fade: '0' is no fade; give whole milliseconds from 1 to 1000"},
        {"--mode head --to 5 --exact --fade 1001 a", "--fade: '1001' is no fade; give whole milliseconds from 1 to 1000"},
        {"--mode head --to 5 --exact --fade=2.5 a", "--fade: '2.5' is no fade; give whole milliseconds from 1 to 1000"},
        {"--mode head --to=5 --out=x a", ""},
        {"--mode middle --to 5 a", "--mode: unknown mode 'middle'; use head, tail, both or trim"},
        {"--mode trim a", ""},
        {"--mode trim --to 5 a", "--mode trim keeps the whole file but its silent start and end: leave out --from and --to"},
        {"--mode trim --snap 2 a", "--snap: --mode trim has no time to move"},
        {"--mode trim --fade 30 a", "--fade: only --exact fades; add --exact"},
        {"--mode trim", "no input files"},
        {"--mode head --to 5 --trim-silence --snap 60 --silence -120 --pad 10000 a", ""},
        {"--mode both --from 1 --to 5 --snap 0.001 --silence -0.1 a", ""},
        {"--mode head --to 5 --snap 0 a", "--snap: '0' is no reach; give seconds above 0, up to 60"},
        {"--mode head --to 5 --snap 1:00.001 a", "--snap: '1:00.001' is no reach; give seconds above 0, up to 60"},
        {"--mode head --to 5 --snap x a", "--snap: 'x' is no time; write [[H:]M:]S[.fff] or HH:MM:SS.mmm"},
        {"--mode trim --silence 0 a", "--silence: '0' is no threshold; give dBFS from -120 to -0.1, e.g. -50 or -62.5"},
        {"--mode trim --silence -0 a", "--silence: '-0' is no threshold; give dBFS from -120 to -0.1, e.g. -50 or -62.5"},
        {"--mode trim --silence 50 a", "--silence: '50' is no threshold; give dBFS from -120 to -0.1, e.g. -50 or -62.5"},
        {"--mode trim --silence -120.1 a", "--silence: '-120.1' is no threshold; give dBFS from -120 to -0.1, e.g. -50 or -62.5"},
        {"--mode trim --silence -50.25 a", "--silence: '-50.25' is no threshold; give dBFS from -120 to -0.1, e.g. -50 or -62.5"},
        {"--mode trim --silence -5x a", "--silence: '-5x' is no threshold; give dBFS from -120 to -0.1, e.g. -50 or -62.5"},
        {"--mode trim --pad 10001 a", "--pad: '10001' is no pad; give whole milliseconds from 0 to 10000"},
        {"--mode trim --pad -1 a", "--pad: '-1' is no pad; give whole milliseconds from 0 to 10000"},
        {"--mode head --to 5 --silence -40 a", "--silence: only --trim-silence, --mode trim and --snap look for silence"},
        {"--mode head --to 5 --snap 2 --pad 100 a", "--pad: only --trim-silence and --mode trim leave a pad"},
        {"--split 3 --trim-silence a", "a split's points are not moved: leave out --trim-silence and --snap"},
        {"--mode head --to 5 --fast a", "unknown option '--fast'"},
        {"--mode head --to", "--to needs a value"},
        {"--mode head --to 5", "no input files"},
        {"--to 5 a", "--mode is required"},
        {"--mode head a", "--to is required"},
        {"--split-at 1,2.5,1:00 a", ""},
        {"--split-at 0,5 a", "--split-at: '0': split points are above zero"},
        {"--split-at 5,5 a", "--split-at: '5' is not after the point before it; give the points in increasing order"},
        {"--split-at 0:06,5.999 a",
         "--split-at: '5.999' is not after the point before it; give the points in increasing order"},
        {"--split-at 5, a", "--split-at: '' is no time; write [[H:]M:]S[.fff] or HH:MM:SS.mmm"},
        {"--split-every 0.000 a", "--split-every: fill in a time above zero"},
        {"--split 1 a", "--split: '1' is no count; give whole pieces from 2 to 1000"},
        {"--split 1001 a", "--split: '1001' is no count; give whole pieces from 2 to 1000"},
        {"--split 1000 a", ""},
        {"--split 3 --split-every 5 a", "--split-at, --split-every and --split: give one of them"},
        {"--split 3 --mode both --from 0 --to 5 a", "a split cuts whole files into pieces: leave out --mode, --from and --to"},
        {"--split-every 5 --to 5 a", "a split cuts whole files into pieces: leave out --mode, --from and --to"},
        {"--split 3 --fade 30 a", "--fade: only --exact fades; add --exact"},
        {"--split 3", "no input files"},
        {"--mode head --after-clip j.mp3 a", ""},
        {"--mode tail --before-clip j.mp3 --search 1000 --exact a", ""},
        {"--mode both --after-clip j.mp3 --before-clip k.mp3 --search 1 a", ""},
        {"--mode tail --after-clip j.mp3 a", "--after-clip: --mode tail cuts before a clip; use --before-clip"},
        {"--mode head --before-clip j.mp3 a", "--before-clip: --mode head cuts after a clip; use --after-clip"},
        {"--mode both --after-clip j.mp3 a", "--mode both keeps what lies between two clips: give --after-clip and --before-clip"},
        {"--mode both --before-clip k.mp3 --from 1 --to 5 a",
         "--mode both keeps what lies between two clips: give --after-clip and --before-clip"},
        {"--mode head --to 5 --after-clip j.mp3 a", "the clips give the cut's place: leave out --from and --to"},
        {"--mode head --to 5 --search 3 a", "--search: only --after-clip and --before-clip search"},
        {"--mode head --after-clip j.mp3 --search 0 a", "--search: '0' is no search; give whole minutes from 1 to 1000"},
        {"--mode head --after-clip j.mp3 --search 1001 a", "--search: '1001' is no search; give whole minutes from 1 to 1000"},
        {"--mode head --after-clip j.mp3 --search 2.5 a", "--search: '2.5' is no search; give whole minutes from 1 to 1000"},
        {"--split 3 --after-clip j.mp3 a",
         "a clip gives the cut of --mode head, tail or both: leave out --after-clip and --before-clip"},
        {"--mode trim --before-clip j.mp3 a",
         "a clip gives the cut of --mode head, tail or both: leave out --after-clip and --before-clip"},
        {"--mode head --after-clip= a", "--after-clip needs a file"},
        {"--mode head --after-clip j.mp3 --fade 30 a", "--fade: only --exact fades; add --exact"},
        {"--mode head --after-clip j.mp3", "no input files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Looks at the first character because error is a plain pointer; comparing it with ""
        // would compare addresses, not text.
        if (*c.error == '\0')
            EXPECT_NO_THROW(ParseCutArgs(Words(c.args)));
        else
            EXPECT_THAT([&] { ParseCutArgs(Words(c.args)); }, ThrowsMessage<ECutUsage>(Eq(c.error)));
    }
}

// Checks where accepted values end up in TCutArgs, which the table of settings rules leaves open
// for the calls it accepts.
TEST(CutArgs, OptionsAndFiles)
{
    // Options come in mixed order, with and without values. A lone "-" counts as a file, and after
    // "--" even "--to" is a file name and not an option.
    const TCutArgs args = ParseCutArgs({"--keep-going", "--mode", "both", "--fix-header", "--from", "1.5", "--to",
                                        "2", "--keep-tags", "--out", "o", "a", "-", "--", "--to"});
    EXPECT_EQ(args.Mode, cmCutBoth);
    EXPECT_EQ(args.FromMs, 1500);
    EXPECT_EQ(args.ToMs, 2000);
    EXPECT_EQ(args.OutDir, "o");
    EXPECT_TRUE(args.KeepGoing);
    EXPECT_TRUE(args.Extras.FixHeader);
    EXPECT_TRUE(args.Extras.KeepTags);
    // Files keep the order of the command line, and the "--" separator itself is not among them.
    EXPECT_EQ(args.Files, (std::vector<std::string>{"a", "-", "--to"}));
    EXPECT_FALSE(ParseCutArgs({"--mode", "head", "--to", "1", "a"}).Extras.FixHeader);
    EXPECT_FALSE(ParseCutArgs({"--mode", "head", "--to", "1", "a"}).Exact);
    EXPECT_TRUE(ParseCutArgs({"--mode", "head", "--exact", "--to", "1", "a"}).Exact);
    EXPECT_EQ(ParseCutArgs({"--mode", "head", "--exact", "--fade", "40", "--to", "1", "a"}).FadeMs, 40);
    // The value is attached with "=" here, while the calls below pass it as the next argument;
    // both forms must work. Each point in the list is read as a time of its own, so 1:00 becomes
    // 60000 ms.
    const TCutArgs split = ParseCutArgs({"--split-at=1,2.5,1:00", "a"});
    EXPECT_EQ(split.Split.Kind, skAt);
    EXPECT_EQ(split.Split.AtMs, (std::vector<int32_t>{1000, 2500, 60000}));
    EXPECT_EQ(ParseCutArgs({"--split-every", "1:00", "a"}).Split.EveryMs, 60000);
    EXPECT_EQ(ParseCutArgs({"--split", "12", "a"}).Split.Count, 12);
    const TCutArgs trim = ParseCutArgs({"--mode", "trim", "--silence", "-62.5", "--pad", "0", "a"});
    EXPECT_TRUE(trim.TrimMode);
    // Trimming is stored as cmCutBoth with TrimMode set. Code that looks at Mode alone cannot tell
    // a trim from a cut with a start and an end, so it has to check TrimMode as well.
    EXPECT_EQ(trim.Mode, cmCutBoth);
    // An exact comparison works because -62.5 has an exact binary representation; a value such as
    // -50.1 would depend on rounding.
    EXPECT_EQ(trim.SilenceDb, -62.5);
    // Zero is a valid pad, the lowest of the range 0 to 10000, and has to be kept as given.
    EXPECT_EQ(trim.PadMs, 0);
    const TCutArgs snap = ParseCutArgs({"--mode", "head", "--to", "1", "--snap", "2.5", "--trim-silence", "a"});
    EXPECT_EQ(snap.SnapMs, 2500);
    EXPECT_TRUE(snap.TrimSilence);
    // --trim-silence is an addition to an ordinary cut and must not switch on TrimMode, which
    // belongs to --mode trim.
    EXPECT_FALSE(snap.TrimMode);
    EXPECT_FALSE(snap.SilenceDb);   // the cut's defaults
}

// Two functions with different output: QuoteName turns a name into one shell word, while
// EscapeControls works on a finished message and adds no quotes.
TEST(CutArgs, NamesAreEscapedForTheTerminal)
{
    // A name that needs quoting becomes single-quoted pieces joined to $'...' pieces, which hold
    // the escaped bytes as three octal digits each. U+202E is the UTF-8 bytes E2 80 AE, hence
    // \342\200\256. A name that starts with such a byte gets an empty '' in front. The literal
    // "\xc2\x9b" "31m" is split because a hex escape would otherwise swallow the digits after it.
    struct {
        const char* name;
        const char* quoted;
    } const cases[] = {
        {"song.mp3", "song.mp3"},
        {"dir/歌曲-1_(a).mp3", "dir/歌曲-1_(a).mp3"},                   // printable UTF-8 as it is
        {"my song.mp3", "'my song.mp3'"},
        {"it's.mp3", "'it'\\''s.mp3'"},
        {"a\033[2Jb", "'a'$'\\033''[2Jb'"},
        {"\033]0;x\007", "''$'\\033'']0;x'$'\\007'"},
        {"a\nb", "'a'$'\\012''b'"},
        {"\xc2\x9b" "31m", "''$'\\302\\233''31m'"},                      // U+009B, a C1 CSI
        {"gbk\xb8\xe8.mp3", "'gbk'$'\\270\\350''.mp3'"},                  // not UTF-8
        {"", "''"},
        // bidirectional controls would show the name turned around
        {"abc\u202Egnp.mp3", "'abc'$'\\342\\200\\256''gnp.mp3'"},           // RIGHT-TO-LEFT OVERRIDE
        {"\u2067x\u2069", "''$'\\342\\201\\247''x'$'\\342\\201\\251'"},   // RIGHT-TO-LEFT ISOLATE, its POP
        {"a\u200Fb\u061Cc", "'a'$'\\342\\200\\217''b'$'\\330\\234''c'"},   // the two marks
        {"a\u202Db", "'a'$'\\342\\200\\255''b'"},                          // LEFT-TO-RIGHT OVERRIDE
        {"\u200D\u00E9.mp3", "\u200D\u00E9.mp3"},                            // a joiner is no direction: printed
    };
    for (const auto& c : cases) {
        // Traces the quoted form, so a failure's trace does not send the raw control bytes of the
        // name to the terminal.
        SCOPED_TRACE(c.quoted);
        EXPECT_EQ(QuoteName(c.name), c.quoted);
    }
    // The blanks and double quotes of the message stay as they are; the escape byte alone is
    // replaced, by the four characters \033.
    EXPECT_EQ(EscapeControls("Cannot open file \"/x/a\033[2J\". No such file"),
              "Cannot open file \"/x/a\\033[2J\". No such file");
    // Direction controls are escaped in messages too, byte by byte, so this one character turns
    // into three octal escapes.
    EXPECT_EQ(EscapeControls("Cannot open file \"/x/a\u202Egnp.mp3\"."), "Cannot open file \"/x/a\\342\\200\\256gnp.mp3\".");
}
