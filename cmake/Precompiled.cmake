# Headers that most sources of a target include, parsed once for the target instead of once for
# each source: Qt's and GoogleTest's headers are most of what a build spends its time on.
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
