// SPDX-License-Identifier: GPL-3.0-or-later
// The tail cut of a file into a file in one walk over the input.
//
// It exists for one benchmark figure (bench/run.sh): a tail cut as fast as a head cut, about
// 1.0-1.2 × cp of the whole input, where the defined cut (total the input, then walk it again
// to copy) costs two reads of the input. A tail cut needs the total before it knows its limit,
// so this walk totals the input and, as it goes, writes the audio frames that the total foreseen
// so far keeps, straight from the read buffer. Once the total is known, the copy pass is replayed
// from the last point along the walk that the tail limit keeps: it finds the frames written ahead
// in the output and counts them, copies any kept frame after them, and the output is cut back to
// the frames kept. Whatever was written ahead, the output ends as the copy pass leaves it: a wrong
// guess costs time, never bytes, results or errors. Cut.FileToFileMatchesTheFrameByFrameCopy holds
// it to the frame-by-frame cut.
#include "mp3/FrameWalk.h"
#include "mp3/SparseSeries.h"

#include <limits>

namespace mp3walk {

namespace {

// Points along the written frames, one at the first step after every 64 KiB at first, so that
// the step at the tail limit is found again by a short walk; few on any input.
class TWalkPoints {
public:
    bool Due(int64_t position) const { return points_.Due(position); }
    int64_t NextDue() const { return points_.NextDue(); }
    void Add(const TWalkPoint& point) { points_.Add(point.Position, point); }

    // End when the tail limit keeps its step, else the last point whose step it keeps; none when
    // the first step already stops the copy pass. The elapsed time never falls along the walk, so
    // points past end, if any, are not kept either.
    const TWalkPoint* LastKept(const TWalkPoint& end, double tailLimit) const
    {
        if (end.Elapsed < tailLimit)
            return &end;
        const auto& points = points_.Entries();
        for (auto point = points.rbegin(); point != points.rend(); ++point) {
            if (point->second.Elapsed < tailLimit)
                return &point->second;
        }
        return nullptr;
    }

private:
    TSparseSeries<TWalkPoint> points_{64 * 1024, 4096};
};

// Whether the frame that starts at `elapsed` is likely kept: the total foreseen from the time
// per audio byte so far.
bool LikelyKept(double elapsed, int64_t audioBytes, int64_t bytesLeft, int32_t endMs)
{
    if (audioBytes == 0 || elapsed == 0.0)
        return true;
    return elapsed < ForeseeTotal(elapsed, audioBytes, bytesLeft) - endMs;
}

class TOneWalk {
public:
    TOneWalk(int32_t endMs, TFileStream& input, TFileStream& output, TFrameSink* sink)
        : endMs_(endMs), input_(input), output_(output), sink_(sink), outputStart_(output.Position())
    {
        kept_.OutputLength = outputStart_;
        runFrom_.Kept = kept_;
        run_.Output = &output;
    }

    TCutResult Cut()
    {
        try {
            Walk();
        } catch (...) {
            // The copy pass would not have begun: the walk's errors leave the output empty.
            CutBackQuietly(TKeptFrames{0, 0, outputStart_, {}, {}});
            throw;
        }
        const int64_t tailLimit = static_cast<int64_t>(sum_) - endMs_;   // the total, truncated toward zero
        const TWalkPoint* from = points_.LastKept(written_, static_cast<double>(tailLimit));
        if (from == nullptr) {
            // The first step stops the copy pass.
            CutBackTo(TKeptFrames{0, 0, outputStart_, {}, {}});
            input_.SetPosition(0);
            TCutResult none = ResultOf(0, {}, sum_ > 0.0);
            none.OutOfSyncAt = outOfSyncAt_;
            return none;
        }
        TCopyPass<TFileStream> pass{{cmCutTail, 0, endMs_, tailLimit}, input_, &output_, sink_};
        int64_t position = 0;
        try {
            position = pass.Run(*from, written_.Position, prefixLength_);
        } catch (...) {
            CutBackQuietly(pass.Kept);   // the frames before the error stay, none written ahead after them
            throw;
        }
        CutBackTo(pass.Kept);
        TCutResult result = ResultOf(position, pass.Kept, sum_ > 0.0, pass.CutShort);
        result.OutOfSyncAt = outOfSyncAt_;
        return result;
    }

private:
    void Walk()
    {
        THeaderCache cache;
        input_.SetPosition(0);
        while (input_.Position() < input_.Size() - 4) {   // the size is read again before every step
            if (Sprint(cache))
                continue;
            if (writing_ && !input_.Holds(kLongestFrame)) {
                Flush();
                input_.FillBuffer();
            }
            const int64_t frameStart = input_.Position();
            if (writing_ && points_.Due(frameStart))
                points_.Add({frameStart, sum_, kept_});
            const TStep step = ScanStep(input_, cache);
            if (step.Kind == TStepKind::AudioFrame) {
                if (writing_)
                    WriteAhead({frameStart, step.FrameLength, cache.Header, sum_});
                audioBytes_ += step.FrameLength;
                input_.Seek(step.FrameLength);
            } else if (step.Kind == TStepKind::Unsynchronised && audioBytes_ == 0 && outOfSyncAt_ < 0) {
                outOfSyncAt_ = frameStart;
            }
            sum_ += step.Duration;
        }
        if (writing_) {
            Flush();
            if (writing_)
                written_ = {input_.Position(), sum_, kept_};
        }
    }

