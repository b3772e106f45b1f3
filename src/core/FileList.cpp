#include "core/FileList.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>

#include "platform/text/Collation.h"
#include "platform/fs/FileSystem.h"

namespace kelvaro {
namespace {

// Sort keys order like memcmp, a shorter key first on a common prefix.
int CompareKeys(const unsigned char* a, std::size_t aLen, const unsigned char* b,
                std::size_t bLen) noexcept {
    const int c = std::memcmp(a, b, std::min(aLen, bLen));
    if (c != 0) return c;
    return aLen < bLen ? -1 : (aLen > bLen ? 1 : 0);
}

int CompareKeys(const std::string& a, const unsigned char* b, std::size_t bLen) noexcept {
    return CompareKeys(reinterpret_cast<const unsigned char*>(a.data()), a.size(), b, bLen);
}

// Only a-z and A-Z are folded; every other byte stands for itself.
inline unsigned char FoldAscii(unsigned char c) noexcept {
    return static_cast<unsigned char>(c - 'a') < 26 ? static_cast<unsigned char>(c - 32) : c;
}

bool EqualFolded(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(static_cast<unsigned char>(a[i])) !=
            FoldAscii(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Seeded per process, so that names crafted to collide cannot be prepared in advance.
std::uint64_t HashSeed() {
    static const std::uint64_t seed = [] {
        std::random_device rd;
        return (std::uint64_t{rd()} << 32) ^ rd() ^ 0x9E3779B97F4A7C15ull;
    }();
    return seed;
}

inline std::uint64_t Mix(std::uint64_t h) noexcept {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

// Hash of (name under ASCII case folding, size).
std::uint64_t HashEntry(std::string_view name, std::int64_t size) noexcept {
    static const std::uint64_t seed = HashSeed();
    std::uint64_t h = seed ^ (name.size() * 0x9E3779B97F4A7C15ull);
    std::size_t i = 0;
    while (i < name.size()) {
        std::uint64_t word = 0;
        const std::size_t n = std::min<std::size_t>(8, name.size() - i);
        for (std::size_t j = 0; j < n; ++j)
            word |= std::uint64_t{FoldAscii(static_cast<unsigned char>(name[i + j]))} << (8 * j);
        h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
        i += n;
    }
    return Mix(h ^ Mix(static_cast<std::uint64_t>(size) + seed));
}

std::string_view FileNamePart(const std::string& path) noexcept {
    const auto slash = path.find_last_of(platform::kNameDelimiters);
    return slash == std::string::npos ? std::string_view(path)
                                      : std::string_view(path).substr(slash + 1);
}

}  // namespace

TFileList::TFileList() : TFileList(platform::TCollation::UserDefault()) {}

TFileList::TFileList(const platform::TCollation& collation) : FCollation(collation) {}

TFileList::~TFileList() { Clear(); }

int TFileList::Count() const {
    return static_cast<int>(FOrder.size() + (FStored - FPendingFirst));
}

const std::string& TFileList::Name(int index) const {
    MergePending();
    if (index < 0 || static_cast<std::size_t>(index) >= FOrder.size())
        throw std::out_of_range("TFileList::Name");
    return Stored(FOrder[static_cast<std::size_t>(index)]).Name;
}

TFileData& TFileList::Record(int index) {
    MergePending();
    if (index < 0 || static_cast<std::size_t>(index) >= FOrder.size())
        throw std::out_of_range("TFileList::Record");
    const std::uint32_t id = FOrder[static_cast<std::size_t>(index)];
    TFileData& data = Stored(id).Data;
    // The caller may change Size: note it for the next lookup. Only indexed positions
    // matter; the rest are indexed with whatever Size they have then. The notes are bounded:
    // past a share of the list, the next lookup compares the whole index instead.
    if (static_cast<std::size_t>(index) < FIndexed && !FTouchedOverflow) {
        if (FTouched.size() >= std::max<std::size_t>(1024, FIndexed / 8)) {
            FTouchedOverflow = true;
            std::vector<TTouched>().swap(FTouched);
        } else {
            FTouched.push_back({id, data.Size});
        }
    }
    return data;
}

const TFileData& TFileList::Record(int index) const {
    MergePending();
    if (index < 0 || static_cast<std::size_t>(index) >= FOrder.size())
        throw std::out_of_range("TFileList::Record");
    return Stored(FOrder[static_cast<std::size_t>(index)]).Data;
}

bool TFileList::Sorted() const { return FSorted; }

void TFileList::SetSorted(bool sorted) {
    if (sorted == FSorted) return;
    if (sorted) {
        SortAll();
        FSorted = true;
    } else {
        MergePending();
        FSorted = false;
    }
}

std::uint32_t TFileList::Store(std::string&& name, const TFileData& record) {
    if (FStored >= static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
        throw std::length_error("TFileList: too many entries");
    if ((FStored >> kChunkShift) >= FChunks.size()) {
        FChunks.reserve(FChunks.size() + 1);
        FChunks.push_back(std::allocator<TEntry>().allocate(kChunkSize));
    }
    // May throw (copying Path): then nothing is counted.
    ::new (static_cast<void*>(&Stored(FStored))) TEntry{std::move(name), record};
    return FStored++;
}

void TFileList::Add(std::string name, const TFileData& record) {
    if (!FSorted) {
        Add(std::move(name), record, std::string_view());
        return;
    }
    FKeyScratch.clear();
    FCollation.AppendSortKey(name, FKeyScratch);
    Add(std::move(name), record, std::string_view(FKeyScratch));
}

void TFileList::Add(std::string name, const TFileData& record, std::string_view sortKey) {
    if (!FSorted) {
        if (FOrder.size() == FOrder.capacity()) FOrder.reserve(std::max<std::size_t>(16, FOrder.size() * 2));
        const std::uint32_t id = Store(std::move(name), record);
        FOrder.push_back(id);
        FPendingFirst = FStored;
        return;
    }
    // The key first: everything that may throw happens before the entry counts.
    const TKeyRef key = AddKey(sortKey);
    if (FPendingKeys.size() == FPendingKeys.capacity())
        FPendingKeys.reserve(std::max<std::size_t>(16, FPendingKeys.size() * 2));
    Store(std::move(name), record);
    FPendingKeys.push_back(key);
    // Merging whenever the batch has grown as large as the ordered part keeps the cost of
    // all merges linear over a run and the memory for keys below half the entries.
    if (FPendingKeys.size() >= std::max(FMinMergeBatch, FOrder.size())) MergePending();
}

TFileList::TKeyRef TFileList::AddKey(std::string_view key) const {
    if (FKeyChunks.empty() || key.size() > FKeyChunkSize - FKeyChunkUsed) {
        // Chunks grow from small to a fixed size, so that a short list stays small.
        const std::size_t bytes =
            std::max(std::clamp(FKeyChunkSize * 2, kKeyChunkMin, kKeyChunkMax), key.size());
        FKeyChunks.reserve(FKeyChunks.size() + 1);
        FKeyChunks.push_back(std::make_unique_for_overwrite<unsigned char[]>(bytes));
        FKeyChunkSize = bytes;
        FKeyChunkUsed = 0;
    }
    unsigned char* at = FKeyChunks.back().get() + FKeyChunkUsed;
    if (!key.empty()) std::memcpy(at, key.data(), key.size());
    FKeyChunkUsed += key.size();
    return {at, static_cast<std::uint32_t>(key.size())};
}

void TFileList::ReleaseKeys() const {
    std::vector<TKeyRef>().swap(FPendingKeys);
    std::vector<std::unique_ptr<unsigned char[]>>().swap(FKeyChunks);
    FKeyChunkSize = 0;
    FKeyChunkUsed = 0;
}

// Puts the pending sorted adds into FOrder with the result of adding them one by one: each
// goes in front of the names that collate equal to it, so within a group of equal names the
// newer stand first, and all pending ones stand in front of the older equal names.
void TFileList::MergePending() const {
    const std::size_t k = FStored - FPendingFirst;
    if (k == 0) return;
    const std::size_t n = FOrder.size();

    std::vector<std::uint32_t> batch(k);
    std::iota(batch.begin(), batch.end(), 0u);
    std::sort(batch.begin(), batch.end(), [this](std::uint32_t a, std::uint32_t b) {
        const TKeyRef& ka = FPendingKeys[a];
        const TKeyRef& kb = FPendingKeys[b];
        const int c = CompareKeys(ka.Data, ka.Length, kb.Data, kb.Length);
        return c != 0 ? c < 0 : a > b;  // equal names: the later add first
    });

    std::string mainKey;
    auto keyOfMain = [&](std::size_t position) {
        mainKey.clear();
        FCollation.AppendSortKey(Stored(FOrder[position]).Name, mainKey);
    };

    // Where each pending entry goes relative to the ordered part: by a binary search per
    // entry when the batch is small (few keys of the ordered part computed), else by one
    // merge pass that computes every key of the ordered part once.
    const std::size_t logN = static_cast<std::size_t>(std::bit_width(n));
    const bool search = n > 0 && k * (logN + 1) * 2 < n;
    std::vector<std::uint32_t> place;  // search: the lowest main position with key >= pending
    if (search) {
        place.resize(k);
        std::size_t lo = 0;
        for (std::size_t j = 0; j < k; ++j) {
            const TKeyRef& pk = FPendingKeys[batch[j]];
            std::size_t hi = n;
            while (lo < hi) {
                const std::size_t mid = lo + (hi - lo) / 2;
                keyOfMain(mid);
                if (CompareKeys(mainKey, pk.Data, pk.Length) < 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            place[j] = static_cast<std::uint32_t>(lo);
        }
    }

    FOrder.resize(n + k);  // the only step that may throw; nothing is changed before it
    std::size_t lowest = n;  // the lowest position a pending entry takes
    std::size_t w = n + k;
    std::size_t i = n;  // main entries still to place: 0 .. i-1
    if (search) {
        for (std::size_t j = k; j-- > 0;) {
            while (i > place[j]) FOrder[--w] = FOrder[--i];
            FOrder[--w] = FPendingFirst + batch[j];
        }
        lowest = w;
    } else {
        bool haveKey = false;
        for (std::size_t j = k; j-- > 0;) {
            const TKeyRef& pk = FPendingKeys[batch[j]];
            for (;;) {
                if (i == 0) break;
                if (!haveKey) {
                    keyOfMain(i - 1);
                    haveKey = true;
                }
                if (CompareKeys(mainKey, pk.Data, pk.Length) < 0) break;
                FOrder[--w] = FOrder[--i];  // equal names: the older one stays behind
                haveKey = false;
            }
            FOrder[--w] = FPendingFirst + batch[j];
        }
        lowest = w;
    }

    FPendingFirst = FStored;
    ReleaseKeys();
    if (lowest < FIndexed) ResetIndex();  // positions from `lowest` on have moved
}

void TFileList::SortAll() {
    const std::size_t n = FOrder.size();
    // Every position may change: the index goes before the keys take its memory.
    std::vector<TSlot>().swap(FIndex);
    ResetIndex();
    if (n > 1) {
        std::vector<TKeyRef> keys(n);
        for (std::size_t p = 0; p < n; ++p) {
            FKeyScratch.clear();
            FCollation.AppendSortKey(Stored(FOrder[p]).Name, FKeyScratch);
            keys[p] = AddKey(FKeyScratch);
        }
        std::vector<std::uint32_t> perm(n);
        std::iota(perm.begin(), perm.end(), 0u);
        std::sort(perm.begin(), perm.end(), [&](std::uint32_t a, std::uint32_t b) {
            const int c = CompareKeys(keys[a].Data, keys[a].Length, keys[b].Data, keys[b].Length);
            return c != 0 ? c < 0 : a < b;  // equal names keep their order
        });
        for (std::size_t p = 0; p < n; ++p) perm[p] = FOrder[perm[p]];
        FOrder.swap(perm);
        ReleaseKeys();
    }
    FPendingFirst = FStored;
    ResetIndex();
}

void TFileList::Clear() {
    for (std::uint32_t id = 0; id < FStored; ++id) std::destroy_at(&Stored(id));
    for (TEntry* chunk : FChunks) std::allocator<TEntry>().deallocate(chunk, kChunkSize);
    std::vector<TEntry*>().swap(FChunks);
    FStored = 0;
    FPendingFirst = 0;
    std::vector<std::uint32_t>().swap(FOrder);
    ReleaseKeys();
    std::vector<TSlot>().swap(FIndex);
    FIndexUsed = 0;
    FIndexed = 0;
    std::vector<TTouched>().swap(FTouched);
    FTouchedOverflow = false;
}

void TFileList::ResetIndex() const {
    std::fill(FIndex.begin(), FIndex.end(), TSlot{0, 0, 0});
    FIndexUsed = 0;
    FIndexed = 0;
    std::vector<TTouched>().swap(FTouched);  // everything is indexed anew anyway
    FTouchedOverflow = false;
}

// A Size changed through Record() moves its entry to another key: the index is built anew.
// When too many records were handed out to note each, it is built anew in any case (the
// records handed out pay for it).
void TFileList::CheckTouchedSizes() const {
    bool changed = FTouchedOverflow;
    for (const TTouched& t : FTouched)
        if (Stored(t.Id).Data.Size != t.Size) {
            changed = true;
            break;
        }
    std::vector<TTouched>().swap(FTouched);
    FTouchedOverflow = false;
    if (changed) ResetIndex();
}

void TFileList::GrowIndex(std::size_t capacity) const {
    std::vector<TSlot> old;
    old.swap(FIndex);
    try {
        FIndex.assign(capacity, TSlot{0, 0, 0});
    } catch (...) {
        FIndex.swap(old);
        throw;
    }
    const std::size_t mask = capacity - 1;
    for (const TSlot& s : old) {
        if (s.Position1 == 0) continue;
        std::size_t at = s.Tag & mask;
        while (FIndex[at].Position1 != 0) at = (at + 1) & mask;
        FIndex[at] = s;
    }
}

// Extends the index to the positions added since it was last used. The first position of a
// (folded name, size) key wins, which is the answer of a pass in index order.
void TFileList::CatchUpIndex() const {
    const std::size_t n = FOrder.size();
    if (FIndexed == n) return;
    const std::size_t need = FIndexUsed + (n - FIndexed);
    if (need * 4 > FIndex.size() * 3) {
        std::size_t capacity = std::max<std::size_t>(FIndex.size(), 64);
        while (need * 4 > capacity * 3) capacity *= 2;
        GrowIndex(capacity);
    }
    const std::size_t mask = FIndex.size() - 1;
    for (std::size_t p = FIndexed; p < n; ++p) {
        const std::uint32_t id = FOrder[p];
        const TEntry& e = Stored(id);
        const std::uint32_t tag = static_cast<std::uint32_t>(HashEntry(e.Name, e.Data.Size) >> 32);
        std::size_t at = tag & mask;
        for (;;) {
            TSlot& s = FIndex[at];
            if (s.Position1 == 0) {
                s = {static_cast<std::uint32_t>(p + 1), id, tag};
                ++FIndexUsed;
                break;
            }
            if (s.Tag == tag) {
                const TEntry& other = Stored(s.Id);
                if (other.Data.Size == e.Data.Size && EqualFolded(other.Name, e.Name)) break;
            }
            at = (at + 1) & mask;
        }
    }
    FIndexed = n;
}

std::int32_t TFileList::FindEntry(const std::string& filePath, std::int64_t fileSize) const {
    MergePending();
    if (!FTouched.empty() || FTouchedOverflow) CheckTouchedSizes();
    CatchUpIndex();
    if (FIndex.empty()) return -1;
    const std::string_view name = FileNamePart(filePath);
    const std::uint32_t tag = static_cast<std::uint32_t>(HashEntry(name, fileSize) >> 32);
    const std::size_t mask = FIndex.size() - 1;
    for (std::size_t at = tag & mask;; at = (at + 1) & mask) {
        const TSlot& s = FIndex[at];
        if (s.Position1 == 0) return -1;
        if (s.Tag != tag) continue;
        const TEntry& e = Stored(s.Id);
        if (e.Data.Size == fileSize && EqualFolded(e.Name, name))
            return static_cast<std::int32_t>(s.Position1 - 1);
    }
}

}  // namespace kelvaro
