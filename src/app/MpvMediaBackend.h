#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace mz {

// The video player's back end: libmpv, opened at run time (not linked), so that loading it costs nothing before
// the first frame. Its handle is created with options that keep it from running anything but the media it is
// given: no youtube-dl hook, no scripts, no user configuration.
class MpvMediaBackend : public std::enable_shared_from_this<MpvMediaBackend> {
public:
    struct Options {
        Options() {}
        // The shared library to open.
        QString library = QStringLiteral("libmpv.so.2");
        // Local files that may be played lie in this folder (the video cache's); empty allows none.
        QString videoCacheDirectory;
    };

    MpvMediaBackend();
    explicit MpvMediaBackend(Options options);
    ~MpvMediaBackend();
    MpvMediaBackend(const MpvMediaBackend&) = delete;
    MpvMediaBackend& operator=(const MpvMediaBackend&) = delete;

    // Opens the library and creates and initialises a hardened handle, once; later calls do nothing. Throws
    // StateError when the library, a symbol or the handle cannot be had (and prints a diagnostic first).
    void load();
    // The same work on a worker thread (opening the library and initialising mpv take a few hundred ms), so that the
    // UI thread goes on. The handle is taken over on the UI thread, where `done` then runs with the error, or null
    // once loaded. Nothing runs once `context` is gone. The back end must be owned by a shared_ptr.
    void loadInBackground(QObject* context, std::function<void(std::exception_ptr)> done);
    bool isLoaded() const;
    // A background load is on its way.
    bool isLoading() const { return m_loading; }

    // An option or property of the live handle, or none (before load, or when mpv has no such value).
    std::optional<QString> property(const char* name) const;

    // Whether a source may be played: an http(s) URL with a host, or a file inside the video cache's folder.
    bool acceptsSource(const QUrl& source) const;

    // The options every handle is created with, in the order they are set.
    static QList<QPair<QByteArray, QByteArray>> hardenedOptions();

private:
    struct Library;
    // Opens the library and makes the handle; runs on any thread (it touches nothing of the back end).
    static std::shared_ptr<Library> open(const Options& options);

    Options m_options;
    std::shared_ptr<Library> m_library;
    bool m_loading = false;
};

} // namespace mz
