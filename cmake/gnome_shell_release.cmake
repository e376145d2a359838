# Which GNOME Shell the extension is made for: that of the distribution release
# quorvane is built for, found without running (or having) gnome-shell on the
# build machine where it can be, since a package is built where the desktop
# need not be.

# The newest GNOME Shell known here: Debian testing's when this was written. A
# release newer than every one in the table below (Debian testing and unstable
# name no VERSION_ID) is taken to ship it.
set(QUORVANE_NEWEST_KNOWN_SHELL 50)

# The major version in a Debian package version ("1:50~rc-1", "48.7-0+deb13u1").
function(quorvane_shell_major_from_package_version version out)
  set(major "")
  if(version MATCHES "^([0-9]+:)?([0-9]+)[.~]")
    set(major ${CMAKE_MATCH_2})
  endif()
  set(${out} "${major}" PARENT_SCOPE)
endfunction()

# The major version of gnome-shell in the text of
# `dpkg-query -W -f='${db:Status-Status} ${Version}' gnome-shell`: "" unless it
# is installed.
function(quorvane_shell_major_from_dpkg_query text out)
  set(major "")
  if(text MATCHES "^installed (.+)$")
    quorvane_shell_major_from_package_version("${CMAKE_MATCH_1}" major)
  endif()
  set(${out} "${major}" PARENT_SCOPE)
endfunction()

# The major version of gnome-shell in the text of `apt-cache policy gnome-shell`:
# the installed one, else the one apt would install; "" when there is neither.
function(quorvane_shell_major_from_apt_policy policy out)
  set(major "")
  foreach(field IN ITEMS Installed Candidate)
    if(NOT major AND policy MATCHES "${field}: ([^\n]+)")
      quorvane_shell_major_from_package_version("${CMAKE_MATCH_1}" major)
    endif()
  endforeach()
  set(${out} "${major}" PARENT_SCOPE)
endfunction()

# The major version in what `gnome-shell --version` prints ("GNOME Shell 50.5").
function(quorvane_shell_major_from_version_output text out)
  set(major "")
  if(text MATCHES "GNOME Shell ([0-9]+)")
    set(major ${CMAKE_MATCH_1})
  endif()
  set(${out} "${major}" PARENT_SCOPE)
endfunction()

