#pragma once

#include <QString>
#include <QVariant>

#include <exception>

namespace mz {

// Base of every exception the program throws; repositories turn them into Result failures.
class Exception : public std::exception {
public:
    explicit Exception(QString message = {});
    ~Exception() override;
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;

    const QString& message() const { return m_message; }
    const char* what() const noexcept override;
    // The text form, as the error type prints itself.
    virtual QString toString() const;

private:
    QString m_message;
    QByteArray m_what;
};

// A call that is not valid in the object's current state.
class StateError : public Exception {
public:
    using Exception::Exception;
    QString toString() const override;
};

// An argument that failed a check; carries the argument's name and the offending value.
class ArgumentError : public Exception {
public:
    explicit ArgumentError(QString message, QString name = {}, QVariant invalidValue = {});
    const QString& name() const { return m_name; }
    const QVariant& invalidValue() const { return m_invalidValue; }
    QString toString() const override;

private:
    QString m_name;
    QVariant m_invalidValue;
};

class UnsupportedError : public Exception {
public:
    using Exception::Exception;
    QString toString() const override;
};

// Text or data that does not have the expected form.
class FormatException : public Exception {
public:
    using Exception::Exception;
    QString toString() const override;
};

class TimeoutException : public Exception {
public:
    using Exception::Exception;
    QString toString() const override;
};

// Text of any exception, for log lines and wrapped messages.
QString describeException(std::exception_ptr error);

} // namespace mz
