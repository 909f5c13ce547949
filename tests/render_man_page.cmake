# SPDX-License-Identifier: MIT
# Renders the manual page with every groff warning on and fails on any
# output: cmake -DGROFF=... -DPAGE=... -P render_man_page.cmake
if(NOT GROFF)
  # CTest reads this text as a skipped test.
  message(FATAL_ERROR "groff is not installed")
endif()
execute_process(COMMAND ${GROFF} -man -ww -z ${PAGE}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output STREQUAL "")
  message(FATAL_ERROR "groff (status ${status}):\n${output}")
endif()