# The major version of the GNOME Shell that the release named by the os-release
# file ships: from the table of known releases; for a distribution in the table
# with no VERSION_ID (Debian testing and unstable) or a VERSION_ID past all of
# its known ones, QUORVANE_NEWEST_KNOWN_SHELL; "" for anything else.
function(quorvane_shell_major_from_os_release file out)
  set(major "")
  if(EXISTS "${file}")
    file(STRINGS "${file}" lines REGEX "^(ID|VERSION_ID)=")
    set(id "")
    set(version "")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^([A-Z_]+)=\"?([^\"]*)\"?$" "\\1;\\2" pair "${line}")
      list(GET pair 0 key)
      list(LENGTH pair length)
      set(value "")
      if(length GREATER 1)
        list(GET pair 1 value)
      endif()
      if(key STREQUAL "ID")
        set(id "${value}")
      else()
        set(version "${value}")
      endif()
    endforeach()
    # Each release's gnome-shell.
    set(releases "debian 12:43" "debian 13:48"
                 "ubuntu 22.04:42" "ubuntu 24.04:46" "ubuntu 25.04:48")
    set(distribution_known FALSE)
    set(past_every_known TRUE)
    foreach(release IN LISTS releases)
      if(release MATCHES "^([a-z]+) ([0-9.]+):([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL id)
        set(distribution_known TRUE)
        if(CMAKE_MATCH_2 STREQUAL version)
          set(major ${CMAKE_MATCH_3})
        endif()
        if(version AND NOT version VERSION_GREATER CMAKE_MATCH_2)
          set(past_every_known FALSE)
        endif()
      endif()
    endforeach()
    if(NOT major AND distribution_known AND past_every_known)
      set(major ${QUORVANE_NEWEST_KNOWN_SHELL})
    endif()
  endif()
  set(${out} "${major}" PARENT_SCOPE)
endfunction()

# The extension's form for a Shell of major version major: GNOME Shell 44 and
# earlier load extensions only in the `imports` form, 45 and later only as ES
# modules; with no version known, the Shells of today.
function(quorvane_extension_form major out)
  if(major AND major LESS 45)
    set(${out} imports PARENT_SCOPE)
  else()
    set(${out} module PARENT_SCOPE)
  endif()
endfunction()

# The Shell versions a form's metadata names, as the items of a JSON list
# ("43", "44"): the imports form 43 and 44, and an older Shell of the release
# (40 to 42), which checks the list as strictly; the module form every version
# from 45 up to the Shell found, and at least up to 49, past the Shells the
# releases of its day ship. Shells 45 and later load only an extension that
# names their own major version.
function(quorvane_extension_shell_versions form major out)
  set(versions "")
  if(form STREQUAL "imports")
    if(major GREATER_EQUAL 40 AND major LESS 43)
      list(APPEND versions "\"${major}\"")
    endif()
    list(APPEND versions "\"43\"" "\"44\"")
  else()
    set(last 49)
    if(major GREATER last)
      set(last ${major})
    endif()
    foreach(version RANGE 45 ${last})
      list(APPEND versions "\"${version}\"")
    endforeach()
  endif()
  list(JOIN versions ", " versions)
  set(${out} "${versions}" PARENT_SCOPE)
endfunction()

# The major version of the GNOME Shell this build is for, into out, and how it
# was found into found_by: QUORVANE_GNOME_SHELL_VERSION when given; else the
# installed gnome-shell (dpkg-query), else the one apt has installed or would
# install; else what `gnome-shell --version` says where it runs; only last the
# release /etc/os-release names. "" when none of them knows.
function(quorvane_find_shell_major out found_by)
  set(major "")
  set(by "")
  if(QUORVANE_GNOME_SHELL_VERSION MATCHES "^([0-9]+)")
    set(major ${CMAKE_MATCH_1})
    set(by "QUORVANE_GNOME_SHELL_VERSION")
  endif()
  find_program(QUORVANE_DPKG_QUERY dpkg-query)
  if(NOT major AND QUORVANE_DPKG_QUERY)
    execute_process(COMMAND ${QUORVANE_DPKG_QUERY} -W "-f=\${db:Status-Status} \${Version}"
                            gnome-shell
      OUTPUT_VARIABLE text ERROR_QUIET TIMEOUT 60)
    quorvane_shell_major_from_dpkg_query("${text}" major)
    set(by "the installed gnome-shell package")
  endif()
  find_program(QUORVANE_APT_CACHE apt-cache)
  if(NOT major AND QUORVANE_APT_CACHE)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${QUORVANE_APT_CACHE} policy gnome-shell
      OUTPUT_VARIABLE text ERROR_QUIET TIMEOUT 60)
    quorvane_shell_major_from_apt_policy("${text}" major)
    set(by "apt's gnome-shell")
  endif()
  find_program(QUORVANE_GNOME_SHELL gnome-shell)
  if(NOT major AND QUORVANE_GNOME_SHELL)
    execute_process(COMMAND ${QUORVANE_GNOME_SHELL} --version
      OUTPUT_VARIABLE text ERROR_QUIET TIMEOUT 60)
    quorvane_shell_major_from_version_output("${text}" major)
    set(by "gnome-shell --version")
  endif()
  if(NOT major)
    quorvane_shell_major_from_os_release(/etc/os-release major)
    set(by "the release in /etc/os-release")
  endif()
  if(NOT major)
    set(by "")
  endif()
  set(${out} "${major}" PARENT_SCOPE)
  set(${found_by} "${by}" PARENT_SCOPE)
endfunction()
