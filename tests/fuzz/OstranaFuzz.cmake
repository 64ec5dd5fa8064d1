# libFuzzer targets, built with clang beside the g++ build.
#
# ostrana_add_fuzzer(NAME
#     SOURCES <fuzz target and the library sources it needs>...
#     [LIBRARIES <library targets built whole with clang>...]
#     [SEEDS <folder of seed inputs>]
#     [PKG_MODULES <pkg-config modules>...]   (default: Qt5Core)
#     [INCLUDE_DIRS <extra folders>...]
#     [DEFINITIONS <extra -D definitions>...]
#     [LABELS <extra ctest labels>...]
#     [MAX_TIME <seconds>]                     (default: 10)
#     [RUNS <most inputs to try>]              (default: 2000000)
#     [ARGS <more libFuzzer options>...])
#
# Relative paths are taken from the project root. Every library's
# CrossPlatform/ and Linux/ folders are on the include path. The sources are
# compiled with -fsanitize=fuzzer,address,undefined into
# <build>/fuzz/<NAME>/<NAME>, built with the default target, and run by the
# ctest test "fuzz.<NAME>" (label "fuzz") for a bounded time over the seeds.
# New inputs libFuzzer finds go to <build>/fuzz/<NAME>/corpus, crash inputs
# beside it; the source tree is never written. SOURCES must not need moc.
#
# Each target named in LIBRARIES is compiled once more with clang, whole: every
# source of the target (generated ones such as bison and flex outputs included,
# without warnings) and, with AUTOMOC, its moc output, into a static archive
# <build>/fuzz/lib/<target>/lib<target>.a that every fuzzer naming it shares.
# The target's own include folders and definitions apply, also to the fuzzer's
# SOURCES. Only the listed targets are built, not what they link: list every
# library whose objects the fuzzer pulls in (the archives link as one group,
# so the order does not matter and cycles resolve).
# Without a clang that can link libFuzzer the fuzzers are skipped with a
# notice and the rest of the build is unaffected.
include_guard(GLOBAL)

if(POLICY CMP0116)
    cmake_policy(SET CMP0116 NEW)
endif()

option(OSTRANA_FUZZ "Build and run the libFuzzer targets (needs clang)" ON)

# The device libraries reach one another, so a fuzzer of any of them lists them all.
set(OSTRANA_FUZZ_DEVICE_LIBRARIES TorvuInterfaceLib TorvuDeviceCommLib TorvuFirmwareLib TorvuHWResourceLib
    TorvuDataCommonLib TorvuBaseLib)
set(OSTRANA_FUZZ_DEVICE_MODULES Qt5Core Qt5Gui Qt5Xml Qt5Bluetooth Qt5Multimedia libusb-1.0 libudev geographiclib)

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

# Flags of every clang compile: instrumentation, warnings, Qt.
function(_ostrana_fuzz_flags out)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(OSTRANA_FUZZ_QT REQUIRED Qt5Core)
    set(${out} -std=c++17 -g -O1 -fno-omit-frame-pointer -fPIC
        -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
        -Wall -Wextra -Wno-unused-parameter
        ${OSTRANA_FUZZ_QT_CFLAGS} PARENT_SCOPE)
endfunction()

