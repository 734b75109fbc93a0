/*
 * Checks how errors become values: an HttpError is mapped to an AppFailure, the failure to a
 * user-facing message and recovery, and the guard functions turn a throwing coroutine into a
 * Result, an AppFailure or a prefixed exception. Small coroutines that succeed or throw one known
 * error type feed the guards, and test::await runs each guarded call to its end. Diagnostics go
 * through a replaceable sink, which two tests swap for a recording one and put back on leaving
 * scope. Table tests pair a _data slot with the slot of the same name, so columns and QFETCH names
 * must agree. The last test covers equality and the loading transition of LoadState.
 */
#include "support/TestSupport.h"

#include "core/result/GuardedCall.h"
#include "core/result/LoadState.h"

#include <nlohmann/json.hpp>

using namespace mz;

// The table tests store these enums in columns, and QTest passes column values through QMetaType.
// The macro specialises a Qt template, so it has to stand at global scope, before the anonymous
// namespace opens.
Q_DECLARE_METATYPE(mz::AppFailureKind)
Q_DECLARE_METATYPE(mz::AppErrorRecovery)

namespace {

// A negative status means no response at all, while 0 builds a response whose status is 0. The "no
// response" and "status 0" rows rely on that difference: -1 leaves the optional empty, 0 fills it.
HttpError httpError(HttpErrorKind kind, int status = -1, std::optional<QString> message = std::nullopt) {
    std::optional<HttpResponse> response;
    if (status >= 0)
        response = HttpResponse{status, nullptr, {}, {}};
    // Without a message the error carries nullopt, so the text the table expects has to come from
    // the code under test and not from this helper.
    return HttpError(kind, nullptr, response, std::move(message));
}

// The value 7 is what the guard tests look for on the success path, both inside a Result and as a
// plain return.
QCoro::Task<int> succeed() {
    co_return 7;
}
// The co_return after the throw is never reached, but it makes the function a coroutine. The
// exception is therefore stored in the task and surfaces when the task is awaited; without it, the
// throw would leave the call itself before any task existed. The other throwing helpers depend on
// the same thing.
QCoro::Task<int> throwHttp() {
    throw httpError(HttpErrorKind::badResponse, 404, QStringLiteral("missing"));
    co_return 0;
}
// Throws an error that already is an AppFailure, so a guard has nothing to translate.
QCoro::Task<int> throwFailure() {
    throw ValidationFailure(QStringLiteral("请先创建项目"));
    co_return 0;
}
// Supplies an error that is neither an HttpError nor an AppFailure, which takes the guards down
// their unexpected path.
QCoro::Task<int> throwState() {
    throw StateError(QStringLiteral("boom"));
    co_return 0;
}
// Feeds guardRequest an error that did not come from HTTP, so its wrapping can be told apart from
// its pass-through.
QCoro::Task<int> throwFormat() {
    throw FormatException(QStringLiteral("bad number"));
    co_return 0;
}
QCoro::Task<void> succeedVoid() {
    co_return;
}

// Records diagnostics lines for as long as it lives. The installed sink captures this, so the
// object has to stay where it was built; a copy or move would leave the sink writing to the old
// address.
struct ResultCapturedLines {
    QStringList lines;
    diagnostics::Sink previous;
    ResultCapturedLines() {
        // setSink hands back the sink it replaces, and keeping that is what lets the destructor
        // undo the change.
        previous = diagnostics::setSink([this](const QString& line) { lines << line; });
    }
    // Runs also when a failed QVERIFY returns early, so a failing test does not leave a sink that
    // points to a dead object. Nested instances unwind in reverse order, each restoring the one
    // before it.
    ~ResultCapturedLines() { diagnostics::setSink(previous); }
};

} // namespace

