# The WebAssembly build and the JavaScript package's tests, in the test build where
# emscripten's em++ is installed (Debian's emscripten package): the test build runs the wasm
# preset's build, into build/wasm of the source tree as `cmake --workflow --preset wasm` does,
# and the package's tests beside its own. Without em++ it says that it leaves them out.
if(NOT BUILD_TESTING OR CORVEL_SANITIZE OR CORVEL_FUZZ)
  return()
endif()
find_program(CORVEL_EMXX em++)
if(NOT CORVEL_EMXX)
  message(STATUS "em++ not found: the WebAssembly build and the JavaScript tests are left out "
                 "(Debian's emscripten package has em++)")
  return()
endif()
# em++ is a link into emscripten's folder, which holds the CMake toolchain file.
file(REAL_PATH ${CORVEL_EMXX} emxx)
get_filename_component(emscripten_root ${emxx} DIRECTORY)
set(CORVEL_EMSCRIPTEN_TOOLCHAIN ${emscripten_root}/cmake/Modules/Platform/Emscripten.cmake)
if(NOT EXISTS ${CORVEL_EMSCRIPTEN_TOOLCHAIN})
  message(STATUS "em++ has no CMake toolchain file at ${CORVEL_EMSCRIPTEN_TOOLCHAIN}: the "
                 "WebAssembly build and the JavaScript tests are left out")
  return()
endif()
set(CORVEL_WASM_BUILD ${PROJECT_SOURCE_DIR}/build/wasm)
message(STATUS "em++ found: the test build makes the WebAssembly package in ${CORVEL_WASM_BUILD}")

include(ExternalProject)
ExternalProject_Add(corvel_wasm_build
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CORVEL_WASM_BUILD}
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -E chdir ${PROJECT_SOURCE_DIR} ${CMAKE_COMMAND} --preset wasm
                    -DCMAKE_TOOLCHAIN_FILE=${CORVEL_EMSCRIPTEN_TOOLCHAIN}
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${CORVEL_WASM_BUILD}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)

include(${CMAKE_CURRENT_LIST_DIR}/js_tests.cmake)
corvel_js_tests(${CORVEL_WASM_BUILD}/package $<TARGET_FILE:corvel-core>)
