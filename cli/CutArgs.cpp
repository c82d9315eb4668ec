// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CutArgs.h"

#include "cli/CutTimeArg.h"
#include "core/QuoteName.h"
#include "io/FileStream.h"
#include "io/Files.h"
#include "mp3/extras/GainStep.h"
#include "SnipwellVersion.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>

// Turns the command line into a TCutArgs, or throws ECutUsage with a message that says what to
// change. ParseCutArgs looks up each option's name in a table, whose entry sets a flag or hands
// the value to a setter that judges it alone. CheckCutSettings then judges the options together,
// which has to wait for the end because they may come in any order. A request for help or the
// version returns before that check. LoadCutClips is a second step for the caller, run on the
// parsed result: it opens the clip files that parsing merely noted by path.
const char* const kCutVersion = SNIPWELL_VERSION;

// The four synopsis lines match the four ways through CheckCutSettings: typed times, trim, clips
// and split. A new combination of options needs a change in both places.
const char* const kCutUsage =
    "Usage: snipwell-cut --mode head|tail|both [--from TIME] --to TIME [--out DIR] [OPTION]... FILE...\n"
    "       snipwell-cut --mode trim [--out DIR] [OPTION]... FILE...\n"
    "       snipwell-cut --mode head|tail|both --after-clip FILE|--before-clip FILE [--search MINUTES] [OPTION]... FILE...\n"
    "       snipwell-cut --split-at TIME,TIME...|--split-every TIME|--split N [--out DIR] [OPTION]... FILE...\n";

