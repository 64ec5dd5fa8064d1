include(OstranaPrecompiled)

# ostrana_add_library(NAME [DEPENDS targets...])
# A static library made of every source under the folder's CrossPlatform/ and
# Linux/ trees. Headers are included by their path below CrossPlatform/ or
# Linux/ ("Events/ZEvent.h").
function(ostrana_add_library name)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/CrossPlatform/*.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/CrossPlatform/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/Linux/*.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/Linux/*.h)
    list(FILTER sources EXCLUDE REGEX "\\.in\\.")
    set(has_cpp FALSE)
    foreach(s IN LISTS sources)
        if(s MATCHES "\\.cpp$")
            set(has_cpp TRUE)
        endif()
    endforeach()
    if(NOT has_cpp)
        # A library whose first sources have not arrived yet still links.
        set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
        file(WRITE ${stub} "namespace { [[maybe_unused]] int ${name}Empty = 0; }\n")
        list(APPEND sources ${stub})
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC
        ${CMAKE_CURRENT_SOURCE_DIR}/CrossPlatform
        ${CMAKE_CURRENT_SOURCE_DIR}/Linux)
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
    target_compile_options(${name} PRIVATE ${OSTRANA_FUZZ_COVERAGE_FLAGS})
    if(has_cpp)
        ostrana_precompile(${name})
    endif()
endfunction()
