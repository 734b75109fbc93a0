#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace mz {

struct MpvApi;

// A live libmpv handle made with the hardened options; destroyed (off the UI thread when asked) with its owner.
class MpvHandle {
public:
    MpvHandle(std::shared_ptr<const MpvApi> api, void* handle);
    ~MpvHandle();
    MpvHandle(const MpvHandle&) = delete;
    MpvHandle& operator=(const MpvHandle&) = delete;

    const MpvApi& api() const { return *m_api; }
    void* raw() const { return m_handle; }
    // An option or property, or none when mpv has no such value.
    std::optional<QString> property(const char* name) const;
    // Shuts the core down on a worker thread (it may wait for mpv's threads); the handle is gone afterwards.
    void destroyInBackground();

private:
    std::shared_ptr<const MpvApi> m_api;
    void* m_handle = nullptr;
};

// The video player's back end: libmpv, opened at run time (not linked), so that loading it costs nothing before
// the first frame. Every handle is made with options that keep it from running anything but the media it is
// given: no youtube-dl hook, no scripts, no user configuration or key bindings, and only the file, http(s), tcp
// and tls protocols.
class MpvMediaBackend : public std::enable_shared_from_this<MpvMediaBackend> {
public:
    struct Options {
        Options() {}
        // The shared library to open.
        QString library = QStringLiteral("libmpv.so.2");
        // mpv's audio output ("null" in tests); empty keeps mpv's choice.
        QString audioOutput;
    };

    MpvMediaBackend();
    explicit MpvMediaBackend(Options options);
    ~MpvMediaBackend();
    MpvMediaBackend(const MpvMediaBackend&) = delete;
    MpvMediaBackend& operator=(const MpvMediaBackend&) = delete;

    // Opens the library and checks that a hardened handle can be made, once; later calls do nothing. Throws
    // StateError when the library, a symbol or the handle cannot be had (and prints a diagnostic first).
    void load();
    // The same work on a worker thread (opening the library and initialising mpv take a few hundred ms), so that the
    // UI thread goes on. The result is taken over on the UI thread, where `done` then runs with the error, or null
    // once loaded. Nothing runs once `context` is gone. The back end must be owned by a shared_ptr.
    void loadInBackground(QObject* context, std::function<void(std::exception_ptr)> done);
    bool isLoaded() const;
    // A background load is on its way.
    bool isLoading() const { return m_loading; }
    const Options& options() const { return m_options; }

    // A new initialised handle with the hardened options (and `extra` after them); loads the library first when
    // needed. Throws StateError as load does.
    std::unique_ptr<MpvHandle> createHandle(const QList<QPair<QByteArray, QByteArray>>& extra = {});
    // The same work as a function that may run on any thread (mpv_initialize takes a while); loads the library
    // here first, on the calling thread.
    std::function<std::unique_ptr<MpvHandle>()> handleFactory(const QList<QPair<QByteArray, QByteArray>>& extra = {});

    // The options every handle is created with, in the order they are set.
    static QList<QPair<QByteArray, QByteArray>> hardenedOptions();

private:
    // Opens the library and proves a handle; runs on any thread (it touches nothing of the back end).
    static std::shared_ptr<const MpvApi> open(const Options& options);
    static void* makeHandle(const MpvApi& api, const Options& options,
                            const QList<QPair<QByteArray, QByteArray>>& extra);

    Options m_options;
    std::shared_ptr<const MpvApi> m_api;
    bool m_loading = false;
};

} // namespace mz
