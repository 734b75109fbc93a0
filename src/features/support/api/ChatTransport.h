#pragma once

#include "features/account/api/ChatTokenTransport.h"
#include "features/support/api/ChatEvent.h"

#include "core/result/JsonFwd.h"
#include "core/scope/Scope.h"

#include <QObject>
#include <QString>

#include <memory>

namespace mz {

// The customer-service connection as the rest of the program sees it: one object for the whole run, whose events
// the session controller, the message list and the payment watcher each subscribe to. Events arrive after the call
// that caused them has returned, in the order they happened.
class ChatTransport : public QObject, public ChatTokenTransport {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ChatTransport() override;

    // Encodes `message` as compact JSON and writes it, or queues it when it cannot be written now. A non-empty
    // `dedupeKey` (a sent message's client id) keeps one queued copy per key.
    virtual void send(const Json& message, const QString& dedupeKey = QString()) = 0;
    virtual void enterSession(qint64 sessionId) = 0;
    virtual void requestMySessions() = 0;

signals:
    // The event stream (connection signals and decoded frames).
    void events(const mz::ChatEvent& event);
    // A queued message with this de-duplication key was dropped unsent (too old at flush, over the queue's
    // capacity, or forgotten by a reset or disposal).
    void queuedMessageDropped(const QString& dedupeKey);
};

// The one connection of the run; the token refresher decides when it connects and disposes it.
extern const Provider<std::shared_ptr<ChatTransport>> chatTransportProvider;

// The root scope's override that hands the token refresher this connection.
Override chatTokenTransportOverride();

} // namespace mz
