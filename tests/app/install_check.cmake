# Installs the build into a temporary prefix and checks that the program,
# its Data folder, the desktop entry and the icons are where the desktop
# and the program look for them.
#   cmake -DBINARY_DIR=... -DPREFIX=... -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BINARY_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

include(GNUInstallDirs)
set(program "${PREFIX}/${CMAKE_INSTALL_LIBDIR}/tervalon/tervalon")
foreach(f "${program}"
          "${PREFIX}/${CMAKE_INSTALL_LIBDIR}/tervalon/Data/options.xml"
          "${PREFIX}/${CMAKE_INSTALL_LIBDIR}/tervalon/Data/registry.xml"
          "${PREFIX}/${CMAKE_INSTALL_LIBDIR}/tervalon/Data/pi.txt"
          "${PREFIX}/${CMAKE_INSTALL_LIBDIR}/tervalon/Data/Languages/english.xml"
          "${PREFIX}/${CMAKE_INSTALL_LIBDIR}/tervalon/Data/Languages/russian.xml"
          "${PREFIX}/${CMAKE_INSTALL_LIBDIR}/tervalon/Data/simplenums/primes.txt"
          "${PREFIX}/${CMAKE_INSTALL_LIBDIR}/tervalon/tervalon-help-en.html"
          "${PREFIX}/${CMAKE_INSTALL_LIBDIR}/tervalon/tervalon-help-ru.html"
          "${PREFIX}/${CMAKE_INSTALL_LIBDIR}/tervalon/tervalon-whatsnew-en.html"
          "${PREFIX}/${CMAKE_INSTALL_LIBDIR}/tervalon/tervalon-whatsnew-ru.html"
          "${PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/tervalon.desktop"
          "${PREFIX}/${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps/tervalon.png"
          "${PREFIX}/${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps/tervalon.png")
  if(NOT EXISTS "${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# The link in bin leads to the program beside its Data folder.
set(link "${PREFIX}/${CMAKE_INSTALL_BINDIR}/tervalon")
if(NOT IS_SYMLINK "${link}")
  message(FATAL_ERROR "no link ${link}")
endif()
file(REAL_PATH "${link}" target)
file(REAL_PATH "${program}" expected)
if(NOT target STREQUAL expected)
  message(FATAL_ERROR "${link} leads to ${target}, not ${expected}")
endif()

# The desktop entry starts the program by name and names the icon.
file(READ "${PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/tervalon.desktop" entry)
foreach(line "Exec=tervalon" "Icon=tervalon" "Type=Application")
  string(FIND "${entry}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "desktop entry lacks ${line}")
  endif()
endforeach()
find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
  execute_process(COMMAND ${VALIDATE} "${PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/tervalon.desktop"
                  RESULT_VARIABLE vrc OUTPUT_VARIABLE vout ERROR_VARIABLE vout)
  if(NOT vrc EQUAL 0)
    message(FATAL_ERROR "desktop-file-validate: ${vout}")
  endif()
endif()
file(REMOVE_RECURSE "${PREFIX}")
