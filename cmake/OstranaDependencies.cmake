# Every outside dependency is found here, once, with the Debian package named
# when it is missing.
find_package(PkgConfig)

macro(ostrana_missing what package)
    message(FATAL_ERROR "${what} not found: install the Debian package '${package}' (tools/build.sh does it)")
endmacro()

if(NOT PKG_CONFIG_FOUND)
    ostrana_missing("pkg-config" "pkg-config")
endif()

set(_ostrana_qt_packages
    Core qtbase5-dev
    Gui qtbase5-dev
    Widgets qtbase5-dev
    Xml qtbase5-dev
    Network qtbase5-dev
    PrintSupport qtbase5-dev
    Concurrent qtbase5-dev
    Test qtbase5-dev
    Bluetooth qtconnectivity5-dev
    Multimedia qtmultimedia5-dev
    WebChannel libqt5webchannel5-dev
    WebEngineWidgets qtwebengine5-dev
)
while(_ostrana_qt_packages)
    list(POP_FRONT _ostrana_qt_packages _component _package)
    find_package(Qt5${_component} 5.15 QUIET)
    if(NOT Qt5${_component}_FOUND)
        ostrana_missing("Qt5 ${_component}" ${_package})
    endif()
endwhile()

pkg_check_modules(LIBUSB IMPORTED_TARGET libusb-1.0)
if(NOT LIBUSB_FOUND)
    ostrana_missing("libusb 1.0" libusb-1.0-0-dev)
endif()
pkg_check_modules(LIBUDEV IMPORTED_TARGET libudev)
if(NOT LIBUDEV_FOUND)
    ostrana_missing("libudev" libudev-dev)
endif()
# Lua built as C++: a Lua error unwinds as an exception, so the locals of a
# C function it leaves are destroyed.
pkg_check_modules(LUA IMPORTED_TARGET lua5.3-c++)
if(NOT LUA_FOUND)
    ostrana_missing("Lua 5.3" liblua5.3-dev)
endif()
# yescrypt password hashes of the local user accounts.
pkg_check_modules(LIBXCRYPT IMPORTED_TARGET libxcrypt)
if(NOT LIBXCRYPT_FOUND)
    ostrana_missing("libxcrypt" libcrypt-dev)
endif()
pkg_check_modules(MINIZIP IMPORTED_TARGET minizip)
if(NOT MINIZIP_FOUND)
    ostrana_missing("minizip" libminizip-dev)
endif()
find_package(ZLIB QUIET)
if(NOT ZLIB_FOUND)
    ostrana_missing("zlib" zlib1g-dev)
endif()
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h)
if(NOT RAPIDJSON_INCLUDE_DIR)
    ostrana_missing("RapidJSON" rapidjson-dev)
endif()
find_path(CMINPACK_INCLUDE_DIR cminpack.h PATH_SUFFIXES cminpack-1 cminpack)
find_library(CMINPACK_LIBRARY NAMES cminpack)
if(NOT CMINPACK_INCLUDE_DIR OR NOT CMINPACK_LIBRARY)
    ostrana_missing("MINPACK (cminpack)" libcminpack-dev)
endif()
pkg_check_modules(GEOGRAPHICLIB IMPORTED_TARGET geographiclib)
if(NOT GEOGRAPHICLIB_FOUND)
    ostrana_missing("GeographicLib" libgeographiclib-dev)
endif()
find_package(BISON 3 QUIET)
if(NOT BISON_FOUND)
    ostrana_missing("bison" bison)
endif()
find_package(FLEX QUIET)
if(NOT FLEX_FOUND)
    ostrana_missing("flex" flex)
endif()
find_package(Threads REQUIRED)
if(OSTRANA_BUILD_TESTS)
    find_package(GTest QUIET)
    if(NOT GTest_FOUND)
        ostrana_missing("GoogleTest" "libgtest-dev libgmock-dev")
    endif()
endif()
