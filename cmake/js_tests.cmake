# The JavaScript tests, run by node's test runner on the package in the folder `package`
# (index.js and corvel.wasm): the package's own in js/test, and the page's in web/test, which
# drives Debian's chromium through npm's puppeteer-core (npm ci --prefix tools/node installs
# it; without it, or without chromium, the page's test skips). `binary`, where not empty, is the
# corvel-core command, which the random edit test holds the package against.
set(CORVEL_TEST_NODE_MODULES "${PROJECT_SOURCE_DIR}/tools/node/node_modules" CACHE PATH
    "The node_modules folder that holds puppeteer-core, for the test of the page")

function(corvel_js_tests package binary)
  find_program(CORVEL_NODE node)
  if(NOT CORVEL_NODE)
    add_test(NAME js_package COMMAND ${CMAKE_COMMAND} -E echo
             "JavaScript tests skipped: node not found")
    set_tests_properties(js_package PROPERTIES SKIP_REGULAR_EXPRESSION "tests skipped")
    return()
  endif()
  set(environment CORVEL_PACKAGE=${package} CORVEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}
      CORVEL_TEST_NODE_MODULES=${CORVEL_TEST_NODE_MODULES})
  file(GLOB package_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/js/test/*.test.mjs)
  add_test(NAME js_package COMMAND ${CORVEL_NODE} --test ${package_tests})
  file(GLOB page_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/test/*.test.mjs)
  add_test(NAME web_page COMMAND ${CORVEL_NODE} --test ${page_tests})
  set_tests_properties(js_package web_page PROPERTIES ENVIRONMENT "${environment}")
  # The random edit test, each run through the package as well as through the command: of
  # 3,200 documents made, some 2,000 are valid TOML and get their runs.
  find_package(Python3 3.11 COMPONENTS Interpreter)
  if(binary AND Python3_Interpreter_FOUND)
    add_test(NAME differential_edits_package
             COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/differential/edits.py 3200 1
                     ${binary} --package ${package})
  endif()
endfunction()
