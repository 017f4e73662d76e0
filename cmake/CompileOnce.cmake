# What the build spends its time on, spent once.
#
# Headers that most sources of a target include, parsed once for the target instead of once for
# each source: Qt's headers are much of what the window's library spends its build on.
option(ONGAKU_PRECOMPILE_HEADERS "Precompile the headers most sources include" ON)

set(ONGAKU_STANDARD_HEADERS
    <algorithm> <array> <chrono> <functional> <map> <memory> <mutex> <optional> <span> <string>
    <string_view> <thread> <vector>)
set(ONGAKU_QT_CORE_HEADERS ${ONGAKU_STANDARD_HEADERS} <QObject> <QString> <QStringList>)
set(ONGAKU_QT_WIDGETS_HEADERS ${ONGAKU_QT_CORE_HEADERS}
    <QApplication> <QBoxLayout> <QComboBox> <QLabel> <QPainter> <QPushButton> <QTimer> <QWidget>)

# ongaku_precompile(target HEADERS...): `target` precompiles HEADERS.
function(ongaku_precompile target)
    if(ONGAKU_PRECOMPILE_HEADERS)
        target_precompile_headers(${target} PRIVATE ${ARGN})
    endif()
endfunction()

# A test program's sources share most of what they compile (fixtures, the window's headers,
# GoogleTest's templates): compiled eight files to a unit, each of those is compiled once a unit
# instead of once a file, which is most of a test program's build.
option(ONGAKU_UNITY_TESTS "Compile a test program's sources eight to a unit" ON)
function(ongaku_unity target)
    if(ONGAKU_UNITY_TESTS)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    endif()
endfunction()
