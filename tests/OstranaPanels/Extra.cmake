# The panels and printing run in real widgets and the web engine, under Xvfb
# (label gui); the program's own main makes a QApplication.
if(TARGET OstranaPanels)
    file(GLOB_RECURSE _panels_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.h)
    add_executable(OstranaPanelsTests ${_panels_tests})
    target_include_directories(OstranaPanelsTests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(OstranaPanelsTests PRIVATE OstranaPanels OstranaTestMain OstranaApplicationFakes)
    find_program(OSTRANA_XVFB_RUN xvfb-run)
    # libxkbcommon's keymap setup under xcb reads a string past its end with
    # strndup, which strict string checks report; the other checks stay.
    # Mesa's software GL driver, built without frame pointers and unloaded before
    # the leak check, keeps a block libGLX asked for: only the full unwinder sees
    # the libGLX frame its suppression names.
    set(_panels_asan "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=0:detect_stack_use_after_return=1:fast_unwind_on_malloc=0")
    if(OSTRANA_XVFB_RUN)
        add_test(NAME OstranaPanelsTests COMMAND ${OSTRANA_XVFB_RUN} -a $<TARGET_FILE:OstranaPanelsTests>)
        set_tests_properties(OstranaPanelsTests PROPERTIES LABELS "gui;OstranaPanels" TIMEOUT 300
            ENVIRONMENT "QT_QPA_PLATFORM=xcb;QTWEBENGINE_DISABLE_SANDBOX=1;${_panels_asan}")
    else()
        message(NOTICE "Panel tests skipped: install the Debian package 'xvfb' (tools/build.sh does it)")
    endif()
endif()
