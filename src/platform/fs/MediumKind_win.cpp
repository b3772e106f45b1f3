// The depth of queued reads by what a Windows drive tells of itself: its type, its seek
// penalty and its bus.
#include "platform/fs/MediumKind.h"

#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cwchar>

#include "platform/fs/MediumKindSystem.h"
#include "platform/fs/MediumKind_win.h"
#include "platform/text/WinText_win.h"

namespace kelvaro::platform {

TMediumKind MediumKindOf(const std::string&, const std::string&, const std::string&) {
    return TMediumKind::Unreported;
}

int QueueDepthForDrive(unsigned driveType, int seekPenalty, bool usb) noexcept {
    switch (driveType) {
    case DRIVE_CDROM: return 1;
    case DRIVE_FIXED:
    case DRIVE_REMOVABLE:
        if (seekPenalty < 0) return kModerateQueue;  // not answered (wine, some drivers)
        if (seekPenalty == 0) return kDeepQueue;
        return usb ? kModerateQueue : 1;
    default: return kModerateQueue;  // remote, RAM disk, unknown
    }
}

namespace {

// Asks the volume for one storage property; false when it does not answer with at least
// `needed` bytes.
bool QueryProperty(HANDLE volume, STORAGE_PROPERTY_ID id, void* out, DWORD size, DWORD needed) {
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = id;
    query.QueryType = PropertyStandardQuery;
    DWORD got = 0;
    return ::DeviceIoControl(volume, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, out, size, &got,
                             nullptr) &&
           got >= needed;
}

}  // namespace

int SystemQueueDepthForMedium(const std::string& path) {
    std::wstring wide;
    try {
        wide = win::FilePath(path);
    } catch (...) {
        return kModerateQueue;
    }
    wchar_t root[MAX_PATH + 1] = {};
    if (wide.empty() || !::GetVolumePathNameW(wide.c_str(), root, MAX_PATH)) return kModerateQueue;
    const UINT type = ::GetDriveTypeW(root);
    if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) return QueueDepthForDrive(type, -1, false);
    // The volume's device: "\\.\X:" for a drive letter; a volume mounted in a folder is not
    // asked (its nature is not told by the letter).
    int seekPenalty = -1;
    bool usb = false;
    if (std::wcslen(root) == 3 && root[1] == L':') {
        const std::wstring device = std::wstring(L"\\\\.\\") + root[0] + L":";
        HANDLE volume = ::CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
        if (volume != INVALID_HANDLE_VALUE) {
            DEVICE_SEEK_PENALTY_DESCRIPTOR penalty{};
            if (QueryProperty(volume, StorageDeviceSeekPenaltyProperty, &penalty, sizeof penalty, sizeof penalty))
                seekPenalty = penalty.IncursSeekPenalty ? 1 : 0;
            STORAGE_DEVICE_DESCRIPTOR device{};
            if (QueryProperty(volume, StorageDeviceProperty, &device, sizeof device,
                              offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) + sizeof device.BusType))
                usb = device.BusType == BusTypeUsb;
            ::CloseHandle(volume);
        }
    }
    return QueueDepthForDrive(type, seekPenalty, usb);
}

}  // namespace kelvaro::platform
