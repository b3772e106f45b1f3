// Keeps the command-line library non-empty before its sources exist.
namespace kelvaro::cli { int CliStubAnchor = 0; }
