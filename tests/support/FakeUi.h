// A recording stand-in for the user interface services. Every call is
// logged in order; message boxes and the login prompt answer from scripts.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fw/UiServices.h"

class FakeUi : public IUiServices {
public:
    struct Box {
        std::string text;
        std::string caption;
        unsigned style;
    };

    int MessageBox(const std::string& text, const std::string& caption, unsigned style) override;
    bool RunLoginDialog(CLoginFields& fields) override;
    bool AskNumber(const std::string& prompt, int& value, int minimum, int maximum) override;
    bool ConfirmDeletion(CDeletionConfirmation& confirmation) override;
    bool AskSavePath(const std::string& suggestedName, std::string& path) override;
    void SetStatusText(const std::string& text) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void SetProgress(int done, int total) override;

    // Answers of the next message boxes; IDOK once the script is used up.
    std::deque<int> boxAnswers;
    // Answers of the next login prompts: the fields to give back on OK, or
    // nullopt for Cancel. Cancel once the script is used up.
    std::deque<std::optional<CLoginFields>> loginAnswers;

    // Answers of the next number prompts: the number for OK, or nullopt for
    // Cancel. Cancel once the script is used up.
    std::deque<std::optional<int>> numberAnswers;

    // Answers of the next confirmations of a deletion: the choice to give
    // back on OK (copies, folder), or nullopt for Cancel. OK without copies
    // once the script is used up.
    struct CopyAnswer {
        bool keepCopies = false;
        std::string folder;  // empty: the folder shown
    };
    std::deque<std::optional<CopyAnswer>> confirmAnswers;
    // Answers of the next prompts for a file to save to: the path, or
    // nullopt for Cancel. Cancel once the script is used up.
    std::deque<std::optional<std::string>> savePathAnswers;

    // Called with every status text as it is set (CP932), for a test that
    // acts at a given step of a pass.
    std::function<void(const std::string& text)> onStatus;

    std::vector<Box> boxes;
    std::vector<CDeletionConfirmation> confirmations;  // as shown
    std::vector<std::string> savePathPrompts;          // the names suggested
    std::vector<std::string> numberPrompts;
    std::vector<CLoginFields> loginsShown;
    std::vector<std::string> statusTexts;
    // The progress reported last (done, total), and how often it changed.
    std::pair<int, int> progress{-1, -1};
    int progressCalls = 0;
    int waitDepth = 0;
    int waitBegins = 0;
    // "box", "login", "number", "confirm", "save", "status", "wait+" and
    // "wait-" in the order they came.
    std::vector<std::string> events;
};
