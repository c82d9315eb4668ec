// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ClipMatch.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>

namespace {

constexpr int32_t kCoarseRate = 4000;          // Hz, about: the search rate over a whole step
constexpr float kPreEmphasis = 0.9f;           // y[k] = x[k] - 0.9 x[k-1] at the coarse rate: less bass
constexpr int kFineReachSteps = 2;             // the fine pass looks this many coarse steps either side
constexpr double kQuietWindow = 1e-12;         // mean square below which a window scores 0 (digital silence)

// The coarse step at a rate: whole samples, so that the clip and the searched audio, at one
// rate, are filtered and picked alike.
int32_t CoarseStep(int32_t rate)
{
    return std::max<int32_t>(1, static_cast<int32_t>(std::lround(static_cast<double>(rate) / kCoarseRate)));
}

// Three moving averages of `step` samples in a row (a quadratic B-spline, 3 x step - 2 taps),
// kept every `step` samples: a low-pass with zeros at each multiple of the coarse rate, a few
// operations a sample. Then the pre-emphasis. Coarse sample k covers input samples k x step on.
void CoarseOf(const float* samples, size_t count, int32_t step, std::vector<float>& coarse)
{
    std::vector<double> box(1, 1.0);
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<double> wider(box.size() + static_cast<size_t>(step) - 1, 0.0);
        for (size_t i = 0; i < box.size(); ++i)
            for (int32_t j = 0; j < step; ++j)
                wider[i + static_cast<size_t>(j)] += box[i] / step;
        box = std::move(wider);
    }
    // Taps padded to whole lanes of 8 with zeros, summed lane by lane: the compiler may then keep
    // the 8 sums in one vector register.
    constexpr size_t kLanes = 8;
    const size_t length = box.size();
    std::vector<float> taps((length + kLanes - 1) / kLanes * kLanes, 0.0f);
    std::copy(box.begin(), box.end(), taps.begin());
    coarse.clear();
    if (count < taps.size())
        return;
    coarse.resize((count - taps.size()) / static_cast<size_t>(step) + 1);
    for (size_t k = 0; k < coarse.size(); ++k) {
        const float* x = samples + k * static_cast<size_t>(step);
        float lanes[kLanes] = {};
        for (size_t j = 0; j < taps.size(); j += kLanes)
            for (size_t l = 0; l < kLanes; ++l)
                lanes[l] += taps[j + l] * x[j + l];
        float sum = 0.0f;
        for (float lane : lanes)
            sum += lane;
        coarse[k] = sum;
    }
    for (size_t k = coarse.size(); k-- > 1;)
        coarse[k] -= kPreEmphasis * coarse[k - 1];
    if (!coarse.empty())
        coarse[0] = 0.0f;
}

struct TFftFree {
    void operator()(kiss_fftr_state* cfg) const { kiss_fftr_free(cfg); }
};
using TFft = std::unique_ptr<kiss_fftr_state, TFftFree>;

TFft MakeFft(size_t size, bool inverse)
{
    TFft cfg(kiss_fftr_alloc(static_cast<int>(size), inverse ? 1 : 0, nullptr, nullptr));
    if (!cfg)
        throw std::bad_alloc();
    return cfg;
}

double SumOfSquares(const float* x, size_t count)
{
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return sum;
}

// Normalised cross-correlation of a zero-mean clip with one window of the searched audio.
double ScoreAt(const float* clip, double clipSquares, const float* window, size_t count)
{
    double dot = 0.0;
    double windowSquares = 0.0;
    for (size_t i = 0; i < count; ++i) {
        dot += static_cast<double>(clip[i]) * window[i];
        windowSquares += static_cast<double>(window[i]) * window[i];
    }
    if (windowSquares <= kQuietWindow * static_cast<double>(count) || clipSquares <= 0.0)
        return 0.0;
    return dot / std::sqrt(clipSquares * windowSquares);
}

} // namespace

// The clip at one search rate: at that rate for the fine pass, at its coarse rate as the
// spectrum the overlap-save blocks are multiplied by.
struct TClipMatcher::TAtRate {
    int32_t Step = 1;
    std::vector<float> Fine;              // zero mean
    double FineSquares = 0.0;
    size_t CoarseCount = 0;
    double CoarseSquares = 0.0;
    size_t Block = 0;                     // FFT size
    std::vector<kiss_fft_cpx> Spectrum;   // the zero-mean coarse clip's, conjugated
    TFft Forward;
    TFft Inverse;
};

struct TClipMatcher::TWork {
    std::vector<float> Coarse;
    std::vector<double> Squares;
    std::vector<float> Score;
    std::vector<float> Block;
    std::vector<kiss_fft_cpx> Spectrum;
};

