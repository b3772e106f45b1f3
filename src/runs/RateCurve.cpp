/*
 * Folds timed reads into a bounded list of points and marked files into a bounded list of marks.
 * Add advances the position that marks refer to, so a caller takes Position before a file's first
 * bytes and hands it to Mark after the last. A list that reaches twice its limit is halved by
 * MergePairs and its span doubled, so later entries gather as many parts as the merged ones hold.
 */
#include "runs/RateCurve.h"

#include <algorithm>
#include <utility>

namespace kelvaro {
namespace {

// Halves `items` by merging each pair of neighbours into the first.
template <class T, class F>
void MergePairs(std::vector<T>& items, F merge) {
    // Compacts in place: out never passes i, so no unread item is overwritten. An odd last item is
    // kept unmerged.
    std::size_t out = 0;
    for (std::size_t i = 0; i < items.size(); i += 2) {
        T item = std::move(items[i]);
        if (i + 1 < items.size()) merge(item, items[i + 1]);
        items[out++] = std::move(item);
    }
    items.resize(out);
}

}  // namespace

void TRateCurve::Clear() {
    FPoints.clear();
    FMarks.clear();
    FPointSpan = 1;
    FMarkSpan = 1;
    FPosition = 0;
    // Counts on instead of returning to 0, so a view that remembers the last version notices the
    // clearing too.
    ++FVersion;
}

namespace {

void MergePoint(TRatePoint& a, TRatePoint& b) {
    a.Bytes += b.Bytes;
    a.Micros += b.Micros;
    a.Parts += b.Parts;
    // On equal rates the earlier stretch keeps its name.
    if (b.NameRate < a.NameRate) {
        a.Name = std::move(b.Name);
        a.NameRate = b.NameRate;
    }
}

void MergeMark(TRateMark& a, TRateMark& b) {
    a.Start = std::min(a.Start, b.Start);  // marks set after the walk went on come late
    a.End = std::max(a.End, b.End);
    a.Files += b.Files;
    if (b.Kind == TRateMarkKind::Failed) a.Kind = TRateMarkKind::Failed;
}

}  // namespace

void TRateCurve::Add(std::int64_t bytes, std::int64_t micros, const std::string& name) {
    if (bytes <= 0) return;
    if (micros < 1) micros = 1;  // a clock too coarse for the stretch: as fast as it can tell
    TRatePoint p;
    p.Start = FPosition;
    p.Bytes = bytes;
    p.Micros = micros;
    p.Name = name;
    p.NameRate = p.Rate();
    FPosition += bytes;
    ++FVersion;
    // With a span of 2, a point of one part takes the next stretch whatever its time; a point of
    // two parts takes it only if both last under 20000 microseconds.
    const bool join = !FPoints.empty() &&
                      (FPoints.back().Parts < FPointSpan ||
                       (micros < kShortRateMicros && FPoints.back().Micros < kShortRateMicros));
    if (join) {
        MergePoint(FPoints.back(), p);
        return;
    }
    FPoints.push_back(std::move(p));
    if (FPoints.size() < 2 * kMostRatePoints) return;
    MergePairs(FPoints, MergePoint);
    FPointSpan *= 2;
}

void TRateCurve::Mark(std::int64_t start, TRateMarkKind kind, const std::string& name) {
    MarkRange(start, FPosition, kind, name);
}

void TRateCurve::MarkRange(std::int64_t start, std::int64_t end, TRateMarkKind kind, const std::string& name) {
    TRateMark m;
    m.Start = start;
    m.End = end;
    m.Kind = kind;
    m.Name = name;
    ++FVersion;
    if (!FMarks.empty() && FMarks.back().Files < FMarkSpan) {
        MergeMark(FMarks.back(), m);
        return;
    }
    FMarks.push_back(std::move(m));
    if (FMarks.size() < 2 * kMostRateMarks) return;
    MergePairs(FMarks, MergeMark);
    FMarkSpan *= 2;
}

}  // namespace kelvaro
