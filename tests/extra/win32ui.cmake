# The Windows window's tests (tests/win32ui/*Test.cpp): they drive the Win32 window under
# wine and need an X server (scripts/test-windows.sh runs them under xvfb-run).
if(WIN32 AND TARGET kelvaro_win32ui)
  file(GLOB _win32ui_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../win32ui/*Test.cpp)
  foreach(_src IN LISTS _win32ui_tests)
    get_filename_component(_name ${_src} NAME_WE)
    set(_name Win32ui${_name})
    add_executable(${_name} ${_src} $<TARGET_OBJECTS:kelvaro_win32res>)
    target_link_libraries(${_name} PRIVATE kelvaro_testsupport kelvaro_win32ui GTest::gtest_main)
    # The shell's folder dialog loses a selection made while another one is being built in a
    # second process under wine: its tests run alone, and now and then lose one even so
    # (label wine-flaky: scripts/test-windows.sh tries them again).
    set(_serial FALSE)
    set(_labels window)
    if(_name STREQUAL "Win32uiFolderDialogTest")
      set(_serial TRUE)
      list(APPEND _labels wine-flaky)
    endif()
    kelvaro_discover_labelled(${_name} TEST_LIST ${_name}_TESTS DISCOVERY_TIMEOUT 120
      PROPERTIES TIMEOUT 300 RUN_SERIAL ${_serial} LABELS ${_labels})
  endforeach()
  # Picker DLLs from TestPicker.c (found, empty answer, missing entry point), shared with
  # tests/extra/win.cmake where it builds them; the test puts one beside a folder as
  # "dirChooserX.dll".
  foreach(_kind FOUND EMPTY NOENTRY)
    string(TOLOWER ${_kind} _lower)
    set(_target kelvaro_test_picker_${_lower})
    if(NOT TARGET ${_target})
      add_library(${_target} MODULE ${CMAKE_CURRENT_LIST_DIR}/TestPicker.c)
      target_include_directories(${_target} PRIVATE ${PROJECT_SOURCE_DIR}/include)
      target_compile_definitions(${_target} PRIVATE KELVARO_TEST_PICKER_${_kind})
      set_target_properties(${_target} PROPERTIES PREFIX "")
      target_link_options(${_target} PRIVATE -static)
    endif()
    if(TARGET Win32uiPickerTest)
      target_compile_definitions(Win32uiPickerTest PRIVATE
        KELVARO_TEST_PICKER_${_kind}_PATH="$<TARGET_FILE:${_target}>")
      add_dependencies(Win32uiPickerTest ${_target})
    endif()
  endforeach()

  # The README's screenshot of the Windows window (scripts/screenshot-windows.sh).
  add_executable(kelvaro_win32_screenshot ${CMAKE_CURRENT_LIST_DIR}/ScreenshotWindowWin32.cpp
                 $<TARGET_OBJECTS:kelvaro_win32res>)
  target_link_libraries(kelvaro_win32_screenshot PRIVATE kelvaro_win32ui)
endif()
