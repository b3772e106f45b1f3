// The recording and verification runs. They reach the window only through TRunHost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/CRC32Calc.h"
#include "core/CheckList.h"
#include "scan/TreeScan.h"

namespace kelvaro {

inline constexpr std::int32_t kMiB = 1048576;
inline constexpr std::int32_t kDefaultBlockSize = 2 * kMiB;
inline constexpr std::int32_t kDefaultMiddleMinSize = 20 * kMiB;

class TCheckRuns : public TCheckList {
public:
    TCheckRuns(TRunHost& host, std::string listFilePath);

    TCRC32Calc FCRCCalc;
    TTreeScanner TreeScan;  // hidden files and folders on, OnFileFound bound to TreeScanFileFound
    std::int32_t FBlockSize = kDefaultBlockSize;
    std::int32_t FMiddleMinSize = kDefaultMiddleMinSize;

    // The caller has entered the running state (progress maximum 10) and restores idle.
    void RecordFolders(const std::vector<std::string>& folders);
    // Enters and leaves the running state itself.
    void AddFiles(const std::vector<std::string>& files);
    void RecordFile(const std::string& filePath, std::int64_t fileSize);
    void TreeScanFileFound(TTreeScanner& sender);
    // root: the mount point of the medium (or a folder, for a tree-only check).
    void VerifyMedium(const std::string& root);

    // Set by the verification before reading a file's samples: read the device, not the cache.
    bool DropCacheBeforeVerify = true;
};

}  // namespace kelvaro
