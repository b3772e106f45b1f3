// What became of an operation on the checksum list file, as data: the list operations answer
// it, and the caller decides what to show (the window its box, the command line its lines).
#pragma once

#include <cstdint>

namespace kelvaro {

struct TListFileError {
    enum TKind : std::uint8_t {
        None,            // no failure
        NoList,          // no list file at all: an empty list, nothing to report
        System,          // a system call failed: Errno tells why
        DanglingLink,    // the name is a symbolic link to nothing
        NotARegularFile, // a FIFO, socket or device
        WrongFormat,     // read, but not a list: a wrong magic, a bad name length, cut short
        InUse,           // another run holds the list file (ClaimListFile)
        WriteProtected,  // the user made the list file read-only: it is not replaced
    };
    // What was being done: the list read, or written (a claim counts as writing).
    enum TTask : std::uint8_t { Load, Save };
    TKind Kind = None;
    int Errno = 0;
    TTask Task = Load;

    // Whether there is something to report: not for success, nor for a list that is not there.
    bool Failed() const noexcept { return Kind != None && Kind != NoList; }
};

}  // namespace kelvaro