class ResultTest : public QObject {
    Q_OBJECT
private slots:
    // Only server failures are expected to carry a status code; the other kinds report 0 even when
    // the response had one. A 404 row thus expects notFound with status 0, while 418 expects
    // server with 418.
    void failureFromHttpError_data() {
        QTest::addColumn<HttpErrorKind>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<AppFailureKind>("expected");
        QTest::addColumn<int>("expectedStatus");
        QTest::addColumn<QString>("expectedMessage");
        const QString net = QStringLiteral("Network error");
        QTest::newRow("connect timeout") << HttpErrorKind::connectionTimeout << -1 << AppFailureKind::network << 0
                                         << net;
        QTest::newRow("send timeout") << HttpErrorKind::sendTimeout << -1 << AppFailureKind::network << 0 << net;
        QTest::newRow("receive timeout") << HttpErrorKind::receiveTimeout << -1 << AppFailureKind::network << 0 << net;
        QTest::newRow("connection error")
            << HttpErrorKind::connectionError << -1 << AppFailureKind::network << 0 << net;
        // A certificate problem counts as unexpected and not as network, although both share the
        // same default message.
        QTest::newRow("bad certificate") << HttpErrorKind::badCertificate << -1 << AppFailureKind::unexpected << 0
                                         << net;
        QTest::newRow("unknown") << HttpErrorKind::unknown << -1 << AppFailureKind::unexpected << 0 << net;
        // Cancelling is the one row with a default text of its own.
        QTest::newRow("cancel") << HttpErrorKind::cancel << -1 << AppFailureKind::unexpected << 0
                                << QStringLiteral("请求已取消");
        QTest::newRow("401") << HttpErrorKind::badResponse << 401 << AppFailureKind::unauthorized << 0 << net;
        QTest::newRow("403") << HttpErrorKind::badResponse << 403 << AppFailureKind::forbidden << 0 << net;
        QTest::newRow("404") << HttpErrorKind::badResponse << 404 << AppFailureKind::notFound << 0 << net;
        QTest::newRow("409") << HttpErrorKind::badResponse << 409 << AppFailureKind::conflict << 0 << net;
        QTest::newRow("422") << HttpErrorKind::badResponse << 422 << AppFailureKind::validation << 0 << net;
        // A status without a dedicated kind falls through to server and keeps its number.
        QTest::newRow("418") << HttpErrorKind::badResponse << 418 << AppFailureKind::server << 418 << net;
        // A badResponse can come with a success status, so the mapping must go by the error kind
        // first: 200 still ends as a server failure.
        QTest::newRow("200 envelope failure")
            << HttpErrorKind::badResponse << 200 << AppFailureKind::server << 200 << net;
        // With no usable status the server failure falls back to 500. This holds for a missing
        // response and, in the next row, for a response whose status is 0.
        QTest::newRow("no response") << HttpErrorKind::badResponse << -1 << AppFailureKind::server << 500 << net;
        QTest::newRow("status 0") << HttpErrorKind::badResponse << 0 << AppFailureKind::server << 500 << net;
    }
    void failureFromHttpError() {
        QFETCH(HttpErrorKind, kind);
        QFETCH(int, status);
        QFETCH(AppFailureKind, expected);
        QFETCH(int, expectedStatus);
        QFETCH(QString, expectedMessage);
        const AppFailure failure = mz::failureFromHttpError(httpError(kind, status));
        QCOMPARE(failure.kind(), expected);
        QCOMPARE(failure.statusCode(), expectedStatus);
        QCOMPARE(failure.message(), expectedMessage);
    }

    // A message given with the error wins over the default text. Comparing whole failures checks
    // kind, status and message at once.
    void failureKeepsHttpMessage() {
        const AppFailure failure =
            mz::failureFromHttpError(httpError(HttpErrorKind::badResponse, 500, QStringLiteral("down")));
        QCOMPARE(failure, ServerFailure(500, QStringLiteral("down")));
    }

