# Precompiled headers (VELMO_PRECOMPILED_HEADERS, off by default: see CMakeLists.txt): Qt, QCoro,
# nlohmann-json and GoogleTest are parsed once per kind of target
# (cmake/precompiled_header_users.cmake) instead of once per compiled unit. A small library of each kind compiles the header; the targets of that
# kind reuse it. GCC takes a precompiled header only under the same code model (hence -fPIC
# everywhere in such a tree) and only when every macro defined while it was compiled is defined
# the same way where it is used, and no macro it tested is defined there alone. So the header
# of plain code is compiled with no macros at all (Qt's module macros, QT_GUI_LIB and the like,
# matter to QtTest only), and the tests' header with the macros of the test programs, in their
# folder (QtTest's macros name it; see tests/CMakeLists.txt).
# CMake compiles with -Winvalid-pch, so under -Werror a target that cannot take its header fails
# instead of silently parsing everything again. The fuzz build precompiles the core list too.

set(velmo_pch_core
  <algorithm> <chrono> <functional> <map> <memory> <optional> <stdexcept> <string> <utility>
  <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList>
  <QObject> <QPointer> <QRegularExpression> <QSet> <QString> <QStringList> <QTimer> <QUrl>
  <QVariant>
  <QHostAddress> <QNetworkAccessManager> <QNetworkReply> <QNetworkRequest>
  <QCoroTask>
  <nlohmann/json.hpp>)
set(velmo_pch_tests <gtest/gtest.h> <gmock/gmock.h> <QTest> <QSignalSpy> <QTemporaryDir>)
set(velmo_pch_widgets
  <QAbstractButton> <QApplication> <QColor> <QFontMetricsF> <QHBoxLayout> <QImage> <QLabel>
  <QLineEdit> <QMouseEvent> <QPainter> <QPainterPath> <QScrollArea> <QVBoxLayout>
  <QVariantAnimation> <QWidget>)

# velmo_precompile(<name> HEADERS <header>... [INCLUDES_OF <library>...] [LIBS <library>...]):
# a small library that compiles the headers with the include paths of INCLUDES_OF, and the
# include paths and macros of LIBS. A library of its own, since a target that reuses the header
# may be a dependency of any target of ours.
function(velmo_precompile name)
  cmake_parse_arguments(ARG "" "" "HEADERS;INCLUDES_OF;LIBS" ${ARGN})
  # Written only when it changes, so that configuring again rebuilds nothing.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/precompiled_headers_owner.cpp
       CONTENT "// Only the precompiled header of its library is compiled here.\n")
  add_library(${name} STATIC ${CMAKE_BINARY_DIR}/precompiled_headers_owner.cpp)
  foreach(library IN LISTS ARG_INCLUDES_OF)
    target_include_directories(${name} SYSTEM PRIVATE
                               $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  # The warning set too: -Wpedantic changes the macros the compiler itself defines.
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} velmo_warnings)
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

# velmo_reuse_precompiled(<name> <target>...): the targets take the header of <name>; targets
# this configuration does not build are left out.
function(velmo_reuse_precompiled name)
  if(NOT TARGET ${name})
    return()
  endif()
  foreach(user IN LISTS ARGN)
    if(TARGET ${user})
      target_precompile_headers(${user} REUSE_FROM ${name})
    endif()
  endforeach()
endfunction()
