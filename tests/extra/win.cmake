# Windows: the picker components of TestPicker.c as DLLs, for WinLibraryTest.
if(WIN32 AND TARGET WinLibraryTest)
  kelvaro_use_test_pickers(WinLibraryTest FOUND NOENTRY)
endif()
