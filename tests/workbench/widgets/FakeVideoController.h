#pragma once

#include "features/workbench/widgets/video/VideoPlayback.h"

#include "core/async/SharedFuture.h"
#include "core/result/Exceptions.h"

#include <QImage>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace mz::test {

// A player without media: it records the calls, and initialize waits until the test settles it (or answers at
// once with `autoInitialize`). The test moves the position with `advance` and ends the media with `finish`.
class FakeVideoController : public VideoController {
public:
    explicit FakeVideoController(QString url, std::chrono::microseconds duration = std::chrono::seconds(5))
        : m_url(std::move(url)), m_duration(duration) {}

    const QString& url() const { return m_url; }
    QStringList calls;
    bool autoInitialize = true;
    std::optional<QString> failInitializeWith;
    bool failPlay = false;

    QCoro::Task<void> initialize() override {
        calls << QStringLiteral("initialize");
        if (isDisposed())
            throw StateError(QStringLiteral("disposed"));
        if (!autoInitialize) {
            auto wait = m_initialized.future();
            co_await wait;
        }
        if (failInitializeWith)
            throw StateError(*failInitializeWith);
        auto state = this->state();
        state.initialized = true;
        state.duration = m_duration;
        state.size = QSize(720, 1280);
        setState(state);
    }
    // Lets a waiting initialize go on (with the failure set by then, if any).
    void settleInitialize() { m_initialized.complete(); }

    QCoro::Task<void> play() override {
        calls << QStringLiteral("play");
        if (failPlay)
            throw StateError(QStringLiteral("cannot play"));
        auto state = this->state();
        if (state.isAtEnd())
            state.position = std::chrono::microseconds(0);
        state.playing = true;
        state.completed = false;
        setState(state);
        co_return;
    }
    QCoro::Task<void> pause() override {
        calls << QStringLiteral("pause");
        auto state = this->state();
        state.playing = false;
        setState(state);
        co_return;
    }
    QCoro::Task<void> seekTo(std::chrono::microseconds position) override {
        calls << QStringLiteral("seek %1").arg(position.count());
        auto state = this->state();
        state.position = std::clamp(position, std::chrono::microseconds(0), state.duration);
        setState(state);
        co_return;
    }
    QCoro::Task<void> setVolume(double volume) override {
        calls << QStringLiteral("volume %1").arg(volume);
        co_return;
    }
    QCoro::Task<void> dispose() override {
        calls << QStringLiteral("dispose");
        markDisposed();
        // As the real player does: a waiting initialize ends with the disposal.
        m_initialized.fail(std::make_exception_ptr(StateError(QStringLiteral("disposed"))));
        co_return;
    }

    void advance(std::chrono::microseconds by) {
        auto state = this->state();
        state.position = std::min(state.position + by, state.duration);
        setState(state);
    }
    void finish() {
        auto state = this->state();
        state.position = state.duration;
        state.playing = false;
        state.completed = true;
        setState(state);
    }

private:
    QString m_url;
    std::chrono::microseconds m_duration;
    SharedPromise<void> m_initialized;
};

// A factory of fakes that keeps every controller it made.
class FakeVideoControllerFactory : public VideoControllerFactory {
public:
    VideoControllerPtr create(const QString& url) override {
        if (url.contains(QLatin1String("refused")))
            throw ArgumentError(QStringLiteral("This video cannot be played"));
        auto controller = std::make_shared<FakeVideoController>(url);
        controller->autoInitialize = autoInitialize;
        made.push_back(controller);
        return controller;
    }
    bool autoInitialize = true;
    std::vector<std::shared_ptr<FakeVideoController>> made;
};

} // namespace mz::test