// The ranges in this text are typed out, not built from the constants below, so a changed limit
// has to be changed here and in the setter's message as well. "2 to 1000" pieces, for example, is
// kMostPieces.
const char* const kCutHelp =
    "Cuts MP3 files to a time window by copying whole MPEG audio frames, byte for byte.\n"
    "\n"
    "Options:\n"
    "  --mode head        drop the frames that start before --to, keep the rest\n"
    "  --mode tail        drop the last --to of playing time, keep the frames before it\n"
    "  --mode both        keep the frames that start from --from up to and including --to\n"
    "  --mode trim        keep the whole file but the silence at its start and end (as\n"
    "                     --trim-silence below); takes no --from or --to\n"
    "  --from TIME        start of the kept part; --mode both only\n"
    "  --to TIME          end time, above zero; in --mode both not before --from\n"
    "  --split-at TIME,TIME...\n"
    "                     cut each FILE into consecutive pieces that start at 0 and at each\n"
    "                     TIME (above zero, increasing, inside the file), written to DIR as\n"
    "                     NAME-01.EXT, NAME-02.EXT, ... (NAME-001.EXT from 100 pieces on)\n"
    "  --split-every TIME likewise, a piece every TIME; the last holds the rest\n"
    "  --split N          likewise, N pieces (2 to 1000) of equal length\n"
    "                     A split takes no --mode, --from or --to. Without --exact each audio\n"
    "                     frame goes to the piece in which it starts: piece k keeps the frames\n"
    "                     that start from its TIME up to, not including, the next one. With\n"
    "                     --exact piece k keeps samples n(its TIME) to n(next TIME) - 1: the\n"
    "                     pieces played one after another, gapless, are the input's samples,\n"
    "                     none lost or doubled. A FILE fails before any piece is written when\n"
    "                     a piece would hold no audio (a TIME past its end, too many pieces)\n"
    "  --out DIR          output folder (default: CutMp3 on the desktop, created when missing)\n"
    "  --keep-going       on an error in one file, report it and go on with the next; end with\n"
    "                     a line \"N cut, M failed\"\n"
    "  --fix-header       start each Layer III output with a fresh VBR header frame (\"Info\" or\n"
    "                     \"Xing\": frame count, byte count, seek table, and a LAME tag) and\n"
    "                     leave out the input's; players then show the output's true length.\n"
    "                     The tag claims the input's encoder delay only when the output keeps\n"
    "                     its first frame, its padding only when it keeps its last. The header\n"
    "                     frame has the audio's bitrate where that frame holds it (stereo at\n"
    "                     44.1 kHz from 64 kbit/s, 22.05 kHz from 56, 11.025 kHz from 32);\n"
    "                     below, --exact's too, it has a higher one and says \"Xing\", and\n"
    "                     readers that take a CBR file's length from its first frame's bitrate\n"
    "                     show a wrong one\n"
    "  --keep-tags        keep the input's leading ID3v2 tag and its trailing tags (APE,\n"
    "                     Lyrics3v2, ID3v1) after the audio, in each piece of a split too (its\n"
    "                     ID3v2.3/2.4 tag's track number, TRCK, then says k/n: piece k of n),\n"
    "                     byte for byte but for an ID3v2.3/2.4 tag's TLEN, which then says the\n"
    "                     output's played length in ms, and its chapters (CHAP), moved to the\n"
    "                     output's time and clipped to it, those cut away dropped from the CTOC\n"
    "                     too, its synced lyrics (SYLT) and tempo codes (SYTC) in ms moved\n"
    "                     likewise, and its iTunSMPB comment (the input's delay and padding)\n"
    "                     left out (unless the tag is unsynchronised or has compressed frames).\n"
    "                     Every cut ends the audio where those trailing tags begin\n"
    "  --exact            cut Layer III files to the sample, still without re-encoding: in a\n"
    "                     player that honours the LAME tag (see Players below) the output\n"
    "                     plays exactly the input's samples of the span, without the broken\n"
    "                     onset of a frame cut. It starts with a fresh header frame, one or two\n"
    "                     silent frames, the last carrying the bit reservoir, and 1 or 2\n"
    "                     frames of pre-roll (none of them from the input's first frame on),\n"
    "                     which the tag tells players to skip; a short output ends with silent\n"
    "                     frames that the tag leaves out. Times then count the samples players\n"
    "                     play (the decode less the input's encoder delay and padding), not\n"
    "                     frame start times as above: head keeps from sample n(--to) on, tail\n"
    "                     drops the last n(--to) samples, both keeps samples n(--from) to\n"
    "                     n(--to) - 1, where n(T) = T x sample rate, rounded. An input with a\n"
    "                     Xing frame but no LAME tag counts from its first decoded sample, as\n"
    "                     ffmpeg plays it; mpg123 plays such an input 529 samples later, and\n"
    "                     the output from 529 samples before n(T) of that. Without a LAME tag,\n"
    "                     an ID3v2 iTunSMPB comment (iTunes encodes) gives the delay and\n"
    "                     padding. The tag says\n"
    "                     \"LAME3.100\" where the input's word is another encoder's (GStreamer\n"
    "                     honours the tag only after \"LAME\"); the fresh frames carry the\n"
    "                     input's CRC flag, with a valid CRC.\n"
    "                     Layer I and II files fail, each on its own\n"
    "  --fade MS          with --exact: fade the kept span in and out over MS milliseconds\n"
    "                     (1 to 1000), without re-encoding, by lowering the global gain of\n"
    "                     each granule at the edges, so that a cut played alone starts and\n"
    "                     ends without a click. It moves in granules of 576 samples (13 ms at\n"
    "                     44.1 kHz, 26 ms at 22.05 kHz, 52 ms at 11.025 kHz) and in steps of\n"
    "                     1.5 dB, linear in amplitude (rounded toward quieter); it lasts MS\n"
    "                     rounded up by less than a granule (a shorter one than 1632 samples,\n"
    "                     37 ms at 44.1 kHz, up to 1632) and starts and ends with about a\n"
    "                     granule of silence. A fade longer than half the cut is shortened\n"
    "                     to half; what lies between the fades is not changed\n"
    "  --trim-silence     with --mode head, tail or both: also leave out the silence at the\n"
    "                     start and end of what the times keep, all but --pad of it. The\n"
    "                     audio is decoded (libmpg123) at those edges only, outward from each\n"
    "                     end until sound is met\n"
    "  --snap SECONDS     move each time given (--to; --from too in --mode both) to the middle\n"
    "                     of the longest pause that reaches within SECONDS before or after it\n"
    "                     (up to 60; a pause counted whole, the cut kept within SECONDS);\n"
    "                     without a pause there, to the middle of the quietest 20 ms there.\n"
    "                     Before --trim-silence, when both are given\n"
    "  --silence DB       what is silence: a level below DB dBFS (default -50; -120 to -0.1),\n"
    "                     RMS over 10 ms, a full-scale square wave 0 dBFS. Measured on speech\n"
    "                     (espeak-ng, encoded with lame): -45 to -60 find its first and last\n"
    "                     sound within 11 ms of each other, -40 cuts 80 ms off a decaying last\n"
    "                     word; -70 takes a pink noise floor of -72 dBFS for sound and trims\n"
    "                     nothing, while -50 finds the same edges under a floor of -62. On a\n"
    "                     music bed each 10 dB moves the edge of a 3 s fade-in by 0.3 s: -50 leaves\n"
    "                     out its first 2.1 s, the part below -50; for a clean master with long\n"
    "                     fades take -70\n"
    "  --pad MS           silence kept before the first sound and after the last (default 250,\n"
    "                     0 to 10000): about a pause between words, so that a trimmed file\n"
    "                     starts with a breath, not on the first consonant, and keeps the\n"
    "                     start of a fade or reverb below --silence\n"
    "                     A point found in the audio is a sample of the timeline --exact\n"
    "                     takes times on; with --exact the cut lands on it, without it the cut\n"
    "                     keeps whole frames, so that nothing wanted is lost: a start moves\n"
    "                     back to the start of the frame that holds it, an end on to the end\n"
    "                     of the frame that holds it (up to 26 ms at 44.1 kHz). For each file\n"
    "                     a line per moved edge says where it landed (time and sample) and\n"
    "                     why. A file in which nothing sounds above --silence between the\n"
    "                     kept span's edges fails, and its earlier output stays. No split\n"
    "                     takes them\n"
    "  --after-clip FILE  --mode head (or both, with --before-clip) without --to: cut each file\n"
    "                     where the first occurrence of FILE's audio ends, searched for in its\n"
    "                     first --search minutes; with --exact at that sample, without at the\n"
    "                     start of the frame that holds it (nothing wanted is lost). FILE is any\n"
    "                     MP3 of the clip (an intro jingle): another encode, bitrate or sample\n"
    "                     rate of it matches, 6 dB louder or softer, with talk running into its\n"
    "                     edges. The clip counts from where it first rises above -40 dB of its\n"
    "                     peak (what lies before is taken for an encoder's delay and the\n"
    "                     pre-echo an MP3 puts there) to where it last falls below -60 dB; that\n"
    "                     must last 1 s or more. It is decoded once for the run: a FILE that is\n"
    "                     missing, not MPEG audio or shorter is a wrong call (exit 2)\n"
    "  --before-clip FILE --mode tail (or both) without --to: cut each file where the last\n"
    "                     occurrence of FILE's audio starts, searched for in its last --search\n"
    "                     minutes; without --exact at the end of the frame that holds the sample\n"
    "                     before it\n"
    "  --search MINUTES   how far the clips are searched for: whole minutes, 1 to 1000 (default\n"
    "                     10). Only that part of each file is decoded, a minute at a time, and\n"
    "                     the search stops at the first minute that holds the clip (searching\n"
    "                     back from the end for --before-clip). A place scores from -1 to 1 (the\n"
    "                     normalised cross-correlation of the clip with the audio there, at\n"
    "                     about 4 kHz, then refined at the file's rate); the clip is there when\n"
    "                     it scores 0.40 or more. Measured on 50 generated episodes: other\n"
    "                     encodes of a jingle, talk running into its end, score 0.65 and more\n"
    "                     and are cut within 0.2 ms of its end; 20 without it score 0.09 at\n"
    "                     most. Each file's cut is printed with its time, sample and score; a\n"
    "                     file where the clip is not found fails, naming its best score, and\n"
    "                     gets no output. A clip without a gapless tag starts with its\n"
    "                     encoder's delay and that delay's pre-echo, so that --before-clip may\n"
    "                     cut up to about 12 ms early; the search holds about 24 MB\n"
    "  --help             this text\n"
    "  --version          the version\n"
    "Each option may be given once. Without --fix-header, --keep-tags, --exact, --trim-silence,\n"
    "--snap, --mode trim, --after-clip and --before-clip the outputs are those of the window:\n"
    "the audio frames only, and nothing is decoded.\n"
    "\n"
    "Players and --exact (measured with Debian 12's):\n"
    "  mpg123, mpv, ffmpeg, ffplay, GStreamer and lame --decode honour the LAME tag and play an\n"
    "  --exact output sample for sample as they play the input over the span (mpv and ffmpeg bit\n"
    "  for bit, mpg123 too but for a few samples of some mono MPEG-2 and 2.5 cuts, the others\n"
    "  within 1 of 32768). Two exceptions: a span inside one frame (which can happen below 26 ms\n"
    "  at 44.1 kHz) plays in ffmpeg and ffplay with the samples of that frame before it, in\n"
    "  GStreamer with those after it (snipwell-cut notes how many; mpg123 and mpv play it\n"
    "  exactly); MPlayer plays outputs of fewer than 11 frames too long or not at all (short\n"
    "  ones get silent frames after them, as many as lame --decode allows: from about 0.16 s\n"
    "  at 44.1 kHz, 0.05 s at 22.05 kHz, a span reaches 11). madplay, sox and other libmad\n"
    "  players ignore the tag: they play the silent and pre-roll frames in front of the span too\n"
    "  (about 50 to 100 ms); for them, cut without --exact.\n"
    "\n"
    "Time:\n"
    "  [[H:]M:]S[.FRACTION]  hours, minutes, seconds in digits; the fraction is a decimal\n"
    "                     fraction of a second of up to three digits: 5.5 is 5500 ms, 1:30 is\n"
    "                     90 s, 1:00:00.25 is one hour and 250 ms\n"
    "  HH:MM:SS.mmm       the window's form; minutes and seconds above 59 count for more\n"
    "\n"
    "Each FILE must be a regular file; it is written to DIR under its own name (a split's pieces\n"
    "under theirs), replacing a file of that name (and taking its permissions) only once its cut\n"
    "has ended. Nothing is written when two FILEs would be cut to the same name or a cut would\n"
    "replace another FILE.\n"
    "A FILE fails, and the file under its output's name stays as it was, when no audio frame\n"
    "of it starts inside the kept span, when its output cannot be written whole (a full disk),\n"
    "or when the output folder takes its output's name for one written before in this run (a\n"
    "folder that ignores case). A FILE that ends inside a kept frame fails too; the frames\n"
    "before that one are written. Whatever ends a cut (an error, a signal, kill -9) leaves\n"
    "under the output's name the earlier file or the whole new one; kill -9 may leave a hidden\n"
    ".NAME.PID.N.tmp on file systems without unnamed files (FAT, exFAT, NFS). Nothing is\n"
    "flushed to the device: after a power cut only ext4 and btrfs keep a replaced output whole\n"
    "or as it was; run sync when that matters.\n"
    "\n"
    "Exit status:\n"
    "  0  every file was cut\n"
    "  1  a file could not be cut (the run stops there unless --keep-going)\n"
    "  2  a wrong call or output names that clash; nothing was touched\n"
    "\n"
    "Examples:\n"
    "  snipwell-cut --mode head --to 12.5 --out trimmed *.mp3\n"
    "  snipwell-cut --mode both --from 1:00 --to 2:30 --fix-header --keep-tags talk.mp3\n"
    "  snipwell-cut --mode both --from 1:00 --to 2:30 --exact talk.mp3\n"
    "  snipwell-cut --mode head --to 0:42 --exact --fade 30 song.mp3\n"
    "  snipwell-cut --split-every 5:00 --exact --keep-tags --out parts talk.mp3\n"
    "  snipwell-cut --mode trim --exact --out trimmed *.mp3\n"
    "  snipwell-cut --mode head --to 0:42 --snap 2 --trim-silence --pad 100 lesson.mp3\n"
    "  snipwell-cut --mode head --after-clip jingle.mp3 --search 2 --exact --out shows *.mp3\n";