# -I and -D flags of a target, transitive usage requirements included.
function(_ostrana_fuzz_target_flags target out)
    set(_inc "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
    set(_def "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
    set(${out}
        "$<$<BOOL:${_inc}>:-I$<JOIN:${_inc},$<SEMICOLON>-I>>"
        "$<$<BOOL:${_def}>:-D$<JOIN:${_def},$<SEMICOLON>-D>>" PARENT_SCOPE)
endfunction()

# Builds <target> whole with clang into a static archive once; <out> is its path.
function(_ostrana_fuzz_library target cxx out)
    get_property(_done GLOBAL PROPERTY OSTRANA_FUZZ_LIB_${target} SET)
    if(_done)
        get_property(_archive GLOBAL PROPERTY OSTRANA_FUZZ_LIB_${target})
        set(${out} "${_archive}" PARENT_SCOPE)
        return()
    endif()
    if(NOT TARGET ${target})
        message(FATAL_ERROR "ostrana_add_fuzzer: LIBRARIES names ${target}, which is no target")
    endif()
    get_target_property(_type ${target} TYPE)
    if(NOT _type MATCHES "^(STATIC|SHARED|OBJECT)_LIBRARY$")
        message(FATAL_ERROR "ostrana_add_fuzzer: ${target} is no library built here")
    endif()
    get_target_property(_src_dir ${target} SOURCE_DIR)
    get_target_property(_bin_dir ${target} BINARY_DIR)
    get_target_property(_sources ${target} SOURCES)

    # Sources compiled, generated ones apart (no warnings, made before the rest).
    set(_plain "")
    set(_generated "")
    foreach(_src IN LISTS _sources)
        if(_src MATCHES "\\$<")
            message(FATAL_ERROR "ostrana_add_fuzzer: ${target} lists a generator expression source")
        endif()
        get_filename_component(_abs "${_src}" ABSOLUTE BASE_DIR ${_src_dir})
        get_source_file_property(_gen "${_abs}" TARGET_DIRECTORY ${target} GENERATED)
        if(_gen)
            list(APPEND _generated ${_abs})
        elseif(_abs MATCHES "\\.(cpp|cc|cxx|c\\+\\+)$")
            list(APPEND _plain ${_abs})
        endif()
    endforeach()
    set(_extra_inc "")
    get_target_property(_automoc ${target} AUTOMOC)
    if(_automoc)
        get_target_property(_autogen_dir ${target} AUTOGEN_BUILD_DIR)
        if(NOT _autogen_dir)
            set(_autogen_dir ${_bin_dir}/${target}_autogen)
        endif()
        list(APPEND _generated ${_autogen_dir}/mocs_compilation.cpp)
        list(APPEND _extra_inc -I${_autogen_dir}/include)
    endif()

    _ostrana_fuzz_flags(_flags)
    _ostrana_fuzz_target_flags(${target} _target_flags)
    set(_launcher "")
    if(CMAKE_CXX_COMPILER_LAUNCHER)
        set(_launcher ${CMAKE_CXX_COMPILER_LAUNCHER})
    endif()

    set(_dir ${CMAKE_BINARY_DIR}/fuzz/lib/${target})
    file(MAKE_DIRECTORY ${_dir}/obj)
    set(_objects "")
    foreach(_src IN LISTS _plain _generated)
        if(NOT _src MATCHES "\\.(cpp|cc|cxx|c\\+\\+)$")
            continue()
        endif()
        list(FIND _generated ${_src} _is_generated)
        if(_is_generated EQUAL -1)
            file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_src})
            set(_quiet "")
        else()
            file(RELATIVE_PATH _rel ${CMAKE_BINARY_DIR} ${_src})
            set(_quiet -w)
        endif()
        string(MAKE_C_IDENTIFIER "${_rel}" _stem)
        set(_obj ${_dir}/obj/${_stem}.o)
        # Every object waits for the generated files: they may include them.
        add_custom_command(OUTPUT ${_obj}
            COMMAND ${_launcher} ${cxx} ${_flags} ${_target_flags} ${_extra_inc} ${_quiet}
                    -MD -MF ${_obj}.d -c ${_src} -o ${_obj}
            DEPENDS ${_src} ${_generated}
            DEPFILE ${_obj}.d
            COMMENT "Compiling fuzz object ${_rel}"
            VERBATIM COMMAND_EXPAND_LISTS)
        list(APPEND _objects ${_obj})
    endforeach()

    set(_archive ${_dir}/lib${target}.a)
    add_custom_command(OUTPUT ${_archive}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${_archive}
        COMMAND ${CMAKE_AR} qc ${_archive} ${_objects}
        COMMAND ${CMAKE_RANLIB} ${_archive}
        DEPENDS ${_objects}
        COMMENT "Archiving fuzz library ${target}"
        VERBATIM)
    add_custom_target(fuzzlib_${target} DEPENDS ${_archive})
    if(_automoc)
        add_dependencies(fuzzlib_${target} ${target}_autogen)
    endif()
    if(_generated AND NOT CMAKE_GENERATOR MATCHES "Ninja")
        # Other generators see no file made in another folder: wait for the
        # target, which makes its generated sources.
        add_dependencies(fuzzlib_${target} ${target})
    endif()
    set_property(GLOBAL PROPERTY OSTRANA_FUZZ_LIB_${target} ${_archive})
    set_property(GLOBAL PROPERTY OSTRANA_FUZZ_GENERATED_${target} ${_generated})
    set(${out} ${_archive} PARENT_SCOPE)
endfunction()