    // Some rows spell the text out and others use the userFacingMessages constants. The literal
    // ones pin the wording itself, so changing such a text has to be done here as well.
    void userFacingTable_data() {
        QTest::addColumn<AppFailureKind>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<AppErrorRecovery>("recovery");
        using namespace userFacingMessages;
        const auto retry = AppErrorRecovery::retry;
        QTest::newRow("unexpected") << AppFailureKind::unexpected << QStringLiteral("发生异常，请稍后重试") << retry;
        QTest::newRow("revocation") << AppFailureKind::sessionRevocation << generic << retry;
        QTest::newRow("storage") << AppFailureKind::storage << generic << retry;
        QTest::newRow("invalid response") << AppFailureKind::invalidResponse << generic << retry;
        QTest::newRow("cancelled") << AppFailureKind::cancelled << generic << retry;
        QTest::newRow("server") << AppFailureKind::server << generic << retry;
        QTest::newRow("overloaded") << AppFailureKind::overloaded << QStringLiteral("网络连接失败，请检查网络后重试")
                                    << retry;
        QTest::newRow("unavailable") << AppFailureKind::unavailable << network << retry;
        QTest::newRow("network") << AppFailureKind::network << network << retry;
        QTest::newRow("business") << AppFailureKind::business << QStringLiteral("操作未完成，请稍后重试") << retry;
        QTest::newRow("conflict") << AppFailureKind::conflict << QStringLiteral("内容已更新，请刷新后重试") << retry;
        // These three kinds offer no recovery action, since repeating the same call is not
        // expected to help.
        QTest::newRow("forbidden") << AppFailureKind::forbidden << QStringLiteral("你暂时没有执行此操作的权限")
                                   << AppErrorRecovery::none;
        QTest::newRow("not found") << AppFailureKind::notFound << QStringLiteral("请求的内容不存在或已被移除")
                                   << AppErrorRecovery::none;
        QTest::newRow("validation") << AppFailureKind::validation << QStringLiteral("请检查填写内容后重试")
                                    << AppErrorRecovery::none;
        // Unauthorized is the only row that sends the user to sign in.
        QTest::newRow("unauthorized") << AppFailureKind::unauthorized << QStringLiteral("登录状态已过期，请重新登录")
                                      << AppErrorRecovery::signIn;
    }
    // Each failure is built with the message "m", yet the expected text comes from the table. The
    // comparison therefore also shows that the internal message does not reach the user.
    void userFacingTable() {
        QFETCH(AppFailureKind, kind);
        QFETCH(QString, message);
        QFETCH(AppErrorRecovery, recovery);
        const AppFailure failure = failureOfKind(kind);
        // The extra parentheses keep the comma inside the braces from splitting the macro argument
        // in two.
        QCOMPARE(failure.userFacing(), (UserFacingFailure{message, recovery}));
    }

    // Follows a bare 401 through both mappings in one go: first to UnauthorizedFailure with the
    // default message, then to the signIn recovery.
    void unauthorizedWithoutMessage() {
        const AppFailure failure = mz::failureFromHttpError(httpError(HttpErrorKind::badResponse, 401));
        QVERIFY(failure.is<UnauthorizedFailure>());
        QCOMPARE(failure.message(), QStringLiteral("Network error"));
        QCOMPARE(failure.userFacing().recovery, AppErrorRecovery::signIn);
        QCOMPARE(mz::toString(AppErrorRecovery::signIn), QStringLiteral("AppErrorRecovery.signIn"));
    }

