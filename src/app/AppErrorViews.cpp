/*
 * Keeps one process-wide view URL in a function-local static: empty until install sets it, and
 * read by source() through installed().
 */
#include "AppErrorViews.h"

namespace mz {

namespace {
QUrl& installedView() {
    static QUrl view;
    return view;
}
} // namespace

void AppErrorViews::install(const QUrl& view) {
    installedView() = view;
}

QUrl AppErrorViews::installed() {
    return installedView();
}

QUrl AppErrorViews::appErrorView() {
    return QUrl(QStringLiteral("qrc:/Mozhou/App/AppErrorView.qml"));
}

} // namespace mz
