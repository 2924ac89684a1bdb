# The warnings of the project's own targets; errors unless POLARPLOT_WERROR is
# off, as a packager building with another compiler may want.
add_library(polarplot_warnings INTERFACE)
target_compile_options(polarplot_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough $<$<BOOL:${POLARPLOT_WERROR}>:-Werror>)

# Adds every source of the given folders (relative to the calling folder) to a
# library: a library is its folders.
function(polarplot_layer_sources target)
  foreach(_dir ${ARGN})
    file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/*.cpp")
    target_sources(${target} PRIVATE ${_sources})
  endforeach()
endfunction()
