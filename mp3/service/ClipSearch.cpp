// SPDX-License-Identifier: GPL-3.0-or-later
#include "mp3/service/ClipSearch.h"

#include "mp3/extras/Decode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

// The audio is searched a minute at a time (about 10 MB of samples at 44.1 kHz), each piece
// with two clip lengths and a second more after it, so that an occurrence that starts in the
// piece lies whole in what is searched, with the peak's neighbours; that overlap is kept from
// one piece to the next, not decoded again.
constexpr int32_t kPieceSeconds = 60;
constexpr int32_t kFramesAtOnce = 64;   // decoded at a time into the piece

std::string ScoreText(double score)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", score);
    return text;
}

const char* ClipName(TClipEdge edge)
{
    return edge == ceFirstEnd ? "the clip to cut after" : "the clip to cut before";
}

// Played samples [from, to) into window, which holds a piece before (or after) it that it
// overlaps: the samples they share are kept, only the rest is decoded (into fresh).
void DecodeOnFrom(TPlayedAudio& audio, int64_t from, int64_t to, TDecoded& window, TDecoded& fresh)
{
    std::vector<float>& samples = window.Samples;
    const int64_t heldFrom = window.First;
    const int64_t heldTo = heldFrom + static_cast<int64_t>(samples.size());
    if (samples.empty() || to <= heldFrom || from >= heldTo || (from < heldFrom && to > heldTo)) {
        audio.Decode(from, to, window);
        return;
    }
    if (from >= heldFrom) {   // on from a piece before: its end is kept
        samples.erase(samples.begin(), samples.begin() + (from - heldFrom));
        samples.resize(static_cast<size_t>(std::min(to, heldTo) - from));
        audio.DecodeEach(heldTo, to, kFramesAtOnce, [&](const TDecoded& piece) {
            samples.insert(samples.end(), piece.Samples.begin(), piece.Samples.end());
            return true;
        });
    } else {                  // back from a piece after: its start is kept
        samples.resize(static_cast<size_t>(to - heldFrom));
        audio.Decode(from, heldFrom, fresh);
        samples.insert(samples.begin(), fresh.Samples.begin(), fresh.Samples.end());
    }
    window.First = from;
}

} // namespace

std::shared_ptr<const TClipMatcher> LoadClip(TStream& input)
{
    TDecoded clip;
    try {
        clip = DecodePlayedSamples(input);
    } catch (const EStreamError&) {
        throw;
    } catch (const Exception& error) {
        throw EClipFile(std::string("no MPEG audio to match: ") + error.what());
    }
    try {
        return std::make_shared<const TClipMatcher>(clip.Samples.data(), clip.Samples.size(), clip.SampleRate);
    } catch (const std::invalid_argument&) {
        throw EClipFile("less than a second of sound (" + std::to_string(clip.Samples.size()) + " samples at "
                        + std::to_string(clip.SampleRate) + " Hz, near-silence at its edges left out)");
    }
}

TClipPoint FindClip(TPlayedAudio& audio, const TClipMatcher& clip, TClipEdge edge, int32_t minutes)
{
    const int32_t rate = audio.SampleRate();
    const int64_t reach = static_cast<int64_t>(minutes) * 60 * rate;
    const int64_t lo = edge == ceFirstEnd ? 0 : std::max<int64_t>(0, audio.Samples() - reach);
    const int64_t hi = edge == ceFirstEnd ? std::min(audio.Samples(), reach) : audio.Samples();
    const int64_t length = clip.LengthAt(rate);
    const int64_t piece = static_cast<int64_t>(kPieceSeconds) * rate;
    const int64_t overlap = 2 * length + rate;
    double best = 0.0;
    TDecoded pcm;
    TDecoded fresh;
    // The first occurrence: pieces from the front, an occurrence taken from the piece it starts
    // in. The last: pieces from the back, one taken from the piece it ends in.
    if (edge == ceFirstEnd) {
        for (int64_t from = lo; from < hi; from += piece) {
            const int64_t to = std::min(hi, from + piece + overlap);
            DecodeOnFrom(audio, from, to, pcm, fresh);
            const TClipFind found = clip.Find({pcm.Samples.data(), pcm.Samples.size(), rate, pcm.First}, edge);
            if (found.Found && (found.Start < from + piece || to == hi))
                return {found.Sample, found.Score};
            best = std::max(best, found.Score);
            if (to == hi)
                break;
        }
    } else {
        for (int64_t to = hi; to > lo; to -= piece) {
            const int64_t from = std::max(lo, to - piece - overlap);
            DecodeOnFrom(audio, from, to, pcm, fresh);
            const TClipFind found = clip.Find({pcm.Samples.data(), pcm.Samples.size(), rate, pcm.First}, edge);
            if (found.Found && (found.Start + length > to - piece || from == lo))
                return {found.Sample, found.Score};
            best = std::max(best, found.Score);
            if (from == lo)
                break;
        }
    }
    throw Exception(std::string(ClipName(edge)) + " is not in the " + (edge == ceFirstEnd ? "first " : "last ")
                    + std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes") + ": best score "
                    + ScoreText(best) + ", a match scores " + ScoreText(kClipThreshold) + " or more; nothing written");
}

std::string ClipFoundText(TClipEdge edge, const TClipPoint& point, const std::string& at)
{
    return std::string(edge == ceFirstEnd ? "the first occurrence of " : "the last occurrence of ") + ClipName(edge)
         + (edge == ceFirstEnd ? " ends at " : " starts at ") + at + ", score " + ScoreText(point.Score);
}
