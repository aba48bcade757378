# Makes one program's manual page from its --help and --version with help2man, gzipped as Debian
# wants it (gzip -9n). Run as a script:
#   cmake -DHELP2MAN=... -DPROGRAM=<path> -DDESCRIPTION=<one line> -DOUT=<name.1.gz>
#         [-DCOMMANDS=a;b] [-DSEE_ALSO=a;b] -P zel_man_page.cmake
# COMMANDS: subcommands whose own "<command> --help" goes into a COMMANDS section.
cmake_minimum_required(VERSION 3.25)
foreach(v HELP2MAN PROGRAM DESCRIPTION OUT)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "zel_man_page.cmake: ${v} is not set")
  endif()
endforeach()
# A sanitized build must not fail here over leaks at exit; the help texts are all we want.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
set(ENV{QT_QPA_PLATFORM} "offscreen")
set(ENV{LC_ALL} "C.UTF-8")

# Text as roff shows it verbatim: backslashes escaped, no line read as a request.
function(zel_roff_verbatim text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

get_filename_component(stem "${OUT}" NAME)
string(REGEX REPLACE "\\.gz$" "" page "${stem}")
get_filename_component(dir "${OUT}" DIRECTORY)
set(include "${dir}/${page}.h2m")
set(text "")
if(COMMANDS)
  string(APPEND text "[COMMANDS]\n")
  foreach(c ${COMMANDS})
    execute_process(COMMAND "${PROGRAM}" ${c} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${PROGRAM} ${c} --help failed (${rc})")
    endif()
    zel_roff_verbatim("${help}" help)
    string(APPEND text ".SS ${c}\n.nf\n${help}.fi\n")
  endforeach()
endif()
if(SEE_ALSO)
  set(refs "")
  foreach(s ${SEE_ALSO})
    list(APPEND refs "\\fB${s}\\fR(1)")
  endforeach()
  list(JOIN refs ",\n" refs)
  string(APPEND text "[SEE ALSO]\n${refs}\n")
endif()
file(WRITE "${include}" "${text}")

# The page is named after the program's file, whatever name its --version prints.
execute_process(COMMAND "${PROGRAM}" --version OUTPUT_VARIABLE version RESULT_VARIABLE rc)
string(REGEX MATCH "[^ \t\n]+[ \t\n]*$" version "${version}")
string(STRIP "${version}" version)
if(NOT rc EQUAL 0 OR version STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --version failed (${rc})")
endif()
get_filename_component(name "${PROGRAM}" NAME)
execute_process(COMMAND "${HELP2MAN}" --no-info "--version-string=${name} ${version}" --section=1 "--name=${DESCRIPTION}" "--include=${include}"
                        "--output=${dir}/${page}" "${PROGRAM}"
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man ${PROGRAM}: ${err}")
endif()
execute_process(COMMAND gzip -9nf "${dir}/${page}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip ${dir}/${page} failed")
endif()
