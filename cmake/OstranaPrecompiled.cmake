# Precompiled headers for the sanitizer builds: the Qt and standard headers
# nearly every source includes are parsed once per target instead of once per
# source. The plain build has none, so a missing include still shows there.
if(OSTRANA_SANITIZE OR OSTRANA_TSAN)
    set(_ostrana_pch_default ON)
else()
    set(_ostrana_pch_default OFF)
endif()
option(OSTRANA_PCH "Precompile the common Qt and standard headers" ${_ostrana_pch_default})

set(OSTRANA_PCH_HEADERS
    <QString> <QStringList> <QByteArray> <QVector> <QList> <QMap> <QHash> <QSet>
    <QVariant> <QDebug> <QMutex> <QMutexLocker> <QThread> <QUuid> <QDateTime>
    <QFile> <QDir> <QDomDocument> <QDomElement>
    <algorithm> <atomic> <cmath> <cstdint> <cstring> <functional> <limits> <map>
    <memory> <mutex> <string> <vector>)

# ostrana_precompile(<target> [extra headers...])
function(ostrana_precompile target)
    if(OSTRANA_PCH)
        target_precompile_headers(${target} PRIVATE ${OSTRANA_PCH_HEADERS} ${ARGN})
        # Without header times in the precompiled file, a build in another
        # folder at the same path reuses the compiler cache.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
            target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
        endif()
    endif()
endfunction()
