#include "cli/Cli.h"

#include <cstdio>

namespace kelvaro::cli {

int Main(int argc, char** argv) {
    std::fputs("kelvaro-cli: not built yet\n", stderr);
    return 2;
}

}  // namespace kelvaro::cli
