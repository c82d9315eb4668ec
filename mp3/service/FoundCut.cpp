// SPDX-License-Identifier: GPL-3.0-or-later
#include "mp3/service/FoundCut.h"

#include "core/Silence.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

constexpr int32_t kQuietestMs = 20;    // without a pause, the quietest stretch this long
// Windows decoded at the end first (250 ms, about as much silence as a file has there); then
// twice as many each time, back from there, up to 60 s. Forward from the start, frames are
// decoded 4 at a time (about 100 ms) and looked at as they come.
constexpr int32_t kFramesAtOnce = 4;
constexpr int32_t kFirstChunk = 25;
constexpr int32_t kLastChunk = 6000;

// ⌊ms × rate / 1000 + ½⌋: the sample at a time, as the exact cut rounds it.
int64_t SamplesAt(int64_t ms, int64_t rate) { return (2 * std::max<int64_t>(ms, 0) * rate + 1000) / 2000; }

std::string DbText(double db)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", db);
    return text;
}

std::string MsText(int64_t samples, int32_t rate)
{
    return std::to_string((samples * 1000 + rate / 2) / rate) + " ms";
}

// The first sample at or after `from` that sounds, decoded a few frames at a time up to `to`.
std::optional<int64_t> FirstSoundIn(TPlayedAudio& audio, int64_t from, int64_t to, double db, int32_t window)
{
    from = audio.FirstMaybeAbove(from, to, db);   // digital silence needs no decode
    const auto size = static_cast<size_t>(window);
    std::vector<float> pending;   // from `at` on: the last whole window looked at, and what came since
    int64_t at = from;
    std::optional<int64_t> found;
    audio.DecodeEach(from, to, kFramesAtOnce, [&](const TDecoded& piece) {
        pending.insert(pending.end(), piece.Samples.begin(), piece.Samples.end());
        const bool last = piece.First + static_cast<int64_t>(piece.Samples.size()) == to;
        const size_t whole = last ? pending.size() : pending.size() / size * size;
        if (const std::optional<int64_t> sound = FindFirstSound({pending.data(), whole}, db, window)) {
            found = at + *sound;
            return false;
        }
        const size_t done = whole >= size ? whole - size : 0;   // the window before the next stays, for its onset
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
        at += static_cast<int64_t>(done);
        return true;
    });
    return found;
}

// One past the last sample before `to` that sounds, searched back in growing chunks down to `from`.
std::optional<int64_t> LastSoundIn(TPlayedAudio& audio, int64_t from, int64_t to, double db, int32_t window)
{
    to = audio.LastMaybeAbove(from, to, db);
    int64_t chunk = int64_t{window} * kFirstChunk;
    for (int64_t at = to; at > from; at -= chunk, chunk = std::min(chunk * 2, int64_t{window} * kLastChunk)) {
        const TDecoded decoded = audio.Decode(std::max(from, at - chunk), at);
        if (const std::optional<int64_t> sound = FindLastSound(decoded.Samples, db, window))
            return decoded.First + *sound;
    }
    return std::nullopt;
}

// A time moved to the middle of the pause around it.
TLandedEdge Snap(TPlayedAudio& audio, bool start, int64_t at, const TCutOptions& options, int32_t window)
{
    const int32_t rate = audio.SampleRate();
    const int64_t reach = SamplesAt(options.SnapMs, rate);
    // A pause that reaches into the reach is measured whole, as far as another reach on each side.
    const TDecoded decoded = audio.Decode(at - 2 * reach, at + 2 * reach);
    const std::string around = " within " + MsText(reach, rate) + " of " + SampleText(at, rate);
    if (decoded.Samples.empty())
        return {start, at, "no audio" + around + "; left there"};
    const TPause pause = FindPause(decoded.Samples, options.SilenceDb, window, static_cast<int32_t>(SamplesAt(kQuietestMs, rate)),
                                   at - decoded.First, reach);
    const int64_t landed = decoded.First + pause.At;
    if (pause.Found) {
        const bool middle = pause.At == (pause.From + pause.To) / 2;
        return {start, landed, std::string(middle ? "the middle" : "as near the middle as the reach allows") + " of the longest pause below "
                                   + DbText(options.SilenceDb) + around + ", " + MsText(pause.To - pause.From, rate) + " from "
                                   + SampleText(decoded.First + pause.From, rate)};
    }
    return {start, landed, "no pause below " + DbText(options.SilenceDb) + around + ": the middle of the quietest "
                               + std::to_string(kQuietestMs) + " ms (" + DbText(pause.Db) + ")"};
}

} // namespace

