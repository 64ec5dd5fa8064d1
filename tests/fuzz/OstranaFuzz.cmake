# libFuzzer targets, built with clang beside the g++ build.
#
# ostrana_add_fuzzer(NAME
#     SOURCES <fuzz target and the library sources it needs>...
#     [SEEDS <folder of seed inputs>]
#     [PKG_MODULES <pkg-config modules>...]   (default: Qt5Core)
#     [INCLUDE_DIRS <extra folders>...]
#     [DEFINITIONS <extra -D definitions>...]
#     [LABELS <extra ctest labels>...]
#     [MAX_TIME <seconds>]                     (default: 10)
#     [RUNS <most inputs to try>])             (default: 2000000)
#
# Relative paths are taken from the project root. Every library's
# CrossPlatform/ and Linux/ folders are on the include path. The sources are
# compiled with -fsanitize=fuzzer,address,undefined into
# <build>/fuzz/<NAME>/<NAME>, built with the default target, and run by the
# ctest test "fuzz.<NAME>" (label "fuzz") for a bounded time over the seeds.
# New inputs libFuzzer finds go to <build>/fuzz/<NAME>/corpus, crash inputs
# beside it; the source tree is never written. Sources must not need moc.
# Without a clang that can link libFuzzer the fuzzers are skipped with a
# notice and the rest of the build is unaffected.
include_guard(GLOBAL)

if(POLICY CMP0116)
    cmake_policy(SET CMP0116 NEW)
endif()

option(OSTRANA_FUZZ "Build and run the libFuzzer targets (needs clang)" ON)

