# The Windows window's tests (tests/ui/win32): they drive the Win32 window under
# wine and need an X server (scripts/test-windows.sh runs them under xvfb-run).
if(WIN32 AND TARGET kelvaro_win32ui)
  foreach(_test DialogTest FolderDialogTest HelpAndTipTest PickerTest ResultTest
                RunsThroughWindowTest StalledReadTest WindowTest)
    set(_src ${CMAKE_CURRENT_LIST_DIR}/../ui/win32/${_test}.cpp)
    set(_name Win32ui${_test})
    add_executable(${_name} ${_src} $<TARGET_OBJECTS:kelvaro_win32res>)
    target_link_libraries(${_name} PRIVATE kelvaro_testsupport kelvaro_win32ui kelvaro_testmain)
    # The shell's folder dialog loses a selection made while another one is being built in a
    # second process under wine: its tests run alone, and now and then lose one even so
    # (label wine-flaky: scripts/test-windows.sh tries them again).
    set(_serial FALSE)
    set(_labels window)
    set(_lock)
    if(_name STREQUAL "Win32uiStalledReadTest")
      set(_lock RESOURCE_LOCK stalling_medium)  # the one medium that scripts/test-windows.sh serves
    endif()
    # The rows' tip needs the pointer resting on this test's window: no other window moving
    # it or lying over it on the same X server.
    if(_name STREQUAL "Win32uiHelpAndTipTest")
      set(_serial TRUE)
    endif()
    if(_name STREQUAL "Win32uiFolderDialogTest")
      set(_serial TRUE)
      list(APPEND _labels wine-flaky)
    endif()
    kelvaro_discover_labelled(${_name} TEST_LIST ${_name}_TESTS DISCOVERY_TIMEOUT 120
      PROPERTIES TIMEOUT 300 RUN_SERIAL ${_serial} ${_lock} LABELS ${_labels})
  endforeach()
  # The test puts one of the picker components beside a folder as "dirChooserX.dll".
  if(TARGET Win32uiPickerTest)
    kelvaro_use_test_pickers(Win32uiPickerTest FOUND EMPTY NOENTRY)
  endif()

  # The README's screenshot of the Windows window (scripts/screenshot-windows.sh).
  add_executable(kelvaro_win32_screenshot ${CMAKE_CURRENT_LIST_DIR}/ScreenshotWindowWin32.cpp
                 $<TARGET_OBJECTS:kelvaro_win32res>)
  target_link_libraries(kelvaro_win32_screenshot PRIVATE kelvaro_win32ui)
endif()
