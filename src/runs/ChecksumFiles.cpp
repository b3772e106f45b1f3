/*
 * Builds the text of a checksum file from a run's rows, replaces a file with such text, and reads
 * a checksum file back for a check. ChecksumFileText only builds and counts; nothing reaches the
 * disk until WriteChecksumFile is given the text. LoadChecksumFile goes through open, size, read
 * and parse, and the first step to fail sets the error and leaves Ok false. The functions share no
 * state.
 */
#include "runs/ChecksumFiles.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "platform/store/AtomicFile.h"
#include "platform/fs/FileSystem.h"

#ifndef KELVARO_VERSION
#define KELVARO_VERSION "0.0.0"
#endif

namespace kelvaro {

TChecksumFileText ChecksumFileText(const std::vector<TCheckRuns::TChecksumRow>& rows, TChecksumAlgorithm algorithm,
                                   const std::string& folder, const std::string& target, const std::string& date) {
#ifdef _WIN32
    const bool backslashIsSeparator = true;
#else
    const bool backslashIsSeparator = false;
#endif
    const bool sfv = algorithm == TChecksumAlgorithm::Crc32;
    TChecksumFileText out;
    if (sfv) out.Text = SfvHeader("Erstellt mit Kelvaro " KELVARO_VERSION, date);
    std::string line;
    for (const TCheckRuns::TChecksumRow& row : rows) {
        if (row.Path == target) continue;  // never itself
        // SFV takes its value from row.CRC, so the length of row.Checksum matters only to the
        // other algorithms.
        if (!row.Read || (!sfv && row.Checksum.size() != ChecksumSize(algorithm))) {
            ++out.Unread;
            continue;
        }
        // The min keeps substr from throwing on a path shorter than `folder`; the name is then
        // empty.
        const std::string name = row.Path.substr(std::min(row.Path.size(), folder.size()));
        // Highest byte first, whatever the machine's byte order: 0x12345678 gives the bytes 12 34
        // 56 78.
        const std::string crc = {static_cast<char>(row.CRC >> 24), static_cast<char>(row.CRC >> 16),
                                 static_cast<char>(row.CRC >> 8), static_cast<char>(row.CRC)};
        const bool fits = sfv ? SfvLine(crc, name, backslashIsSeparator, line)
                              : GnuLine(row.Checksum, name, backslashIsSeparator, line);
        if (!fits) {
            out.Unfit.push_back(name);
            continue;
        }
        out.Text += line;
        ++out.Written;
    }
    return out;
}

bool WriteChecksumFile(const std::string& path, const std::string& text, int& error) {
    platform::TAtomicFile file(path);
    const bool ok = file.Open() && file.Write(text.data(), text.size()) && file.Commit();
    error = ok ? 0 : file.Error();
    return ok;
}

std::string NowUtcText() {
    const std::time_t now = std::time(nullptr);
    char text[32] = "";
    // Without a broken-down time the text stays empty.
    if (const std::tm* t = std::gmtime(&now)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", t);
    return text;
}

bool LiesBelow(const std::string& folder, const std::string& path) {
    // The final separator of `folder` keeps siblings out: "/a/b/" matches "/a/b/x" but not
    // "/a/bc/x". The folder itself is not below itself.
    return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
}

std::string ChecksumFileNotAnswering(const std::string& path) {
    // The literal is split after \xBC because the "f" that follows is a hex digit and would be
    // read as part of the escape.
    return "Pr\xC3\xBC" "fsummendatei nicht lesbar: " + path + ": keine Antwort vom Datentr\xC3\xA4ger";
}

TChecksumFileLoad LoadChecksumFile(const std::string& path) {
    TChecksumFileLoad load;
    platform::TInputFile in(path);
    std::string text;
    if (!in.IsOpen()) {
        load.Error = std::strerror(in.Error());
    } else if (const std::int64_t size = in.Size(); size < 0) {
        load.Error = "keine gew\xC3\xB6hnliche Datei";
    } else if (size > kMostChecksumFileBytes) {
        load.Error = "zu gro\xC3\x9F f\xC3\xBCr eine Pr\xC3\xBC" "fsummendatei";
    } else {
        text.resize(static_cast<std::size_t>(size));
        std::size_t got = 0;
        // A read may deliver less than asked for, so it is repeated until the buffer is full or
        // nothing more comes.
        while (got < text.size()) {
            const std::size_t n = in.Read(text.data() + got, text.size() - got);
            if (n == 0) break;
            got += n;
        }
        if (got != text.size())
            load.Error = in.Error() != 0 ? std::strerror(in.Error()) : "k\xC3\xBCrzer als angegeben";
    }
    if (!load.Error.empty()) {
        load.Error = "Pr\xC3\xBC" "fsummendatei nicht lesbar: " + path + ": " + load.Error;
        return load;
    }
    load.Contents = ParseChecksumFile(text);
    if (!load.Contents.Recognized()) {
        load.Foreign = true;
        load.Error = "Das ist keine Pr\xC3\xBC" "fsummendatei (SFV, md5sum, sha1sum, sha256sum, sha512sum oder BSD-Form), "
                     "sie enth\xC3\xA4lt keine Pr\xC3\xBC" "fsummenzeile: " + path;
        return load;
    }
    load.Ok = true;
    return load;
}

}  // namespace kelvaro
