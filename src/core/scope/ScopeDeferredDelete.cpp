/*
 * Collects type-erased objects with their deleters and destroys them on a later turn of the Qt
 * event loop or at application shutdown, or immediately when no application is running or a
 * DeleteAtOnce guard is in force.
 */
#include "ScopeEntry.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace mz {

namespace scope_detail {

namespace {
struct Doomed {
    void* object;
    void (*deleter)(void*);
};
std::vector<Doomed>& graveyard() {
    static std::vector<Doomed> doomed;
    return doomed;
}
bool buryPosted = false;
bool buryAtExit = false;
bool deleteAtOnce = false;

void buryAll() {
    buryPosted = false;
    while (!graveyard().empty()) {
        // A deleter may queue more objects, so the batch is moved out before it is walked, and the
        // loop repeats until nothing new was added.
        auto batch = std::move(graveyard());
        graveyard().clear();
        for (const auto& d : batch)
            d.deleter(d.object);
    }
}
void buryAtShutdown() {
    buryAtExit = false;
    buryAll();
}
} // namespace

void deleteLater(void* object, void (*deleter)(void*)) {
    auto* app = QCoreApplication::instance();
    if (!app || QCoreApplication::closingDown() || deleteAtOnce) {
        deleter(object);
        return;
    }
    graveyard().push_back({object, deleter});
    if (!buryAtExit) {
        buryAtExit = true;
        qAddPostRoutine(&buryAtShutdown);
    }
    if (!buryPosted) {
        buryPosted = true;
        QMetaObject::invokeMethod(
            app, [] { buryAll(); }, Qt::QueuedConnection);
    }
}

void deleteDeferredNow() {
    buryAll();
}

// Guards nest, since each puts back the flag it found.
DeleteAtOnce::DeleteAtOnce() : m_before(std::exchange(deleteAtOnce, true)) {}

DeleteAtOnce::~DeleteAtOnce() {
    deleteAtOnce = m_before;
}

} // namespace scope_detail

} // namespace mz
