# Lays the staged files out as Debian wants them, after the install into cpack's
# staging directory and before they are packed: manual pages and documents over
# 4 kB compressed with gzip -9n (no name or time stamp, so the bytes depend on
# the content alone), and the license as /usr/share/doc/<package>/copyright in
# the machine-readable format instead of LICENSE.
cmake_minimum_required(VERSION 3.25)

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
if(NOT EXISTS "${doc}/LICENSE")
  message(FATAL_ERROR "no ${doc}/LICENSE: the staging layout is not the expected one")
endif()

file(GLOB_RECURSE pages "${root}/share/man/*")
file(GLOB_RECURSE documents "${doc}/*")
foreach(file IN LISTS pages documents)
  file(SIZE "${file}" size)
  if(file IN_LIST pages OR size GREATER 4096)
    execute_process(COMMAND gzip -9n "${file}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

file(REMOVE "${doc}/LICENSE")
file(COPY_FILE "${CPACK_QUORVANE_DEBIAN_COPYRIGHT}" "${doc}/copyright")
