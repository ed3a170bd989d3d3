# Copies SOURCE to TARGET when SOURCE exists and differs; nothing otherwise.
if(EXISTS "${SOURCE}")
  get_filename_component(directory "${TARGET}" DIRECTORY)
  file(MAKE_DIRECTORY "${directory}")
  file(COPY_FILE "${SOURCE}" "${TARGET}" ONLY_IF_DIFFERENT)
endif()