namespace {

// Puts a word from the command line into a message. The quotes show where the word begins and
// ends, which matters when it is empty or ends in a blank.
std::string Quoted(const std::string& text)
{
    return "'" + EscapeControls(text) + "'";
}

// A time option's value in milliseconds; the option names itself in the message.
int32_t TimeOf(const std::string& option, const std::string& text)
{
    // The parser has two ways to refuse: an empty result for a text that is no time, and an
    // exception for a time that is too large. They are kept apart so that the user learns which of
    // the two it was.
    std::optional<int32_t> ms;
    try {
        ms = ParseCutTimeArg(text);
    } catch (const ECutTimeTooLarge&) {
        // The longest time is the largest int32_t in milliseconds: 596 h are 2145600000, 31 min
        // are 1860000 and 23.647 s are 23647, together 2147483647.
        throw ECutUsage(option + ": " + Quoted(text) + " is too large; the longest time is 596:31:23.647");
    }
    if (!ms)
        throw ECutUsage(option + ": " + Quoted(text) + " is no time; write [[H:]M:]S[.fff] or HH:MM:SS.mmm");
    // Zero passes here, because --from may be 0. The options that need more than zero test for it
    // themselves: the split options and --snap in their setters, --to in CheckCutSettings.
    return *ms;
}

// The names must match exactly, lower case included. "trim" is no mode of its own: it sets
// cmCutBoth and marks it with TrimMode, so code that tests for cmCutBoth has to look at TrimMode
// first, or it would ask a trim for its start and end times.
void SetMode(TCutArgs& options, const std::string& /*option*/, const std::string& mode)
{
    if (mode == "head")
        options.Mode = cmCutHead;
    else if (mode == "tail")
        options.Mode = cmCutTail;
    else if (mode == "both")
        options.Mode = cmCutBoth;
    else if (mode == "trim")
        options.Mode = cmCutBoth, options.TrimMode = true;
    else
        throw ECutUsage("--mode: unknown mode " + Quoted(mode) + "; use head, tail, both or trim");
}

// Applied to the number given with --split. The number of pieces that --split-every leads to
// depends on the length of each file, which is not known while the arguments are parsed.
constexpr int32_t kMostPieces = 1000;
constexpr int32_t kLongestSnapMs = 60000;   // a snap decodes twice this around each time
// --pad reads up to five digits, so 99999 still becomes a number and is then refused against this
// limit. A limit of six digits would need a longer reading there too.
constexpr int32_t kLongestPadMs = 10000;
// --search reads up to four digits, enough for this limit and for refusing 1001 to 9999 by value.
constexpr int32_t kLongestSearchMinutes = 1000;

// Whole digits, up to `most`; -1 for anything else.
int32_t DigitsOf(const std::string& text, size_t most)
{
    // The tests run before std::stoi, which throws on an empty text and on a number too large for
    // int, and which would accept a leading blank or sign. `most` must therefore stay at 9 or
    // below: nine digits fit an int, ten may not. Leading zeros count as digits, so with a `most`
    // of 3 "050" is read as 50 and "0050" is refused.
    const bool digits = !text.empty() && text.size() <= most
                     && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    // No row of digits gives -1, so callers can tell a refusal from a real 0 by testing for a
    // negative result.
    return digits ? std::stoi(text) : -1;
}

// --silence -50, -62.5: a level in dBFS, from -120 up to, not including, 0.
void SetSilence(TCutArgs& options, const std::string& option, const std::string& text)
{
    // The minus sign is taken off because DigitsOf accepts digits alone. A text without one is
    // still split and read below, and refused in the final test, so "50" does not pass for -50.
    const std::string digits = text.rfind('-', 0) == 0 ? text.substr(1) : text;
    // Without a point this is npos, and the substr on the next line then takes the whole text.
    const size_t point = digits.find('.');
    const std::string whole = digits.substr(0, point);
    // A missing fraction counts as 0, but a point with nothing after it leaves an empty fraction,
    // which DigitsOf refuses: "-50" passes and "-50." does not.
    const std::string fraction = point == std::string::npos ? "0" : digits.substr(point + 1);
    const int32_t wholeDb = DigitsOf(whole, 3);
    // One digit is the finest step, so this number is tenths of a decibel and "-62.55" is refused
    // rather than rounded.
    const int32_t tenths = DigitsOf(fraction, 1);
    // For "-62.5" the parts are 62 and 5, giving -(62 + 0.5) = -62.5. When a part was refused it
    // is -1 and this result means nothing, which is why the test below looks at the parts as well
    // as at the level.
    const double db = -(wholeDb + tenths / 10.0);
    // The parts are bounded by their digits, the level by its value: "-120" passes, "-120.5" is
    // below the range. "-0" and "-0.0" give negative zero, which compares equal to 0.0 and is
    // refused by the last test.
    if (text.rfind('-', 0) != 0 || wholeDb < 0 || tenths < 0 || db < -120.0 || db >= 0.0)
        throw ECutUsage(option + ": " + Quoted(text) + " is no threshold; give dBFS from -120 to -0.1, e.g. -50 or -62.5");
    options.SilenceDb = db;
}

// Claims the one split kind a call may have. The three split setters call this before they read
// their value, so a second, different split option is refused whatever its value is. The same
// option given twice does not get this far: ParseCutArgs stops it by name.
void SetSplitKind(TCutArgs& options, TSplitKind kind)
{
    // The kind still being skNone is the sign that no split option came before.
    if (options.Split.Kind != skNone)
        throw ECutUsage("--split-at, --split-every and --split: give one of them");
    options.Split.Kind = kind;
}

// --split-at 1:00,2:30.5,3:00: each point a time after the one before.
void SetSplitAt(TCutArgs& options, const std::string& option, const std::string& text)
{
    SetSplitKind(options, skAt);
    // Start of the current item. For "1:00,2:30.5,3:00" it takes the values 0, 5 and 12, and the
    // points stored are 60000, 150500 and 180000 ms.
    size_t from = 0;
    for (;;) {
        const size_t comma = text.find(',', from);
        // After a comma at the very end, `from` equals the text's length, which substr allows: the
        // item is then empty and goes through TimeOf like the others. An empty item is not skipped
        // here.
        const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        const int32_t ms = TimeOf(option, item);
        // The first piece already starts at 0, so a point there would put a piece without length
        // in front of it.
        if (ms == 0)
            throw ECutUsage(option + ": " + Quoted(item) + ": split points are above zero");
        // Equal points are refused too, since nothing would lie between them. The comparison is
        // made in milliseconds, not on the text, so "1:00,60" is a repeated point.
        if (!options.Split.AtMs.empty() && ms <= options.Split.AtMs.back())
            throw ECutUsage(option + ": " + Quoted(item) + " is not after the point before it; give the points in increasing order");
        options.Split.AtMs.push_back(ms);
        // The test stands after the item has been stored, so that the last item, which has no
        // comma behind it, is kept.
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
}

// Each option once: a flag (the member it sets, no value) or one with a value (what takes it).
struct TOption {
    // The full name with its dashes. It is compared as a whole, so a shortened name such as
    // "--keep" is unknown.
    const char* Name;
    // Returns the address of the bool inside the given options, and the parser writes true through
    // it. Null for an option that takes a value.
    bool* (*Flag)(TCutArgs& options);
    // Gets the option's name along with the text, so that one function can serve several options
    // and still name the right one in its message. Null for a flag.
    void (*Value)(TCutArgs& options, const std::string& option, const std::string& text);
};
// An entry has exactly one of its two functions set. The parser calls Value whenever Flag is null,
// so an entry with neither would call through a null pointer. The lambdas must stay without
// captures, or they no longer convert to plain function pointers. --help, --version and -- are not
// listed because ParseCutArgs answers them before it searches here.
const TOption kOptions[] = {
    {"--mode", nullptr, SetMode},
    {"--from", nullptr, [](TCutArgs& o, const std::string& option, const std::string& text) { o.FromMs = TimeOf(option, text); }},
    {"--to", nullptr, [](TCutArgs& o, const std::string& option, const std::string& text) { o.ToMs = TimeOf(option, text); }},
    {"--out", nullptr,
     [](TCutArgs& o, const std::string& /*option*/, const std::string& text) {
         // Both "--out=" and an empty argument after --out arrive as an empty text. Leaving --out
         // away is the way to get the default folder.
         if (text.empty())
             throw ECutUsage("--out needs a folder");
         o.OutDir = text;
     }},
    {"--keep-going", [](TCutArgs& o) { return &o.KeepGoing; }, nullptr},
    {"--fix-header", [](TCutArgs& o) { return &o.Extras.FixHeader; }, nullptr},
    {"--keep-tags", [](TCutArgs& o) { return &o.Extras.KeepTags; }, nullptr},
    {"--exact", [](TCutArgs& o) { return &o.Exact; }, nullptr},
    {"--split-at", nullptr, SetSplitAt},
    {"--split-every", nullptr,
     [](TCutArgs& o, const std::string& option, const std::string& text) {
         SetSplitKind(o, skEvery);
         o.Split.EveryMs = TimeOf(option, text);
         // Steps of zero length would never get past the start of the file.
         if (o.Split.EveryMs == 0)
             throw ECutUsage(option + ": fill in a time above zero");
     }},
    {"--split", nullptr,
     [](TCutArgs& o, const std::string& option, const std::string& text) {
         SetSplitKind(o, skCount);
         // Four digits are enough for the largest count. A text that is not all digits, or is
         // longer, becomes 0 on the next line and so falls below the minimum of 2 together with a
         // real 0 or 1.
         const bool digits = !text.empty() && text.size() <= 4
                          && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
         o.Split.Count = digits ? std::stoi(text) : 0;
         if (o.Split.Count < 2 || o.Split.Count > kMostPieces)
             throw ECutUsage(option + ": " + Quoted(text) + " is no count; give whole pieces from 2 to 1000");
     }},
    {"--trim-silence", [](TCutArgs& o) { return &o.TrimSilence; }, nullptr},
    {"--snap", nullptr,
     [](TCutArgs& o, const std::string& option, const std::string& text) {
         // The value goes through the same reading as the other times, so fractions and minutes
         // work: 1:00 is 60000 ms, just the longest reach, and 1:30 is 90000 and refused.
         o.SnapMs = TimeOf(option, text);
         // Zero cannot be a reach because CheckCutSettings reads a SnapMs of 0 as no --snap given.
         if (o.SnapMs == 0 || o.SnapMs > kLongestSnapMs)
             throw ECutUsage(option + ": " + Quoted(text) + " is no reach; give seconds above 0, up to 60");
     }},
    {"--silence", nullptr, SetSilence},
    {"--pad", nullptr,
     [](TCutArgs& o, const std::string& option, const std::string& text) {
         const int32_t ms = DigitsOf(text, 5);
         // Zero is allowed, unlike for --snap and --fade: it keeps no silence at all. The test for
         // a negative number catches the -1 that DigitsOf gives for a text that is not a number.
         if (ms < 0 || ms > kLongestPadMs)
             throw ECutUsage(option + ": " + Quoted(text) + " is no pad; give whole milliseconds from 0 to 10000");
         o.PadMs = ms;
     }},
    {"--after-clip", nullptr,
     [](TCutArgs& o, const std::string& option, const std::string& text) {
         if (text.empty())
             throw ECutUsage(option + " needs a file");
         // Just the path is noted. Whether the file exists and can serve as a clip comes out in
         // LoadCutClips, so a mistake in the other options is reported before a clip is opened.
         o.AfterClip = text;
     }},
    {"--before-clip", nullptr,
     [](TCutArgs& o, const std::string& option, const std::string& text) {
         if (text.empty())
             throw ECutUsage(option + " needs a file");
         o.BeforeClip = text;
     }},
    {"--search", nullptr,
     [](TCutArgs& o, const std::string& option, const std::string& text) {
         const int32_t minutes = DigitsOf(text, 4);
         // The lower bound refuses both a real 0 and the -1 that stands for no number.
         if (minutes < 1 || minutes > kLongestSearchMinutes)
             throw ECutUsage(option + ": " + Quoted(text) + " is no search; give whole minutes from 1 to 1000");
         // The member stays empty when the option is not given, and the default is filled in by
         // LoadCutClips. CheckCutSettings needs that difference to refuse a --search without a
         // clip, even one that names the default.
         o.SearchMinutes = minutes;
     }},
    {"--fade", nullptr,
     [](TCutArgs& o, const std::string& option, const std::string& text) {
         const bool digits = !text.empty() && text.size() <= 4
                          && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
         // A text that is no number becomes 0 and is refused with it. A FadeMs of 0 is left to
         // mean that no fade was asked for, which is how CheckCutSettings reads it.
         const int32_t ms = digits ? std::stoi(text) : 0;
         if (ms < 1 || ms > kLongestFadeMs)
             throw ECutUsage(option + ": " + Quoted(text) + " is no fade; give whole milliseconds from 1 to 1000");
         o.FadeMs = ms;
     }},
};

// The window's settings rules, in its order: end, start, their order; then the files.
void CheckCutSettings(const TCutArgs& options)
{
    // Trimming can be asked for as a mode or as an addition to another mode; the tests on
    // --silence, --pad and splits treat both alike.
    const bool trims = options.TrimMode || options.TrimSilence;
    // --snap is let through here but not in the next test: it looks for pauses and so needs a
    // threshold, but it moves a point and leaves no pad.
    if (options.SilenceDb && !trims && options.SnapMs == 0)
        throw ECutUsage("--silence: only --trim-silence, --mode trim and --snap look for silence");
    if (options.PadMs && !trims)
        throw ECutUsage("--pad: only --trim-silence and --mode trim leave a pad");
    const bool clips = options.AfterClip || options.BeforeClip;
    if (options.SearchMinutes && !clips)
        throw ECutUsage("--search: only --after-clip and --before-clip search");
    // Has to stand before the split and trim branches. Both return without looking at clips, so a
    // clip given with them would otherwise be ignored without a word.
    if (clips && (options.Split.Kind != skNone || options.TrimMode))
        throw ECutUsage("a clip gives the cut of --mode head, tail or both: leave out --after-clip and --before-clip");
    // A split has no mode, so its branch must come before the test that requires one. It returns
    // at its end for the same reason, and therefore repeats the tests on --fade and on the files.
    if (options.Split.Kind != skNone) {
        if (options.Mode || options.FromMs || options.ToMs)
            throw ECutUsage("a split cuts whole files into pieces: leave out --mode, --from and --to");
        // The trimming met here comes from --trim-silence: --mode trim has set Mode and was
        // refused by the test above.
        if (trims || options.SnapMs > 0)
            throw ECutUsage("a split's points are not moved: leave out --trim-silence and --snap");
        if (options.FadeMs > 0 && !options.Exact)
            throw ECutUsage("--fade: only --exact fades; add --exact");
        if (options.Files.empty())
            throw ECutUsage("no input files");
        return;
    }
    if (!options.Mode)
        throw ECutUsage("--mode is required");
    // TrimMode carries cmCutBoth as its mode, so this branch has to return before the tests
    // further down, which would demand --from and --to. Adding --trim-silence to --mode trim is
    // accepted.
    if (options.TrimMode) {
        if (options.FromMs || options.ToMs)
            throw ECutUsage("--mode trim keeps the whole file but its silent start and end: leave out --from and --to");
        if (options.SnapMs > 0)
            throw ECutUsage("--snap: --mode trim has no time to move");
        if (options.FadeMs > 0 && !options.Exact)
            throw ECutUsage("--fade: only --exact fades; add --exact");
        if (options.Files.empty())
            throw ECutUsage("no input files");
        return;
    }
    if (clips) {
        // The two tests on the mode leave these pairs: head with --after-clip, tail with
        // --before-clip. Since at least one clip is given in this branch, a head or tail cut that
        // passes both has exactly the clip it needs.
        if (options.AfterClip && *options.Mode == cmCutTail)
            throw ECutUsage("--after-clip: --mode tail cuts before a clip; use --before-clip");
        if (options.BeforeClip && *options.Mode == cmCutHead)
            throw ECutUsage("--before-clip: --mode head cuts after a clip; use --after-clip");
        // With one clip alone, the other end of the kept part would have no place. A typed time
        // cannot stand in for it, because the next test refuses --from and --to beside clips.
        if (*options.Mode == cmCutBoth && !(options.AfterClip && options.BeforeClip))
            throw ECutUsage("--mode both keeps what lies between two clips: give --after-clip and --before-clip");
        if (options.FromMs || options.ToMs)
            throw ECutUsage("the clips give the cut's place: leave out --from and --to");
        if (options.FadeMs > 0 && !options.Exact)
            throw ECutUsage("--fade: only --exact fades; add --exact");
        if (options.Files.empty())
            throw ECutUsage("no input files");
        // Returns before --to is required: in this branch its absence is the rule.
        return;
    }
    // From here on the cut is placed by typed times. This test comes first because the later ones
    // read the value of ToMs, which must not be done while it is empty.
    if (!options.ToMs)
        throw ECutUsage("--to is required");
    // Refused rather than ignored, so that nobody takes a start time given with head or tail to
    // have had an effect.
    if (*options.Mode != cmCutBoth && options.FromMs)
        throw ECutUsage("--from: only --mode both takes a start time");
    if (*options.Mode == cmCutBoth && !options.FromMs)
        throw ECutUsage("--mode both needs --from");
    // Tests the value, where the test above tested for the option: "--to 0" is present but leaves
    // no time to cut by.
    if (*options.ToMs == 0)
        throw ECutUsage("--to: fill in an end time above zero");
    // Equal times pass; an end before the start does not. FromMs has a value here, because the
    // test on --from above has already refused cmCutBoth without one.
    if (*options.Mode == cmCutBoth && *options.ToMs < *options.FromMs)
        throw ECutUsage("--to: the end time must not be before the start time");
    if (options.FadeMs > 0 && !options.Exact)
        throw ECutUsage("--fade: only --exact fades; add --exact");
    if (options.Files.empty())
        throw ECutUsage("no input files");
}

} // namespace

// Takes the arguments without the program's name, since the first one is already read as an option
// or a file. On a wrong call it throws and the half-filled options are lost with it, so a caller
// gets a checked result or none. The exception is a result with Help or Version set, whose other
// members have not been checked and must not be used for a cut.
TCutArgs ParseCutArgs(const std::vector<std::string>& args)
{
    TCutArgs options;
    // Holds names with the value already cut off, so "--to=5 --to 6" is found to be a repeat.
    std::set<std::string> seen;
    bool filesOnly = false;
    for (size_t i = 0; i < args.size(); ++i) {
        // A copy, because a value attached with "=" is cut off it below. args[i] keeps the full
        // word for the message about an unknown option.
        std::string arg = args[i];
        // A lone "-" counts as a file name, and so does an empty argument. Files and options may
        // be mixed freely, as a file name does not end the options.
        if (filesOnly || arg.empty() || arg[0] != '-' || arg == "-") {
            options.Files.push_back(arg);
            continue;
        }
        // The first "--" is dropped and a second one is a file name, because filesOnly is then set
        // and the branch above takes it.
        if (arg == "--") {
            filesOnly = true;
            continue;
        }
        std::optional<std::string> attached;   // --to=5
        // Splits at the first "=", so "--out=a=b" gives the folder "a=b". Words with a single dash
        // are not split: "-h=1" stays whole and ends as an unknown option.
        if (const size_t equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            // Must be copied before the erase on the next line removes it. For "--out=" the result
            // is an empty text that is present, which differs from no value: the next argument is
            // then not taken in its place.
            attached = arg.substr(equals + 1);
            arg.erase(equals);
        }
        // Answered where it stands: a mistake before it has already thrown, and what follows is no
        // longer read. So "--help --bogus" gives the help and "--bogus --help" an error. No mode
        // or file is needed beside it.
        if (arg == "--help" || arg == "-h" || arg == "--version") {
            if (attached)
                throw ECutUsage(arg + " takes no value");   // as every other flag
            (arg == "--version" ? options.Version : options.Help) = true;
            return options;
        }
        const auto option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                         [&](const TOption& known) { return arg == known.Name; });
        if (option == std::end(kOptions))
            throw ECutUsage("unknown option " + Quoted(args[i]));
        if (option->Flag != nullptr && attached)
            throw ECutUsage(arg + " takes no value");
        // insert reports false for a name that is already there. Without this test the later value
        // would silently replace the earlier one.
        if (!seen.insert(arg).second)
            throw ECutUsage(arg + " given more than once");
        if (option->Flag != nullptr) {
            *option->Flag(options) = true;
            continue;
        }
        // The following argument is taken whatever it looks like, which is what lets "--silence
        // -50" work. It also means that in "--to --exact" the word "--exact" is read as the time
        // and refused as such.
        if (!attached && i + 1 >= args.size())
            throw ECutUsage(arg + " needs a value");
        // The increment runs only when no value was attached. It steps over the value, which the
        // loop would otherwise read again as an option or a file.
        option->Value(options, arg, attached ? *attached : args[++i]);
    }
    CheckCutSettings(options);
    return options;
}