int32_t LevelWindowOf(int32_t sampleRate) { return std::max(1, sampleRate / 100); }

std::string SampleText(int64_t sample, int32_t sampleRate)
{
    const int64_t ms = sampleRate > 0 ? (sample * 1000 + sampleRate / 2) / sampleRate : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld (sample %lld)", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000), static_cast<long long>(sample));
    return text;
}

std::string LandedLine(const TLandedEdge& edge, int32_t sampleRate)
{
    return std::string(edge.Start ? "start" : "end") + " at " + SampleText(edge.Sample, sampleRate) + ": " + edge.Why;
}

TFoundCut FindCut(TCutMode mode, int32_t startMs, int32_t endMs, TPlayedAudio& audio, const TCutOptions& options)
{
    const int32_t rate = audio.SampleRate();
    const int64_t end = audio.Samples();
    const int32_t window = LevelWindowOf(rate);
    TFoundCut found;
    int64_t from = mode == cmCutHead ? SamplesAt(endMs, rate) : mode == cmCutBoth ? SamplesAt(startMs, rate) : 0;
    int64_t to = mode == cmCutTail ? end - SamplesAt(endMs, rate) : mode == cmCutBoth ? SamplesAt(endMs, rate) : end;
    from = std::clamp<int64_t>(from, 0, end);
    to = std::clamp<int64_t>(to, 0, end);

    // The times the clips give in place of those typed.
    std::optional<TLandedEdge> start;
    std::optional<TLandedEdge> stop;
    if (options.Clips.After && mode != cmCutTail) {
        const TClipPoint clipEnd = FindClip(audio, *options.Clips.After, ceFirstEnd, options.Clips.SearchMinutes);
        from = clipEnd.Sample;
        start = TLandedEdge{true, from, ClipFoundText(ceFirstEnd, clipEnd, SampleText(from, rate))};
    }
    if (options.Clips.Before && mode != cmCutHead) {
        const TClipPoint begin = FindClip(audio, *options.Clips.Before, ceLastStart, options.Clips.SearchMinutes);
        to = begin.Sample;
        stop = TLandedEdge{false, to, ClipFoundText(ceLastStart, begin, SampleText(to, rate))};
    }
    if (start && stop && to <= from) {
        throw Exception("the clip to cut before starts at " + SampleText(to, rate) + ", not after the clip to cut after ends, at "
                        + SampleText(from, rate) + "; nothing written");
    }
    // The times, each moved to a pause; the input's own start and end stay.
    const auto then = [](const std::optional<TLandedEdge>& before, TLandedEdge edge) {
        if (before)
            edge.Why = before->Why + "; then " + edge.Why;
        return edge;
    };
    if (options.SnapMs > 0) {
        if (mode != cmCutTail)
            start = then(start, Snap(audio, true, from, options, window));
        if (mode != cmCutHead)
            stop = then(stop, Snap(audio, false, to, options, window));
        from = start ? start->Sample : from;
        to = stop ? stop->Sample : to;
    }
    // The silence inside them.
    if (options.TrimStart || options.TrimEnd) {
        const std::string between = " between " + SampleText(from, rate) + " and " + SampleText(to, rate);
        const std::optional<int64_t> first = FirstSoundIn(audio, from, to, options.SilenceDb, window);
        if (!first)
            throw Exception("nothing sounds above " + DbText(options.SilenceDb) + between + "; nothing written");
        const int64_t pad = SamplesAt(options.PadMs, rate);
        if (options.TrimStart) {
            const int64_t trimmed = std::max(from, *first - pad);
            const std::string why = trimmed > *first - pad
                ? "the first sound above " + DbText(options.SilenceDb) + " is at " + SampleText(*first, rate) + ", less than "
                      + std::to_string(options.PadMs) + " ms after the start: nothing trimmed"
                : std::to_string(options.PadMs) + " ms before the first sound above " + DbText(options.SilenceDb) + " at "
                      + SampleText(*first, rate);
            start = TLandedEdge{true, trimmed, (start ? start->Why + "; then " : std::string()) + why};
            from = trimmed;
        }
        if (options.TrimEnd) {
            const std::optional<int64_t> last = LastSoundIn(audio, *first, to, options.SilenceDb, window);
            const int64_t sound = last.value_or(*first + 1);
            const int64_t trimmed = std::min(to, sound + pad);
            const std::string why = trimmed < sound + pad
                ? "the last sound above " + DbText(options.SilenceDb) + " ends at " + SampleText(sound, rate) + ", less than "
                      + std::to_string(options.PadMs) + " ms before the end: nothing trimmed"
                : std::to_string(options.PadMs) + " ms after the last sound above " + DbText(options.SilenceDb)
                      + ", which ends at " + SampleText(sound, rate);
            stop = TLandedEdge{false, trimmed, (stop ? stop->Why + "; then " : std::string()) + why};
            to = trimmed;
        }
    }
    // The frame cut keeps whole frames: a start moves back to its frame's start, an end on to its
    // frame's end.
    if (!options.Exact) {
        if (start && audio.FrameStartAt(from) != from) {
            start->Why += "; moved back to its frame's start, " + SampleText(audio.FrameStartAt(from), rate);
        }
        if (stop && to > 0 && audio.FrameEndAt(to - 1) != to)
            stop->Why += "; moved on to its frame's end, " + SampleText(audio.FrameEndAt(to - 1), rate);
        from = audio.FrameStartAt(from);
        to = to > from ? audio.FrameEndAt(to - 1) : from;
    }
    found.Span = {from, to};
    if (start)
        found.Edges.push_back({true, from, start->Why});
    if (stop)
        found.Edges.push_back({false, to, stop->Why});
    return found;
}