function(_ostrana_fuzz_compiler out)
    get_property(_checked GLOBAL PROPERTY OSTRANA_FUZZ_COMPILER SET)
    if(_checked)
        get_property(_cxx GLOBAL PROPERTY OSTRANA_FUZZ_COMPILER)
        set(${out} "${_cxx}" PARENT_SCOPE)
        return()
    endif()
    set(_cxx "")
    if(OSTRANA_FUZZ)
        find_program(OSTRANA_FUZZ_CXX NAMES clang++ clang++-19 clang++-18 clang++-17
            clang++-16 clang++-15 clang++-14
            DOC "clang++ used for the libFuzzer targets")
        if(OSTRANA_FUZZ_CXX)
            # A clang without the libFuzzer runtime (libclang-rt-*-dev) cannot link.
            if(NOT OSTRANA_FUZZ_CXX_CHECKED STREQUAL OSTRANA_FUZZ_CXX)
                set(_dir ${CMAKE_BINARY_DIR}/fuzz/check)
                file(MAKE_DIRECTORY ${_dir})
                file(WRITE ${_dir}/check.cpp
                    "#include <cstddef>\n#include <cstdint>\n"
                    "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
                execute_process(
                    COMMAND ${OSTRANA_FUZZ_CXX} -fsanitize=fuzzer,address,undefined
                            ${_dir}/check.cpp -o ${_dir}/check
                    RESULT_VARIABLE _result OUTPUT_QUIET ERROR_QUIET)
                if(_result EQUAL 0)
                    set(_works TRUE)
                else()
                    set(_works FALSE)
                endif()
                set(OSTRANA_FUZZ_CXX_WORKS ${_works} CACHE INTERNAL "")
                set(OSTRANA_FUZZ_CXX_CHECKED ${OSTRANA_FUZZ_CXX} CACHE INTERNAL "")
            endif()
            if(OSTRANA_FUZZ_CXX_WORKS)
                set(_cxx ${OSTRANA_FUZZ_CXX})
            else()
                message(NOTICE "Fuzzers skipped: ${OSTRANA_FUZZ_CXX} cannot link libFuzzer "
                    "(install the Debian package libclang-rt-14-dev; tools/build.sh does it)")
            endif()
        else()
            message(NOTICE "Fuzzers skipped: clang++ not found "
                "(install the Debian packages clang and libclang-rt-14-dev; tools/build.sh does it)")
        endif()
    endif()
    set_property(GLOBAL PROPERTY OSTRANA_FUZZ_COMPILER "${_cxx}")
    set(${out} "${_cxx}" PARENT_SCOPE)
endfunction()

function(ostrana_add_fuzzer name)
    cmake_parse_arguments(ARG "" "SEEDS;MAX_TIME;RUNS"
        "SOURCES;PKG_MODULES;INCLUDE_DIRS;DEFINITIONS;LABELS" ${ARGN})
    if(NOT ARG_SOURCES)
        message(FATAL_ERROR "ostrana_add_fuzzer(${name}): no SOURCES")
    endif()
    _ostrana_fuzz_compiler(_cxx)
    if(NOT _cxx)
        return()
    endif()
    if(NOT ARG_PKG_MODULES)
        set(ARG_PKG_MODULES Qt5Core)
    endif()
    if(NOT ARG_MAX_TIME)
        set(ARG_MAX_TIME 10)
    endif()
    if(NOT ARG_RUNS)
        set(ARG_RUNS 2000000)
    endif()

    find_package(PkgConfig REQUIRED)
    string(MAKE_C_IDENTIFIER "OSTRANA_FUZZ_PC_${name}" _pc)
    pkg_check_modules(${_pc} REQUIRED ${ARG_PKG_MODULES})

    set(_flags -std=c++17 -g -O1 -fno-omit-frame-pointer -fPIC
        -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
        -Wall -Wextra -Wno-unused-parameter
        -DQT_DEPRECATED_WARNINGS -DQT_NO_KEYWORDS "-DOSTRANA_VERSION=\"${OSTRANA_VERSION}\""
        ${${_pc}_CFLAGS})
    foreach(_d IN LISTS ARG_DEFINITIONS)
        list(APPEND _flags "-D${_d}")
    endforeach()
    file(GLOB _lib_dirs LIST_DIRECTORIES true
        ${PROJECT_SOURCE_DIR}/TorvuLibs/_*/CrossPlatform
        ${PROJECT_SOURCE_DIR}/TorvuLibs/_*/Linux)
    foreach(_d IN LISTS _lib_dirs ARG_INCLUDE_DIRS)
        get_filename_component(_d "${_d}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
        list(APPEND _flags "-I${_d}")
    endforeach()

    set(_launcher "")
    if(CMAKE_CXX_COMPILER_LAUNCHER)
        set(_launcher ${CMAKE_CXX_COMPILER_LAUNCHER})
    endif()

    set(_dir ${CMAKE_BINARY_DIR}/fuzz/${name})
    file(MAKE_DIRECTORY ${_dir}/obj ${_dir}/corpus)
    set(_objects "")
    foreach(_src IN LISTS ARG_SOURCES)
        get_filename_component(_src "${_src}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
        file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_src})
        string(MAKE_C_IDENTIFIER "${_rel}" _stem)
        set(_obj ${_dir}/obj/${_stem}.o)
        add_custom_command(OUTPUT ${_obj}
            COMMAND ${_launcher} ${_cxx} ${_flags} -MD -MF ${_obj}.d -c ${_src} -o ${_obj}
            DEPENDS ${_src}
            DEPFILE ${_obj}.d
            COMMENT "Compiling fuzz object ${_rel}"
            VERBATIM COMMAND_EXPAND_LISTS)
        list(APPEND _objects ${_obj})
    endforeach()

    set(_exe ${_dir}/${name})
    add_custom_command(OUTPUT ${_exe}
        COMMAND ${_cxx} -fsanitize=fuzzer,address,undefined ${_objects} -o ${_exe} ${${_pc}_LDFLAGS}
        DEPENDS ${_objects}
        COMMENT "Linking fuzzer ${name}"
        VERBATIM COMMAND_EXPAND_LISTS)
    add_custom_target(fuzz_${name} ALL DEPENDS ${_exe})

    set(_corpora ${_dir}/corpus)
    if(ARG_SEEDS)
        get_filename_component(_seeds "${ARG_SEEDS}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
        list(APPEND _corpora ${_seeds})
    endif()
    # The first corpus folder receives new inputs, so it is the build's own.
    add_test(NAME fuzz.${name}
        COMMAND ${_exe} -max_total_time=${ARG_MAX_TIME} -runs=${ARG_RUNS} -timeout=10
                -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=${_dir}/
                ${_corpora})
    math(EXPR _timeout "${ARG_MAX_TIME} * 3 + 60")
    set(_labels fuzz ${ARG_LABELS})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS "${_labels}" TIMEOUT ${_timeout})
endfunction()
