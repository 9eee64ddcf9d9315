# Gives a shared object the freedesktop package-metadata note (section
# .note.package) whose "version" field portaqx reads as the library version.
function(portaqx_package_note target package version)
  set(json "{\"type\":\"portaqx\",\"name\":\"${package}\",\"version\":\"${version}\"}")
  string(LENGTH "${json}" json_len)
  math(EXPR desc_len "${json_len} + 1")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_package_note.S)
  string(REPLACE "\"" "\\\"" json_escaped "${json}")
  file(WRITE ${out}
"        .section .note.package,\"a\",@note
        .p2align 2
        .long 4
        .long ${desc_len}
        .long 0xcafe1a7e
        .asciz \"FDO\"
        .asciz \"${json_escaped}\"
        .p2align 2
        .section .note.GNU-stack,\"\",@progbits
")
  target_sources(${target} PRIVATE ${out})
endfunction()

# A maker library as portaqx loads it: lib<name>.so in the build's maker
# library folder (mirroring the install layout), installed to lib/portaqx.
function(portaqx_add_maker_library target output_name)
  add_library(${target} SHARED ${ARGN})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${output_name}
    PREFIX "lib"
    LIBRARY_OUTPUT_DIRECTORY ${PORTAQX_MAKER_OUTPUT_DIR}
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/include)
  portaqx_package_note(${target} ${output_name} ${PROJECT_VERSION})
  portaqx_maker_link_options(${target})
  # Each carries the parts of the C++ runtime it uses, hidden inside it, as
  # portaqx does: a run then loads no shared C++ runtime at all (see
  # PORTAQX_STATIC_CXX_RUNTIME).
  if(PORTAQX_STATIC_CXX_RUNTIME)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc LINKER:--exclude-libs,ALL)
  endif()
  install(TARGETS ${target} LIBRARY DESTINATION ${PORTAQX_MAKER_LIBDIR})
  set_property(GLOBAL APPEND PROPERTY PORTAQX_MAKER_TARGETS ${target})
endfunction()

# Link options of a shared object that every run of portaqx loads: two load
# segments instead of four (each costs the loader a mapping and the process
# page faults), and every reference bound when loaded, as portaqx loads with
# RTLD_NOW anyway.
function(portaqx_maker_link_options target)
  target_link_options(${target} PRIVATE LINKER:-z,noseparate-code LINKER:-z,now)
endfunction()
