# Run by CPack after it made the packages (CPACK_POST_BUILD_SCRIPTS): mends
# the -dbgsym packages of CMake's Debian generator, whose md5sums list the
# files under their absolute path in the build folder and whose documents
# are missing. Each is rebuilt with md5sums relative to the root, as dpkg
# keeps them, and with /usr/share/doc/PACKAGE-dbgsym a link to the
# documents of the package it belongs to (which it depends on), as Debian's
# own debug packages do.
foreach(package_file IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package_file MATCHES "\\.ddeb$")
    continue()
  endif()
  set(root "${package_file}.d")
  file(REMOVE_RECURSE "${root}")
  execute_process(COMMAND dpkg-deb --raw-extract "${package_file}" "${root}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb --field "${package_file}" Package
                  OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "-dbgsym$" "" owner "${name}")
  file(MAKE_DIRECTORY "${root}/usr/share/doc")
  file(CREATE_LINK "${owner}" "${root}/usr/share/doc/${name}" SYMBOLIC)
  # Debug files are data, not programs.
  file(GLOB_RECURSE debug_files "${root}/usr/lib/debug/*.debug")
  set(md5sums "")
  foreach(debug_file IN LISTS debug_files)
    file(CHMOD "${debug_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(MD5 "${debug_file}" sum)
    file(RELATIVE_PATH relative "${root}" "${debug_file}")
    string(APPEND md5sums "${sum}  ${relative}\n")
  endforeach()
  file(WRITE "${root}/DEBIAN/md5sums" "${md5sums}")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${root}" "${package_file}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${root}")
endforeach()
