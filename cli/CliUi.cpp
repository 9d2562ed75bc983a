#include "cli/CliUi.h"

#include <unistd.h>

#include <utility>

#include "cli/CliTexts.h"
#include "cli/Interrupt.h"
#include "cli/Terminal.h"
#include "mail/CodePage.h"
#include "mail/DisplaySafe.h"
#include "mailbox/PasswordCommand.h"
#include "net/BlockingSocket.h"

namespace {
constexpr int kPromptTries = 3;
}

std::string TerminalText(const std::string& sjis) {
    std::string text = PaneText(SjisToUtf8(sjis));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

CCliUi::CCliUi(std::ostream& err, Options options, std::function<void()> cancel)
    : m_err(err),
      m_options(options),
      m_cancel(std::move(cancel)),
      m_bar([this](const std::string& text) { Write(text); },
            [] { return TerminalColumns(STDERR_FILENO).value_or(80); }) {}

CCliUi::~CCliUi() {
    if (m_nWaitDepth > 0) CBlockingSocket::SetWaitHook(nullptr);
}

void CCliUi::Write(const std::string& text) { m_err << text << std::flush; }

void CCliUi::Say(const std::string& utf8, bool error) {
    if (m_options.quiet && !error) return;
    m_bar.Clear();
    Write(utf8 + "\n");
}

int CCliUi::MessageBox(const std::string& text, const std::string& /*caption*/, unsigned style) {
    // A question (whether to fetch a large message whole) was answered by
    // the command itself; a box that only informs says what the program
    // says in its own words. Every other box tells of a failure.
    const bool asks = (style & MB_TYPEMASK) == MB_OKCANCEL;
    const bool informs = (style & MB_ICONMASK) == MB_ICONINFORMATION;
    if (!asks && !informs) {
        ++m_nFailureBoxes;
        Say(TerminalText(text), true);
    }
    return IDOK;
}

bool CCliUi::RunLoginDialog(CLoginFields& fields) {
    // A password from a command that the server refused is not asked for
    // instead: the command is what the user chose.
    if (!PasswordCommand().empty() || m_nPrompts >= kPromptTries || InterruptSignal() != 0) {
        return false;
    }
    if (!m_options.mayPrompt || !HasTerminal()) {
        m_bPromptRefused = true;
        return false;
    }
    ++m_nPrompts;
    m_bar.Clear();
    const std::optional<std::string> password = ReadSecret(
        Printf(Tr("Password for %s@%s: "), fields.m_strUser.c_str(), fields.m_strServer.c_str()));
    if (!password) return false;
    fields.m_strPassword = *password;
    return true;
}

bool CCliUi::AskNumber(const std::string& /*prompt*/, int& /*value*/, int /*minimum*/,
                       int /*maximum*/) {
    return false;
}

bool CCliUi::ConfirmDeletion(CDeletionConfirmation& /*confirmation*/) {
    // The command line confirms a deletion itself, before it is asked for.
    return true;
}

bool CCliUi::AskSavePath(const std::string& /*suggestedName*/, std::string& path) {
    if (m_strSavePath.empty()) return false;
    path = m_strSavePath;
    return true;
}

void CCliUi::SetStatusText(const std::string& /*text*/) {
    if (InterruptSignal() != 0 && m_cancel) m_cancel();
}

void CCliUi::BeginWaitCursor() {
    if (m_nWaitDepth++ > 0) return;
    CBlockingSocket::SetWaitHook([this] {
        if (InterruptSignal() != 0 && m_cancel) m_cancel();
        if (m_options.progress && !m_options.quiet) m_bar.Redraw();
    });
}

void CCliUi::EndWaitCursor() {
    if (m_nWaitDepth == 0 || --m_nWaitDepth > 0) return;
    CBlockingSocket::SetWaitHook(nullptr);
    m_bar.Clear();
}

void CCliUi::SetProgress(int done, int total) {
    if (InterruptSignal() != 0 && m_cancel) m_cancel();
    if (m_options.progress && !m_options.quiet) m_bar.Update(done, total);
}