TFrameTimes FrameTimesOf(const TSampleSpan& span, const TPlayedAudio& audio, TStream& input)
{
    // The frame step's time before the first audio frame (a header frame it takes for audio
    // counts), then each frame's added as it adds it.
    input.SetPosition(0);
    double elapsed = 0.0;
    const int64_t first = audio.FirstFrameOffset();
    while (input.Position() < first && input.Position() < input.Size() - 4) {
        int32_t length = 0;
        double duration = 0.0;
        ReadMp3Frame(input, length, duration);
        elapsed += duration;
    }
    const int64_t spf = audio.SamplesPerFrame();
    const int64_t firstKept = (span.From + audio.Skip()) / spf;
    const int64_t lastKept = span.To > span.From ? (span.To - 1 + audio.Skip()) / spf : firstKept - 1;
    const double duration = 1000.0 * static_cast<double>(spf) / audio.SampleRate();
    TFrameTimes times{0, INT32_MAX};
    for (int64_t k = 0; k <= lastKept + 1 && k < audio.Frames(); ++k) {
        if (k == firstKept && k > 0)
            times.StartMs = static_cast<int32_t>(std::min<double>(std::floor(elapsed), INT32_MAX));
        if (k == lastKept + 1)
            times.EndMs = static_cast<int32_t>(std::min<double>(std::ceil(elapsed) - 1, INT32_MAX));
        elapsed += duration;
    }
    input.SetPosition(0);
    return times;
}
