#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace mz {

// The video player's back end: libmpv, opened at run time (not linked), so that loading it costs nothing before
// the first frame. Its handle is created with options that keep it from running anything but the media it is
// given: no youtube-dl hook, no scripts, no user configuration.
class MpvMediaBackend {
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
    bool isLoaded() const;

    // An option or property of the live handle, or none (before load, or when mpv has no such value).
    std::optional<QString> property(const char* name) const;

    // Whether a source may be played: an http(s) URL with a host, or a file inside the video cache's folder.
    bool acceptsSource(const QUrl& source) const;

    // The options every handle is created with, in the order they are set.
    static QList<QPair<QByteArray, QByteArray>> hardenedOptions();

private:
    struct Library;
    Options m_options;
    std::unique_ptr<Library> m_library;
};

} // namespace mz
