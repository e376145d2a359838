# Which GNOME Shell the extension is made for: that of the distribution release
# quorvane is built for, found without running (or having) gnome-shell on the
# build machine, since a package is built where the desktop need not be.

# The major version of gnome-shell in the text of `apt-cache policy gnome-shell`:
# the installed one, else the one apt would install; "" when there is neither.
function(quorvane_shell_major_from_apt_policy policy out)
  set(major "")
  foreach(field IN ITEMS Installed Candidate)
    if(NOT major AND policy MATCHES "${field}: ([0-9]+:)?([0-9]+)[.~]")
      set(major ${CMAKE_MATCH_2})
    endif()
  endforeach()
  set(${out} "${major}" PARENT_SCOPE)
endfunction()

# The major version of the GNOME Shell that the release named by the os-release
# file ships; "" for a release not known here.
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
    foreach(release IN LISTS releases)
      if(release MATCHES "^${id} ${version}:([0-9]+)$")
        set(major ${CMAKE_MATCH_1})
      endif()
    endforeach()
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