    // Equality covers the concrete type, the message, the stack trace and the fields a subclass
    // adds. Each negated check changes just one of these.
    void failureEquality() {
        QCOMPARE(NetworkFailure(QStringLiteral("x")), NetworkFailure(QStringLiteral("x")));
        QVERIFY(!(NetworkFailure(QStringLiteral("x")) == UnavailableFailure(QStringLiteral("x"))));
        // The second argument is the stack trace, so two failures with the same text differ once
        // one of them has a trace.
        QVERIFY(!(NetworkFailure(QStringLiteral("x")) == NetworkFailure(QStringLiteral("x"), QStringLiteral("trace"))));
        QVERIFY(!(ServerFailure(500, QStringLiteral("x")) == ServerFailure(502, QStringLiteral("x"))));
        QCOMPARE(BusinessFailure(QStringLiteral("c"), QStringLiteral("m")),
                 BusinessFailure(QStringLiteral("c"), QStringLiteral("m")));
        QVERIFY(!(BusinessFailure(QStringLiteral("c"), QStringLiteral("m")) ==
                  BusinessFailure(QStringLiteral("d"), QStringLiteral("m"))));
        // Equal failures must hash alike, or QHash and QSet lookups would miss them.
        QCOMPARE(qHash(NetworkFailure(QStringLiteral("x"))), qHash(NetworkFailure(QStringLiteral("x"))));
        // A failure survives being thrown and caught as its base.
        try {
            throw ConflictFailure(QStringLiteral("stale"));
        } catch (const AppFailure& caught) {
            QCOMPARE(caught, ConflictFailure(QStringLiteral("stale")));
        }
    }

    // The index picks the failure to send and also its entry in the expected list, so rows, switch
    // cases and list order have to change together.
    void resultKeepsTheFailuresOwnType_data() {
        QTest::addColumn<int>("which");
        QTest::newRow("business") << 0;
        QTest::newRow("server") << 1;
        QTest::newRow("network") << 2;
        QTest::newRow("invalid response") << 3;
    }
    void resultKeepsTheFailuresOwnType() {
        QFETCH(int, which);
        // The lambda returns the base type, so each subclass is converted to AppFailure by value
        // here. The checks below can only pass if the base keeps the concrete type and its fields
        // through that conversion.
        const AppFailure sent = [&]() -> AppFailure {
            switch (which) {
            case 0:
                return BusinessFailure(QStringLiteral("QUOTA_EXCEEDED"), QStringLiteral("quota"));
            case 1:
                return ServerFailure(503, QStringLiteral("busy"), QStringLiteral("trace"));
            case 2:
                return NetworkFailure(QStringLiteral("offline"));
            default:
                return InvalidResponseFailure(QStringLiteral("Project.id missing"));
            }
        }();
        Result<int> result(sent);
        QCOMPARE(result.failure(), sent);
        QCOMPARE(result.failure().toString(), sent.toString());
        // Read back as its own type, with its fields.
        QCOMPARE(result.failureAs<BusinessFailure>().has_value(), which == 0);
        // failureAs yields an empty optional for a type that does not match, so the network and
        // invalid response rows expect both lookups to be empty.
        QCOMPARE(result.failureAs<ServerFailure>().has_value(), which == 1);
        if (which == 0)
            QCOMPARE(result.failureAs<BusinessFailure>()->code(), QStringLiteral("QUOTA_EXCEEDED"));
        // The condition also protects the dereference, as the optional holds a value only in the
        // matching row.
        if (which == 1)
            QCOMPARE(result.failureAs<ServerFailure>()->statusCode(), 503);
        // Thrown again as its own type, so a catch of the subclass still sees it.
        auto rethrown = [&](auto result) -> QString {
            // Handlers are tried in order, so the base has to come last. If it caught first, each
            // row would end as "sliced" and the lost subclass could not be told from a kept one.
            try {
                // The lambda owns its copy of the result, so it can be moved into valueOrThrow.
                // The auto parameter lets the same body serve Result<int> and Result<void>.
                std::move(result).valueOrThrow();
            } catch (const BusinessFailure& f) {
                return QStringLiteral("business ") + f.code();
            } catch (const ServerFailure& f) {
                return QStringLiteral("server %1").arg(f.statusCode());
            } catch (const NetworkFailure&) {
                return QStringLiteral("network");
            } catch (const InvalidResponseFailure& f) {
                return QStringLiteral("invalid ") + f.message();
            } catch (const AppFailure&) {
                return QStringLiteral("sliced");
            }
            // A distinct text for a call that returns normally makes a missing throw fail the
            // comparison.
            return QStringLiteral("no throw");
        };
        const QStringList expected{QStringLiteral("business QUOTA_EXCEEDED"), QStringLiteral("server 503"),
                                   QStringLiteral("network"), QStringLiteral("invalid Project.id missing")};
        QCOMPARE(rethrown(Result<int>(sent)), expected[which]);
        QCOMPARE(rethrown(Result<void>(sent)), expected[which]);
        try {
            Result<int>(sent).valueOrThrow();
        } catch (const AppFailure& caught) {
            // Caught through the base, the failure still has to equal the one sent, including the
            // trace in the server row.
            QCOMPARE(caught, sent);
        }
    }

