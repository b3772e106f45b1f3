# The window's picker test: the picker components found, with an empty answer, without entry point.
if(TARGET UiPickerTest)
  kelvaro_use_test_pickers(UiPickerTest FOUND EMPTY NOENTRY)
endif()

# The README's screenshot: the window after a verification (scripts/screenshot.sh).
if(KELVARO_UI)
  add_executable(kelvaro_screenshot ${CMAKE_CURRENT_LIST_DIR}/ScreenshotWindow.cpp)
  set_target_properties(kelvaro_screenshot PROPERTIES AUTOMOC OFF)
  target_link_libraries(kelvaro_screenshot PRIVATE kelvaro_ui)
endif()
