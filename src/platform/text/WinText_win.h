// Windows only: how names travel between the program and the system. The program holds
// names as UTF-8 bytes (the same bytes the Linux build records for the same tree); the
// system calls are made with their wide forms, converted here, so that no name is out of
// reach because of the user's ANSI code page or the 260-byte name field of the ANSI
// structures. The manifest (win/kelvaro.manifest) makes the ANSI code page UTF-8 as well,
// so the ANSI functions and the C library agree with these conversions.
#pragma once

#include <string>
#include <string_view>

namespace kelvaro::platform::win {

// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD (such a name cannot exist on disk).
std::wstring Widen(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);
// Text in code page `codePage` to UTF-8.
std::string ToUtf8(std::string_view text, unsigned codePage);

// The wide form of a path for the file functions. An absolute path ("D:\..." or
// "\\server\share\...") made only of "\" separators and without "." or ".." parts gets the
// "\\?\" prefix, so that names Win32 would otherwise change are reached as they are: a file
// "CON" or "NUL" on a medium, names ending in a dot or a blank, paths beyond MAX_PATH.
// Anything else (relative paths, "/" separators) is passed as given.
std::wstring FilePath(std::string_view path);

// True for paths in the device namespace ("\\.\PhysicalDrive0", "\\.\C:"): never a file.
bool IsDevicePath(std::string_view path);

}  // namespace kelvaro::platform::win

namespace kelvaro::platform {
// ExtractFileDrive: "D:" of "D:\Fotos\a.jpg", "\\server\share" of "\\server\share\a.jpg";
// empty for a path without a drive.
std::string ExtractFileDrive(const std::string& path);
}  // namespace kelvaro::platform
