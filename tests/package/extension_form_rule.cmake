# The rule that picks the GNOME Shell extension's form and Shell versions for
# the release a build is for, over the texts it reads (dpkg-query's and apt's
# answers, gnome-shell --version, /etc/os-release):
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
  "Debian testing|gnome-shell:\n  Installed: (none)\n  Candidate: 50.5-1\n|50"
)
foreach(entry IN LISTS policy_cases)
  split_case("${entry}" what text expected)
  quorvane_shell_major_from_apt_policy("${text}" major)
  expect("apt policy, ${what}" "${major}" "${expected}")
endforeach()

# dpkg-query's status and version: only an installed package counts.
set(dpkg_cases
  "installed|installed 50.5-1|50"
  "an epoch, a tilde|installed 1:51~alpha-1|51"
  "removed, its files left|config-files 48.7-0+deb13u1|"
  "never installed|not-installed |"
  "not known to dpkg||"
)
foreach(entry IN LISTS dpkg_cases)
  split_case("${entry}" what text expected)
  quorvane_shell_major_from_dpkg_query("${text}" major)
  expect("dpkg-query, ${what}" "${major}" "${expected}")
endforeach()

# gnome-shell --version.
set(version_cases
  "a release|GNOME Shell 50.5\n|50"
  "a pre-release|GNOME Shell 51.alpha\n|51"
  "something else|gnome-shell: command failed\n|"
)
foreach(entry IN LISTS version_cases)
  split_case("${entry}" what text expected)
  quorvane_shell_major_from_version_output("${text}" major)
  expect("gnome-shell --version, ${what}" "${major}" "${expected}")
endforeach()

# /etc/os-release: the Shell each known release ships.
set(release_cases
  "Debian 12|PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\nID=debian\n|43"
  "Debian 13|ID=debian\nVERSION_ID=\"13\"\nVERSION_CODENAME=trixie\n|48"
  "Ubuntu 22.04|ID=ubuntu\nVERSION_ID=\"22.04\"\n|42"
  "Ubuntu 24.04|ID=ubuntu\nVERSION_ID=\"24.04\"\n|46"
  "Debian testing, no VERSION_ID: the newest Shell known|ID=debian\nVERSION_CODENAME=forky\n|50"
  "a Debian past every known one|ID=debian\nVERSION_ID=\"14\"\n|50"
  "an Ubuntu past every known one|ID=ubuntu\nVERSION_ID=\"26.04\"\n|50"
  "a Debian older than every known one|ID=debian\nVERSION_ID=\"11\"\n|"
  "an Ubuntu between known ones|ID=ubuntu\nVERSION_ID=\"23.10\"\n|"
  "a release not known|ID=plan9\nVERSION_ID=\"4\"\n|"
  "a distribution not known, no VERSION_ID|ID=plan9\n|"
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

# The Shell versions each form's metadata names: the module form every one
# from 45 up to the Shell found, at least to 49.
set(list_cases
  "imports:43:\"43\", \"44\""
  "imports:42:\"42\", \"43\", \"44\""
  "module:48:\"45\", \"46\", \"47\", \"48\", \"49\""
  "module::\"45\", \"46\", \"47\", \"48\", \"49\""
  "module:50:\"45\", \"46\", \"47\", \"48\", \"49\", \"50\""
  "module:52:\"45\", \"46\", \"47\", \"48\", \"49\", \"50\", \"51\", \"52\""
)
foreach(entry IN LISTS list_cases)
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 form)
  list(GET entry 1 major)
  list(GET entry 2 expected)
  quorvane_extension_shell_versions(${form} "${major}" versions)
  expect("the ${form} form's Shells for '${major}'" "${versions}" "${expected}")
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) of the extension's form rule failed")
endif()
message(STATUS "every case of the extension's form rule holds")
