# The test with real read errors mounts a small FUSE file system of its own (libfuse3).
# Without the library it is still built, and says that it skips for that reason.
if(TARGET RealReadErrorTest)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(FUSE3 IMPORTED_TARGET fuse3)
  endif()
  if(FUSE3_FOUND)
    target_link_libraries(RealReadErrorTest PRIVATE PkgConfig::FUSE3)
    target_compile_definitions(RealReadErrorTest PRIVATE KELVARO_HAVE_FUSE3=1)
  endif()
endif()