TClipMatcher::TClipMatcher(const float* samples, size_t count, int32_t rate)
    : Rate_(rate)
{
    // Near-silence at the edges is no part of the clip: a pause before or after the sound, the
    // encoder's delay and padding that a file without a gapless tag decodes to. The delay also
    // carries the pre-echo of the first sound (an MP3 spreads an onset over its window), up to
    // about -40 dB: the start is looked for above that.
    float peak = 0.0f;
    for (size_t i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(samples[i]));
    size_t first = 0;
    while (first < count && std::abs(samples[first]) <= peak * kClipStartQuiet)
        ++first;
    size_t end = count;
    while (end > first && std::abs(samples[end - 1]) <= peak * kClipEndQuiet)
        --end;
    Samples_.assign(samples + first, samples + end);
    if (rate <= 0 || static_cast<int64_t>(Samples_.size()) * 1000 < static_cast<int64_t>(kShortestClipMs) * rate)
        throw std::invalid_argument("clip shorter than 1 s");
}

TClipMatcher::~TClipMatcher() = default;

int64_t TClipMatcher::LengthAt(int32_t rate) const
{
    return std::llround(static_cast<double>(Samples_.size()) * rate / Rate_);
}

const TClipMatcher::TAtRate& TClipMatcher::AtRate(int32_t rate) const
{
    std::unique_ptr<TAtRate>& slot = AtRate_[rate];
    if (slot)
        return *slot;
    auto at = std::make_unique<TAtRate>();
    at->Step = CoarseStep(rate);
    at->Fine = ResamplePcm(Samples_.data(), Samples_.size(), Rate_, rate);
    double mean = 0.0;
    for (float v : at->Fine)
        mean += v;
    mean /= static_cast<double>(at->Fine.size());
    for (float& v : at->Fine)
        v -= static_cast<float>(mean);
    at->FineSquares = SumOfSquares(at->Fine.data(), at->Fine.size());

    std::vector<float> coarse;
    CoarseOf(at->Fine.data(), at->Fine.size(), at->Step, coarse);
    double coarseMean = 0.0;
    for (float v : coarse)
        coarseMean += v;
    coarseMean /= static_cast<double>(std::max<size_t>(coarse.size(), 1));
    for (float& v : coarse)
        v -= static_cast<float>(coarseMean);
    at->CoarseCount = coarse.size();
    at->CoarseSquares = SumOfSquares(coarse.data(), coarse.size());
    // Blocks of 4 to 8 clip lengths: three quarters and more of each block's correlations are new.
    at->Block = std::max<size_t>(8192, std::bit_ceil(coarse.size()) * 4);
    at->Forward = MakeFft(at->Block, false);
    at->Inverse = MakeFft(at->Block, true);
    coarse.resize(at->Block, 0.0f);
    at->Spectrum.resize(at->Block / 2 + 1);
    kiss_fftr(at->Forward.get(), coarse.data(), at->Spectrum.data());
    for (kiss_fft_cpx& c : at->Spectrum)
        c.i = -c.i;
    slot = std::move(at);
    return *slot;
}

TClipFind TClipMatcher::Find(const TPcmSpan& search, TClipEdge edge, double threshold) const
{
    TClipFind result;
    const TAtRate& at = AtRate(search.Rate);
    if (search.Count < at.Fine.size() || at.CoarseCount == 0)
        return result;

    // Coarse pass: score[t] for the clip at coarse lag t, by overlap-save blocks.
    if (!Work_)
        Work_ = std::make_unique<TWork>();
    std::vector<float>& coarse = Work_->Coarse;
    CoarseOf(search.Samples, search.Count, at.Step, coarse);
    if (coarse.size() < at.CoarseCount)
        return result;
    const size_t lags = coarse.size() - at.CoarseCount + 1;
    std::vector<double>& squares = Work_->Squares;   // running sums of the squares
    squares.resize(coarse.size() + 1);
    squares[0] = 0.0;
    for (size_t k = 0; k < coarse.size(); ++k)
        squares[k + 1] = squares[k] + static_cast<double>(coarse[k]) * coarse[k];
    std::vector<float>& score = Work_->Score;
    score.assign(lags, 0.0f);
    const size_t fresh = at.Block - at.CoarseCount + 1;    // valid correlations per block
    std::vector<float>& block = Work_->Block;
    block.resize(at.Block);
    std::vector<kiss_fft_cpx>& spectrum = Work_->Spectrum;
    spectrum.resize(at.Block / 2 + 1);
    for (size_t from = 0; from < lags; from += fresh) {
        const size_t have = std::min(at.Block, coarse.size() - from);
        std::copy_n(coarse.begin() + static_cast<std::ptrdiff_t>(from), have, block.begin());
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(have), block.end(), 0.0f);
        kiss_fftr(at.Forward.get(), block.data(), spectrum.data());
        for (size_t i = 0; i < spectrum.size(); ++i) {
            const kiss_fft_cpx a = spectrum[i];
            const kiss_fft_cpx b = at.Spectrum[i];
            spectrum[i] = {a.r * b.r - a.i * b.i, a.r * b.i + a.i * b.r};
        }
        kiss_fftri(at.Inverse.get(), spectrum.data(), block.data());
        const size_t count = std::min(fresh, lags - from);
        for (size_t t = 0; t < count; ++t) {
            const size_t lag = from + t;
            const double windowSquares = squares[lag + at.CoarseCount] - squares[lag];
            if (windowSquares > kQuietWindow * static_cast<double>(at.CoarseCount))
                score[lag] = static_cast<float>(block[t] / static_cast<double>(at.Block)
                                                / std::sqrt(at.CoarseSquares * windowSquares));
        }
    }

    // The occurrence: the first (or last) lag that reaches the threshold, then the best lag
    // within one clip length after (before) it, its peak.
    const auto best = std::max_element(score.begin(), score.end());
    result.Score = *best;
    size_t peak = 0;
    if (edge == ceFirstEnd) {
        const auto first = std::find_if(score.begin(), score.end(), [&](float s) { return s >= threshold; });
        if (first == score.end())
            return result;
        const auto last = score.end() - first > static_cast<std::ptrdiff_t>(at.CoarseCount)
                        ? first + static_cast<std::ptrdiff_t>(at.CoarseCount) : score.end();
        peak = static_cast<size_t>(std::max_element(first, last) - score.begin());
    } else {
        const auto last = std::find_if(score.rbegin(), score.rend(), [&](float s) { return s >= threshold; });
        if (last == score.rend())
            return result;
        const auto first = score.rend() - last > static_cast<std::ptrdiff_t>(at.CoarseCount)
                         ? last + static_cast<std::ptrdiff_t>(at.CoarseCount) : score.rend();
        peak = static_cast<size_t>(score.rend() - std::max_element(last, first) - 1);
    }

    // Fine pass at the search rate, around the coarse peak.
    const int64_t reach = static_cast<int64_t>(kFineReachSteps) * at.Step;
    const int64_t lastLag = static_cast<int64_t>(search.Count - at.Fine.size());
    const int64_t centre = static_cast<int64_t>(peak) * at.Step;
    int64_t fineLag = centre;
    double fineScore = -2.0;
    for (int64_t lag = std::max<int64_t>(0, centre - reach); lag <= std::min(lastLag, centre + reach); ++lag) {
        const double s = ScoreAt(at.Fine.data(), at.FineSquares, search.Samples + lag, at.Fine.size());
        if (s > fineScore) {
            fineScore = s;
            fineLag = lag;
        }
    }
    result.Found = true;
    result.Score = score[peak];
    result.Start = search.First + fineLag;
    result.Sample = edge == ceFirstEnd ? result.Start + static_cast<int64_t>(at.Fine.size()) : result.Start;
    return result;
}

