#include "MpvMediaBackend.h"

#include "core/result/Exceptions.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <dlfcn.h>
#include <mpv/client.h>

namespace mz {

// The entry points of libmpv that the back end uses, looked up in the opened library. The library stays loaded for
// the rest of the process: mpv's threads may still run code of it while the handle shuts down.
struct MpvMediaBackend::Library {
    void* module = nullptr;
    decltype(&mpv_client_api_version) clientApiVersion = nullptr;
    decltype(&mpv_create) create = nullptr;
    decltype(&mpv_set_option_string) setOptionString = nullptr;
    decltype(&mpv_initialize) initialize = nullptr;
    decltype(&mpv_terminate_destroy) terminateDestroy = nullptr;
    decltype(&mpv_error_string) errorString = nullptr;
    decltype(&mpv_get_property_string) getPropertyString = nullptr;
    decltype(&mpv_free) free = nullptr;
    mpv_handle* handle = nullptr;

    ~Library() {
        if (handle)
            terminateDestroy(handle);
    }
};

namespace {
[[noreturn]] void fail(const QString& reason) {
    qWarning().noquote() << "The media player back end (libmpv) failed to load:" << reason;
    throw StateError(QStringLiteral("The media player back end could not be loaded: %1").arg(reason));
}

template <class F> void resolve(void* module, const char* name, F& target) {
    target = reinterpret_cast<F>(dlsym(module, name));
    if (!target)
        fail(QStringLiteral("%1 is missing").arg(QString::fromLatin1(name)));
}
} // namespace

MpvMediaBackend::MpvMediaBackend() = default;

MpvMediaBackend::MpvMediaBackend(Options options) : m_options(std::move(options)) {}

MpvMediaBackend::~MpvMediaBackend() = default;

QList<QPair<QByteArray, QByteArray>> MpvMediaBackend::hardenedOptions() {
    return {
        {"config", "no"},
        {"load-scripts", "no"},
        {"ytdl", "no"},
        // Frames go to the render API of the player item, never to a window of mpv's own.
        {"vo", "libmpv"},
    };
}

std::shared_ptr<MpvMediaBackend::Library> MpvMediaBackend::open(const Options& options) {
    auto library = std::make_shared<Library>();
    library->module = dlopen(options.library.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library->module)
        fail(QString::fromLocal8Bit(dlerror()));
    resolve(library->module, "mpv_client_api_version", library->clientApiVersion);
    resolve(library->module, "mpv_create", library->create);
    resolve(library->module, "mpv_set_option_string", library->setOptionString);
    resolve(library->module, "mpv_initialize", library->initialize);
    resolve(library->module, "mpv_terminate_destroy", library->terminateDestroy);
    resolve(library->module, "mpv_error_string", library->errorString);
    resolve(library->module, "mpv_get_property_string", library->getPropertyString);
    resolve(library->module, "mpv_free", library->free);
    if ((library->clientApiVersion() >> 16) < 2)
        fail(QStringLiteral("client API 2 or later is required"));
    library->handle = library->create();
    // mpv refuses to start under a numeric locale other than "C" (main sets it before any thread starts).
    if (!library->handle)
        fail(QStringLiteral("no handle (is LC_NUMERIC \"C\"?)"));
    for (const auto& [name, value] : hardenedOptions()) {
        const int error = library->setOptionString(library->handle, name.constData(), value.constData());
        if (error < 0)
            fail(QStringLiteral("option %1: %2")
                     .arg(QString::fromLatin1(name), QString::fromUtf8(library->errorString(error))));
    }
    const int error = library->initialize(library->handle);
    if (error < 0)
        fail(QStringLiteral("initialise: %1").arg(QString::fromUtf8(library->errorString(error))));
    return library;
}

void MpvMediaBackend::load() {
    if (!m_library)
        m_library = open(m_options);
}

void MpvMediaBackend::loadInBackground(QObject* context, std::function<void(std::exception_ptr)> done) {
    if (m_library || m_loading)
        return;
    std::weak_ptr<MpvMediaBackend> weak = weak_from_this();
    if (weak.expired())
        throw StateError(QStringLiteral("A media back end loaded in the background must be owned by a shared_ptr"));
    m_loading = true;
    QPointer<QObject> receiver(context);
    QThreadPool::globalInstance()->start([options = m_options, weak, receiver, done = std::move(done)] {
        std::shared_ptr<Library> library;
        std::exception_ptr error;
        try {
            library = open(options);
        } catch (...) {
            error = std::current_exception();
        }
        // The application object lives on the UI thread for the whole run; `receiver` is only read there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, receiver, done, library, error] {
                auto self = weak.lock();
                if (!self || !receiver)
                    return;
                self->m_loading = false;
                // A load on first use may have come first; its handle stays.
                if (library && !self->m_library)
                    self->m_library = library;
                if (done)
                    done(error);
            },
            Qt::QueuedConnection);
    });
}

bool MpvMediaBackend::isLoaded() const {
    return m_library != nullptr;
}

std::optional<QString> MpvMediaBackend::property(const char* name) const {
    if (!m_library)
        return std::nullopt;
    char* value = m_library->getPropertyString(m_library->handle, name);
    if (!value)
        return std::nullopt;
    const QString text = QString::fromUtf8(value);
    m_library->free(value);
    return text;
}

bool MpvMediaBackend::acceptsSource(const QUrl& source) const {
    const QString scheme = source.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !source.host().isEmpty();
    if (!source.isLocalFile() || m_options.videoCacheDirectory.isEmpty())
        return false;
    // Links and ".." resolve first, so that nothing outside the cache's folder passes for a file in it.
    const QString cache = QFileInfo(m_options.videoCacheDirectory).canonicalFilePath();
    const QFileInfo file(source.toLocalFile());
    const QString path = file.canonicalFilePath();
    return !cache.isEmpty() && file.isFile() && path.startsWith(cache + QLatin1Char('/'));
}

} // namespace mz
