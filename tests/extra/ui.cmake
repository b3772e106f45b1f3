# The window's extra test targets: tiny picker components (MODULE libraries) for
# UiPickerTest, built from one source: found, empty answer, missing entry point.
if(KELVARO_UI)
  foreach(_kind FOUND EMPTY NOENTRY)
    string(TOLOWER ${_kind} _lower)
    set(_target kelvaro_test_picker_${_lower})
    add_library(${_target} MODULE ${CMAKE_CURRENT_LIST_DIR}/TestPicker.c)
    target_include_directories(${_target} PRIVATE ${PROJECT_SOURCE_DIR}/include)
    target_compile_definitions(${_target} PRIVATE KELVARO_TEST_PICKER_${_kind})
    set_target_properties(${_target} PROPERTIES PREFIX "" C_VISIBILITY_PRESET hidden)
    if(TARGET UiPickerTest)
      target_compile_definitions(UiPickerTest PRIVATE
        KELVARO_TEST_PICKER_${_kind}_PATH="$<TARGET_FILE:${_target}>")
      add_dependencies(UiPickerTest ${_target})
    endif()
  endforeach()
endif()

# The README's screenshot: the window after a verification (scripts/screenshot.sh).
if(KELVARO_UI)
  add_executable(kelvaro_screenshot ${CMAKE_CURRENT_LIST_DIR}/ScreenshotWindow.cpp)
  set_target_properties(kelvaro_screenshot PROPERTIES AUTOMOC OFF)
  target_link_libraries(kelvaro_screenshot PRIVATE kelvaro_ui)
endif()
