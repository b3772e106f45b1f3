// The per-file record of the checksum list and its status codes.
#pragma once

#include <cstdint>
#include <string>

namespace kelvaro {

inline constexpr std::int16_t stRecorded = 0;     // "gelesen"
inline constexpr std::int16_t stMatch = 1;        // "OK"
inline constexpr std::int16_t stNewFile = 2;      // "lesbar"
inline constexpr std::int16_t stCRCError = -1;    // "CRC Fehler"
inline constexpr std::int16_t stReadError = -2;   // "Fehler"
inline constexpr std::int16_t stUnreadable = -3;  // "nicht lesbar"
// A file whose name is longer than the list file can hold: shown, never saved.
inline constexpr std::int16_t stNameTooLong = -4;  // "Name zu lang"

// What a run found out about an entry beyond its status, for the row's tip; memory only,
// as Path (the list file does not keep it).
enum class TEntryNote : std::uint8_t {
    None,
    NotFound,    // listed, and not found on the medium
    OtherSize,   // listed, not found; a file of its name was, with another size, in NoteFolder
    TimedOut,    // its samples had not arrived after NoteValue seconds
    ReadFailed,  // a read of it failed; NoteValue: the system's reason (errno), 0 when unknown
    OpenFailed,  // it could not be opened; NoteValue as above
};

struct TFileData {
    std::int64_t Size = 0;        // -1 when no size was available
    std::uint32_t CRCHead = 0;    // 0 stands for a sample that was not read
    std::uint32_t CRCMiddle = 0;
    std::uint32_t CRCTail = 0;
    std::int16_t Status = stRecorded;
    // The CRC-32 over every byte of the file, when a run that read all of it took one.
    bool HasCRCWhole = false;
    std::uint32_t CRCWhole = 0;
    std::string Path;             // folder (final "/") where a verification found the file; memory only
    TEntryNote Note = TEntryNote::None;
    std::int32_t NoteValue = 0;
    std::string NoteFolder;
    // Memory only: the milliseconds a run needed for this file's reads when that was more than
    // the slow-read threshold although they succeeded (a weak file); 0 otherwise.
    std::int32_t SlowReadMs = 0;
};

// The text the list view shows for a status; "gelesen" for any unknown value.
const char* StatusText(std::int16_t status) noexcept;

}  // namespace kelvaro
