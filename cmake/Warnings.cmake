# The warnings of the project's own targets; errors unless POLARPLOT_WERROR is
# off, as a packager building with another compiler may want.
add_library(polarplot_warnings INTERFACE)
target_compile_options(polarplot_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough $<$<BOOL:${POLARPLOT_WERROR}>:-Werror>)

# Adds the sources of a folder and its subfolders to a layer's library.
function(polarplot_layer_sources target dir)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  target_sources(${target} PRIVATE ${_sources})
endfunction()
