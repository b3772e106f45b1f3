/*
 * Passes the arguments to kelvaro::cli::Main and returns its result as exit code.
 */
#include "cli/Cli.h"

int main(int argc, char** argv) { return kelvaro::cli::Main(argc, argv); }
