# After the link, a target's DWARF moves to <exe>.debug beside it and the exe
# is stripped, with a debug link to that file (its name and CRC).
# kept_symbol: Wine's DbgHelp reads the long section names, .gnu_debuglink
# among them, only from a file that has a COFF symbol, so one stays.
function(vd_separate_symbols target kept_symbol)
  set(exe "$<TARGET_FILE:${target}>")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "${exe}" "${exe}.debug"
    COMMAND "${CMAKE_STRIP}" --strip-all "--keep-symbol=${kept_symbol}" "${exe}"
    COMMAND "${CMAKE_OBJCOPY}" "--add-gnu-debuglink=${exe}.debug" "${exe}"
    VERBATIM)
endfunction()
