# The crash-report tests start the crash-handler program itself.
if(TARGET OstranaPlatformTests)
    add_dependencies(OstranaPlatformTests OstranaCrashHandler)
    file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/OstranaPlatformProbes/CrashHandlerPath.h
        CONTENT "#pragma once\n#define OSTRA_CRASH_HANDLER \"$<TARGET_FILE:OstranaCrashHandler>\"\n")
    target_include_directories(OstranaPlatformTests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/OstranaPlatformProbes)
endif()
