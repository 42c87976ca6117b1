// Connecting a linked database: the kind's driver and connection string,
// then a new session on a call thread of its own, bounded by the connect
// time limit and ended by a stop of the run (see odbcconnectionimpl.h).
#include "databases/dbkinds.h"
#include "databases/odbcconnectionimpl.h"
#include "platform/codepage.h"

namespace tv::databases {

using namespace odbc;

std::unique_ptr<DbConnection> OdbcExternalDataBase::Connect(const DbConnectionSettings& settings, int32_t,
                                                            std::string* error) {
    auto fail = [&](std::string text) -> std::unique_ptr<DbConnection> {
        if (error) *error = std::move(text);
        return nullptr;
    };
    if (!IsExternalKind(settings.kind)) return fail(DbReasonText(DbReason::UnknownKind));
    if (settings.kind == kKindExcel) return fail(DbReasonText(DbReason::SpreadsheetNotOdbc));
    OdbcDriverList drivers;
    drivers.SearchAny(KindDriverKeywords(settings.kind));
    DbConnectionSettings used = settings;
    used.variantCount = KindVariantCount(settings.kind);
    if (IsWindowsOnlyVariant(used.kind, used.variantIndex))
        return fail(DbReasonText(DbReason::WindowsOnlyVariant));
    const std::u16string text = BuildConnectionString(used, drivers.chosenName);
    lastConnectionString_ = text;
    if (text.empty()) return fail(DbReasonText(DbReason::NoConnectionString));
    if (drivers.chosenName.empty() && text.find(u"Dsn=") != 0)
        return fail(DbReasonText(DbReason::NoDriver, {tv::platform::FromWide(KindDisplayName(settings.kind))}));
    if (!OdbcFunctions::Get().loaded) return fail(DbReasonText(DbReason::OdbcMissingBecause, {OdbcFunctions::Get().error}));
    struct State {
        std::u16string text;
        int32_t loginSeconds = 0;
        ServerEndpoint endpoint;
        bool mysql = false;
        std::shared_ptr<DriverHandles> handles;
        std::u16string quote;
        ServerSession serverSession;
        OdbcOutcome outcome;
    };
    auto state = std::make_shared<State>();
    state->text = WithDriverOptions(text, settings.kind);
    state->loginSeconds = ConnectLimitSeconds() + kDriverSlackSeconds;
    // A server without a host, or on "localhost", may be reached through a
    // socket file instead of its port.
    state->endpoint.port = settings.port;
    state->endpoint.local = settings.host.empty() || settings.host == u"localhost";
    state->mysql = settings.kind == kKindMySql;
    auto thread = OdbcCallThread::Start();
    const CallEnd end = RunCall(
        thread,
        [state] {
            state->handles = ConnectHandles(state->text, state->loginSeconds, state->endpoint, &state->outcome);
            if (!state->handles) return;
            state->quote = IdentifierQuoteOf(state->handles->Dbc());
            if (state->mysql) state->serverSession = ReadServerSession(state->handles->Dbc());
        },
        ConnectLimitSeconds());
    if (end == CallEnd::Done && state->handles)
        return std::make_unique<OdbcConnectionImpl>(settings.kind, std::move(state->handles), std::move(thread), text,
                                                    std::move(state->quote), state->endpoint, state->serverSession);
    const std::vector<OdbcError> errors = end == CallEnd::TimedOut  ? std::vector<OdbcError>{ConnectTimeoutError()}
                                          : end == CallEnd::Done ? state->outcome.errors
                                                                   : std::vector<OdbcError>{};
    // A connect given up goes on by itself: what it connects ends on its
    // thread.
    if (thread) {
        thread->LetGo(std::move(state));
        thread->Retire();
    }
    if (end == CallEnd::Stopped) return fail(DbReasonText(DbReason::StoppedConnecting));
    // The boxes only: opendb turns the failure into its own warning.
    ReportStatementFailure(errors, u"com error", false);
    const std::string message = FormatOdbcErrors(errors);
    return fail(message.empty() ? DbReasonText(DbReason::ConnectionFailed) : message);
}

}  // namespace tv::databases
