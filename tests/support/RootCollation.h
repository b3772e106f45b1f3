// The expected orders of the tests are those of the root collation: the locale is pinned
// before the user's collation is made (on its first use), whatever locale the run inherits.
// Each test file that includes this pins it during its static initialisation.
#pragma once

#include <cstdlib>

namespace kelvaro::testsupport {

#ifdef _WIN32  // the collation of Windows follows the system, not the environment
[[maybe_unused]] static const bool kRootCollation = true;
#else
[[maybe_unused]] static const bool kRootCollation = ::setenv("LC_ALL", "C.UTF-8", 1) == 0;
#endif

}  // namespace kelvaro::testsupport
