# Fills in the version and the date of the man page and compresses it:
#   cmake -DINPUT=<page> -DOUTPUT=<page.gz> -DVERSION=<version> -DSOURCE_DIR=<dir>
#         [-DGIT=<git>] [-DGZIP=<gzip>] -P man_page.cmake
# The date is the source's, never the clock's, so that a build repeats byte for byte: it is
# SOURCE_DATE_EPOCH when that is set, else the date of the last commit when SOURCE_DIR is the
# top of a git work tree, else the date that `git archive` stamps into doc/source-date, else
# 1970-01-01. The page is written only when it changes, so that builds that change nothing
# leave it alone.
cmake_minimum_required(VERSION 3.25)

foreach(variable INPUT OUTPUT VERSION SOURCE_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "man_page.cmake needs -D${variable}=...")
  endif()
endforeach()

set(epoch "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: '${epoch}'")
  endif()
endif()
if(epoch STREQUAL "" AND GIT)
  # Only the work tree of the source itself counts, not one that the source lies inside.
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  file(REAL_PATH "${SOURCE_DIR}" source_dir)
  if(NOT failed AND NOT top STREQUAL "")
    file(REAL_PATH "${top}" top)
  endif()
  if(NOT failed AND top STREQUAL source_dir)
    execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(failed OR NOT epoch MATCHES "^[0-9]+$")
      set(epoch "")
    endif()
  endif()
endif()
if(epoch STREQUAL "" AND EXISTS "${SOURCE_DIR}/doc/source-date")
  # Holds "$Format:%ct$" in the repository, which `git archive` replaces by the commit's date.
  file(STRINGS "${SOURCE_DIR}/doc/source-date" stamp LIMIT_COUNT 1)
  if(stamp MATCHES "^[0-9]+$")
    set(epoch "${stamp}")
  endif()
endif()
if(epoch STREQUAL "")
  set(epoch 0)
  message(WARNING "The man page is dated 1970-01-01: set SOURCE_DATE_EPOCH, or build from a "
                  "git clone or a `git archive` of it")
endif()

# string(TIMESTAMP) reads SOURCE_DATE_EPOCH instead of the clock.
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
string(TIMESTAMP CORVEL_SOURCE_DATE "%Y-%m-%d" UTC)
set(CORVEL_VERSION "${VERSION}")

string(REGEX REPLACE "\\.gz$" "" page "${OUTPUT}")
configure_file("${INPUT}" "${page}" @ONLY)

if(NOT EXISTS "${OUTPUT}" OR "${page}" IS_NEWER_THAN "${OUTPUT}")
  if(GZIP)
    # -n leaves the name and the time out of the header, as Debian wants.
    execute_process(COMMAND "${GZIP}" -9 -n -c "${page}" OUTPUT_FILE "${OUTPUT}.tmp"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "gzip failed on ${page}")
    endif()
  else()
    # CMake's own gzip stamps the header with the clock, so this page does not repeat.
    message(WARNING "No gzip found: the compressed man page holds the build's time")
    file(ARCHIVE_CREATE OUTPUT "${OUTPUT}.tmp" PATHS "${page}" FORMAT raw COMPRESSION GZip
         COMPRESSION_LEVEL 9)
  endif()
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
endif()
