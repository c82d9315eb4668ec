// SPDX-License-Identifier: GPL-3.0-or-later
#include "mp3/service/SplitPieces.h"

#include "mp3/extras/ExactCut.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace {

// "25.000 s"
std::string SecondsText(int64_t ms)
{
    std::string fraction = std::to_string(ms % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    return std::to_string(ms / 1000) + "." + fraction + " s";
}

// Where an input holds audio, on the timeline its cut takes times on.
class TSplitTimeline {
public:
    TSplitTimeline(TStream& input, bool exact) : exact_(exact)
    {
        input.SetPosition(0);
        if (exact) {
            played_ = GetPlayedTimeline(input);
            lengthMs_ = played_.SampleRate > 0 ? played_.Samples * 1000 / played_.SampleRate : 0;
            return;
        }
        TStartTimes starts(starts_);
        CutMp3Frames(cmCutHead, 0, 0, input, nullptr, &starts);   // every frame, told
        input.SetPosition(0);
        lengthMs_ = GetMp3TotalTime(input);
    }

    bool HasAudio() const { return exact_ ? played_.Samples > 0 : !starts_.empty(); }
    int64_t LengthMs() const { return lengthMs_; }

    // Whether the piece from startMs up to endMs (none: to the end) holds audio: a frame that
    // starts in it, or a sample.
    bool Holds(int32_t startMs, std::optional<int32_t> endMs) const
    {
        if (exact_) {
            // Both ends go through SampleAt, so a piece whose times round to the same sample holds
            // nothing.
            const int64_t from = played_.SampleAt(startMs);
            return from < played_.Samples && (!endMs || from < played_.SampleAt(*endMs));
        }
        // The search relies on starts_ being in order. With frames at 0, 26.1 and 52.2 ms, the
        // piece from 30 to 50 finds 52.2 and is empty, while 30 to 60 holds it.
        const auto first = std::lower_bound(starts_.begin(), starts_.end(), static_cast<double>(startMs));
        return first != starts_.end() && (!endMs || *first < static_cast<double>(*endMs));
    }

private:
    class TStartTimes : public TFrameSink {
    public:
        explicit TStartTimes(std::vector<double>& starts) : starts_(starts) {}
        void Frame(const TCutFrame& frame) override { starts_.push_back(frame.StartMs); }

    private:
        std::vector<double>& starts_;
    };

    const bool exact_;
    TPlayedTimeline played_;
    std::vector<double> starts_;   // the audio frames' start times, in order
    int64_t lengthMs_ = 0;
};

// The split points after 0, increasing.
std::vector<int32_t> SplitPoints(const TSplit& split, const TSplitTimeline& timeline)
{
    std::vector<int32_t> points;
    switch (split.Kind) {
    case skNone:
        break;
    case skAt:
        // Taken as given: a point that repeats or steps back is caught in SplitPieces, where its
        // piece holds no audio.
        points = split.AtMs;
        break;
    case skEvery:
        // EveryMs must be above 0, or the point would never advance. Counting in 64 bits lets at
        // pass the int32_t limit and end the loop without overflowing.
        for (int64_t at = split.EveryMs; at <= std::numeric_limits<int32_t>::max(); at += split.EveryMs) {
            // If the last frame starts just before 60000, a split every 20000 ms gets points at
            // 20000 and 40000 and stops at 60000, so no empty last piece follows.
            if (!timeline.Holds(static_cast<int32_t>(at), std::nullopt))
                break;   // nothing left from there on
            points.push_back(static_cast<int32_t>(at));
        }
        break;
    case skCount:
        // Multiplying before dividing rounds each point down on its own, so the loss does not add
        // up: 10000 ms in 3 gives 3333 and 6666.
        for (int64_t k = 1; k < split.Count; ++k)
            points.push_back(static_cast<int32_t>(k * timeline.LengthMs() / split.Count));
        break;
    }
    return points;
}

} // namespace

std::vector<TPiece> SplitPieces(const TSplit& split, TStream& input, bool exact)
{
    const TSplitTimeline timeline(input, exact);
    input.SetPosition(0);
    // Without audio no piece could pass the check below; one cut of the whole input is returned
    // instead, and that cut reports the failure.
    if (!timeline.HasAudio())
        return {TPiece{cmCutHead, 0, 0}};
    const std::vector<int32_t> points = SplitPoints(split, timeline);
    std::vector<TPiece> pieces;
    // Points at 20000 and 40000 make three pieces: 0 to 20000, 20000 to 40000, and 40000 on.
    for (size_t k = 0; k <= points.size(); ++k) {
        const int32_t startMs = k == 0 ? 0 : points[k - 1];
        const std::optional<int32_t> endMs = k < points.size() ? std::optional<int32_t>(points[k]) : std::nullopt;
        if (!timeline.Holds(startMs, endMs)) {
            throw Exception("piece " + std::to_string(k + 1) + " of " + std::to_string(points.size() + 1) + ", from "
                            + SecondsText(startMs) + (endMs ? " to " + SecondsText(*endMs) : " on")
                            + ", would hold no audio (the input lasts " + SecondsText(timeline.LengthMs())
                            + "); nothing written");
        }
        // A head cut takes its time in the last field, so the open last piece keeps everything
        // from startMs on.
        pieces.push_back(endMs ? TPiece{cmCutBoth, startMs, *endMs} : TPiece{cmCutHead, 0, startMs});
    }
    return pieces;
}

std::string PieceFileName(const std::string& fileName, size_t piece, size_t count)
{
    const size_t dot = fileName.rfind('.');
    const size_t stemLength = dot == std::string::npos || dot == 0 ? fileName.size() : dot;
    std::string number = std::to_string(piece);
    // Wide enough for the highest number, so names sort in piece order: piece 7 is 07 of 12 and
    // 007 of 120.
    const size_t width = std::max<size_t>(2, std::to_string(count).size());
    number.insert(0, width - std::min(width, number.size()), '0');
    return fileName.substr(0, stemLength) + "-" + number + fileName.substr(stemLength);
}
