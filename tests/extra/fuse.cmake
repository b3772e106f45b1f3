# The tests that need a FUSE medium get it from a server in a child process of their own
# (kelvaro-stalling-server, tests/support/StallingServer_linux.cpp), the one program here that
# links libfuse3, so that a test program that crashes fails instead of hanging in its exit.
# Without the library the tests are still built, and say that they skip for that reason.
# The tests of sources that go away, and of names longer than other file systems allow, ask
# the same server for a fixed tree (--tree, tests/support/TreeFileSystem_linux.h).
set(_fuse_tests RealReadErrorTest SlowReadTest StalledReadTest StalledWalkTest UiStalledReadTest StallingMediumTest
    SourceGoneTest)
if(NOT WIN32)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(FUSE3 IMPORTED_TARGET fuse3)
  endif()
endif()
if(FUSE3_FOUND)
  find_package(Threads REQUIRED)
  add_executable(kelvaro-stalling-server support/StallingServer_linux.cpp support/TempDir_posix.cpp)
  target_include_directories(kelvaro-stalling-server PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(kelvaro-stalling-server PRIVATE PkgConfig::FUSE3 Threads::Threads)
  foreach(_target IN LISTS _fuse_tests)
    if(TARGET ${_target})
      target_compile_definitions(${_target} PRIVATE
        KELVARO_STALLING_SERVER_PATH="$<TARGET_FILE:kelvaro-stalling-server>")
      add_dependencies(${_target} kelvaro-stalling-server)
    endif()
  endforeach()
endif()


# The tests of reads and calls that hang start kelvaro-cli as well.
foreach(_target StalledReadTest StalledWalkTest)
  if(TARGET ${_target})
    target_compile_definitions(${_target} PRIVATE KELVARO_CLI_PATH="$<TARGET_FILE:kelvaro-cli>")
    add_dependencies(${_target} kelvaro-cli)
  endif()
endforeach()
