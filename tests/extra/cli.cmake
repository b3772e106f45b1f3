# The kelvaro-cli program itself, for the tests that start it as a process.
if(TARGET CliSignalTest)
  target_compile_definitions(CliSignalTest PRIVATE KELVARO_CLI_PATH="$<TARGET_FILE:kelvaro-cli>")
  add_dependencies(CliSignalTest kelvaro-cli)
endif()
if(TARGET CliLimitsTest)
  target_compile_definitions(CliLimitsTest PRIVATE KELVARO_CLI_PATH="$<TARGET_FILE:kelvaro-cli>")
  add_dependencies(CliLimitsTest kelvaro-cli)
endif()
