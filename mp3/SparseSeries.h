// SPDX-License-Identifier: GPL-3.0-or-later
// A bounded sample of a long walk: entries at keys at least `spacing` apart; when it is full,
// every other entry goes and the spacing doubles. Memory stays fixed for any length. Keys are
// added in rising order; where every key is offered (0, 1, 2, ...), the entries stand at exactly
// the multiples of the spacing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

template <class TValue>
class TSparseSeries {
public:
    TSparseSeries(int64_t spacing, size_t maxEntries) : spacing_(spacing), maxEntries_(maxEntries) {}

    bool Due(int64_t key) const { return key >= NextDue(); }
    // The least key that is due.
    int64_t NextDue() const { return entries_.empty() ? std::numeric_limits<int64_t>::min() : entries_.back().first + spacing_; }

    void Add(int64_t key, TValue value)
    {
        if (entries_.size() == maxEntries_) {
            for (size_t k = 0; k < maxEntries_ / 2; ++k)
                entries_[k] = std::move(entries_[2 * k]);
            entries_.resize(maxEntries_ / 2);
            spacing_ *= 2;
        }
        entries_.emplace_back(key, std::move(value));
    }

    // The last entry at key or before; there must be one.
    const TValue& AtOrBefore(int64_t key) const
    {
        const auto after = std::upper_bound(entries_.begin(), entries_.end(), key,
                                            [](int64_t k, const auto& entry) { return k < entry.first; });
        return (after - 1)->second;
    }

    // Forgets the entries at key and after.
    void DropFrom(int64_t key)
    {
        while (!entries_.empty() && entries_.back().first >= key)
            entries_.pop_back();
    }

    const std::vector<std::pair<int64_t, TValue>>& Entries() const { return entries_; }
    int64_t Spacing() const { return spacing_; }

private:
    int64_t spacing_;
    size_t maxEntries_;
    std::vector<std::pair<int64_t, TValue>> entries_;
};
