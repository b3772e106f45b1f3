// Windows: the depth of queued reads from what a drive tells of itself (MediumKind_win.cpp).
#pragma once

namespace kelvaro::platform {

// `driveType`: GetDriveTypeW's answer; `seekPenalty`: StorageDeviceSeekPenaltyProperty's (1 yes,
// 0 no, -1 not answered); `usb`: the device's bus is USB. An optical drive 1; a disk with a
// seek penalty 1, behind USB kModerateQueue (flash sticks may claim one); without one
// kDeepQueue; not answered (wine, some drivers), remote or RAM disk: kModerateQueue.
int QueueDepthForDrive(unsigned driveType, int seekPenalty, bool usb) noexcept;

}  // namespace kelvaro::platform
