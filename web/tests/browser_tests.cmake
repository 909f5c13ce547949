# SPDX-License-Identifier: MIT
# The web page's tests in headless Chromium: one Node.js script per concern,
# run from web/ so that they find its node_modules. Each takes its paths from
# the environment: the built page, this build's program (whose bytes and
# messages the page must match), the example image, the real disk images and
# the folder for the screenshot. A script prints one "SKIPPED: " line and
# passes where Chromium, the page or the packages of web/ are missing; so do
# all of them where Node.js is not. The Web tests read the page's sources
# with Node.js alone.
#
# Set by the including file: D64MARKER_WEB_PAGE, D64MARKER_REAL_DISKS, NODE.

set(Browser_tests
    Bytes=bytes.test.mjs
    Refusals=refusals.test.mjs
    Zip=zip.test.mjs
    Listing=listing.test.mjs
    Koala=koala.test.mjs
    Network=network.test.mjs
    Accessibility=accessibility.test.mjs
    Collection=collection.test.mjs
    List=list.test.mjs
    Thousand=thousand.test.mjs
    Font=font.test.mjs
    Save=save.test.mjs
    Download=download.test.mjs
    Traps=traps.test.mjs
    SaveFailure=save-failure.test.mjs
    InPlace=in-place.test.mjs
    OutputFolder=output-folder.test.mjs
    Gallery=gallery.test.mjs
    Formats=formats.test.mjs
    Cmd=cmd.test.mjs
    Face=face.test.mjs)
# The page's sources read by Node.js alone, without a browser.
set(Web_tests
    Protocol=protocol.test.mjs
    ModuleMap=module-map.test.mjs
    Imports=imports.test.mjs
    ZipShares=zip-shares.test.mjs
    Sizes=sizes.test.mjs)

set(environment
    D64MARKER_PAGE=${D64MARKER_WEB_PAGE}
    D64MARKER_BINARY=$<TARGET_FILE:d64marker>
    D64MARKER_DEMO_IMAGE=${PROJECT_SOURCE_DIR}/examples/demo.d64
    D64MARKER_REAL_DISKS=${D64MARKER_REAL_DISKS}
    D64MARKER_OUTPUT_DIR=${PROJECT_BINARY_DIR})

foreach(group IN ITEMS Browser Web)
  foreach(entry IN LISTS ${group}_tests)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 script)
    if(NODE)
      set(command ${NODE} ${PROJECT_SOURCE_DIR}/web/tests/${script})
    else()
      set(command ${CMAKE_COMMAND} -E echo "SKIPPED: node is not installed")
    endif()
    add_test(NAME ${group}.${name} COMMAND ${command} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/web)
    set_tests_properties(${group}.${name} PROPERTIES
      ENVIRONMENT "${environment}"
      SKIP_REGULAR_EXPRESSION "SKIPPED: "
      TIMEOUT 600)
  endforeach()
endforeach()
