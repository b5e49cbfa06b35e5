# Part of `cmake --install`: makes the node's MSGID sequencer, a directory
# only its owner may change holding one file every user of the node may read
# and write (mode 0666), so posts by cron jobs and by hand, by any user and
# from any HOME, share one sequence. An existing file is never replaced: its
# value is what keeps serials unique. The Debian package makes the file in
# its postinst instead (QUILLOX_PACKAGING, packaging/postinst).
#
# The directory follows the prefix of this install, by the rule the program
# applies to the prefix it finds itself in (compose/msgid_sequencer.cpp):
# QX_STATE_SUBDIR below the prefix, under /var for the prefixes /usr and /.
# A build that fixed the directory (QX_STATE_SUBDIR empty) uses QX_STATE_DIR.
# DESTDIR stages it with the rest. An install that cannot make it (a user
# without root, a directory owned by someone else) says how, and goes on.

if(QX_STATE_SUBDIR)
  get_filename_component(qx_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
  if(qx_prefix STREQUAL "/" OR qx_prefix STREQUAL "/usr")
    set(qx_state "/${QX_STATE_SUBDIR}")
  else()
    set(qx_state "${qx_prefix}/${QX_STATE_SUBDIR}")
  endif()
else()
  set(qx_state "${QX_STATE_DIR}")
endif()
set(qx_staged "$ENV{DESTDIR}${qx_state}")
set(qx_file "${qx_staged}/msgid-serial")

set(qx_how "mkdir -p ${qx_staged} && chmod 0755 ${qx_staged} && touch ${qx_file} && chmod 0666 ${qx_file}")
set(qx_problem "")
if(NOT IS_DIRECTORY "${qx_staged}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E make_directory "${qx_staged}" RESULT_VARIABLE qx_failed
                  OUTPUT_QUIET ERROR_QUIET)
  if(qx_failed OR NOT IS_DIRECTORY "${qx_staged}")
    set(qx_problem "its directory could not be made")
  else()
    execute_process(COMMAND chmod 0755 "${qx_staged}" RESULT_VARIABLE qx_failed OUTPUT_QUIET ERROR_QUIET)
    if(qx_failed)
      set(qx_problem "the mode of its directory could not be set")
    endif()
  endif()
endif()
if(NOT qx_problem AND NOT DEFINED ENV{QUILLOX_PACKAGING})
  if(EXISTS "${qx_file}")
    message(STATUS "Up-to-date: ${qx_file} (the MSGID sequencer; its value is kept)")
  else()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E touch "${qx_file}" RESULT_VARIABLE qx_failed OUTPUT_QUIET
                    ERROR_QUIET)
    if(NOT qx_failed)
      execute_process(COMMAND chmod 0666 "${qx_file}" RESULT_VARIABLE qx_failed OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(qx_failed)
      set(qx_problem "the file could not be made")
    else()
      message(STATUS "Installing: ${qx_file} (the MSGID sequencer)")
    endif()
  endif()
endif()
if(qx_problem)
  message(WARNING "The MSGID sequencer ${qx_file} was not made: ${qx_problem}. quillox refuses to post "
                  "without it (exit code 6). Make it as a user who may (root, for a system prefix):\n"
                  "  ${qx_how}\n"
                  "or name a file of your own with a Sequencer: line in the configuration file.")
endif()
