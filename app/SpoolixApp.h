// The application object: the settings of the run, start-up from the
// command line, and the help commands.
#pragma once

#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "mailbox/Settings.h"
#include "fw/CmdTarget.h"

class CMainFrame;
class CSpoolixDoc;
class QTranslator;
class QtUiServices;

class CSpoolixApp : public CCmdTarget {
public:
    CSpoolixApp();
    ~CSpoolixApp() override;

    // Start-up: reads the switches, creates the document and the main
    // window, shows it and, when the switches ask for it, connects before
    // the event loop starts. False ends the program.
    bool InitInstance(const QStringList& arguments);

    // The switches, as CP932 texts, into the settings; the texts of the
    // switches refused, for a box once the window shows.
    std::vector<std::string> ParseOptions(const std::vector<std::string>& arguments);

    CSettings m_settings;

    CSpoolixDoc* Document() const { return m_pDoc.get(); }
    CMainFrame* MainFrame() const { return m_pFrame.get(); }

    // Whether Qt's own texts show in Japanese.
    bool HasQtTexts() const { return m_pQtTexts != nullptr; }

    void OnAppAbout();
    void OnHelpUsage();
    void OnHelpCmdLine();
    void OnAppExit();

private:
    void InstallQtTexts();

    // Qt's own texts (standard context menus, dialog buttons) in Japanese.
    std::unique_ptr<QTranslator> m_pQtTexts;
    std::unique_ptr<QtUiServices> m_pUi;
    std::unique_ptr<CSpoolixDoc> m_pDoc;
    std::unique_ptr<CMainFrame> m_pFrame;
};