std::vector<float> ResamplePcm(const float* samples, size_t count, int32_t from, int32_t to)
{
    if (from == to)
        return std::vector<float>(samples, samples + count);
    const size_t outCount = static_cast<size_t>(std::llround(static_cast<double>(count) * to / from));
    std::vector<float> out(outCount, 0.0f);
    // The kernel in input samples: sinc of the cut-off, Blackman window over 16 zero crossings
    // each side.
    constexpr int kCrossings = 16;
    const double cutoff = 0.95 * std::min(from, to) / from;            // of the input's Nyquist
    const double halfWidth = kCrossings / cutoff;                      // input samples
    const auto kernel = [&](double d) {
        d = std::abs(d);
        if (d >= halfWidth)
            return 0.0;
        const double x = std::numbers::pi * cutoff * d;
        const double sinc = d == 0.0 ? 1.0 : std::sin(x) / x;
        const double w = d / halfWidth;
        return cutoff * sinc * (0.42 + 0.5 * std::cos(std::numbers::pi * w) + 0.08 * std::cos(2 * std::numbers::pi * w));
    };
    // Output k lies at input position k x from / to; its place between two input samples comes
    // round every to / gcd outputs (147 from 48 to 44.1 kHz), so each such phase's taps are
    // worked out once.
    const int64_t g = std::gcd(from, to);
    const int64_t phases = to / g;
    const int64_t advance = from / g;   // input samples per round of phases
    const auto reach = static_cast<int64_t>(std::ceil(halfWidth));
    const int64_t taps = 2 * reach;
    std::vector<float> table(static_cast<size_t>(phases * taps));
    for (int64_t p = 0; p < phases; ++p) {
        const double u = static_cast<double>(p) * from / to;
        const int64_t first = (p * from) / to - reach + 1;
        for (int64_t j = 0; j < taps; ++j)
            table[static_cast<size_t>(p * taps + j)] = static_cast<float>(kernel(u - static_cast<double>(first + j)));
    }
    for (size_t k = 0; k < outCount; ++k) {
        const int64_t round = static_cast<int64_t>(k) / phases;
        const int64_t p = static_cast<int64_t>(k) % phases;
        const int64_t first = round * advance + (p * from) / to - reach + 1;   // floor: all non-negative
        const float* w = table.data() + p * taps;
        float sum = 0.0f;
        if (first >= 0 && first + taps <= static_cast<int64_t>(count)) {
            const float* x = samples + first;
            for (int64_t j = 0; j < taps; ++j)
                sum += w[j] * x[j];
        } else {
            for (int64_t j = 0; j < taps; ++j) {
                const int64_t i = first + j;
                if (i >= 0 && i < static_cast<int64_t>(count))
                    sum += w[j] * samples[i];
            }
        }
        out[k] = sum;
    }
    return out;
}