# The ctest entry of a fuzzer: a bounded run over the build's corpus and the seeds.
function(_ostrana_fuzz_test name exe dir seeds max_time runs labels args)
    set(_corpora ${dir}/corpus)
    if(seeds)
        get_filename_component(_seeds "${seeds}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
        list(APPEND _corpora ${_seeds})
    endif()
    # The first corpus folder receives new inputs, so it is the build's own.
    add_test(NAME fuzz.${name}
        COMMAND bash ${PROJECT_SOURCE_DIR}/tests/fuzz/run_fuzzer.sh ${dir}
                ${exe} -max_total_time=${max_time} -runs=${runs} -timeout=10
                -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=${dir}/ ${args}
                ${_corpora})
    math(EXPR _timeout "${max_time} * 3 + 60")
    set_tests_properties(fuzz.${name} PROPERTIES LABELS "fuzz;${labels}" TIMEOUT ${_timeout})
endfunction()

# A fuzzer of a clang sanitizer build whose objects carry libFuzzer's coverage
# hooks already: a plain executable linking the build's own libraries.
function(_ostrana_fuzz_from_build name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;PKG_MODULES;INCLUDE_DIRS;DEFINITIONS" ${ARGN})
    set(_sources "")
    foreach(_src IN LISTS ARG_SOURCES)
        get_filename_component(_src "${_src}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
        list(APPEND _sources ${_src})
    endforeach()
    set(_dir ${CMAKE_BINARY_DIR}/fuzz/${name})
    file(MAKE_DIRECTORY ${_dir}/corpus)
    add_executable(${name}Fuzzer ${_sources})
    set_target_properties(${name}Fuzzer PROPERTIES
        OUTPUT_NAME ${name}
        RUNTIME_OUTPUT_DIRECTORY ${_dir}
        AUTOMOC OFF
        UNITY_BUILD OFF)
    file(GLOB _lib_dirs LIST_DIRECTORIES true
        ${PROJECT_SOURCE_DIR}/TorvuLibs/_*/CrossPlatform
        ${PROJECT_SOURCE_DIR}/TorvuLibs/_*/Linux)
    set(_dirs "")
    foreach(_d IN LISTS _lib_dirs ARG_INCLUDE_DIRS)
        get_filename_component(_d "${_d}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
        list(APPEND _dirs ${_d})
    endforeach()
    target_include_directories(${name}Fuzzer PRIVATE ${_dirs})
    target_compile_definitions(${name}Fuzzer PRIVATE ${ARG_DEFINITIONS})
    target_compile_options(${name}Fuzzer PRIVATE ${OSTRANA_FUZZ_COVERAGE_FLAGS})
    string(MAKE_C_IDENTIFIER "OSTRANA_FUZZ_PC_${name}" _pc)
    pkg_check_modules(${_pc} REQUIRED IMPORTED_TARGET ${ARG_PKG_MODULES})
    target_link_libraries(${name}Fuzzer PRIVATE ${ARG_LIBRARIES} PkgConfig::${_pc})
    target_link_options(${name}Fuzzer PRIVATE -fsanitize=fuzzer)
    set(${name}_FUZZ_EXE ${_dir}/${name} PARENT_SCOPE)
endfunction()

function(ostrana_add_fuzzer name)
    cmake_parse_arguments(ARG "" "SEEDS;MAX_TIME;RUNS"
        "SOURCES;LIBRARIES;PKG_MODULES;INCLUDE_DIRS;DEFINITIONS;LABELS;ARGS" ${ARGN})
    if(NOT ARG_SOURCES)
        message(FATAL_ERROR "ostrana_add_fuzzer(${name}): no SOURCES")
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
    if(OSTRANA_FUZZ AND OSTRANA_FUZZ_LINKS_BUILD_LIBRARIES)
        _ostrana_fuzz_from_build(${name}
            SOURCES ${ARG_SOURCES} LIBRARIES ${ARG_LIBRARIES} PKG_MODULES ${ARG_PKG_MODULES}
            INCLUDE_DIRS ${ARG_INCLUDE_DIRS} DEFINITIONS ${ARG_DEFINITIONS})
        _ostrana_fuzz_test(${name} ${${name}_FUZZ_EXE} ${CMAKE_BINARY_DIR}/fuzz/${name}
            "${ARG_SEEDS}" ${ARG_MAX_TIME} ${ARG_RUNS} "${ARG_LABELS}" "${ARG_ARGS}")
        return()
    endif()
    _ostrana_fuzz_compiler(_cxx)
    if(NOT _cxx)
        return()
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
    set(_archives "")
    set(_lib_generated "")
    foreach(_lib IN LISTS ARG_LIBRARIES)
        _ostrana_fuzz_library(${_lib} ${_cxx} _archive)
        list(APPEND _archives ${_archive})
        get_property(_gen GLOBAL PROPERTY OSTRANA_FUZZ_GENERATED_${_lib})
        list(APPEND _lib_generated ${_gen})
        _ostrana_fuzz_target_flags(${_lib} _lib_flags)
        list(APPEND _flags ${_lib_flags})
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
            DEPENDS ${_src} ${_lib_generated}
            DEPFILE ${_obj}.d
            COMMENT "Compiling fuzz object ${_rel}"
            VERBATIM COMMAND_EXPAND_LISTS)
        list(APPEND _objects ${_obj})
    endforeach()

    set(_group "")
    if(_archives)
        set(_group -Wl,--start-group ${_archives} -Wl,--end-group)
    endif()
    set(_exe ${_dir}/${name})
    add_custom_command(OUTPUT ${_exe}
        COMMAND ${_cxx} -fsanitize=fuzzer,address,undefined ${_objects} ${_group} -o ${_exe}
                ${${_pc}_LDFLAGS}
        DEPENDS ${_objects} ${_archives}
        COMMENT "Linking fuzzer ${name}"
        VERBATIM COMMAND_EXPAND_LISTS)
    add_custom_target(fuzz_${name} ALL DEPENDS ${_exe})
    foreach(_lib IN LISTS ARG_LIBRARIES)
        add_dependencies(fuzz_${name} fuzzlib_${_lib})
    endforeach()

    _ostrana_fuzz_test(${name} ${_exe} ${_dir} "${ARG_SEEDS}" ${ARG_MAX_TIME} ${ARG_RUNS} "${ARG_LABELS}" "${ARG_ARGS}")
endfunction()
