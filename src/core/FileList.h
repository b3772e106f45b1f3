// FFileList: the ordered checksum list, one entry (name, record) per file. Names are raw
// bytes, the file name without folder; they may repeat.
#pragma once

#include <cstdint>
#include <string>

#include "core/FileData.h"

namespace kelvaro {

class TFileList {
public:
    TFileList();
    ~TFileList();
    TFileList(const TFileList&) = delete;
    TFileList& operator=(const TFileList&) = delete;

    int Count() const;
    const std::string& Name(int index) const;
    TFileData& Record(int index);              // fields may be changed in place
    const TFileData& Record(int index) const;

    // Sorted: an entry goes in front of all entries whose names collate equal (user locale,
    // case ignored). Unsorted: appended. Setting false->true sorts what is there.
    bool Sorted() const;
    void SetSorted(bool sorted);

    void Add(std::string name, const TFileData& record);
    void Clear();

    // Index of the first entry whose name equals the file-name part of filePath (after the
    // last "/"), ASCII letters compared without case, and whose Size equals fileSize; -1.
    std::int32_t FindEntry(const std::string& filePath, std::int64_t fileSize) const;
};

}  // namespace kelvaro
