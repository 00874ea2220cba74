# Delay-import libraries. The program imports at start only DLLs that Windows
# takes from its KnownDLLs (System32); every other DLL is loaded at its first
# call, after wWinMain has restricted the DLL search to System32, so a DLL of
# the same name in the program's folder (a Downloads folder) is never loaded.
# Each cmake/delay_imports/NAME.def lists the calls the program makes into
# NAME.dll; a call missing there fails the link, since no plain import library
# of NAME is linked. Targets: vd_delay_NAME. The helper that loads the DLL,
# __delayLoadHelper2, comes with mingw-w64's libmingwex.
set(VD_DELAY_IMPORT_DIR "${CMAKE_BINARY_DIR}/delay_imports")
file(MAKE_DIRECTORY "${VD_DELAY_IMPORT_DIR}")

foreach(dll winhttp wintrust dbghelp version comctl32)
  set(def "${CMAKE_CURRENT_LIST_DIR}/delay_imports/${dll}.def")
  set(lib "${VD_DELAY_IMPORT_DIR}/lib${dll}_delay.a")
  # -k: the stdcall names of the .def (Name@N) are imported as Name. Run in
  # the output folder, so the library's symbols are named after the bare file
  # name, not the build path.
  add_custom_command(OUTPUT "${lib}"
    COMMAND "${CMAKE_DLLTOOL}" -k -d "${def}" -y "lib${dll}_delay.a"
    WORKING_DIRECTORY "${VD_DELAY_IMPORT_DIR}"
    DEPENDS "${def}"
    COMMENT "Delay-import library for ${dll}.dll"
    VERBATIM)
  add_custom_target(vd_delay_${dll}_lib DEPENDS "${lib}")
  add_library(vd_delay_${dll} INTERFACE)
  target_link_libraries(vd_delay_${dll} INTERFACE "${lib}")
  add_dependencies(vd_delay_${dll} vd_delay_${dll}_lib)
  # GNU ld drops the code of an import member whose function symbol nothing
  # references, and a dllimport call references only __imp_Name@N. For a
  # delay import that code is the thunk the import slot points at, so every
  # function of the .def is referenced here.
  file(STRINGS "${def}" functions REGEX "^[A-Za-z_][A-Za-z0-9_]*@[0-9]+$")
  foreach(function ${functions})
    target_link_options(vd_delay_${dll} INTERFACE "LINKER:-u,_${function}")
  endforeach()
endforeach()
