# cmake -DSOURCE_DIR=<tree> -P include_graph.cmake
# Reads every quoted include of the tree's C++ files and fails on one that
# climbs out of its folder ("../") or reaches a folder the including code may
# not see. The build stops most upward includes of the program's layers by
# itself; this also holds for the tests, the maker libraries, the simulator
# and the tools, whose include paths are wider.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR not set")
endif()

# What the code of each folder may include as "folder/file.h" (a folder, or
# one header of it). The program's layers see the layers below them; the maker
# libraries and the simulator are the other side of the maker interface and
# see only the shared lower layers, never the host's transports or facade.
set(core platform settings log record config journal transport comm driver launcher portaqx)
set(may_platform platform)
set(may_settings settings platform)
set(may_log log platform)
set(may_record record settings platform)
set(may_config config log record settings platform portaqx makers/common/maker_codes.h)
set(may_journal journal log record settings platform)
set(may_transport transport journal config log record settings platform portaqx)
set(may_comm comm transport journal config log record settings platform portaqx)
set(may_driver driver comm transport journal config log record settings platform portaqx)
set(may_launcher launcher platform portaqx)
set(may_check config journal transport log record settings platform)
set(may_makers config record settings platform portaqx)
set(may_scalesim config record settings platform)
set(may_tests portaqx include/portaqx comm/report_test_lines.h)
set(may_bench ${core})
set(may_fuzz ${core} fuzz)
set(may_soak)
set(may_include)

# Where an include without a folder may be found, besides the including
# file's own folder.
set(bare_makers makers/common)
# The check's probe speaks to the endpoints as our maker libraries do.
set(bare_check makers/common)
set(bare_tests tests/e2e tests/support)
set(bare_layer_tests tests/support)

set(folders platform settings log record config journal transport comm driver launcher check makers scalesim tests bench fuzz soak
            include)
set(faults "")

# A folder of C++ code that the table does not know would go unchecked: a new
# layer must be given its line above. Build folders inside the tree are not code.
file(GLOB top_entries RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(entry ${top_entries})
  if(IS_DIRECTORY ${SOURCE_DIR}/${entry} AND NOT entry MATCHES "^\\." AND NOT EXISTS ${SOURCE_DIR}/${entry}/CMakeCache.txt)
    list(FIND folders ${entry} listed)
    file(GLOB_RECURSE code ${SOURCE_DIR}/${entry}/*.cpp ${SOURCE_DIR}/${entry}/*.h)
    if(listed EQUAL -1 AND code)
      string(APPEND faults "  ${entry}/: C++ files in a folder the include graph does not list\n")
    endif()
  endif()
endforeach()
set(files_read 0)
foreach(folder ${folders})
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  foreach(source ${sources})
    math(EXPR files_read "${files_read} + 1")
    file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
    get_filename_component(own_dir ${source} DIRECTORY)
    set(allowed ${may_${folder}})
    set(bare_dirs ${bare_${folder}})
    if(name MATCHES "_test\\.cpp$" AND NOT folder MATCHES "^(tests|makers|scalesim)$")
      set(bare_dirs ${bare_layer_tests})
    endif()
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" target "${line}")
      if(target MATCHES "(^|/)\\.\\.(/|$)")
        string(APPEND faults "  ${name}: \"${target}\" climbs out of its folder\n")
        continue()
      endif()
      if(NOT target MATCHES "/")
        set(found FALSE)
        foreach(dir ${own_dir} ${bare_dirs})
          if(NOT IS_ABSOLUTE ${dir})
            set(dir ${SOURCE_DIR}/${dir})
          endif()
          if(EXISTS ${dir}/${target})
            set(found TRUE)
          endif()
        endforeach()
        if(NOT found)
          string(APPEND faults "  ${name}: \"${target}\" is not beside it\n")
        endif()
        continue()
      endif()
      set(ok FALSE)
      foreach(entry ${allowed} ${folder})
        if(target STREQUAL entry OR target MATCHES "^${entry}/")
          set(ok TRUE)
        endif()
      endforeach()
      if(NOT ok)
        string(APPEND faults "  ${name}: \"${target}\" is outside what ${folder}/ may include\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(NOT faults STREQUAL "")
  message(FATAL_ERROR "includes outside the layer graph:\n${faults}")
endif()
message(STATUS "${files_read} files, every include within the layer graph")
