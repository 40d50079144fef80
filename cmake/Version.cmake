# Version text: the project version and the short commit id joined with "+",
# fixed at configure time ("unknown" outside a git checkout).
find_package(Git QUIET)
set(SONORELL_COMMIT "unknown")
if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --short=7 HEAD
                    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
                    OUTPUT_VARIABLE _commit OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE _gitResult ERROR_QUIET)
    if(_gitResult EQUAL 0 AND _commit)
        set(SONORELL_COMMIT "${_commit}")
    endif()
endif()
set(SONORELL_VERSION_TEXT "${PROJECT_VERSION}+${SONORELL_COMMIT}")
message(STATUS "Sonorell version: ${SONORELL_VERSION_TEXT}")
