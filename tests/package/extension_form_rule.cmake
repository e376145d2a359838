# The rule that picks the GNOME Shell extension's form for the release a build
# is for, over the texts it reads (apt's policy, /etc/os-release):
#
#   cmake -DSOURCE_DIR=<source> -DWORK_DIR=<scratch dir> -P extension_form_rule.cmake
#
# Fails naming each case that picks otherwise.
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/cmake/gnome_shell_release.cmake)
set(failures 0)
function(expect what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(SEVERE_WARNING "${what}: \"${actual}\", expected \"${expected}\"")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()

# A case "what|text|expected" in its three parts; expected may be empty.
function(split_case entry what text expected)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 part)
  set(${what} "${part}" PARENT_SCOPE)
  list(GET entry 1 part)
  set(${text} "${part}" PARENT_SCOPE)
  set(part "")
  list(LENGTH entry length)
  if(length GREATER 2)
    list(GET entry 2 part)
  endif()
  set(${expected} "${part}" PARENT_SCOPE)
endfunction()

# apt's policy: what is installed wins over what apt would install.
set(policy_cases
  "Debian 12, installed|gnome-shell:\n  Installed: 43.9-0+deb12u2\n  Candidate: 43.9-0+deb12u2\n|43"
  "Debian 12, bare: the candidate|gnome-shell:\n  Installed: (none)\n  Candidate: 43.9-0+deb12u2\n|43"
  "Debian 13|gnome-shell:\n  Installed: (none)\n  Candidate: 48.7-0+deb13u1\n|48"
  "an epoch, a tilde|gnome-shell:\n  Installed: 1:49~beta-1\n  Candidate: 1:49~beta-1\n|49"
  "installed from elsewhere|gnome-shell:\n  Installed: 46.0-1\n  Candidate: 48.7-0+deb13u1\n|46"
  "no apt lists|gnome-shell:\n  Installed: (none)\n  Candidate: (none)\n|"
  "no such package|N: Unable to locate package gnome-shell\n|"
)
foreach(entry IN LISTS policy_cases)
  split_case("${entry}" what text expected)
  quorvane_shell_major_from_apt_policy("${text}" major)
  expect("apt policy, ${what}" "${major}" "${expected}")
endforeach()

# /etc/os-release: the Shell each known release ships.
set(release_cases
  "Debian 12|PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\nID=debian\n|43"
  "Debian 13|ID=debian\nVERSION_ID=\"13\"\nVERSION_CODENAME=trixie\n|48"
  "Ubuntu 22.04|ID=ubuntu\nVERSION_ID=\"22.04\"\n|42"
  "Ubuntu 24.04|ID=ubuntu\nVERSION_ID=\"24.04\"\n|46"
  "Debian testing, no VERSION_ID|ID=debian\nVERSION_CODENAME=forky\n|"
  "a release not known|ID=plan9\nVERSION_ID=\"4\"\n|"
)
foreach(entry IN LISTS release_cases)
  split_case("${entry}" what text expected)
  file(WRITE ${WORK_DIR}/os-release "${text}")
  quorvane_shell_major_from_os_release(${WORK_DIR}/os-release major)
  expect("os-release, ${what}" "${major}" "${expected}")
endforeach()
quorvane_shell_major_from_os_release(${WORK_DIR}/no-such-file major)
expect("os-release missing" "${major}" "")

# The form each Shell loads.
foreach(entry IN ITEMS "42:imports" "43:imports" "44:imports" "45:module" "48:module"
                       "50:module" ":module")
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 major)
  list(GET entry 1 expected)
  quorvane_extension_form("${major}" form)
  expect("the form for GNOME Shell '${major}'" "${form}" "${expected}")
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) of the extension's form rule failed")
endif()
message(STATUS "every case of the extension's form rule holds")
