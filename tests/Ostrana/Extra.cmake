# The window tests: the real main window with Qt WebEngine on the test page of
# this folder, and the Ostrana program itself. They need a display: ctest runs
# them under xvfb-run (label gui).
if(TARGET OstranaShell)
    file(GLOB _window_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.h)
    add_executable(OstranaTests ${_window_sources})
    target_link_libraries(OstranaTests PRIVATE OstranaShell OstranaApplicationFakes)
    target_include_directories(OstranaTests PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../common
        ${CMAKE_CURRENT_BINARY_DIR}/OstranaPaths)
    add_dependencies(OstranaTests OstranaProgram)
    file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/OstranaPaths/WindowTestPaths.h
        CONTENT "#pragma once\n#define OSTRANA_WINDOW_TEST_DIR \"${CMAKE_CURRENT_LIST_DIR}\"\n#define OSTRANA_PROGRAM \"$<TARGET_FILE:OstranaProgram>\"\n")

    find_program(OSTRANA_XVFB_RUN xvfb-run)
    if(OSTRANA_XVFB_RUN)
        add_test(NAME OstranaTests
            COMMAND ${OSTRANA_XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:OstranaTests>)
        # No GL integration: Chromium draws in software and no GL driver is
        # loaded and unloaded (its leaks could not be named). libxkbcommon reads
        # a string through strndup that ASan's strict string checks refuse.
        set_tests_properties(OstranaTests PROPERTIES LABELS "Ostrana;gui" TIMEOUT 600
            ENVIRONMENT "QT_QPA_PLATFORM=xcb;QTWEBENGINE_DISABLE_SANDBOX=1;QT_XCB_GL_INTEGRATION=none;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=0:detect_stack_use_after_return=1")
    else()
        message(NOTICE "Window tests skipped: install the Debian packages 'xvfb' and 'xauth' (tools/build.sh does it)")
    endif()
endif()
