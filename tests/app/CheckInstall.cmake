# Installs the build into a scratch prefix and checks that the desktop program,
# the command line program, the menu entry and the icon land where desktops
# look for them. Run by CTest with BUILD_DIR and PREFIX set.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${PREFIX}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path
    bin/orvane
    bin/orvane-cli
    share/applications/orvane.desktop
    share/icons/hicolor/scalable/apps/orvane.svg
    share/icons/hicolor/256x256/apps/orvane.png
    share/metainfo/example.orvane.Orvane.metainfo.xml
    share/man/man1/orvane.1.gz
    share/man/man1/orvane-cli.1.gz)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
file(STRINGS "${PREFIX}/share/applications/orvane.desktop" entry)
foreach(line "Exec=orvane %f" "Icon=orvane" "Type=Application")
  if(NOT line IN_LIST entry)
    message(FATAL_ERROR "orvane.desktop lacks ${line}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
