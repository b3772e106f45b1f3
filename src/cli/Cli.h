// kelvaro-cli: the recording and verification runs from a terminal.
#pragma once

namespace kelvaro::cli {

int Main(int argc, char** argv);

}  // namespace kelvaro::cli
