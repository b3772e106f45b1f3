// FFileList: the ordered checksum list, one entry (name, record) per file. Names are raw
// bytes, the file name without folder; they may repeat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileData.h"

namespace kelvaro {
namespace platform {
class TCollation;
}

class TFileList {
public:
    TFileList();  // the user's locale collation
    explicit TFileList(const platform::TCollation& collation);
    ~TFileList();
    TFileList(const TFileList&) = delete;
    TFileList& operator=(const TFileList&) = delete;

    int Count() const;
    // index in 0 .. Count()-1, else std::out_of_range.
    const std::string& Name(int index) const;
    TFileData& Record(int index);              // fields may be changed in place
    const TFileData& Record(int index) const;

    // Sorted: an entry goes in front of all entries whose names collate equal (user locale,
    // case ignored). Unsorted: appended. Setting false->true sorts what is there.
    bool Sorted() const;
    void SetSorted(bool sorted);

    // In sorted mode adds are collected and put in place when the list is next read (Name,
    // Record, FindEntry, switching Sorted off); the order is exactly the one that adding one
    // by one gives, at O(log n) amortised instead of O(n) per add.
    void Add(std::string name, const TFileData& record);
    // The same, for a caller that has already computed the name's sort key with this list's
    // collation (a folder walk sorts by the same keys): the key is not computed twice.
    void Add(std::string name, const TFileData& record, std::string_view sortKey);
    const platform::TCollation& Collation() const { return FCollation; }
    void Clear();

    // Index of the first entry whose name equals the file-name part of filePath (after the
    // last "/"), ASCII letters compared without case, and whose Size equals fileSize; -1.
    // Answered from a hash index kept in step with the list. A record handed out for change
    // (the non-const Record) is noted with its Size; if that Size has changed by the next
    // lookup, the index is built anew, so the answer stays that of a pass in index order.
    std::int32_t FindEntry(const std::string& filePath, std::int64_t fileSize) const;

    // Sorted adds wait in a batch until the list is read, or until the batch holds as many
    // entries as the ordered part (and at least this many). Tuning and tests only.
    void SetMinMergeBatch(std::size_t entries) { FMinMergeBatch = entries ? entries : 1; }

private:
    struct TEntry {
        std::string Name;
        TFileData Data;
    };
    // A pending entry's collation key, in the key arena.
    struct TKeyRef {
        const unsigned char* Data;
        std::uint32_t Length;
    };
    // One slot of the FindEntry index: the list position + 1 (0: empty), the entry's id (so
    // that a lookup need not go through the order) and 32 hash bits.
    struct TSlot {
        std::uint32_t Position1;
        std::uint32_t Id;
        std::uint32_t Tag;
    };

    static constexpr std::size_t kChunkShift = 12;  // 4096 entries per storage chunk
    static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkShift;
    static constexpr std::size_t kKeyChunkMin = std::size_t{4} << 10;
    static constexpr std::size_t kKeyChunkMax = std::size_t{1} << 20;

    TEntry& Stored(std::uint32_t id) const {
        return FChunks[id >> kChunkShift][id & (kChunkSize - 1)];
    }
    std::uint32_t Store(std::string&& name, const TFileData& record);
    void MergePending() const;
    void SortAll();
    void ReleaseKeys() const;
    TKeyRef AddKey(std::string_view key) const;
    void ResetIndex() const;
    void CatchUpIndex() const;
    void GrowIndex(std::size_t capacity) const;

    // Entries live in fixed chunks and never move (records stay put while the list grows);
    // the order is a permutation of their ids. A chunk is raw storage in which entries are
    // made one by one, so that its unused part costs no memory.
    mutable std::vector<TEntry*> FChunks;
    std::uint32_t FStored = 0;
    mutable std::vector<std::uint32_t> FOrder;

    const platform::TCollation& FCollation;
    bool FSorted = true;
    // Sorted adds not yet in FOrder: the ids FPendingFirst .. FStored-1, with their keys.
    mutable std::uint32_t FPendingFirst = 0;
    mutable std::vector<TKeyRef> FPendingKeys;
    mutable std::vector<std::unique_ptr<unsigned char[]>> FKeyChunks;
    mutable std::size_t FKeyChunkSize = 0;
    mutable std::size_t FKeyChunkUsed = 0;
    mutable std::string FKeyScratch;
    std::size_t FMinMergeBatch = 65536;

    // Records handed out for change since the last lookup, with the Size each had then.
    struct TTouched {
        std::uint32_t Id;
        std::int64_t Size;
    };
    void CheckTouchedSizes() const;
    mutable std::vector<TTouched> FTouched;
    mutable bool FTouchedOverflow = false;  // too many to keep: check every indexed entry

    // FindEntry's hash index over the positions 0 .. FIndexed-1 of FOrder.
    mutable std::vector<TSlot> FIndex;
    mutable std::size_t FIndexUsed = 0;
    mutable std::size_t FIndexed = 0;
};

}  // namespace kelvaro
