// SPDX-License-Identifier: GPL-3.0-or-later
#include "mp3/service/ClipSearch.h"

#include "mp3/extras/Decode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

// The audio is searched a minute at a time (about 10 MB of samples at 44.1 kHz), each piece
// decoded with two clip lengths and a second more after it, so that an occurrence that starts in
// the piece lies whole in what was decoded, with the peak's neighbours.
constexpr int32_t kPieceSeconds = 60;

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
    // The first occurrence: pieces from the front, an occurrence taken from the piece it starts
    // in. The last: pieces from the back, one taken from the piece it ends in.
    if (edge == ceFirstEnd) {
        for (int64_t from = lo; from < hi; from += piece) {
            const int64_t to = std::min(hi, from + piece + overlap);
            audio.Decode(from, to, pcm);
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
            audio.Decode(from, to, pcm);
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