    // Runs five guarded calls in a fixed order, since the diagnostics check at the end compares
    // the recorded lines as an ordered list.
    void guardedCallOutcomes() {
        ResultCapturedLines captured;
        // The guard takes a callable and not a finished task, so it controls when the work starts.
        // The name passed first is the prefix of the diagnostics line.
        auto ok = test::await(guardRepositoryCall(QStringLiteral("Repo.ok"), [] { return succeed(); }));
        QVERIFY(ok.isSuccess());
        QCOMPARE(ok.value(), 7);

        auto http =
            test::await(guardRepositoryCall(QStringLiteral("AuthRepo.getCurrentIdentity"), [] { return throwHttp(); }));
        QVERIFY(http.isFailure());
        // The 404 becomes NotFoundFailure by the same mapping as in the table, and the text
        // "missing" given by the helper is kept.
        QCOMPARE(http.failure(), NotFoundFailure(QStringLiteral("missing")));

        auto failure =
            test::await(guardRepositoryCall(QStringLiteral("Project.create"), [] { return throwFailure(); }));
        // An AppFailure comes through with its type and message unchanged.
        QCOMPARE(failure.failure(), ValidationFailure(QStringLiteral("请先创建项目")));

        auto plain =
            test::await(guardRepositoryCall(QStringLiteral("AuthRepo.cancelAccount"), [] { return throwState(); }));
        // The original text "boom" is replaced by a general one, so callers never see the raw
        // message of an unrecognised error.
        QCOMPARE(plain.failure(), UnexpectedFailure(QStringLiteral("发生异常，请稍后重试")));
        QVERIFY(!plain.failure().stackTrace().has_value());

        auto empty = test::await(guardRepositoryCall(QStringLiteral("Repo.void"), [] { return succeedVoid(); }));
        QVERIFY(empty.isSuccess());

        // Lines are compared only when diagnostics are enabled. Five calls give three lines: the
        // two successes stay silent, recognised errors end in "failed" and the StateError in
        // "unexpected error".
        if (diagnostics::enabled()) {
            QCOMPARE(captured.lines, (QStringList{QStringLiteral("AuthRepo.getCurrentIdentity failed"),
                                                  QStringLiteral("Project.create failed"),
                                                  QStringLiteral("AuthRepo.cancelAccount unexpected error")}));
        }
    }

    // With a predicate that answers true, the StateError leaves the guard instead of being turned
    // into an UnexpectedFailure. The recorder keeps any diagnostics away from the usual sink.
    void guardedCallRethrowIf() {
        ResultCapturedLines captured;
        bool rethrown = false;
        try {
            test::await(guardRepositoryCall(
                QStringLiteral("Export.download"), [] { return throwState(); },
                [](std::exception_ptr) { return true; }));
        } catch (const StateError& e) {
            // Checking for "boom" shows that the original exception arrives, not a replacement
            // with a general text.
            rethrown = e.message() == QStringLiteral("boom");
        }
        QVERIFY(rethrown);
        // A predicate only sees errors the guard does not recognise.
        auto http = test::await(guardRepositoryCall(
            QStringLiteral("Export.download"), [] { return throwHttp(); }, [](std::exception_ptr) { return true; }));
        QVERIFY(http.isFailure());
    }

