#include "window/Texts.h"

#include "platform/fs/FileSystem.h"
#include "window/ListRows.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>

namespace kelvaro::window {

namespace {
// Folders end in the system's separator. On Windows a name may also follow a drive's colon
// ("D:name"), and a leading "X:" is the drive, given up only after every folder; elsewhere a
// colon is an ordinary character.
constexpr char kSep = platform::kPathDelim;
const char* const kNameStarts = platform::kNameDelimiters;
#ifdef _WIN32
constexpr bool kHasDrivePart = true;
#else
constexpr bool kHasDrivePart = false;
#endif
const std::string kEllipsisDir = std::string("...") + kSep;
const std::string kRootEllipsisDir = std::string(1, kSep) + "..." + kSep;

// Bytes taken by the first `count` characters of UTF-8 text (continuation bytes belong to
// the character before them).
std::size_t CharactersToBytes(const std::string& s, int count) {
    std::size_t i = 0;
    for (int n = 0; n < count && i < s.size(); ++n) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}
}  // namespace

std::string CutFirstDirectory(const std::string& dir) {
    if (dir == std::string(1, kSep)) return {};
    std::string s = dir;
    const bool root = !s.empty() && s.front() == kSep;
    if (root) s.erase(0, 1);
    // A leading full stop is taken for an earlier cut: its four characters ("..." and the
    // separator) go. A folder whose own name begins with "." loses four characters alike.
    if (!s.empty() && s.front() == '.') s.erase(0, CharactersToBytes(s, 4));
    const std::size_t p = s.find(kSep);
    if (p != std::string::npos)
        s = kEllipsisDir + s.substr(p + 1);
    else
        s.clear();
    if (root) s.insert(s.begin(), kSep);
    return s;
}

std::string MinimizeName(const std::string& text, const TTextWidth& textWidth, int maxWidth) {
    std::string result = text;
    const std::size_t slash = text.find_last_of(kNameStarts);
    std::string dir = slash != std::string::npos ? text.substr(0, slash + 1) : std::string();
    const std::string name = slash != std::string::npos ? text.substr(slash + 1) : text;
    std::string drive;
    if (kHasDrivePart && dir.size() >= 2 && dir[1] == ':') {
        drive = dir.substr(0, 2);
        dir.erase(0, 2);
    }
    while ((!dir.empty() || !drive.empty()) && textWidth(result) > maxWidth) {
        if (dir == kRootEllipsisDir) {
            drive.clear();
            dir = kEllipsisDir;
        } else if (!dir.empty()) {
            dir = CutFirstDirectory(dir);
        } else {
            drive.clear();
        }
        result = drive + dir + name;
    }
    return result;
}

std::string LabelMarkupToText(const std::string& markup) {
    std::string out;
    out.reserve(markup.size());
    for (std::size_t i = 0; i < markup.size(); ++i) {
        const char c = markup[i];
        if (c == '&' && i + 1 < markup.size()) {
            ++i;  // "&&" gives "&"; "&x" gives "x"
            out += markup[i];
        } else {
            out += c;
        }
    }
    return out;
}


std::string ReadAllStatusText(const TReadAllProgress& progress) {
    const std::int64_t total = std::max<std::int64_t>(progress.Total, 0);
    const std::int64_t done = std::clamp<std::int64_t>(progress.Done, 0, total);
    std::string text = "Lese alle Daten: " + progress.Path + " (" + SizeText(done) + " von " + SizeText(total);
    const int left = progress.SecondsLeft;
    if (left >= 0 && done < total) {
        text += ", noch ";
        const int seconds = std::max(left, 1);  // bytes remain: at least a second
        const int minutes = (seconds + 59) / 60;
        if (seconds < 60)
            text += std::to_string(seconds) + " s";
        else if (minutes < 60)
            text += std::to_string(minutes) + " min";
        else
            text += std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
    }
    return text + ")";
}

namespace {
// The words a run's status line begins with; the two that carry a bracket after the path.
struct TStatusWords {
    const char* Words;
    bool Bracket;
};
constexpr TStatusWords kStatusWords[] = {
    {"Lese alle Daten: ", true},
    {"Warte auf Datentr\xC3\xA4ger: ", true},
    {"Pr\xC3\xBC" "fe: ", false},
    {"Lese: ", false},
};
}  // namespace

std::string ShortenStatusText(const std::string& text, const TTextWidth& textWidth, int maxWidth) {
    for (const TStatusWords& w : kStatusWords) {
        const std::string words = w.Words;
        if (text.compare(0, words.size(), words) != 0) continue;
        std::string path = text.substr(words.size());
        std::string tail;
        if (w.Bracket) {
            // The bracket is the run's own: the last " (" of a text that ends in ")".
            const std::size_t open = path.rfind(" (");
            if (!path.empty() && path.back() == ')' && open != std::string::npos) {
                tail = path.substr(open);
                path.erase(open);
            }
        }
        return words +
               MinimizeName(path, [&](const std::string& p) { return textWidth(words + p + tail); }, maxWidth) +
               tail;
    }
    return MinimizeName(text, textWidth, maxWidth);
}

int ReadAllProgressPosition(const TReadAllProgress& progress) {
    if (progress.Total <= 0) return 0;
    const std::int64_t done = std::clamp<std::int64_t>(progress.Done, 0, progress.Total);
    return static_cast<int>(static_cast<long double>(done) * kReadAllProgressMax / progress.Total);
}

std::string FolderErrorText(int error) {
    switch (error) {
    case EACCES:
    case EPERM: return "keine Berechtigung";
    case ENOENT: return "nicht mehr vorhanden";
    case ENOTDIR: return "kein Ordner";
    case EIO: return "Ein-/Ausgabefehler";
    case ENAMETOOLONG: return "Pfad zu lang";
    default: return std::strerror(error);
    }
}

std::string UnreadFoldersText(const std::vector<TUnreadFolderText>& folders, std::size_t most) {
    std::string text = "Diese Ordner konnten nicht gelesen werden:";
    for (std::size_t i = 0; i < folders.size() && i < most; ++i)
        text += "\r" + folders[i].Path + " (" + FolderErrorText(folders[i].Error) + ")";
    if (folders.size() > most) text += "\r... und " + std::to_string(folders.size() - most) + " weitere";
    return text;
}

std::string ListFileErrorText(const TListFileError& error) {
    constexpr const char* kCannotRead = "Kann CRCFileData.dat nicht lesen.";
    constexpr const char* kCannotSave = "Kann Vergleichsliste nicht speichern.";
    constexpr const char* kWriteProtected = "\rDie Datei ist schreibgesch\xC3\xBCtzt.";
    constexpr const char* kListInUse =
        "Vergleichsliste wird gerade von einem anderen Programm benutzt.\rEs wurde nichts ge\xC3\xA4ndert.";
    if (error.Kind == TListFileError::InUse) return kListInUse;
    if (error.Task == TListFileError::Load) return kCannotRead;
    if (error.Kind == TListFileError::WriteProtected) return std::string(kCannotSave) + kWriteProtected;
    return kCannotSave;
}

}  // namespace kelvaro::window