namespace {

// Loads one clip and turns stream and clip errors into ECutUsage that names the option and the
// file, because a bad clip counts as a wrong call and not as a failed cut. The matcher is shared
// and const, so one decoding can serve all files of the run.
std::shared_ptr<const TClipMatcher> LoadCutClip(const std::string& option, const std::string& path)
{
    const std::string what = option + ": " + QuoteName(path);
    try {
        if (GetFileKind(path) == fkOther)
            throw ECutUsage(what + " is not a regular file");   // a FIFO or device is never opened
        TFileStream input(path, fmOpenRead | fmShareDenyNone);
        // Asks the opened file itself, since the path may have come to name something else between
        // the look at it and the opening.
        if (!input.IsRegularFile())
            throw ECutUsage(what + " is not a regular file");
        return LoadClip(input);
    } catch (const EStreamError& error) {
        // Reason() is preferred as the shorter part of the message, the option and file name being
        // in front already; what() stands in when there is none.
        throw ECutUsage(what + ": " + (error.Reason().empty() ? std::string(error.what()) : error.Reason()));
    } catch (const EClipFile& error) {
        // The exception's text is the object of this sentence, so the messages of EClipFile have
        // to read on after "has".
        throw ECutUsage(what + " has " + error.what());
    }
}

} // namespace

// Call after ParseCutArgs and before the first cut. A clip that was not asked for leaves its
// member as it was, so the two can be loaded independently.
void LoadCutClips(TCutArgs& options)
{
    if (options.AfterClip)
        options.Clips.After = LoadCutClip("--after-clip", *options.AfterClip);
    if (options.BeforeClip)
        options.Clips.Before = LoadCutClip("--before-clip", *options.BeforeClip);
    // Set even when no clip was given, so the member holds a usable number in either case.
    options.Clips.SearchMinutes = options.SearchMinutes.value_or(kDefaultSearchMinutes);
}
