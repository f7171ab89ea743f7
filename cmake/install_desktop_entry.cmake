# Run by `cmake --install` (the variables come from install.cmake): writes the launcher entry under the prefix,
# naming the installed executable by its full path, quoted and escaped as a desktop entry's Exec value must be,
# so that a prefix with blanks, quotes, "$" or "%" still names one program.

# An Exec argument: inside double quotes when it holds a reserved character, with `"`, "`", "$" and "\" escaped
# there by a backslash; then every "\" doubled (the string escape of every value) and "%" written "%%" (a
# field code otherwise).
function(vz_desktop_exec_argument out text)
  set(value "${text}")
  if(value MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" value "${value}")
    set(value "\"${value}\"")
  endif()
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "%" "%%" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

vz_desktop_exec_argument(VZ_EXECUTABLE "${CMAKE_INSTALL_PREFIX}/${VZ_BINDIR}/vellumora-vurevo")
set(entry "${CMAKE_INSTALL_PREFIX}/${VZ_DATADIR}/applications/${VZ_IDENTIFIER}.desktop")
message(STATUS "Installing: $ENV{DESTDIR}${entry}")
configure_file("${VZ_DESKTOP_SOURCE}" "$ENV{DESTDIR}${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")  # as the manifest names the others: without DESTDIR
