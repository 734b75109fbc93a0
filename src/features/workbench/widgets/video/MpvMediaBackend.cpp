/*
 * Opens libmpv with dlopen, fills a table of its entry points and makes initialised player handles
 * from it. A load on the calling thread and one on a worker share the same static code, which
 * works on copies of the options and touches no member. The finished table is kept in one shared
 * pointer that each handle and factory function also holds, so they can outlive the back end. In
 * the background case the table is stored by a call posted to the UI thread, not by the worker.
 */
#include "MpvMediaBackend.h"

#include "MpvApi.h"

#include "core/result/Exceptions.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QThreadPool>

#include <dlfcn.h>

namespace mz {

namespace {
// Never returns, so the callers below carry on after a failed check without an else branch.
[[noreturn]] void mpvBackendFail(const QString& reason) {
    qWarning().noquote() << "The media player back end (libmpv) failed to load:" << reason;
    throw StateError(QStringLiteral("The media player back end could not be loaded: %1").arg(reason));
}

// The target's type comes from the declaration in mpv's header, so the cast gives the symbol its
// proper signature; the name string must match the field by hand.
template <class F> void mpvBackendResolve(void* module, const char* name, F& target) {
    target = reinterpret_cast<F>(dlsym(module, name));
    if (!target)
        mpvBackendFail(QStringLiteral("%1 is missing").arg(QString::fromLatin1(name)));
}
} // namespace

MpvHandle::MpvHandle(std::shared_ptr<const MpvApi> api, void* handle) : m_api(std::move(api)), m_handle(handle) {}

// Blocks until the core has ended, unless destroyInBackground has already taken the handle and
// left null here.
MpvHandle::~MpvHandle() {
    if (m_handle)
        m_api->terminateDestroy(static_cast<mpv_handle*>(m_handle));
}

std::optional<QString> MpvHandle::property(const char* name) const {
    if (!m_handle)
        return std::nullopt;
    char* value = m_api->getPropertyString(static_cast<mpv_handle*>(m_handle), name);
    if (!value)
        return std::nullopt;
    // The string belongs to mpv: it is copied first and then released with mpv's own free, not the
    // C++ or Qt one.
    const QString text = QString::fromUtf8(value);
    m_api->free(value);
    return text;
}

void MpvHandle::destroyInBackground() {
    // Taking the pointer out first makes a second call, and the destructor, do nothing. The job
    // carries its own share of the table because this object may be gone before it runs.
    void* handle = std::exchange(m_handle, nullptr);
    if (!handle)
        return;
    // mpv_terminate_destroy waits for the core's threads to end: not on the UI thread.
    QThreadPool::globalInstance()->start(
        [api = m_api, handle] { api->terminateDestroy(static_cast<mpv_handle*>(handle)); });
}

MpvMediaBackend::MpvMediaBackend() = default;

MpvMediaBackend::MpvMediaBackend(Options options) : m_options(std::move(options)) {}

MpvMediaBackend::~MpvMediaBackend() = default;

// The order matters: options are set one after another and a later value replaces an earlier one,
// so extra options passed by a caller should not repeat a name from this list. The square brackets
// keep the protocol list together as one value; without them its commas would split it into
// separate entries.
QList<QPair<QByteArray, QByteArray>> MpvMediaBackend::hardenedOptions() {
    return {
        {"config", "no"},
        {"load-scripts", "no"},
        {"ytdl", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"osc", "no"},
        {"load-stats-overlay", "no"},
        {"load-osd-console", "no"},
        {"load-auto-profiles", "no"},
        // A media file never makes mpv open another one (playlists, references, nested protocols).
        {"access-references", "no"},
        {"demuxer-lavf-o", "protocol_whitelist=[file,http,https,tcp,tls]"},
        {"stream-lavf-o", "protocol_whitelist=[file,http,https,tcp,tls]"},
        // Frames go to the render API of the player item, never to a window of mpv's own.
        {"vo", "libmpv"},
    };
}

// Goes through create, options, initialise in that order, since settings such as config and
// load-scripts have to be in place before the core starts. Nothing owns the raw handle yet, so
// each failure after creation destroys it before throwing. On success the caller must take
// ownership.
void* MpvMediaBackend::makeHandle(const MpvApi& api, const Options& options,
                                  const QList<QPair<QByteArray, QByteArray>>& extra) {
    mpv_handle* handle = api.create();
    // mpv refuses to start under a numeric locale other than "C" (main sets it before any thread starts).
    if (!handle)
        mpvBackendFail(QStringLiteral("no handle (is LC_NUMERIC \"C\"?)"));
    auto all = hardenedOptions();
    if (!options.audioOutput.isEmpty())
        all.append({"ao", options.audioOutput.toUtf8()});
    all.append(extra);
    for (const auto& [name, value] : all) {
        const int error = api.setOptionString(handle, name.constData(), value.constData());
        if (error < 0) {
            // The error text used below is a static string of the library and stays valid after
            // the handle is destroyed.
            api.terminateDestroy(handle);
            mpvBackendFail(QStringLiteral("option %1: %2")
                               .arg(QString::fromLatin1(name), QString::fromUtf8(api.errorString(error))));
        }
    }
    const int error = api.initialize(handle);
    if (error < 0) {
        api.terminateDestroy(handle);
        mpvBackendFail(QStringLiteral("initialise: %1").arg(QString::fromUtf8(api.errorString(error))));
    }
    return handle;
}

std::shared_ptr<const MpvApi> MpvMediaBackend::open(const Options& options) {
    auto api = std::make_shared<MpvApi>();
    // RTLD_NOW reports unresolved symbols here instead of in the middle of playback, and
    // RTLD_LOCAL keeps mpv's symbols from being used to resolve those of libraries loaded later.
    api->module = dlopen(options.library.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!api->module)
        mpvBackendFail(QString::fromLocal8Bit(dlerror()));
    void* module = api->module;
    mpvBackendResolve(module, "mpv_client_api_version", api->clientApiVersion);
    mpvBackendResolve(module, "mpv_create", api->create);
    mpvBackendResolve(module, "mpv_set_option_string", api->setOptionString);
    mpvBackendResolve(module, "mpv_initialize", api->initialize);
    mpvBackendResolve(module, "mpv_terminate_destroy", api->terminateDestroy);
    mpvBackendResolve(module, "mpv_error_string", api->errorString);
    mpvBackendResolve(module, "mpv_get_property_string", api->getPropertyString);
    mpvBackendResolve(module, "mpv_free", api->free);
    mpvBackendResolve(module, "mpv_command_async", api->commandAsync);
    mpvBackendResolve(module, "mpv_set_property_async", api->setPropertyAsync);
    mpvBackendResolve(module, "mpv_observe_property", api->observeProperty);
    mpvBackendResolve(module, "mpv_wait_event", api->waitEvent);
    mpvBackendResolve(module, "mpv_set_wakeup_callback", api->setWakeupCallback);
    mpvBackendResolve(module, "mpv_render_context_create", api->renderContextCreate);
    mpvBackendResolve(module, "mpv_render_context_set_update_callback", api->renderContextSetUpdateCallback);
    mpvBackendResolve(module, "mpv_render_context_update", api->renderContextUpdate);
    mpvBackendResolve(module, "mpv_render_context_render", api->renderContextRender);
    mpvBackendResolve(module, "mpv_render_context_free", api->renderContextFree);
    // The major version sits above the low 16 bits: 2.1 is 0x20001, which shifts to 2 and passes,
    // while 1.109 is 0x1006D, which shifts to 1 and is refused.
    if ((api->clientApiVersion() >> 16) < 2)
        mpvBackendFail(QStringLiteral("client API 2 or later is required"));
    // Proves that a hardened handle can be made (the locale, every option), so that the first player does not
    // find out.
    api->terminateDestroy(static_cast<mpv_handle*>(makeHandle(*api, options, {})));
    return api;
}

void MpvMediaBackend::load() {
    // A failed open throws before the assignment, so the table stays null and the next call tries
    // again.
    if (!m_api)
        m_api = open(m_options);
}

std::unique_ptr<MpvHandle> MpvMediaBackend::createHandle(const QList<QPair<QByteArray, QByteArray>>& extra) {
    load();
    return std::make_unique<MpvHandle>(m_api, makeHandle(*m_api, m_options, extra));
}

std::function<std::unique_ptr<MpvHandle>()>
MpvMediaBackend::handleFactory(const QList<QPair<QByteArray, QByteArray>>& extra) {
    load();
    // Table, options and extras are captured by value, so the function reads no member of the back
    // end while it runs on another thread.
    return [api = m_api, options = m_options, extra]() {
        return std::make_unique<MpvHandle>(api, makeHandle(*api, options, extra));
    };
}

void MpvMediaBackend::loadInBackground(QObject* context, std::function<void(std::exception_ptr)> done) {
    // With a table present or a load on its way this call ends here, and its callback is not run.
    if (m_api || m_loading)
        return;
    std::weak_ptr<MpvMediaBackend> weak = weak_from_this();
    // The worker needs a weak reference to find out later whether the back end still exists;
    // without a shared owner there is none to take.
    if (weak.expired())
        throw StateError(QStringLiteral("A media back end loaded in the background must be owned by a shared_ptr"));
    m_loading = true;
    QPointer<QObject> receiver(context);
    QThreadPool::globalInstance()->start([options = m_options, weak, receiver, done = std::move(done)] {
        std::shared_ptr<const MpvApi> api;
        std::exception_ptr error;
        try {
            api = open(options);
        } catch (...) {
            // An exception must not leave a pool thread's job, so it is carried to the UI thread
            // as a value.
            error = std::current_exception();
        }
        // The application object lives on the UI thread for the whole run; `receiver` is only read there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, receiver, done, api, error] {
                auto self = weak.lock();
                if (!self || !receiver)
                    return;
                // Cleared before the callback runs, so that a callback told of a failure can start
                // another load.
                self->m_loading = false;
                // A load on first use may have come first; its table stays.
                if (api && !self->m_api)
                    self->m_api = api;
                if (done)
                    done(error);
            },
            Qt::QueuedConnection);
    });
}

bool MpvMediaBackend::isLoaded() const {
    return m_api != nullptr;
}

} // namespace mz
