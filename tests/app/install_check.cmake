# Installs the build into a temporary prefix and checks that the program,
# tvrun, their Data folder, the desktop entry and the icons are where the
# desktop and the programs look for them.
#   cmake -DBINARY_DIR=... -DPREFIX=... -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BINARY_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

include(GNUInstallDirs)
set(program "${PREFIX}/${CMAKE_INSTALL_LIBDIR}/tervalon/tervalon")
set(tvrun "${PREFIX}/${CMAKE_INSTALL_LIBDIR}/tervalon/tvrun")
foreach(f "${program}" "${tvrun}"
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

# The links in bin lead to the programs beside their Data folder.
foreach(name tervalon tvrun)
  set(link "${PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}")
  if(NOT IS_SYMLINK "${link}")
    message(FATAL_ERROR "no link ${link}")
  endif()
  file(REAL_PATH "${link}" target)
  file(REAL_PATH "${PREFIX}/${CMAKE_INSTALL_LIBDIR}/tervalon/${name}" expected)
  if(NOT target STREQUAL expected)
    message(FATAL_ERROR "${link} leads to ${target}, not ${expected}")
  endif()
endforeach()

# The installed tvrun runs a script through its link, with the Data folder
# beside it, in folders of its own.
set(work "${PREFIX}-work")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
file(WRITE "${work}/s.tvnscr" "print(6 * 7);\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env TERVALON_CONFIG_DIR=${work}/config TERVALON_DATA_DIR=${work}/data
                        "${PREFIX}/${CMAKE_INSTALL_BINDIR}/tvrun" "${work}/s.tvnscr"
                RESULT_VARIABLE trc OUTPUT_VARIABLE tout ERROR_VARIABLE terr)
file(REMOVE_RECURSE "${work}")
if(NOT trc EQUAL 0 OR NOT tout STREQUAL "42\n")
  message(FATAL_ERROR "installed tvrun: status ${trc}, output \"${tout}\" ${terr}")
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
