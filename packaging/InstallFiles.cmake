# Install-time part of the layout: the prefix is known only now (cmake --install --prefix P), so
# the commands' links and the files that name the installation folder are made here.
# Set by the caller: DURUZ_SOURCE (packaging/), DURUZ_FOLDER_NAME (lib/duruz), DURUZ_COMMANDS.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(root "$ENV{DESTDIR}${prefix}")
# The path the installed files name: where the programs run from, without DESTDIR.
set(DURUZ_FOLDER "${prefix}/${DURUZ_FOLDER_NAME}")

file(MAKE_DIRECTORY "${root}/bin")
foreach(command IN LISTS DURUZ_COMMANDS)
  set(link "${root}/bin/${command}")
  message(STATUS "Installing: ${link} -> ../${DURUZ_FOLDER_NAME}/${command}")
  file(REMOVE "${link}")
  # Relative, so the tree still works when moved or staged with DESTDIR; the programs find their
  # installation folder through /proc/self/exe, which resolves the link.
  file(CREATE_LINK "../${DURUZ_FOLDER_NAME}/${command}" "${link}" SYMBOLIC)
endforeach()

foreach(pair "duruz.service.in;lib/systemd/user/duruz.service" "duruz.desktop.in;etc/xdg/autostart/duruz.desktop")
  list(GET pair 0 template)
  list(GET pair 1 target)
  message(STATUS "Installing: ${root}/${target}")
  configure_file("${DURUZ_SOURCE}/${template}" "${root}/${target}" @ONLY)
endforeach()
