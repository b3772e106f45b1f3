# The reports of kelvaro-cli --report, parsed by Python's csv and html.parser.
if(TARGET kelvaro-cli AND NOT CMAKE_CROSSCOMPILING)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    add_test(NAME ReportFiles.ParsedByCsvAndHtmlParser
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/extra/ReportFilesCheck.py $<TARGET_FILE:kelvaro-cli>)
  endif()
endif()
