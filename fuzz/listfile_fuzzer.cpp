// libFuzzer target over the list-file parser: whatever the bytes, parsing must end without
// a crash or a hang, never ask for more than one name's worth of bytes at a time, and what
// it reads must write back as the bytes it came from. The entries then go through a sorted
// list, so that names that are no valid UTF-8 reach the collation and the lookup index.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/FileList.h"
#include "core/ListFile.h"
#include "platform/text/Collation.h"

namespace {

using namespace kelvaro;

class TCountingSource : public listfile::TByteSource {
public:
    explicit TCountingSource(std::string_view bytes) : FInner(bytes) {}
    std::size_t Read(void* buffer, std::size_t count) override {
        if (count > MaxAsked) MaxAsked = count;
        return FInner.Read(buffer, count);
    }
    std::size_t MaxAsked = 0;

private:
    listfile::TMemorySource FInner;
};

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::pair<std::string, TFileData>> entries;
    TCountingSource source(bytes);
    const bool ok = listfile::ParseList(source, static_cast<std::int64_t>(size),
                                        [&](std::string&& name, const TFileData& record) {
                                            entries.emplace_back(std::move(name), record);
                                        });
    Check(source.MaxAsked <= static_cast<std::size_t>(listfile::kMaxNameLength));

    // Written back, every entry equals its input bytes up to the flag word, and so does the
    // whole-file CRC where bit 0 of the flag word says there is one.
    std::size_t offset = 0;
    for (const auto& [name, record] : entries) {
        std::string image;
        listfile::AppendEntry(image, name, record);
        Check(offset + image.size() <= size);
        const std::size_t kept = image.size() - 10;
        Check(std::memcmp(image.data(), bytes.data() + offset, kept) == 0);
        const bool flagged = (static_cast<unsigned char>(bytes[offset + kept]) & 1) != 0;
        Check(record.HasCRCWhole == flagged);
        if (flagged) Check(std::memcmp(image.data() + kept + 2, bytes.data() + offset + kept + 2, 4) == 0);
        offset += image.size();
    }
    if (ok) Check(size - offset <= 4);
    else Check(size - offset >= 5);

    static const platform::TCollation collation("de_DE.UTF-8");
    TFileList list(collation);
    list.SetMinMergeBatch(3);
    const std::size_t limit = entries.size() < 64 ? entries.size() : 64;
    for (std::size_t i = 0; i < limit; ++i) {
        list.Add(entries[i].first, entries[i].second);
        if (i % 5 == 4) (void)list.Name(0);  // merges a partial batch
    }
    for (int i = 0; i + 1 < list.Count(); ++i)
        Check(collation.Compare(list.Name(i), list.Name(i + 1)) <= 0);
    for (int i = 0; i < list.Count(); ++i) {
        if (list.Name(i).find('/') != std::string::npos) continue;  // a path cannot name it
        const std::int32_t found = list.FindEntry("/m/" + list.Name(i), list.Record(i).Size);
        Check(found >= 0 && found <= i);
    }
    return 0;
}
