// The desktop's trash: a file moved there can be put back by the user.
#pragma once

#include <functional>
#include <string>

namespace kelvaro::platform {

// Moves the file `path` to the trash of the desktop (Linux: the freedesktop trash of the
// user's home, or the trash folder at the top of the file system that holds the file;
// Windows: the recycle bin). False when there is no trash that takes it (none for that file
// system, no permission to make one, a file system without one); the file is untouched then.
// Example: MoveToTrash("/home/u/CRCFileData.dat") leaves ~/.local/share/Trash/files/
// CRCFileData.dat and its note in ~/.local/share/Trash/info/CRCFileData.dat.trashinfo.
bool MoveToTrash(const std::string& path);

// Test seam (Seam.h) for MoveToTrash: answers in its place; empty puts the real one back.
using TTrashSeam = std::function<bool(const std::string& path)>;
TTrashSeam SetTrashSeam(TTrashSeam replacement);

}  // namespace kelvaro::platform
