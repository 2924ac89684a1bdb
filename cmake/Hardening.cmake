# Debian's hardening of a released program, as dpkg-buildflags gives it on
# amd64 with bindnow: a stack protector and stack clash and control-flow
# protection, the checked variants of the C library's string and memory
# functions (they need optimisation, so not in a Debug build), and a
# relocation table that is read-only from the start. The sanitizer presets
# turn it off: the checked functions would hide calls from AddressSanitizer.
# A packager whose CXXFLAGS choose a _FORTIFY_SOURCE level keeps it.
option(POLARPLOT_HARDENING "Build with Debian's hardening flags" ON)
if(POLARPLOT_HARDENING)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection)
  if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    # -U first: some compilers define a level of their own.
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endif()
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
