# Flags shared by every target of our own (never by JUCE's sources).
add_library(sonorell_warnings INTERFACE)
target_compile_options(sonorell_warnings INTERFACE -Wall -Wextra -Wshadow
                       $<$<BOOL:${SONORELL_WERROR}>:-Werror>)

add_library(sonorell_sanitize INTERFACE)
if(SONORELL_SANITIZE)
    target_compile_options(sonorell_sanitize INTERFACE -fsanitize=${SONORELL_SANITIZE}
                           -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(sonorell_sanitize INTERFACE -fsanitize=${SONORELL_SANITIZE})
endif()

# Release builds optimise the signal library, the engine and the job core fully (-O3: their
# loops set the speed of a batch). The window's code (toolkit/, ui/, app/ and JUCE's GUI
# modules) spends its time in JUCE's drawing (juce_graphics, kept at -O3) and in waiting for
# the user; at the level below its measured figures (bench/: sonorell-table-bench,
# UiLookBench, ToolkitLookBench) stay within noise of -O3 while it compiles in a fraction of
# the time.
set(SONORELL_GUI_OPTIMIZATION "-O1" CACHE STRING "Optimisation of the window's code in Release builds")

function(sonorell_optimize_for_gui target)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:${SONORELL_GUI_OPTIMIZATION}>)
endfunction()

# The libraries that use JUCE (engine, core, toolkit, ui, app) are compiled a batch of files at
# a time (a unity build): most of a file's compile was JUCE's headers, which a batch parses
# once. That beats precompiled headers here: a copy of JUCE's headers is 150-270 MB, and every
# compile that used one spent seconds of kernel time mapping it. Files with flags of their own
# (the version's) are compiled alone, and so are the few whose file-level names clash with
# another file's (SKIP_UNITY_BUILD_INCLUSION beside the library). dsp/ (no JUCE, small
# headers) compiles file by file.
set(SONORELL_UNITY_BATCH_SIZE "8" CACHE STRING "Files per compile in the libraries that use JUCE (0: one compile per file)")

function(sonorell_unity_build target)
    if(SONORELL_UNITY_BATCH_SIZE GREATER 0)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${SONORELL_UNITY_BATCH_SIZE})
    endif()
endfunction()

# sonorell_add_library(name dir): one static library from the sources of a
# subsystem folder. Sources are globbed so that new classes need no CMake edit.
function(sonorell_add_library name dir)
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${dir}/*.cpp")
    if(NOT _sources)
        set(_empty "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
        file(WRITE "${_empty}" "// This library has no sources yet.\n")
        set(_sources "${_empty}")
    endif()
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC sonorell_sanitize PRIVATE sonorell_warnings)
endfunction()

# Vector kernels for one instruction set live in files named after it
# (VectorOpsSse2.cpp, VectorOpsAvx2.cpp ...); only those files get the flags, and
# the dispatcher calls them only on processors that have the instructions.
function(sonorell_set_simd_flags)
    foreach(_file IN LISTS ARGN)
        get_filename_component(_name "${_file}" NAME_WE)
        if(_name MATCHES "Avx2$")
            set_source_files_properties("${_file}" PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma")
        elseif(_name MATCHES "Avx$")
            set_source_files_properties("${_file}" PROPERTIES COMPILE_OPTIONS "-mavx")
        elseif(_name MATCHES "Sse42$")
            set_source_files_properties("${_file}" PROPERTIES COMPILE_OPTIONS "-msse4.2")
        elseif(_name MATCHES "Sse3$")
            set_source_files_properties("${_file}" PROPERTIES COMPILE_OPTIONS "-msse3")
        endif()
    endforeach()
endfunction()

# sonorell_window_library(target): a library of the window's code (optimised for the window,
# compiled in batches).
function(sonorell_window_library target)
    sonorell_optimize_for_gui(${target})
    sonorell_unity_build(${target})
endfunction()
