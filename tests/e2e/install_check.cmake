# Installs the build into a fresh prefix and checks that the desktop finds the
# program there: the executable, its desktop entry, metainfo and icons under
# the application id, its manual page and its licence (in Debian's copyright file).
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(expected
  bin/polarplot
  share/applications/${APP_ID}.desktop
  share/metainfo/${APP_ID}.metainfo.xml
  share/icons/hicolor/scalable/apps/${APP_ID}.svg
  share/man/man1/polarplot.1.gz
  share/doc/polarplot/copyright)
foreach(size 16 24 32 48 64 128 256)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
endforeach()
foreach(path ${expected})
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
file(STRINGS ${PREFIX}/share/applications/${APP_ID}.desktop entry)
foreach(line "Type=Application" "Exec=polarplot" "Icon=${APP_ID}" "StartupWMClass=polarplot"
             "Categories=Education;Math;")
  list(FIND entry "${line}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks ${line}")
  endif()
endforeach()
file(STRINGS ${PREFIX}/share/metainfo/${APP_ID}.metainfo.xml metainfo)
foreach(line "<id>${APP_ID}</id>" "<launchable type=\"desktop-id\">${APP_ID}.desktop</launchable>"
             "<binary>polarplot</binary>")
  string(FIND "${metainfo}" "${line}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the metainfo lacks ${line}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
