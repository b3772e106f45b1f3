// The checksum files of the command line and the window alike: the text a recording's
// checksums make (TCheckRuns::ChecksumRows), written as a whole or not at all, and a checksum
// file read for a check, with the German reason when it cannot be.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ChecksumFile.h"
#include "runs/Runs.h"

namespace kelvaro {

struct TChecksumFileText {
    std::string Text;
    std::int64_t Written = 0;         // files in it
    std::int64_t Unread = 0;          // files left out as they were not read to their end
    std::vector<std::string> Unfit;   // names left out as the format cannot hold them
};

// The names are the rows' paths relative to `folder` (with its final separator; every row lies
// below it), in the rows' order; `target` itself is never among them. CRC-32 makes an SFV file
// (a comment header naming the program and its version, and `date`), the others the GNU form
// of their tool, "\"
// a separator on Windows and part of a name elsewhere. The rows hold the checksums of
// `algorithm` (CRC-32: the whole-file CRC of each row).
TChecksumFileText ChecksumFileText(const std::vector<TCheckRuns::TChecksumRow>& rows, TChecksumAlgorithm algorithm,
                                   const std::string& folder, const std::string& target, const std::string& date);

// Replaces `path` with `text` atomically (platform/store/AtomicFile.h); false with the errno value.
bool WriteChecksumFile(const std::string& path, const std::string& text, int& error);

// The time now as "YYYY-MM-DD HH:MM:SS UTC", for the SFV header.
std::string NowUtcText();

// Whether `path` lies in `folder` (with its final separator) or below it.
bool LiesBelow(const std::string& folder, const std::string& path);

struct TChecksumFileLoad {
    bool Ok = false;
    std::string Error;  // German, when not Ok: not readable, or no checksum file at all
    bool Foreign = false;  // it could be read but is no checksum file
    TChecksumFileContents Contents;
};
// A checksum file for a check: read (at most kMostChecksumFileBytes) and parsed.
inline constexpr std::int64_t kMostChecksumFileBytes = std::int64_t{1} << 30;
TChecksumFileLoad LoadChecksumFile(const std::string& path);
// The error of a load whose medium did not answer within the time limit.
std::string ChecksumFileNotAnswering(const std::string& path);

}  // namespace kelvaro
