// Readers a run gave up on (a cancel, the time limit) while the system still holds reads of
// theirs: each is kept, with its buffer, until all its reads have finished, as the system may
// write into the buffer until then. One keeper per kind of reader (the sample look-ahead, the
// full read).
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "platform/io/ReadQueue.h"

namespace kelvaro {

// Sets of abandoned reads (each with its buffer, at most 32 MiB, and its queue) kept at once
// of each kind; beyond that the run waits for the oldest to finish.
inline constexpr std::size_t kMostAbandonedReadSets = 4;

// TReader offers Abandon(), Settle(int waitMs) (true once no read is in flight) and
// ReadsInFlight().
template <class TReader>
class TAbandonedReaders {
public:
    TAbandonedReaders() = default;
    TAbandonedReaders(const TAbandonedReaders&) = delete;
    TAbandonedReaders& operator=(const TAbandonedReaders&) = delete;
    // A reader still busy at the end stays allocated to the end of the process rather than
    // be handed back while the system may still write into its buffer.
    ~TAbandonedReaders() {
        for (auto& reader : FReaders)
            if (!reader->Settle(0)) KeepForever(std::move(reader));
    }

    // Lets go of `reader` without waiting for its reads: freed now when none is in flight
    // (or all have finished), kept otherwise.
    void Take(std::unique_ptr<TReader> reader) noexcept {
        if (!reader || reader->ReadsInFlight() == 0) return;
        reader->Abandon();
        if (reader->Settle(0)) return;
        try {
            FReaders.push_back(std::move(reader));
        } catch (...) {
            KeepForever(std::move(reader));
        }
    }

    // Frees the readers whose reads have all finished.
    void DropFinished() noexcept {
        std::erase_if(FReaders, [](const auto& reader) { return reader->Settle(0); });
    }

    // DropFinished, then waits for the oldest, calling `serve` at every tick, until fewer than
    // kMostAbandonedReadSets are kept or `goOn` answers false.
    template <class TGoOn, class TServe>
    void MakeRoom(TGoOn&& goOn, TServe&& serve) {
        DropFinished();
        while (FReaders.size() >= kMostAbandonedReadSets && goOn()) {
            if (FReaders.front()->Settle(platform::TReadQueue::kWaitTick))
                FReaders.erase(FReaders.begin());
            else
                serve();
        }
    }

    bool Empty() const noexcept { return FReaders.empty(); }
    unsigned ReadsInFlight() const noexcept {
        unsigned n = 0;
        for (const auto& reader : FReaders) n += reader->ReadsInFlight();
        return n;
    }

private:
    static void KeepForever(std::unique_ptr<TReader> reader) noexcept {
        static auto* const kept = new std::vector<std::unique_ptr<TReader>>();  // never freed
        try {
            kept->push_back(std::move(reader));
        } catch (...) {
            (void)reader.release();
        }
    }

    std::vector<std::unique_ptr<TReader>> FReaders;  // oldest first
};

}  // namespace kelvaro
