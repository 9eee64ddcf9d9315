# cmake -DGROFF=<groff> -DPAGES=<page;page...> -P lint_pages.cmake
# Formats every page with all groff warnings on and fails on any warning.
if(NOT GROFF)
  message(FATAL_ERROR "groff not found (Debian package groff-base; see scripts/install-deps.sh)")
endif()
set(failed FALSE)
foreach(page ${PAGES})
  execute_process(COMMAND ${GROFF} -ww -z -man ${page}
                  RESULT_VARIABLE status ERROR_VARIABLE warnings OUTPUT_QUIET)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(SEND_ERROR "${page}: groff exit status ${status}\n${warnings}")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "manual pages have warnings")
endif()
list(LENGTH PAGES count)
message(STATUS "${count} manual pages without warnings")