    // This variant returns the bare value and reports failure by throwing an AppFailure instead of
    // handing back a Result.
    void guardedCallOrThrow() {
        QCOMPARE(test::await(guardRepositoryCallOrThrow(QStringLiteral("Repo.ok"), [] { return succeed(); })), 7);
        bool threw = false;
        try {
            test::await(guardRepositoryCallOrThrow(QStringLiteral("Repo.fail"), [] { return throwHttp(); }));
        } catch (const AppFailure& failure) {
            // The handler catches the base, so the concrete type is asked for at run time.
            threw = failure.is<NotFoundFailure>();
        }
        QVERIFY(threw);
    }

    // Covers both routes through guardRequest: other errors become an Exception with the given
    // prefix, while an HttpError passes through so that later mapping can still read its status.
    void guardRequestWraps() {
        bool wrapped = false;
        try {
            test::await(guardRequest(QStringLiteral("Failed to fetch balance"), [] { return throwFormat(); }));
        } catch (const HttpError&) {
            QFAIL("a format error must not become an HTTP error");
        } catch (const Exception& e) {
            // Only the prefix is compared, which leaves the wording after the colon free to
            // change.
            wrapped = e.message().startsWith(QStringLiteral("Failed to fetch balance: "));
        }
        QVERIFY(wrapped);
        bool passed = false;
        try {
            test::await(guardRequest(QStringLiteral("Failed to fetch balance"), [] { return throwHttp(); }));
        } catch (const HttpError& e) {
            passed = e.statusCode() == 404;
        }
        QVERIFY(passed);
    }

    // The error state may carry a value beside its message, and both count in equality.
    void loadStateEquality() {
        using State = LoadState<QStringList>;
        QCOMPARE(State::idle(), State());
        QCOMPARE(State::error(QStringLiteral("m"), QStringList{QStringLiteral("a")}),
                 State::error(QStringLiteral("m"), QStringList{QStringLiteral("a")}));
        QVERIFY(!(State::error(QStringLiteral("m")) == State::error(QStringLiteral("n"))));
        QVERIFY(!(State::loading() == State::idle()));
        // Going to loading from data keeps the old value, so it can stay on show during a reload.
        // From error the value is dropped, even though the error state held one.
        QCOMPARE(State::data({QStringLiteral("x")}).toLoading(), State::loading(QStringList{QStringLiteral("x")}));
        QCOMPARE(State::error(QStringLiteral("m"), QStringList{QStringLiteral("x")}).toLoading(), State::loading());
    }

private:
    // Builds a failure for each kind with the least it needs: business also gets a code and server
    // a status. A new kind needs a case here and a row in the table.
    static AppFailure failureOfKind(AppFailureKind kind) {
        const QString m = QStringLiteral("m");
        switch (kind) {
        case AppFailureKind::unexpected:
            return UnexpectedFailure(m);
        case AppFailureKind::sessionRevocation:
            return SessionRevocationFailure(m);
        case AppFailureKind::storage:
            return StorageFailure(m);
        case AppFailureKind::invalidResponse:
            return InvalidResponseFailure(m);
        case AppFailureKind::cancelled:
            return CancelledFailure(m);
        case AppFailureKind::overloaded:
            return OverloadedFailure(m);
        case AppFailureKind::unavailable:
            return UnavailableFailure(m);
        case AppFailureKind::business:
            return BusinessFailure(QStringLiteral("c"), m);
        case AppFailureKind::conflict:
            return ConflictFailure(m);
        case AppFailureKind::forbidden:
            return ForbiddenFailure(m);
        case AppFailureKind::notFound:
            return NotFoundFailure(m);
        case AppFailureKind::validation:
            return ValidationFailure(m);
        case AppFailureKind::unauthorized:
            return UnauthorizedFailure(m);
        case AppFailureKind::server:
            return ServerFailure(500, m);
        case AppFailureKind::network:
            return NetworkFailure(m);
        }
        // Reached only for a value outside the listed enumerators. With no default label in the
        // switch, compilers can still warn when a kind has no case.
        return UnexpectedFailure(m);
    }
};

// The .moc include that follows is needed because a Q_OBJECT class defined in a .cpp file gets its
// meta-object code from there.
MZ_TEST(ResultTest)
#include "ResultTest.moc"