    // The steps above, taken straight from the buffer while each is a plain audio frame (as in
    // the copy pass's sprint) that is written ahead as the next frame of the pending run, with
    // no walk point due (a sink is told of it as above), or, once writing has stopped, only
    // summed. Whether it took a step.
    bool Sprint(THeaderCache& cache)
    {
        const TSprintWindow window = SprintWindow(input_);
        const int64_t base = window.Base;
        int64_t offset = 0;
        if (writing_) {
            if (window.Bytes == nullptr || !run_.Continues(base))
                return false;
            const int64_t due = std::max(points_.NextDue(), base) - base;   // the offset of the next point
            const int64_t audioBytes = audioBytes_;
            const auto more = [&](int64_t at, int32_t, double sum) {
                return at < due && LikelyKept(sum, audioBytes + at, window.Size - base - at, endMs_);
            };
            const TSprintKept kept = SprintKeep(window, cache, sink_, more, offset, sum_);
            if (kept.Frames > 0) {
                // The run grows by every byte stepped over.
                kept_.AddFollowing(kept.Frames, offset, kept.Last(window, offset));
                run_.End = base + offset;
            }
        } else {
            SprintOver(window, cache, std::numeric_limits<double>::infinity(), offset, sum_);
        }
        if (offset == 0)
            return false;
        audioBytes_ += offset;
        input_.SetPosition(base + offset);
        return true;
    }

    void WriteAhead(const TCutFrame& frame)
    {
        const int64_t size = input_.Size();
        if (RunsPastEnd(frame.Offset, frame.Length, size) || !LikelyKept(sum_, audioBytes_, size - frame.Offset, endMs_)) {
            Flush();
            if (writing_)
                StopWriting({frame.Offset, sum_, kept_});
            return;
        }
        if (sink_ == nullptr && run_.Continues(frame.Offset)) {
            kept_.Add(frame, 0);   // the busiest path: the run grows by a frame
            run_.End = frame.Offset + frame.Length;
            return;
        }
        if (sink_ != nullptr) {
            uint8_t spare[kProbeLength];
            if (!sink_->Writes(frame, FrameHead(input_, frame.Length, spare)))
                return;   // left out: the run breaks here
        }
        if (!run_.Continues(frame.Offset)) {
            Flush();
            if (!writing_)
                return;   // the run before it did not fit
            runFrom_ = {frame.Offset, sum_, kept_};
        }
        std::string prefix;
        if (sink_ != nullptr) {
            if (kept_.Frames == 0)
                prefix = sink_->Prefix(frame);
            sink_->Frame(frame);
        }
        if (kept_.Frames == 0)
            prefixLength_ = static_cast<int64_t>(prefix.size());
        kept_.Add(frame, static_cast<int64_t>(prefix.size()));
        run_.Extend(input_, frame.Offset, frame.Length, std::move(prefix));
    }

    // Written ahead, a frame may find the output full although the copy pass would never write
    // it: writing stops before its run, and the copy pass replayed after the walk meets the
    // error if it is one.
    void Flush()
    {
        const int64_t resume = input_.Position();
        try {
            run_.Flush(input_);
        } catch (const EStreamError&) {
            run_.Drop();
            input_.SetPosition(resume);
            CutBackTo(runFrom_.Kept);
            output_.ForgetFailedWrite();   // the bytes written ahead are gone; the copy pass may need them after all
            StopWriting(runFrom_);
        }
    }

    void StopWriting(const TWalkPoint& at)
    {
        writing_ = false;
        written_ = at;
        kept_ = at.Kept;
    }

    void CutBackTo(const TKeptFrames& kept)
    {
        if (output_.Size() > kept.OutputLength)
            output_.SetSize(kept.OutputLength);
        if (sink_ != nullptr)
            sink_->CutBack(kept.Frames, kept.Bytes);
    }

    // On the way out with an error: that error is the one to report.
    void CutBackQuietly(const TKeptFrames& kept) noexcept
    {
        try {
            CutBackTo(kept);
        } catch (const std::exception&) {
        }
    }

    const int32_t endMs_;
    TFileStream& input_;
    TFileStream& output_;
    TFrameSink* const sink_;
    const int64_t outputStart_;       // the output's end before the cut
    double sum_ = 0.0;                // elapsed before each step; after the walk the total
    int64_t audioBytes_ = 0;
    int64_t outOfSyncAt_ = -1;        // the first bytes out of sync before any audio frame
    bool writing_ = true;
    TKeptFrames kept_;                // the frames written ahead, the pending run's included
    int64_t prefixLength_ = 0;        // the sink's prefix in front of the first of them
    TKeptRun run_;
    TWalkPoint runFrom_{0, 0.0, {}};  // before the pending run's first frame
    TWalkPoint written_;              // the first frame not written ahead, or the walk's end
    TWalkPoints points_;
};

} // namespace

TCutResult CutTailInOneWalk(int32_t endMs, TFileStream& input, TFileStream& output, TFrameSink* sink)
{
    return TOneWalk(endMs, input, output, sink).Cut();
}

} // namespace mp3walk
