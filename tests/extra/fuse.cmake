# The test with real read errors mounts a small FUSE file system of its own (libfuse3).
# Without the library it is still built, and says that it skips for that reason.
if(TARGET RealReadErrorTest OR TARGET StalledReadTest)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(FUSE3 IMPORTED_TARGET fuse3)
  endif()
  if(FUSE3_FOUND)
    target_link_libraries(RealReadErrorTest PRIVATE PkgConfig::FUSE3)
    target_compile_definitions(RealReadErrorTest PRIVATE KELVARO_HAVE_FUSE3=1)
  endif()
endif()

# The tests of reads that hang serve a FUSE medium of their own (tests/support/StallingMedium.h);
# the one of them that starts kelvaro-cli needs the program.
foreach(_target StalledReadTest UiStalledReadTest)
  if(TARGET ${_target} AND FUSE3_FOUND)
    target_link_libraries(${_target} PRIVATE PkgConfig::FUSE3)
    target_compile_definitions(${_target} PRIVATE KELVARO_HAVE_FUSE3=1)
  endif()
endforeach()
if(TARGET StalledReadTest)
  target_compile_definitions(StalledReadTest PRIVATE KELVARO_CLI_PATH="$<TARGET_FILE:kelvaro-cli>")
  add_dependencies(StalledReadTest kelvaro-cli)
endif()
