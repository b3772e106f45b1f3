// Keeps the support library non-empty while no fixture lives in it yet.
namespace kelvaro::testsupport { int SupportStubAnchor = 0; }
