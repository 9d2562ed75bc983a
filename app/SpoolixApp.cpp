#include "app/SpoolixApp.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "app/AboutDlg.h"
#include "app/CmdLineDlg.h"
#include "app/DialogUnits.h"
#include "app/QtUiServices.h"
#include "app/UsageDlg.h"
#include "mailbox/SpoolixDoc.h"
#include "fw/Commands.h"
#include "ui/MainFrame.h"
#include "ui/QtText.h"

namespace {

// Any constant name: the document's open hook only starts the automatic
// connection and never treats it as a file.
const char kDummyPath[] = "Spoolix.autoconnect";

// Qt's Japanese catalogue, from the system's Qt translations.
const char kQtTexts[] = "qtbase_ja";

}  // namespace

CSpoolixApp::CSpoolixApp() {
    OnCommand(ID_APP_ABOUT, [this] { OnAppAbout(); });
    OnCommand(ID_HELP_USAGE, [this] { OnHelpUsage(); });
    OnCommand(ID_HELP_CMDLINE, [this] { OnHelpCmdLine(); });
    OnCommand(ID_APP_EXIT, [this] { OnAppExit(); });
}

CSpoolixApp::~CSpoolixApp() {
    // The frame and its views go first, then the document (which frees its
    // records), then the services they used.
    if (m_pUi) m_pUi->SetFrame(nullptr);
    m_pFrame.reset();
    if (m_pDoc) m_pDoc->DeleteContents();
    m_pDoc.reset();
    m_pUi.reset();
    if (m_pQtTexts) QCoreApplication::removeTranslator(m_pQtTexts.get());
}

void CSpoolixApp::InstallQtTexts() {
    if (m_pQtTexts) return;
    auto texts = std::make_unique<QTranslator>();
    // Without the catalogue Qt's texts stay English; nothing else changes.
    if (!texts->load(QString::fromLatin1(kQtTexts),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return;
    }
    QCoreApplication::installTranslator(texts.get());
    m_pQtTexts = std::move(texts);
}

std::vector<std::string> CSpoolixApp::ParseOptions(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    return ::ParseOptions(static_cast<int>(argv.size()), argv.data(), m_settings);
}

bool CSpoolixApp::InitInstance(const QStringList& arguments) {
    // POSIX sockets need no start-up, so there is no failure to report here.
    // The Japanese user interface font of the platform, as in the dialogs.
    QApplication::setFont(DialogFont());
    InstallQtTexts();
    std::vector<std::string> switches;
    for (const QString& argument : arguments) switches.push_back(ToSjis(argument));
    const std::vector<std::string> refused = ParseOptions(switches);

    m_pUi = std::make_unique<QtUiServices>();
    m_pDoc = std::make_unique<CSpoolixDoc>(m_settings, *m_pUi);
    m_pFrame = std::make_unique<CMainFrame>(*m_pDoc, *m_pUi, this);
    m_pUi->SetFrame(m_pFrame.get());
    m_pDoc->OnNewDocument();
    m_pFrame->InitialUpdateFrame();

    m_pFrame->show();
    m_pFrame->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    for (const std::string& text : refused) AfxMessageBox(*m_pUi, text, MB_OK);

    if (m_settings.m_bAutoConnect) m_pDoc->OnOpenDocument(kDummyPath);
    return true;
}

void CSpoolixApp::OnAppAbout() {
    CAboutDlg dialog(m_pFrame.get());
    dialog.exec();
}

void CSpoolixApp::OnHelpUsage() {
    CUsageDlg dialog(m_pFrame.get());
    dialog.exec();
}

void CSpoolixApp::OnHelpCmdLine() {
    CCmdLineDlg dialog(m_pFrame.get());
    dialog.exec();
}

void CSpoolixApp::OnAppExit() {
    if (m_pFrame) m_pFrame->close();
}
