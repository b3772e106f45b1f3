/*
 * Maps a status code to a German string literal, which callers must not free.
 */
#include "core/FileData.h"

namespace kelvaro {

const char* StatusText(std::int16_t status) noexcept {
    switch (status) {
    case stMatch: return "OK";
    case stNewFile: return "lesbar";
    case stCRCError: return "CRC Fehler";
    case stReadError: return "Fehler";
    case stUnreadable: return "nicht lesbar";
    case stNameTooLong: return "Name zu lang";
    // stRecorded (0) has no case of its own and gets its text here.
    default: return "gelesen";
    }
}

}  // namespace kelvaro
