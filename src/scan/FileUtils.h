// Small routines over folder paths and folder contents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scan/StringList.h"
#include "scan/TreeScan.h"

namespace kelvaro {

// The path with "/" appended, unless empty or already ending in "/".
std::string IncludeBackslash(const std::string& path);
// Size of a regular file by name (following links); -1 for anything else.
std::int64_t GetFileSize64(const std::string& fileName);
// The folder walks below are the tree scanner's (TTreeScanner) with the rules of these helpers:
// hidden, system and offline files and hidden folders are taken like any other, only folders
// with the system attribute are passed over, the kernel's file systems are entered like any
// other; each folder's entries in byte order of their names (the same on every run, file
// system and locale). No message dispatch, no stop. The folders that cannot be listed are
// appended to `unreadFolders` when given, in the walk's order; they add nothing else.
void GetSubDirs(const std::string& folder, TStringList& list, bool recursive, bool unique,
                bool withBackslash, std::vector<TUnreadFolder>* unreadFolders = nullptr);
void RemoveNestedDirs(const TStringList& source, TStringList& target, bool withBackslash);
// Appends the files below `folder` matching `masks`; returns the sum of their sizes.
// With several masks the tree is walked once per mask, each finding counted.
std::int64_t FindFiles(const std::string& folder, const std::string& masks, TStringList& list,
                       bool commaText, bool withPath, bool recursive,
                       std::vector<TUnreadFolder>* unreadFolders = nullptr);
void ListFiles(const std::string& folder, const std::string& mask, TStringList& list,
               bool withPath, std::int64_t& runningTotal, std::vector<TUnreadFolder>* unreadFolders = nullptr);

// The part behind the last "/" (ExtractFileName) and up to and including it (ExtractFilePath).
std::string ExtractFileName(const std::string& path);
std::string ExtractFilePath(const std::string& path);

}  // namespace kelvaro
